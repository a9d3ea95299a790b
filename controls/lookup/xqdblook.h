// The lookup combo: an edit box with a drop-down button that edits one field of a data set
// (DataSource, DataField) by choosing a record of a second data set, the lookup table. The chosen
// record's value field (the first name of LookupField) is written into the data field while the
// box shows the record's display field. The drop-down list is a grid over the lookup table that
// the combo creates, owns and keeps hidden until it drops down.
//
// The unit is split by concern:
//   xqdblook.cpp        the combo: construction, data field link, text and value in step, focus
//   xqdblookList.cpp    the lookup list and the drop-down grid, DropDown with its size and place
//   xqdblookPaint.cpp   window style, edit rectangle, button and its host, painting, mouse hook
//   xqdblookKeys.cpp    keys, the search as you type, close-up, not-in-list and linked values
//
// Input handlers never let an error escape: the programs end on any exception that reaches the
// message loop, so a write refused by the table (another program holds the row) is shown as a
// warning box and the combo keeps its saved text. CloseUp called by program code raises to its
// caller as before.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/Xqtypes.h"
#include "controls/common/xqframe.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/ImgList.h"
#include "framework/gui/StdCtrls.h"

class TxqDBCustomLookupCombo;

// Scoped: the framework's combo-box styles use the same names.
enum class TxqDBLookupComboStyle { csDropDown, csDropDownList };
enum TxqDBLookupListOption { loColLines, loRowLines, loTitles, loFixedDropDownHeight, loSearchOnBackspace };
using TxqDBLookupListOptions = TSetOf<TxqDBLookupListOption>;
enum TxqSeqSearchOption { ssoEnabled, ssoCaseSensitive };
using TxqSeqSearchOptions = TSetOf<TxqSeqSearchOption>;

using TNotifyCloseUpEvent =
    std::function<void(TObject* Sender, TDataSet* LookupTable, TDataSet* FillTable, bool Modified)>;
using TNotInListEvent =
    std::function<void(TObject* Sender, TDataSet* LookupTable, const std::string& NewValue, bool& Accept)>;
// A step of the combo on its data set failed (E says why): the record could not be put into edit,
// or could not take the picked value. True when the handler has dealt with it (told the user);
// false leaves the combo's own warning with E's text.
using TxqDataFailedEvent = std::function<bool(TObject* Sender, const Exception& E)>;
using TxqPerformSearchEvent =
    std::function<void(TObject* Sender, TDataSet* LookupTable, const std::string& SearchField,
                       const std::string& SearchValue, bool PerformLookup, bool& Found)>;

// The look of the drop-down grid; handed to the list at every drop-down.
class TxqDropDownGridOptions : public TPersistent {
  FW_CLASS(TxqDropDownGridOptions, TPersistent)
 public:
  Integer TitleLines = 1;
  TColor Color = clWindow;
  TAlignment TitleAlignment = taLeftJustify;
};

// ---- the lookup list ------------------------------------------------------------------------------
// A grid over the lookup table that marks the record holding the current lookup value.
class TxqDBLookupList : public TxqCustomDBGrid {
  FW_CLASS(TxqDBLookupList, TxqCustomDBGrid)
 public:
  explicit TxqDBLookupList(TComponent* AOwner) : TxqDBLookupList(AOwner, nullptr) {}
  ~TxqDBLookupList() override;

  TDataSet* LookupTable() const;
  void SetLookupTable(TObject* Value);
  TDataSource* LookupSource() const { return FLookupSource; }
  void SetLookupSource(TDataSource* Value);
  const std::string& LookupField() const { return FLookupField; }
  void SetLookupField(const std::string& Value);
  TDataSource* DataSource() const { return FListFieldLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  std::string DataField() const { return FListFieldLink->FieldName(); }
  void SetDataField(const std::string& Value) { FListFieldLink->SetFieldName(Value); }
  // The list's own options (the grid's Options stay those of the grid).
  TxqDBLookupListOptions ListOptions() const { return FListOptions; }
  void SetListOptions(TxqDBLookupListOptions Value);
  bool ListReadOnly() const { return FListFieldLink->ReadOnly(); }
  void SetListReadOnly(bool Value) { FListFieldLink->SetReadOnly(Value); }
  TNotifyEvent OnClick;

  // The values the list keeps.
  const std::string& Value() const { return FLookupValue; }
  const std::string& DisplayValue() const { return FDisplayText; }
  const std::string& LinkedValue2() const { return FLinkedValue2; }
  const std::string& LinkedValue3() const { return FLinkedValue3; }
  void SetLookupValueOnly(const std::string& V) { FLookupValue = V; }
  void SetDisplayTextOnly(const std::string& V) { FDisplayText = V; }
  void SetLinkedValues(const std::string& V2, const std::string& V3) { FLinkedValue2 = V2; FLinkedValue3 = V3; }
  TField* DisplayField() const { return FDisplayField; }
  TField* ValueField() const { return FValueField; }
  TField* LinkedField2() const { return FLinkedField2; }
  TField* LinkedField3() const { return FLinkedField3; }
  bool ValueIsDisplay() const { return FValueField && FValueField == FDisplayField; }
  Integer MarkedRow() const { return FMarkedRow; }
  void SetMarkedRow(Integer V) { FMarkedRow = V; }
  Integer TitleRows() const { return FTitleRows; }
  bool ValueFound() const { return FValueFound; }
  Integer MappedFieldCount() const { return FMappedFieldCount; }
  Integer DataChangeDepth() const { return FDataChangeDepth; }
  void ChangeDataChangeDepth(Integer Delta) { FDataChangeDepth += Delta; }
  bool SizingForDrop = false;
  TxqDBCustomLookupCombo* OwnerCombo() const { return FOwnerCombo; }
  TFieldDataLink* ListFieldLink() const { return FListFieldLink.get(); }

  void LookupChanged();
  void MapLookupFields(bool RaiseIfMissing);
  void SetValue(const std::string& V);
  void SetDisplayText(const std::string& S);
  bool LocateCurrentValue(bool Reorder);
  bool FindCurrentValue();
  void SetLookupOrder(bool ByDisplay);
  virtual bool CanChangeValue();
  virtual void SelectCurrentRow();

  void BuildFieldMap() override;
  void UpdateColumnWidths() override;
  void LinkActive(bool Active) override;
  void DataChanged() override;
  void Scroll(Integer Distance) override;
  bool IsCellHighlighted(Integer DataCol, Integer DataRow, TGridDrawState State, const std::string& Text) override;
  void WMSize(TMessage& M) override;
  void WMVScroll(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  TxqDBLookupList(TComponent* AOwner, TxqDBCustomLookupCombo* Combo);
  void CreateWnd() override;
  void Loaded() override;
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // The key-acceptance test of the framework grid; false refuses the key.
  using TxqCustomDBGrid::AcceptsKey;
  bool AcceptsKey(Word& Key);
  // The list is inside a combo that is visible, or not inside a data grid.
  bool CanSearch() const;
  void ListDataChange(TObject* Sender);
  // The grid's data row that holds the active record.
  Integer ActiveDataRow() const;
  // The list draws itself as focused (a drop-down never takes the focus from its combo).
  bool FDrawFocused = false;

 private:
  TxqDBCustomLookupCombo* FOwnerCombo;
  std::unique_ptr<TFieldDataLink> FListFieldLink;
  std::string FLookupField;
  TField* FDisplayField = nullptr;
  TField* FValueField = nullptr;
  TField* FLinkedField2 = nullptr;
  TField* FLinkedField3 = nullptr;
  std::string FLookupValue, FLinkedValue2, FLinkedValue3, FDisplayText;
  Integer FMarkedRow = -1;
  TxqDBLookupListOptions FListOptions;
  Integer FTitleRows = 0;
  bool FValueFound = false;
  bool FKeyboardSelecting = false;
  bool FMouseSelecting = false;
  Integer FDataChangeDepth = 0;
  Integer FMappedFieldCount = 0;
  TDataSource* FLookupSource = nullptr;
};

// The combo's drop-down window: a bordered tool window on the desktop whose framework Parent stays
// the combo; shown without activation, it draws as focused while the combo keeps the focus.
class TxqPopupGrid : public TxqDBLookupList {
  FW_CLASS(TxqPopupGrid, TxqDBLookupList)
 public:
  explicit TxqPopupGrid(TxqDBCustomLookupCombo* Combo);
  bool CanChangeValue() override;
  void LinkActive(bool Active) override;
  void WMLButtonUp(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // The wheel scrolls the list as its bar's arrows do (three lines a step); the marked row stays.
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;

 private:
  // The left button went down on the list's rows (not on its scroll bar): its release takes the
  // row and closes the list.
  bool FRowPress = false;
};

// ---- button, its host, effects -----------------------------------------------------------------------
class TxqComboButton : public TSpeedButton {
  FW_CLASS(TxqComboButton, TSpeedButton)
 public:
  explicit TxqComboButton(TxqDBCustomLookupCombo* Combo);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TxqDBCustomLookupCombo* FCombo;
};

// ---- the combo ------------------------------------------------------------------------------------
class TxqDBCustomLookupCombo : public TCustomEdit {
  FW_CLASS(TxqDBCustomLookupCombo, TCustomEdit)
 public:
  explicit TxqDBCustomLookupCombo(TComponent* AOwner);
  ~TxqDBCustomLookupCombo() override;

  // ---- published properties ----
  TDataSource* DataSource() const { return FDataFieldLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  std::string DataField() const { return FDataFieldLink->FieldName(); }
  void SetDataField(const std::string& Value);
  TField* Field() const { return FDataFieldLink->Field(); }
  TDataSet* LookupTable() const { return FDropList->LookupTable(); }
  void SetLookupTable(TObject* Value) { FDropList->SetLookupTable(Value); }
  const std::string& LookupField() const { return FDropList->LookupField(); }
  void SetLookupField(const std::string& Value);
  TStringList* Selected() const { return FDropList->Selected(); }
  void SetSelected(TStrings* Value) { FDropList->SetSelected(Value); }
  TStringList* ControlType() const { return FDropList->ControlType(); }
  void SetControlType(TStrings* Value) { FDropList->SetControlType(Value); }
  TxqDBLookupListOptions Options() const { return FDropList->ListOptions(); }
  void SetOptions(TxqDBLookupListOptions Value) { FDropList->SetListOptions(Value); }
  TxqDBLookupComboStyle Style = TxqDBLookupComboStyle::csDropDown;
  TAlignment DropDownAlignment = taLeftJustify;
  Integer DropDownCount = 8;
  Integer DropDownWidth = 0;
  TxqComboButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TxqComboButtonStyle Value);
  TxqComboButtonEffects* ButtonEffects() const { return FButtonEffects.get(); }
  TxqEditFrame* Frame() const { return FFrame.get(); }
  Integer ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(Integer Value);
  TBitmap* ButtonGlyph() const;
  void SetButtonGlyph(TBitmap* Value);
  TCustomImageList* ImageList = nullptr;
  bool ReadOnly() const { return FDataFieldLink->ReadOnly(); }
  void SetReadOnly(bool Value);
  bool AutoDropDown = false;
  bool ShowButton() const { return FShowButton; }
  void SetShowButton(bool Value);
  TxqSeqSearchOptions SeqSearchOptions{ssoEnabled};
  bool OrderByDisplay = true;
  Integer SearchDelay = 0;
  bool UseTFields() const { return FUseTFields; }
  void SetUseTFields(bool Value);
  bool AllowClearKey = false;
  bool ShowMatchText = false;
  bool ControlInfoInDataset = true;
  IxqPictureSettings* Picture() const { return FPicture.get(); }
  TxqDropDownGridOptions* GridOptions() const { return FGridOptions.get(); }
  TNotifyEvent OnBeforeDropDown, OnDropDown, OnMouseEnter, OnMouseLeave;
  TNotifyCloseUpEvent OnCloseUp;
  TNotInListEvent OnNotInList;
  TxqPerformSearchEvent OnPerformCustomSearch;
  TxqDataFailedEvent OnDataFailed;

  // ---- parts the tests and the lookup Parts reach ----
  TxqPopupGrid* DropList() const { return FDropList; }
  TxqComboButton* DropButton() const { return FDropButton; }
  TBtnWinControl* ButtonHost() const { return FButtonHost; }
  TFieldDataLink* DataFieldLink() const { return FDataFieldLink.get(); }
  TTimer* SearchTimer() const { return FSearchTimer.get(); }
  bool ListVisible() const;
  bool MatchFound() const { return FMatchFound; }
  const std::string& PrevSearchText() const { return FPrevSearchText; }
  const std::string& SavedDisplayText() const { return FSavedDisplayText; }
  const std::string& SavedLookupValue() const { return FSavedLookupValue; }
  Integer ListRows() const { return FListRows; }
  bool InDropDownSearch() const { return FInDropDownSearch; }
  const std::string& SearchFieldName() const { return FSearchFieldName; }
  // The unit's one mouse hook is installed (an open list).
  static bool HookInstalled();
  static void InstallMouseHook();
  static void RemoveMouseHook();

  // ---- operations of the lookup Parts ----
  bool IsTextEditable() const;
  bool ClickEditsText() const;
  bool IsFieldDefinedLookup() const;
  bool IsDetailLookup() const;
  bool UseLocateSearch();
  bool CanEditValue() const;
  void StartEdit();
  std::string LookupValue() const { return FDropList->Value(); }
  std::string SearchText() const;
  void AssignLookupValue(const std::string& V);
  void AssignDisplayValue(const std::string& S);
  void TakeListText();
  void CommitPendingSearch();
  void SelectAllIfEditable();
  void FieldDataChanged();
  void FieldUpdateData();
  void FieldEditingChanged();
  void FieldActiveChanged();
  void WriteLinkedValues(bool& Modified);
  std::string RefreshLinkedValue2();
  std::string RefreshLinkedValue3();
  void DeriveLookupField();
  void RestartSearch();
  Integer IndexPositionOfSearchField();

  virtual void PaintButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState, Word ControlState,
                           bool& DefaultPaint);
  virtual void SyncLookupTable();
  virtual bool CopyLinkedValuesAlways() { return false; }
  virtual bool FindLookupValue(const std::string& Value, const std::string& FieldName, bool Partial);
  virtual bool LocateLookupValue(std::string Value, const std::string& FieldName, bool Partial, bool CaseSensitive,
                                 bool PerformLookup);
  virtual void DrawFrame(TCanvas* Canvas);
  virtual bool IsButtonGlyphStored() const { return FButtonStyle == cbsCustom; }
  virtual void DoPerformCustomSearch(const std::string& SearchField, const std::string& SearchValue, bool PerformLookup,
                                     bool& Found);
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  virtual void DropDown();
  virtual void CloseUp(bool Accept);

  // The list's placement and sizes.
  void PositionDropDown();
  Integer ColumnsWidth(bool SkipLast);
  Integer WorkAreaHeight();
  void SetEditRect();
  void LayoutButton();
  void UpdateButtonGlyph();
  void InvalidateButtonArea();
  // The frame is transparent and in effect (not at design time).
  bool HasTransparentFrame() const;
  TAlignment DisplayAlignment() const;
  // Mouse drags from the button or the box into the open list start a selection there.
  void ForwardDragToList(TControl* Source, Integer X, Integer Y);

  void Notification(TComponent* AComponent, TOperation Operation) override;
  Integer DialogCode() override;

  // Messages.
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void WMPaste(TMessage& M) override;
  void WMCut(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  // The layout direction changed: an open list closes (it was placed for the other one) and the
  // window is made again with the styles of the new one, once Qt has told every window (the
  // notification posts itself again with WParam 1 for that).
  void CMBiDiModeChanged(TMessage& M) override;
  void CMEnabledChanged(TMessage& M) override;
  void CMTextChanged(TMessage& M) override;
  void CMMouseEnter(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMLButtonDblClk(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  // While the list is open the wheel scrolls it and never reaches the control the combo sits on.
  void WMMouseWheel(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;
  void WMChar(TMessage& M) override;
  void DefaultHandler(TMessage& M) override;

 protected:
  void Loaded() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Change() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void PaintWindow(HDC DC) override;

 private:
  friend class TxqDBLookupList;
  friend class TxqPopupGrid;
  friend class TxqComboButton;
  // Runs an input step; an error goes to OnDataFailed, else shows as a warning box, and answers false (the programs end on
  // any error that reaches the message loop).
  bool RunGuarded(const std::function<void()>& Step);
  // CloseUp started by input: a refused write is shown, the saved text returns, the focus stays.
  void CloseUpFromInput(bool Accept);
  // Enter, Tab or a confirming click with the list open: the pending search, the marked row into
  // the box, then the close-up, all as input.
  void InputCloseUp(bool Accept);
  // StartEdit for a key or a paste; false when the record could not be put into edit.
  bool StartEditForInput();
  void PaintSelf(HDC DC);
  bool IsSearchKey(Word Key) const;
  // The same for a key pressed with the modifiers Shift: a command (Ctrl+A, Ctrl+C ...) searches
  // nothing, also when Ctrl is let go before the key.
  bool IsSearchKey(Word Key, TShiftState Shift) const;
  std::string TextAfterKey(char Key) const;
  bool InCustomDBGrid() const;
  bool InDBGrid() const;
  bool InFrameworkGrid() const;
  void KeyToGrid(Word& Key, TShiftState Shift);
  void RestoreSaved();
  // OnPerformCustomSearch with the data changes it causes ignored; answers Found.
  bool RunCustomSearch(const std::string& SearchField, const std::string& SearchValue, bool PerformLookup);
  // The list's scroll bars for a drop-down.
  void SetListScrollBars(bool Vert, bool Horz);

  std::unique_ptr<TControlCanvas> FSelfPaintCanvas;
  TBtnWinControl* FButtonHost = nullptr;
  std::unique_ptr<TxqDropDownGridOptions> FGridOptions;
  bool FWritingLinks = false;
  bool FInNotInList = false;
  bool FClosing = false;
  std::string FSearchFieldName;
  Integer FListRows = 0;
  bool FModifiedOnChange = false;
  bool FCustomSearching = false;
  std::unique_ptr<TFieldDataLink> FDataFieldLink;
  std::unique_ptr<TTimer> FSearchTimer;
  TxqPopupGrid* FDropList = nullptr;
  TxqComboButton* FDropButton = nullptr;
  std::string FPrevSearchText;
  bool FMatchFound = true;
  std::string FTypedText;
  std::string FSavedLookupValue, FSavedDisplayText;
  bool FInDropDownSearch = false;
  Word FCommandKeyDown = 0;  // the key of the command last pressed, until it is let go
  bool FIgnoreDataChange = false;
  bool FMouseOverButton = false;
  bool FHasFocus = false;
  // The combo hid its caret (its window's caret, made afresh at each focus): showing and hiding
  // follow the combo's state, so repeated hides never pile up and outlast an open list.
  bool FCaretHidden = false;
  void ShowComboCaret();
  void HideComboCaret();

  std::unique_ptr<IxqPictureSettings> FPicture;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TxqComboButtonEffects> FButtonEffects;
  TxqComboButtonStyle FButtonStyle = cbsDownArrow;
  Integer FButtonWidth = 0;
  bool FShowButton = true;
  bool FUseTFields = true;
  bool FRefusedKey = false;  // the key's StartEdit failed: its character is refused too
};

// The published combo.
class TxqDBLookupCombo : public TxqDBCustomLookupCombo {
  FW_CLASS(TxqDBLookupCombo, TxqDBCustomLookupCombo)
 public:
  explicit TxqDBLookupCombo(TComponent* AOwner) : TxqDBCustomLookupCombo(AOwner) {}
};
