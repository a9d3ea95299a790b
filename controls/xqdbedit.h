// The picture settings every edit of the library owns (TxqDBPicture) and the masked edit under the
// library's combo-style edits (TxqCustomMaskEdit): picture masks checked while typing, on paste and
// on leaving, a frame, word wrap, wanted returns and an edit rectangle of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/Xqtypes.h"
#include "framework/gui/Mask.h"

class TDataSet;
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
