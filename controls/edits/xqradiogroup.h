// The radio group: item buttons laid out in columns from a string list, with its own group frame
// and caption, an edit frame for the group and one for its buttons, image lists, and the keyboard
// rules of a grid cell; the data-aware group maps a field's text to the selected item through an
// optional list of stored values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqtypes.h"
#include "controls/edits/xqcheckbox.h"
#include "controls/edits/xqclearbuttongroup.h"
#include "controls/edits/xqradiobutton.h"
#include "framework/rtl/Filer.h"

class TCustomImageList;
class TDataSource;
class TFieldDataLink;
class TStringList;
class TStrings;
class TxqCustomRadioGroup;
class TxqEditFrame;

using TxqCreateRadioButton = std::function<void(TObject* Sender, TxqRadioButton* RadioButton)>;

// The group's button indents: a change lays the buttons out again.
class TxqRGWinButtonIndents : public TxqWinButtonIndents {
  FW_CLASS(TxqRGWinButtonIndents, TxqWinButtonIndents)
 public:
  explicit TxqRGWinButtonIndents(TxqCustomRadioGroup* Group);
  void Refresh() override;
};

// One item button of a radio group.
class TGroupButton : public TxqRadioButton {
  FW_CLASS(TGroupButton, TxqRadioButton)
 public:
  explicit TGroupButton(TxqCustomRadioGroup* Group);
  ~TGroupButton() override;
  void SetChecked(bool Value) override;
  bool ShowsCaption() override;
  TColor GetCaptionColor() override;
  TColor GetBackgroundColor() override;
  Integer GetCaptionImageIndex() override;
  bool IsCheckedToPaint() override;
  void CNKeyDown(TMessage& M) override;

 protected:
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 private:
  TxqCustomRadioGroup* Group() const;
  bool FInClick = false;
};

class TxqCustomRadioGroup : public TxqCustomTransparentGroupBox, public IReadState {
  FW_CLASS(TxqCustomRadioGroup, TxqCustomTransparentGroupBox)
 public:
  explicit TxqCustomRadioGroup(TComponent* AOwner);
  ~TxqCustomRadioGroup() override;

  TxqCreateRadioButton OnCreateRadioButton;
  TxqWinButtonIndents* Indents() const { return FIndents.get(); }
  TxqEditFrame* Frame() const { return FFrame.get(); }
  TxqEditFrame* ButtonFrame() const { return FButtonFrame.get(); }
  TStrings* Items() const;
  void SetItems(TStrings* Value);
  Integer ItemIndex() const { return FItemIndex; }
  void SetItemIndex(Integer Value);
  Integer Columns() const { return FColumns; }
  void SetColumns(Integer Value);
  bool ShowBorder() const { return FShowBorder; }
  void SetShowBorder(bool Value);
  bool ShowGroupCaption() const { return FShowGroupCaption; }
  void SetShowGroupCaption(bool Value);
  bool ShowFocusRect = true;
  bool TransparentActiveItem = false;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  TCustomImageList* GlyphImages() const { return FGlyphImages; }
  void SetGlyphImages(TCustomImageList* Value);
  bool ShowText() const { return FShowText; }
  void SetShowText(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool NoSpacing() const { return FNoSpacing; }
  void SetNoSpacing(bool Value);

  Integer ButtonCount() const { return static_cast<Integer>(FButtons.size()); }
  TGroupButton* Buttons(Integer Index) const { return FButtons[static_cast<size_t>(Index)]; }
  // The text colour captured from a grid's context while painted as a copy (clNone otherwise), and
  // the cell colour the group painted in a grid.
  TColor CaptionColor() const { return FCaptionColor; }
  TColor CellColor() const { return FCellColor; }

  virtual bool IsItemIndexStored() { return true; }
  virtual void DoCreateRadioButton(TxqRadioButton* Button);
  virtual bool CanModify() { return true; }
  virtual bool IsBorderShown();
  bool IsTransparent() override;
  void SetParent(TWinControl* AParent) override;
  // Streams the controls placed on the group (owned by Root), up to the first radio button.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  // Lays the item buttons out in columns.
  void ArrangeButtons();
  // One button per item, captions and the checked one as the items say; then arranged.
  void UpdateButtons();
  // Reads the stored properties with the buttons held back, then updates them once.
  void ReadState(TReader* Reader) override;

  void WMPaint(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  // The layout direction changed: the buttons move to the other side and the caption follows.
  void CMBiDiModeChanged(TMessage& M) override;

 protected:
  friend class TGroupButton;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void Changed() override {}
  void PaintGroup();
  void ButtonClick(TObject* Sender);

  bool FUpdating = false;
  bool FReading = false;
  bool FTabbing = false;
  TColor FCaptionColor = clNone;
  TColor FCellColor = clNone;

 private:
  void ItemsChanged();
  std::unique_ptr<TxqRGWinButtonIndents> FIndents;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TxqEditFrame> FButtonFrame;
  std::unique_ptr<TStringList> FItems;
  Integer FItemIndex = -1;
  Integer FColumns = 1;
  bool FShowBorder = true;
  bool FShowGroupCaption = true;
  TCustomImageList* FImages = nullptr;
  TCustomImageList* FGlyphImages = nullptr;
  std::vector<TGroupButton*> FButtons;
  bool FShowText = true;
  bool FFocused = false;
  bool FWordWrap = false;
  TAlignment FAlignment = taRightJustify;
  bool FNoSpacing = false;
};

class TxqRadioGroup : public TxqCustomRadioGroup, public IxqRadioItems {
  FW_CLASS(TxqRadioGroup, TxqCustomRadioGroup)
 public:
  explicit TxqRadioGroup(TComponent* AOwner);
  ~TxqRadioGroup() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  TFieldDataLink* DataLink() const { return FDataLink.get(); }
  TStrings* Values() const;
  void SetValues(TStrings* Value);
  void SetItems(TStrings* Value);
  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& Value);
  TNotifyEvent OnChange;

  std::string GetRadioItemValue(Integer Index) override;
  std::string GetRadioDisplayText(const std::string& Value) override;

  bool IsItemIndexStored() override;
  bool CanModify() override;
  void Click() override;
  void CMExit(TMessage& M) override;
  void CMGetDataLink(TMessage& M) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void KeyPress(char& Key) override;
  virtual void Change();

 private:
  void DataChange();
  void UpdateData();
  std::unique_ptr<TFieldDataLink> FDataLink;
  std::string FValue;
  std::unique_ptr<TStringList> FValues;
  bool FInChange = false;
};
