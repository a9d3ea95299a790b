// The picture settings every edit of the library owns (TxqDBPicture) and the masked edit under the
// library's combo-style edits (TxqCustomMaskEdit): picture masks checked while typing, on paste and
// on leaving, a frame, word wrap, wanted returns and an edit rectangle of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/common/Xqtypes.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Mask.h"

class TControlCanvas;
class TDataSet;
class TDataSource;
class TField;
class TFieldDataLink;
class TxqEditFrame;

// Fired after a picture check with its outcome.
using TxqValidateEvent = std::function<void(TObject* Sender, bool PassesPictureTest)>;

// The picture-mask settings of an edit. When the settings take their mask from the data set (the
// edit is bound to a field of a data set that publishes PictureMasks), the mask and auto-fill flag
// are that list's entry for the field, read and written through.
class TxqDBPicture : public TPersistent, public IxqPictureSettings {
  FW_CLASS(TxqDBPicture, TPersistent)
 public:
  // Edit: the edit that owns the settings (nil for the lookup combo).
  explicit TxqDBPicture(TComponent* Edit);

  bool PictureMaskFromDataSet = true;

  std::string PictureMask() const override;
  void SetPictureMask(const std::string& Value) override;
  bool AutoFill() const override;
  void SetAutoFill(bool Value) override;
  bool AllowInvalidExit() const override;
  void SetAllowInvalidExit(bool Value) override;
  std::string GetPictureMask() const override { return PictureMask(); }
  void Assign(TPersistent* Source) override;

  // The data set and field the masks come from; False when the settings hold their own values.
  bool MasksFromDataSet(TDataSet*& DataSet, std::string& FieldName) const;
  bool MasksFromDataSet() const;

 private:
  std::string FPictureMask;
  bool FAutoFill = true;
  bool FAllowInvalidExit = false;
  TComponent* FEdit;
};

class TxqCustomMaskEdit : public TCustomMaskEdit {
  FW_CLASS(TxqCustomMaskEdit, TCustomMaskEdit)
 public:
  explicit TxqCustomMaskEdit(TComponent* AOwner);
  ~TxqCustomMaskEdit() override;

  TxqDBPicture* Picture() const { return FPicture.get(); }
  void SetPicture(TxqDBPicture* Value) { FPicture->Assign(Value); }
  TxqEditFrame* Frame() const { return FFrame.get(); }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool Value);
  bool ShowVertScrollBar() const { return FShowVertScrollBar; }
  void SetShowVertScrollBar(bool Value);
  bool UsePictureMask = false;
  TxqValidateEvent OnCheckValue;
  // 0: no space retry in picture typing; 1: set while the combo box writes a chosen item; 2: the
  // combo button toggles its list on click (else on press); 3: Enter and Escape go straight to the
  // framework's key handling.
  bool BehaviorSwitches[4] = {false, false, true, false};

  // A picture mask is in use.
  bool HasPictureMask() const;
  // An empty text, or no picture mask, or a text the picture takes as complete; fires OnCheckValue.
  bool IsValidPictureValue(const std::string& Text);
  // Set when leaving was refused because the text fails the picture.
  bool ExitBlocked() const { return FExitBlocked; }
  bool ModifiedInKeyPress() const { return FModifiedInKeyPress; }
  // The text without the edit mask's literals, blanks trimmed from the unfilled end.
  std::string StripMaskLiterals(const std::string& Text) const;
  // No picture mask, an edit mask, and nothing entered.
  bool IsMaskTextBlank() const;
  virtual void SetEditRect();

  // The data set and field the picture masks of a bound edit come from; the data-aware edit
  // answers its field link's, this edit none.
  virtual bool GetPictureDataField(TDataSet*& DataSet, std::string& FieldName) const;
  // The edit's epoch for two-digit years (0 stands for 1950).
  Integer EpochYear = 0;

  void DefaultHandler(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void WMVScroll(TMessage& M) override;

 protected:
  // Whether the control draws its text itself (PaintText) instead of the standard drawing.
  virtual bool OwnerDrawsText() { return false; }
  virtual void DoCheckValue(bool PassesPictureTest);
  // Puts the bound field into edit mode; nothing for an unbound edit.
  virtual void StartEdit() {}
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void DoExit() override;
  bool IsMultiLine() const override { return FWordWrap; }
  bool WantReturnsKey() const override { return FWantReturns; }
  // Sets the text as the picture typing does: the edit counts as modified.
  void SetTextModified(const std::string& Text);

 private:
  void PictureKeyPress(char& Key);
  void RecreateIfHandle();

  std::unique_ptr<TxqDBPicture> FPicture;
  bool FWordWrap = false;
  bool FWantReturns = false;
  bool FShowVertScrollBar = false;
  bool FExitBlocked = false;
  std::unique_ptr<TxqEditFrame> FFrame;
  bool FModifiedInKeyPress = false;
  bool FSetModifiedInChange = false;
};

// What an unbound data-aware edit holds, for its date fill and its date-time writing.
enum TxqEditDataType { xqDefault, xqEdtDate, xqEdtTime, xqEdtDateTime };

// The data-aware masked edit under the library's combo boxes: a field link with the rules of when
// the field is written (only from UpdateData, run by the link's UpdateRecord on leaving and before a
// post), date and time entry helped by the Space key, numeric key filtering, painting of its own
// when it is not focused, sits in a grid cell or is painted as a copy, clipboard messages that start
// an edit, and mouse enter/leave events.
class TxqDBCustomEdit : public TxqCustomMaskEdit, public IxqMaskedEdit {
  FW_CLASS(TxqDBCustomEdit, TxqCustomMaskEdit)
 public:
  explicit TxqDBCustomEdit(TComponent* AOwner);
  ~TxqDBCustomEdit() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  TField* Field() const;
  TFieldDataLink* DataLink() const { return FDataLink.get(); }
  // The link's read-only state (the window's own is TCustomEdit::ReadOnly).
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  // Reading refreshes the settings from the data set's entry when the masks come from there.
  TxqDBPicture* Picture();
  void SetPicture(TxqDBPicture* Value);
  bool AutoFillDate = true;
  TxqEditDataType UnboundDataType = xqDefault;
  TAlignment UnboundAlignment = taLeftJustify;
  TNotifyEvent OnMouseEnter, OnMouseLeave;

  bool GetPictureDataField(TDataSet*& DataSet, std::string& FieldName) const override;
  // An edit mask is active.
  bool Masked() const override { return IsMasked(); }
  // No mapping in the edit itself; the combo box maps its items.
  bool GetMappedDisplayText(const std::string& Value, std::string& Text) override;

  // Reloads the text (the field's, or the start value without one), selects it, clears Modified.
  void Reset();
  bool EditCanModify();
  void SetModifiedFlag(bool Value);

  virtual bool IsDataSourceBrowsing();
  virtual bool IsTextEditable() { return true; }
  virtual TRect GetEditClientRect();
  virtual std::string GetMaskedText() { return Text(); }
  virtual bool GetShowButton() { return false; }
  virtual void SetShowButton(bool) {}
  virtual bool GetDroppedDown() { return false; }
  virtual Integer GetButtonWidth() { return 0; }
  virtual Integer GetTextAreaRight() { return ClientWidth() - 1; }

  bool IsDateEdit() const;
  bool IsTimeEdit() const;
  bool IsDateTimeEdit() const;
  bool IsMemoField() const;
  TAlignment EffectiveAlignment() const;
  bool IsTransparentFrameActive() const;
  bool IsInFocusedDBGrid() const;
  bool IsAllTextSelected() const;
  bool IsFocusedEdit() const { return FFocused; }

  void WndProc(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMCut(TMessage& M) override;
  void WMPaste(TMessage& M) override;
  void WMUndo(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  void CMTextChanged(TMessage& M) override;
  void CMMouseEnter(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  void CMGetDataLink(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;

 protected:
  virtual void PaintText(TCanvas* Canvas, const TRect& Rect, Integer X, Integer Y, const std::string& Text);
  virtual void DrawFrame(TCanvas* Canvas);
  virtual void DoValidationError(TField* AField);
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  void StartEdit() override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Change() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void PaintWindow(HDC DC) override;

  void DataChange();
  void EditingChange();
  void UpdateData();
  // Space in a date or time edit: adds the next part of now; answers whether it took the key.
  bool FillDateTimePart();
  void SetFocused(bool Value);
  void ResetInheritedMaxLength();

 private:
  void PaintSelf(HDC DC, bool Copy);
  bool PassKeyToGrid(Word& Key, TShiftState Shift);
  // Without a data source: False when read-only, else the window is made writable.
  bool UnboundMayEdit();

  std::unique_ptr<TFieldDataLink> FDataLink;
  std::unique_ptr<TControlCanvas> FCanvas;
  TAlignment FAlignment = taLeftJustify;
  std::string FStartValue;
  bool FFocused = false;
};
