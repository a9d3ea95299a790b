// The library's rich edit: TxqCustomRichEdit adds to the window layer's TCustomRichEdit the edit
// frame, a gutter left of the text, a line view of its own (Lines), storage of its rich text in form
// files ("Data", "RichEditVersion"), clickable links, the editing commands (character and paragraph
// formats, measurements, find and replace), a built popup menu, the launch of the editor window,
// two-pass printing, and the behaviour of an in-place editor inside the data-aware grid.
// TxqDBRichEdit is its data-aware form: it shows and edits one field (rich text in blob fields) and
// is what the grid keeps hidden to turn rich-text cells into plain text.
//
// Embedded objects do not exist on this platform: every control behaves as with reoDisableOLE
// (the option stays published and stored), the insert-object and object-properties commands answer
// False and the popup never shows object items. There is no word processor either: printing
// through it reports that it cannot be started, and spelling answers True.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqtypes.h"
#include "controls/richtext/xqrchdlg.h"
#include "framework/gui/richedit/RichEdit.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Streams.h"

class TDataSource;
class TField;
class TFieldDataLink;
class TFindDialog;
class TFontDialog;
class TForm;
class TMenuItem;
class TPopupMenu;
class TReplaceDialog;
class TSpeedButton;
class TxqEditFrame;
class TxqCustomRichEdit;

enum TxqRichEditWidth { rewWindowSize, rewPrinterSize };
enum TxqMeasurementUnits { muInches, muCentimeters };
enum TxqRichEditOleOption { reoAdjustPopupMenu, reoDisableOLE };
using TxqRichEditOleOptions = TSetOf<TxqRichEditOleOption>;
enum TxqRichEditPopupOption {
  rpoPopupEdit,
  rpoPopupCut,
  rpoPopupCopy,
  rpoPopupPaste,
  rpoPopupBold,
  rpoPopupItalic,
  rpoPopupUnderline,
  rpoPopupFont,
  rpoPopupBullet,
  rpoPopupParagraph,
  rpoPopupTabs,
  rpoPopupFind,
  rpoPopupReplace,
  rpoPopupInsertObject,
  rpoPopupMSWordSpellCheck
};
using TxqRichEditPopupOptions = TSetOf<TxqRichEditPopupOption>;
enum TxqRichEditOption {
  reoShowLoad,
  reoShowSaveAs,
  reoShowSaveExit,
  reoShowPrint,
  reoShowPageSetup,
  reoShowFormatBar,
  reoShowToolBar,
  reoShowStatusBar,
  reoShowHints,
  reoShowRuler,
  reoShowInsertObject,
  reoCloseOnEscape,
  reoFlatButtons,
  reoShowSpellCheck,
  reoShowMainMenuIcons,
  reoShowJustifyButton,
  reoUseBackColor,
  reoNoConfirmation
};
using TxqRichEditOptions = TSetOf<TxqRichEditOption>;

// The fields SetParagraph writes.
enum TxqParagraphMaskFlag {
  pmAlignment,
  pmNumbering,
  pmOffset,
  pmRightIndent,
  pmStartIndent,
  pmTabStops,
  pmSpaceBefore,
  pmSpaceAfter,
  pmLineSpacing
};
using TxqParagraphMask = TSetOf<TxqParagraphMaskFlag>;

using TxqOnRichEditDlgEvent = std::function<void(TForm* Form)>;
using TxqURLOpenEvent =
    std::function<void(TxqCustomRichEdit* Sender, const std::string& URLLink, bool& UseDefault)>;
using TxqRTFNotifyEvent = std::function<void(TForm* Form, TxqCustomRichEdit* RichEdit, bool& DoDefault)>;

// The printed margins, in the control's measurement unit; all 1.0 at first.
class TxqPrintMargins : public TPersistent {
  FW_CLASS(TxqPrintMargins, TPersistent)
 public:
  double Top = 1.0;
  double Bottom = 1.0;
  double Left = 1.0;
  double Right = 1.0;
  // Copies the four values from other margins; any other source changes nothing.
  void Assign(TPersistent* Source) override;
};

// A memory stream that grows in steps of 128 KB; a failed growth raises EStreamError "Out of memory
// while expanding memory stream".
class TxqRichMemoryStream : public TMemoryStream {
  FW_CLASS(TxqRichMemoryStream, TMemoryStream)
 public:
  TxqRichMemoryStream() = default;
  Integer Write(const void* Buffer, Integer Count) override;
  void SetSize(Int64 NewSize) override;

 private:
  void Realloc(Int64 NewCapacity);
};

// The control's line view (Lines): the laid-out lines, read and written through the edit messages.
class TxqRichEditStrings : public TStrings {
  FW_CLASS(TxqRichEditStrings, TStrings)
 public:
  explicit TxqRichEditStrings(TxqCustomRichEdit* RichEdit) : FRichEdit(RichEdit) {}
  Integer Count() const override;
  std::string Get(Integer Index) const override;
  void Put(Integer Index, const std::string& S) override;
  void Insert(Integer Index, const std::string& S) override;
  void Delete(Integer Index) override;
  void Clear() override;
  void AddStrings(const TStrings* Strings) override;
  void LoadFromFile(const std::string& FileName) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToFile(const std::string& FileName) const override;
  void SaveToStream(TStream* Stream) const override;
  // Sets the whole text with change notifications held back until it is in.
  void SetTextStr(const std::string& Value);

 protected:
  void SetUpdateState(bool Updating) override;

 private:
  TxqCustomRichEdit* FRichEdit;
};

// The editor window of the editor unit. It registers these so that ExecuteEditor can create and
// prepare the window without this unit depending on it.
struct TxqRichEditorHooks {
  // Creates the editor window (TxqRichEditForm) owned by Owner, with a reference to Control.
  std::function<TForm*(TComponent* Owner, TxqCustomRichEdit* Control)> CreateForm;
  // Builds the ruler and its markers on Form for Control; answers the ruler's height.
  std::function<Integer(TForm* Form, TxqCustomRichEdit* Control)> BuildRuler;
  // Gives Form its inner edit (RichEdit1) and hooks its selection-change handler to it.
  std::function<void(TForm* Form, TxqCustomRichEdit* Inner)> SetInnerEdit;
};
TxqRichEditorHooks& RichEditorHooks();

class TxqCustomRichEdit : public TCustomRichEdit, public IxqRichParagraphEditor, public IReadState {
  FW_CLASS(TxqCustomRichEdit, TCustomRichEdit)
 public:
  explicit TxqCustomRichEdit(TComponent* AOwner);
  ~TxqCustomRichEdit() override;

  // ---- Properties -----------------------------------------------------------------------------------
  // The control's line view; assigning copies the lines into the control.
  TStrings* Lines() const { return FLines.get(); }
  void SetLines(TStrings* Value);
  // The framework's own line list (streams RTF, or text with PlainText).
  TStrings* RichLines() const { return TCustomRichEdit::Lines(); }
  bool AutoURLDetect() const { return FAutoURLDetect; }
  void SetAutoURLDetect(bool Value);
  bool AutoSelect = false;
  Integer GutterWidth() const { return FGutterWidth; }
  void SetGutterWidth(Integer Value);
  TxqRichEditOleOptions OleOptions() const { return FOleOptions; }
  void SetOleOptions(TxqRichEditOleOptions Value);
  TxqRichEditPopupOptions PopupOptions{rpoPopupEdit,      rpoPopupCut,          rpoPopupCopy,
                                       rpoPopupPaste,     rpoPopupFont,         rpoPopupBullet,
                                       rpoPopupParagraph, rpoPopupTabs,         rpoPopupFind,
                                       rpoPopupReplace,   rpoPopupInsertObject, rpoPopupMSWordSpellCheck};
  TxqRichEditOptions EditorOptions{reoShowSaveExit,     reoShowPrint,     reoShowPageSetup, reoShowFormatBar,
                                   reoShowToolBar,      reoShowStatusBar, reoShowHints,     reoShowRuler,
                                   reoShowInsertObject, reoCloseOnEscape, reoFlatButtons,   reoShowSpellCheck,
                                   reoShowMainMenuIcons};
  std::string EditorCaption = "Edit Rich Text";
  TxqFormPosition* EditorPosition() const { return FEditorPosition.get(); }
  TxqRichEditWidth EditWidth() const { return FEditWidth; }
  void SetEditWidth(TxqRichEditWidth Value);
  TxqMeasurementUnits MeasurementUnits = muInches;
  TxqPrintMargins* PrintMargins() const { return FPrintMargins.get(); }
  void SetPrintMargins(TxqPrintMargins* Value) { FPrintMargins->Assign(Value); }
  Integer PrintPageSize() const { return FPrintPageSize; }
  void SetPrintPageSize(Integer Value);
  std::string PrintJobName;
  TColor HighlightColor = 65535;
  std::string Title;
  TSpeedButton* UserSpeedButton1() const { return FUserSpeedButton1; }
  void SetUserSpeedButton1(TSpeedButton* Value);
  TSpeedButton* UserSpeedButton2() const { return FUserSpeedButton2; }
  void SetUserSpeedButton2(TSpeedButton* Value);
  // Read through GetReadOnly.
  bool ReadOnly() { return GetReadOnly(); }
  virtual void SetReadOnly(bool Value) { TCustomRichEdit::SetReadOnly(Value); }
  TxqEditFrame* Frame() const { return FFrame.get(); }

  TxqOnRichEditDlgEvent OnInitDialog, OnCloseDialog, OnCreateDialog;
  TxqURLOpenEvent OnURLOpen;
  TxqRTFNotifyEvent OnMenuLoadClick, OnMenuPrintClick, OnMenuSaveAsClick, OnMenuSaveAndExitClick;

  // ---- State --------------------------------------------------------------------------------------
  // 2 after construction; 1 for a control read from a form description that does not store it.
  // Version 2 answers the long formats (CHARFORMAT2, PARAFORMAT2) and background colours.
  Integer RichEditVersion() override { return FRichEditVersion; }
  void SetRichEditVersion(Integer Value);
  // The screen's pixels per inch, read at construction.
  Integer ScreenPixelsPerInch() const { return FScreenLogPixels; }
  // Twips × screen pixels per inch div 1440.
  Integer TwipsToScreenPixels(Integer Twips) const;
  // Set while the control replaces its own text: changes then are no edits.
  bool Loading = false;
  // Set by the data-aware edit on entry and exit.
  bool Focused = false;
  TColor SavedColor = clNone;
  bool DataRead() const { return FDataRead; }
  // Message time of the hosting grid's last click (the grid writes it; 0 once consumed).
  DWORD GridClickTime = 0;
  // Set by the editor window while it resizes itself: nothing is painted.
  bool PaintSuspended = false;
  bool Painting() const { return FPainting; }
  // The open editor window and its inner edit (nil when none is open).
  TForm* EditorForm() const { return FEditorForm; }
  TxqCustomRichEdit* InnerEdit() const { return FInnerEdit; }
  bool MouseWentDown() const { return FMouseWentDown; }

  // ---- Text, streams and layout ------------------------------------------------------------------
  // Sets the formatting rectangle: the printed text width with EditWidth rewPrinterSize, else the
  // client area less the gutter and the frame.
  void UpdateEditRect();
  // EditWidth is rewPrinterSize and a printer is installed.
  bool UsesPrinterWidth() const;
  // Loads RTF (or text with PlainText) from the stream's position into the whole text or in place of
  // the selection, reading at most ChunkLimit chunks (0: all). A whole-text RTF load that fails is
  // retried as text; a second failure raises EOutOfResources "Failed to Load Stream".
  virtual void LoadFromStreamLimited(TStream* Stream, bool IntoSelection, Integer ChunkLimit);
  // The position of Text in StartPos .. StartPos + Length (forward), or -1.
  virtual Integer SearchText(const std::string& Text, Integer StartPos, Integer Length, TSearchTypes Options);
  virtual bool IsTransparent();

  // ---- Data hooks (the data-aware edit overrides them) ---------------------------------------------
  virtual bool GetReadOnly() { return TCustomRichEdit::ReadOnly(); }
  virtual void StartEdit() {}
  virtual void UpdateData() {}
  virtual bool IsFieldLoaded() { return true; }
  virtual TField* GetField() { return nullptr; }
  virtual void LoadMemo() {}
  virtual void DoURLOpen(const std::string& URLLink, bool& UseDefault);

  // ---- Character commands --------------------------------------------------------------------------
  // Effect 0 bold, 1 italic, 2 underline, 3 strikeout; above 3 nothing.
  void SetSelEffect(Integer Effect, bool On);
  void SetBold(bool On);
  void SetItalic(bool On);
  void SetUnderline(bool On);
  // The selection's face (at most 31 characters), size in points, colour (clNone keeps each
  // character's) and effects.
  void SetSelFont(const std::string& FaceName, Integer Size, TColor Color, TFontStyles Style);
  TFontCharset CharsetOfFont(const std::string& FaceName);
  virtual bool FontDialog();
  // -1 removes the highlighting; version 1 does nothing.
  void SetHighlightColor(TColor Color);
  TColor GetHighlightColor();
  virtual void RemoveHighlighting();

  // ---- Paragraph commands ------------------------------------------------------------------------
  void GetIndents(Integer& Offset, Integer& RightIndent, Integer& StartIndent) override;
  // The current paragraph (PARAFORMAT below version 2, PARAFORMAT2 from 2 on; cbSize says which).
  void GetParaFormat(PARAFORMAT2& Format);
  TxqRichParagraphValues GetParaFormat() override;
  void SetParagraph(TxqParagraphMask Mask, const std::string& AlignmentText, bool Bullet, Integer Offset,
                    Integer RightIndent, Integer StartIndent, Integer TabCount, const Integer* Tabs,
                    Integer SpaceBefore, Integer SpaceAfter, Integer LineSpacing, Byte LineSpacingRule);
  void SetParagraph(const std::string& AlignmentText, const TxqRichParagraphValues& Values) override;
  void SetTabStops(const std::vector<Integer>& Tabs) override;
  void SetBullets(bool On);
  virtual bool ParagraphDialog();
  virtual bool TabsDialog();

  // ---- Measurements (the control's unit) ------------------------------------------------------------
  std::string FormatMeasurement(double Value) const;
  std::string FormatMeasurementSnapped(Integer Divisions, double Value) const;
  Integer MeasurementToTwips(const std::string& Text) const;
  double TwipsToMeasurement(Integer Twips) const;
  bool MeasuresInCentimeters() override { return MeasurementUnits == muCentimeters; }
  bool ShowsHints() override { return EditorOptions.Contains(reoShowHints); }
  bool ShowsJustifyButton() override { return EditorOptions.Contains(reoShowJustifyButton); }

  // ---- State queries ----------------------------------------------------------------------------------
  bool CanPaste();
  bool CanUndo();
  bool CanRedo();
  bool HasFindText() const { return !FLastFindText.empty(); }
  bool HasSelection();

  // ---- Find and replace --------------------------------------------------------------------------------
  virtual void CreateFindDialogs();
  virtual void PrepareFind();
  virtual void PrepareReplace();
  virtual void ExecuteFind();
  virtual void ExecuteReplace();
  virtual bool ReplaceText(const std::string& FindText, const std::string& ReplaceWith, TSearchTypes Options);
  TFindDialog* FindDialog() const { return FFindDialog; }
  TReplaceDialog* ReplaceDialog() const { return FReplaceDialog; }
  TFontDialog* FontDialogComponent() const { return FFontDialog; }

  // ---- Popup menu ------------------------------------------------------------------------------------
  virtual void BuildPopupMenu();
  void PopupMenuPopup(TObject* Sender);
  TPopupMenu* BuiltPopupMenu() const { return FPopupMenu; }
  // The built menu's 20 items in their order (Edit, -, Cut, Copy, Paste, -, Bold, Italic, Underline,
  // -, Font, Bullet style, Paragraph, Tabs, -, Find, Replace, -, Insert object, Spell check).
  TMenuItem* PopupItem(Integer Index) const;
  // The menu captions again from the library's labels.
  void SetPopupCaptions();

  // ---- Objects, word processor, editor -------------------------------------------------------------
  // No embedded objects on this platform: both answer False.
  virtual bool InsertObjectDialog();
  virtual bool ObjectPropertiesDialog();
  // Runs the editor window on a copy of the text; True when it closed with OK.
  virtual bool ExecuteEditor();
  virtual void DoInitDialog(TForm* Form);
  virtual void DoCloseDialog(TForm* Form);
  virtual void DoCreateDialog(TForm* Form);
  virtual bool DoSpelling();
  // Tells the user that the word processor cannot be started and answers False.
  virtual bool PrintThroughWord(const std::string& FileName);

  // ---- Printing ----------------------------------------------------------------------------------------
  // Prints the whole text in two passes over EM_FORMATRANGE: the first finds the last page's end,
  // the second draws every page up to it.
  void Print(const std::string& Caption) override;
  // The printed text rectangle in twips, relative to the printable area.
  void GetMarginRect(TRect& Rect);
  // Writes PrintPageSize into the printer's settings.
  void ApplyPrintPageSize();

  // ---- Framework overrides -----------------------------------------------------------------------------
  void WndProc(TMessage& M) override;
  void DefineProperties(TFiler* Filer) override;
  void Loaded() override;
  void ReadState(TReader* Reader) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void WMChar(TMessage& M) override;
  void WMVScroll(TMessage& M) override;
  void WMRButtonUp(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;
  void CNNotify(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  void CMShowingChanged(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void SelectionChange() override;
  void PaintWindow(HDC DC) override;
  // The framework's paint with Painting set.
  void PaintInherited(HDC DC);
  // A new control of this one's own class (the editor window's inner edit).
  virtual TxqCustomRichEdit* NewInstance(TComponent* AOwner) { return new TxqCustomRichEdit(AOwner); }

  bool FPainting = false;
  bool FMouseWentDown = false;

 private:
  void FindDialogFind(TObject* Sender);
  void FindDialogClose(TObject* Sender);
  void ReplaceDialogReplace(TObject* Sender);
  void FindNextMatch(TFindDialog* Dialog, bool DoReplace, const std::string& ReplaceWith);
  void HandleLink(const ENLINK& Link);
  void ReadData(TReader* Reader);
  void WriteData(TWriter* Writer);
  void ReadVersion(TReader* Reader);
  void WriteVersion(TWriter* Writer);

  std::unique_ptr<TxqRichEditStrings> FLines;
  std::unique_ptr<TxqPrintMargins> FPrintMargins;
  std::unique_ptr<TxqFormPosition> FEditorPosition;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TxqRichMemoryStream> FKeptContent;
  bool FContentSaved = false;
  bool FAutoURLDetect = false;
  Integer FGutterWidth = 3;
  TxqRichEditOleOptions FOleOptions{reoAdjustPopupMenu};
  TxqRichEditWidth FEditWidth = rewWindowSize;
  Integer FPrintPageSize = 1;
  TSpeedButton* FUserSpeedButton1 = nullptr;
  TSpeedButton* FUserSpeedButton2 = nullptr;
  Integer FRichEditVersion = 2;
  Integer FScreenLogPixels = 96;
  bool FDataRead = false;
  bool FInMouseUp = false;
  bool FLinkPressed = false;
  bool FOwnSearchRunning = false;
  Integer FFirstVisibleChar = -1;
  Integer FLastLineCount = -1;
  TFindDialog* FFindDialog = nullptr;
  TReplaceDialog* FReplaceDialog = nullptr;
  TFontDialog* FFontDialog = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  std::vector<TMenuItem*> FPopupItems;
  std::string FLastFindText;
  Integer FFindStartPos = 0;
  bool FFindWrapped = false;
  bool FSavedHideSelection = true;
  TForm* FEditorForm = nullptr;
  TxqCustomRichEdit* FInnerEdit = nullptr;
};

// Copies Source's rich text into Dest (a field not yet loaded is loaded first, straight into Dest
// when Dest is a library rich edit). Never cut at Dest's MaxLength.
void CopyRichText(TxqCustomRichEdit* Source, TCustomRichEdit* Dest);
// Streams the selection out as RTF into Stream, and Stream (rewound) back in place of the selection.
void StreamOutSelectionRtf(TCustomRichEdit* Edit, TMemoryStream* Stream);
void StreamInSelectionRtf(TCustomRichEdit* Edit, TMemoryStream* Stream);
// The bytes a limited load of Stream hands the rich edit: at most ChunkLimit chunks (0: all), line
// breaks as CR LF, an odd limit closed at the first "{" after "\pard" in the last chunk.
std::string ReadLimitedChunks(TStream* Stream, Integer ChunkLimit);
// RTF text without its "\highlightN" control words (each with one following blank); an escaped
// "\\highlight" is literal text and stays.
std::string RemoveRtfHighlight(const std::string& Rtf);
// Every CR LF, lone CR and lone LF of Text as CR LF.
std::string ExpandLineBreaks(const std::string& Text);

// The data-aware rich edit.
class TxqDBRichEdit : public TxqCustomRichEdit, public IxqCellRichEdit {
  FW_CLASS(TxqDBRichEdit, TxqCustomRichEdit)
 public:
  explicit TxqDBRichEdit(TComponent* AOwner);
  ~TxqDBRichEdit() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  TFieldDataLink* DataLink() const { return FDataLink.get(); }
  bool AutoDisplay() const { return FAutoDisplay; }
  void SetAutoDisplay(bool Value);
  void SetReadOnly(bool Value) override;
  bool FieldLoaded() const { return FFieldLoaded; }
  // The linked field is a blob (memo fields included).
  bool IsBlobField();

  // Loads a blob field's whole contents.
  void LoadFromBlobField(TField* Field) override;
  // Loads only the beginning of a field's rich text (ChunkLimit chunks of its source), for display.
  void LoadFieldPreview(TField* Field, Integer ChunkLimit) override;
  // IxqCellRichEdit, for the grid.
  TStrings* Lines() override { return TxqCustomRichEdit::Lines(); }
  std::string Text() override { return TCustomRichEdit::Text(); }
  void SetOnProtectChange(TxqProtectChangeEvent Value) override { OnProtectChange = std::move(Value); }

  bool GetReadOnly() override;
  void StartEdit() override;
  void UpdateData() override;
  bool IsFieldLoaded() override { return FFieldLoaded; }
  TField* GetField() override;
  void LoadMemo() override;

  void WMLButtonDblClk(TMessage& M) override;
  void WMCut(TMessage& M) override;
  void WMPaste(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void CMGetDataLink(TMessage& M) override;
  void SetParent(TWinControl* AParent) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void Change() override;
  void PaintWindow(HDC DC) override;
  TxqCustomRichEdit* NewInstance(TComponent* AOwner) override { return new TxqDBRichEdit(AOwner); }

 private:
  void DataChange(TObject* Sender);
  void EditingChange(TObject* Sender);
  void DoUpdateData(TObject* Sender);
  void PaintCopy(HDC DC);
  // The record and field version the load error or the copy document belongs to.
  std::string FieldVersionKey(TField* Field);

  std::unique_ptr<TFieldDataLink> FDataLink;
  bool FAutoDisplay = true;
  bool FFieldLoaded = false;
  std::string FSavedFieldText;
  bool FHasDataField = false;
  bool FReparenting = false;
  // The last load failed: its message shows and it is not retried before the record or field changes.
  bool FLoadFailed = false;
  TxqDBRichEdit* FPaintCopyEdit = nullptr;
  std::string FPaintCopyKey;
};
