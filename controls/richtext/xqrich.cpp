/*
 * Runs the window in which a rich edit's text is edited, with its tool bar, format bar, ruler,
 * menus and status bar around an inner edit. RegisterRichEditForm installs three hooks: the form
 * is created with its source edit, the ruler is built from that edit's page, and the inner edit is
 * then handed over; this must be done before the form is shown, because FormShow and the click
 * handlers use RichEdit1 without a test. FormShow copies the source's text in and applies the
 * editor options. Formatting commands act on the inner edit and then call UpdateControls, which
 * reads the state back into buttons, menus and ruler, as a change of selection does. The outcome
 * is the form's ModalResult, settled by the commands or by FormCloseQuery.
 */
#include "controls/richtext/xqrich.h"

#include <algorithm>
#include <cstring>

#include "controls/common/Xqcommon.h"
#include "controls/edits/Xqdbcomb.h"
#include "controls/common/Xqintl.h"
#include "framework/gui/Printers.h"
#include "framework/os/Files.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"

namespace {

// The colour menu's items: caption and framework colour (blue in the high byte).
struct TColorEntry {
  const char* Caption;
  TColor Value;
};
// Red sits in the lowest byte, so 255 is Red, 65280 is Lime and Navy is 128 * 65536 = 8388608. The
// order here is the order of the menu and of its swatches.
constexpr TColorEntry kColors[] = {
    {"Black", 0},           {"Maroon", 128},        {"Green", 32768},      {"Olive", 32896},
    {"Navy", 8388608},      {"Purple", 8388736},    {"Teal", 8421376},     {"Gray", 8421504},
    {"Silver", 12632256},   {"Red", 255},           {"Lime", 65280},       {"Yellow", 65535},
    {"Blue", 16711680},     {"Fuchsia", 16711935},  {"Aqua", 16776960},    {"White", 16777215},
};
// Used for the bitmaps and for the image list that holds them, which must agree in size.
constexpr Integer kSwatch = 16;
// The order matters: SaveAs1Click takes filter 2, counted from 1, as the sign to write plain text.
constexpr const char* kFileFilter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";

// A swatch of the colour with a black outline, as a colour menu item's image.
void AddSwatch(TCustomImageList* Images, TColor Color) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(kSwatch, kSwatch);
  TCanvas* c = bmp.Canvas();
  // The whole bitmap is painted white first because the rectangle does not cover its edge. Right
  // and bottom bounds are exclusive, so (1, 2, 15, 14) draws a box 14 wide and 12 high.
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect{0, 0, kSwatch, kSwatch});
  c->Brush()->SetColor(Color);
  c->Pen()->SetColor(clBlack);
  c->Rectangle(1, 2, kSwatch - 1, kSwatch - 2);
  Images->Add(&bmp, nullptr);
}

}  // namespace

// The inner edit as the ruler and the page setup see it.
struct TxqRichEditForm::TEditAdapter : IxqRulerEdit, IxqPageSetupEdit {
  // The adapter only points at the edit and does not own it, so it must not be used after the edit
  // is gone.
  TxqCustomRichEdit* E;
  explicit TEditAdapter(TxqCustomRichEdit* AEdit) : E(AEdit) {}
  Integer ScreenPixelsPerInch() override { return E->ScreenPixelsPerInch(); }
  bool MeasuresInCentimeters() override { return E->MeasuresInCentimeters(); }
  bool UsesPrinterWidth() override { return E->UsesPrinterWidth(); }
  double PrintMarginLeft() override { return E->PrintMargins()->Left; }
  double PrintMarginRight() override { return E->PrintMargins()->Right; }
  Integer EditWidth() override { return E->Width(); }
  Integer GutterWidth() override { return E->GutterWidth(); }
  void GetIndents(Integer& Offset, Integer& RightIndent, Integer& StartIndent) override {
    E->GetIndents(Offset, RightIndent, StartIndent);
  }
  void SetStartIndent(Integer StartIndent, Integer Offset) override {
    // The mask names the two values that count; the remaining arguments are fillers for attributes
    // that are not being set.
    E->SetParagraph(TxqParagraphMask{pmStartIndent, pmOffset}, "", false, Offset, 0, StartIndent, 0, nullptr, 0, 0,
                    0, 0);
  }
  void SetRightIndent(Integer RightIndent) override {
    E->SetParagraph(TxqParagraphMask{pmRightIndent}, "", false, 0, RightIndent, 0, 0, nullptr, 0, 0, 0, 0);
  }
  void GetPrintMargins(double& Left, double& Top, double& Right, double& Bottom) override {
    Left = E->PrintMargins()->Left;
    Top = E->PrintMargins()->Top;
    Right = E->PrintMargins()->Right;
    Bottom = E->PrintMargins()->Bottom;
  }
  void SetPrintMargins(double Left, double Top, double Right, double Bottom) override {
    E->PrintMargins()->Left = Left;
    E->PrintMargins()->Top = Top;
    E->PrintMargins()->Right = Right;
    E->PrintMargins()->Bottom = Bottom;
  }
  Integer PrintPageSize() override { return E->PrintPageSize(); }
  void SetPrintPageSize(Integer Value) override {
    // Storing the size and applying it are two steps on the edit, and both are done so that a page
    // setup choice takes effect at once.
    E->SetPrintPageSize(Value);
    E->ApplyPrintPageSize();
  }
};

void RegisterRichEditForm() {
  // The hooks pass plain TForm pointers, which keeps the calling side free of this class; the two
  // later ones therefore cast back and do nothing for a form of another type, BuildRuler answering
  // a height of 0.
  TxqRichEditorHooks& hooks = RichEditorHooks();
  hooks.CreateForm = [](TComponent* Owner, TxqCustomRichEdit* Control) -> TForm* {
    auto* f = new TxqRichEditForm(Owner);
    f->SourceEdit = Control;
    return f;
  };
  hooks.BuildRuler = [](TForm* Form, TxqCustomRichEdit* Control) -> Integer {
    auto* f = dynamic_cast<TxqRichEditForm*>(Form);
    return f ? f->BuildRuler(Control) : 0;
  };
  hooks.SetInnerEdit = [](TForm* Form, TxqCustomRichEdit* Inner) {
    if (auto* f = dynamic_cast<TxqRichEditForm*>(Form)) f->SetInnerEdit(Inner);
  };
}

Integer TxqRichEditForm::BuildRuler(TxqCustomRichEdit* Control) {
  // The ruler takes the calling control's page until the inner edit exists.
  TEditAdapter source(Control);
  // The adapter above lives only for this call. Afterwards the ruler reaches its edit through
  // RulerEdit, which answers null until SetInnerEdit has run. The top given here is provisional,
  // since FormResize moves the ruler under whichever bars are showing.
  Ruler = TxqRulerPanel::Build(this, this, FormatBar->Top() + FormatBar->Height() + 10, &source);
  Ruler->SetName("Ruler");
  return Ruler->Height();
}

void TxqRichEditForm::SetInnerEdit(TxqCustomRichEdit* Inner) {
  RichEdit1 = Inner;
  // The adapter is made before the selection handler is attached, because a selection change leads
  // through UpdateControls to the ruler, and the ruler asks for this adapter.
  FAdapter = std::make_unique<TEditAdapter>(Inner);
  Inner->OnSelectionChange = [this](TObject* Sender) { RichEdit1SelectionChange(Sender); };
}

namespace {
TSpeedButton* MakeButton(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption) {
  auto* b = new TSpeedButton(Owner);
  b->SetName(Name);
  b->SetParent(Parent);
  // Left starts at 0. The callers set it, or LayOutBars does for the tool bar buttons whose place
  // depends on what is visible.
  b->SetBounds(0, 1, 23, 22);
  b->SetCaption(Caption);
  b->SetFlat(true);
  return b;
}
// A bar aligned to the top of the window.
TPanel* NewBar(TWinControl* Window, const char* Name, Integer Top, Integer Height) {
  auto* p = new TPanel(Window);
  p->SetName(Name);
  p->SetParent(Window);
  p->SetBounds(0, Top, Window->ClientWidth(), Height);
  p->SetAlign(alTop);
  p->SetBevelOuter(bvNone);
  p->SetCaption("");
  return p;
}
// A separator line: upright between bar buttons, or a top line above a bar.
TBevel* NewBevel(TComponent* Owner, TWinControl* Parent, const char* Name, TBevelShape Shape = bsLeftLine,
                 const TRect& Bounds = TRect{0, 1, 2, 23}) {
  auto* b = new TBevel(Owner);
  b->SetName(Name);
  b->SetParent(Parent);
  b->Shape = Shape;
  b->SetBoundsRect(Bounds);
  if (Shape == bsTopLine) b->SetAlign(alTop);
  return b;
}
}  // namespace

// ==== Construction ================================================================================

TxqRichEditForm::TxqRichEditForm(TComponent* AOwner) : TForm(AOwner) {
  // The inner edit does not exist yet while this constructor runs, so nothing here may touch
  // RichEdit1; the click handlers look it up only when they are called.
  SetName("xqRichEditForm");
  SetCaption("Edit Rich Text");
  SetBounds(0, 0, 610, 455);
  // Lets the form see keys before the focused control, which FormKeyPress needs to catch Escape
  // and the formatting keys while the edit has the focus.
  KeyPreview = true;
  ToolBarBevel = NewBevel(this, this, "ToolBarBevel", bsTopLine, TRect{0, 0, 602, 2});
  BuildToolbar();
  FormatBarBevel = NewBevel(this, this, "FormatBarBevel", bsTopLine, TRect{0, 26, 602, 28});
  BuildFormatBar();
  // The ruler's line is placed by FormResize, not aligned.
  RulerBevel = NewBevel(this, this, "RulerBevel", bsTopLine, TRect{0, 56, 602, 58});
  RulerBevel->SetAlign(alNone);
  StatusBar = new TStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(this);
  // The panels are addressed by index elsewhere: 0 shows hints, 1 the Caps Lock text and 2 the Num
  // Lock text. The last three add up to 82 pixels, which FormResize allows for.
  for (Integer w : {300, 32, 32, 18}) StatusBar->Panels()->Add()->SetWidth(w);
  StatusBar->Panels()->Items(0)->SetBevel(pbNone);
  StatusBar->Panels()->Items(3)->SetBevel(pbNone);
  BuildMenus();
  BuildColorMenu();
  PrintDialog1 = new TPrintDialog(this);
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = kFileFilter;
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->Filter = kFileFilter;
  SaveDialog1->DefaultExt = "rtf";
  ImageList1 = new TCustomImageList(this, 16, 16);

  OnShow = [this](TObject* S) { FormShow(S); };
  OnResize = [this](TObject* S) { FormResize(S); };
  OnCloseQuery = [this](TObject* S, bool& C) { FormCloseQuery(S, C); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  OnKeyPress = [this](TObject* S, char& K) { FormKeyPress(S, K); };
  OnKeyUp = [this](TObject* S, Word& K, TShiftState Sh) { FormKeyUp(S, K, Sh); };
}

TxqRichEditForm::~TxqRichEditForm() {
  // The handler holds a pointer to this form, so it is detached here; an edit that lives longer
  // would otherwise call into a destroyed form at its next selection change.
  if (RichEdit1) RichEdit1->OnSelectionChange = nullptr;
}

void TxqRichEditForm::BuildToolbar() {
  Toolbar = NewBar(this, "Toolbar", 2, 24);
  NewButton = MakeButton(this, Toolbar, "NewButton", "N");
  NewButton->SetLeft(4);
  PrintButton = MakeButton(this, Toolbar, "PrintButton", "P");
  PrintButton->SetLeft(27);
  Bevel1 = NewBevel(this, Toolbar, "Bevel1");
  Bevel1->SetLeft(53);
  // From here on the buttons get no position. LayOutBars lines them up once ApplyOptions has
  // decided which ones are visible.
  FindButton = MakeButton(this, Toolbar, "FindButton", "F");
  SpellButton = MakeButton(this, Toolbar, "SpellButton", "S");
  ToolbarBevel1 = NewBevel(this, Toolbar, "ToolbarBevel1");
  CutButton = MakeButton(this, Toolbar, "CutButton", "X");
  CopyButton = MakeButton(this, Toolbar, "CopyButton", "C");
  PasteButton = MakeButton(this, Toolbar, "PasteButton", "V");
  Bevel2 = NewBevel(this, Toolbar, "Bevel2");
  UndoButton = MakeButton(this, Toolbar, "UndoButton", "Z");
  RedoButton = MakeButton(this, Toolbar, "RedoButton", "Y");
  UserButtonBevel = NewBevel(this, Toolbar, "UserButtonBevel");
  // Stays hidden unless TakeUserButtons brings in a button of the source edit. The load and save
  // buttons below wait in the same way for their options.
  UserButtonBevel->SetVisible(false);
  LoadButton1 = MakeButton(this, Toolbar, "LoadButton1", "L");
  LoadButton1->SetVisible(false);
  SaveAsButton = MakeButton(this, Toolbar, "SaveAsButton", "A");
  SaveAsButton->SetVisible(false);
  NewButton->OnClick = [this](TObject* S) { NewButtonClick(S); };
  PrintButton->OnClick = [this](TObject* S) { Print1Click(S); };
  FindButton->OnClick = [this](TObject*) { RichEdit1->PrepareFind(); };
  SpellButton->OnClick = [this](TObject*) { RichEdit1->DoSpelling(); };
  CutButton->OnClick = [this](TObject*) { RichEdit1->CutToClipboard(); };
  CopyButton->OnClick = [this](TObject*) { RichEdit1->CopyToClipboard(); };
  PasteButton->OnClick = [this](TObject*) { RichEdit1->PasteFromClipboard(); };
  UndoButton->OnClick = [this](TObject* S) { Undo1Click(S); };
  RedoButton->OnClick = [this](TObject* S) { Redo1Click(S); };
  LoadButton1->OnClick = [this](TObject* S) { Load1Click(S); };
  SaveAsButton->OnClick = [this](TObject* S) { SaveAs1Click(S); };
}

void TxqRichEditForm::BuildFormatBar() {
  FormatBar = NewBar(this, "FormatBar", 28, 26);
  FontNameCombo = new TxqDBComboBox(this);
  FontNameCombo->SetName("FontNameCombo");
  FontNameCombo->SetParent(FormatBar);
  FontNameCombo->SetBounds(4, 2, 151, 21);
  // A sorted list lets FillFontNames add the names in the order it receives them.
  FontNameCombo->SetSorted(true);
  FontNameCombo->DropDownCount = 20;
  FontSizeCombo = new TxqDBComboBox(this);
  FontSizeCombo->SetName("FontSizeCombo");
  FontSizeCombo->SetParent(FormatBar);
  FontSizeCombo->SetBounds(159, 2, 42, 21);
  for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"})
    FontSizeCombo->Items()->Add(s);
  FontSizeCombo->DropDownCount = 8;
  FontNameCombo->OnDropDown = [this](TObject* S) { FontNameComboDropDown(S); };
  FontNameCombo->OnCloseUp = [this](TxqDBComboBox* S, bool Sel) { FontNameComboCloseUp(S, Sel); };
  FontSizeCombo->OnCloseUp = [this](TxqDBComboBox* S, bool Sel) { FontSizeComboCloseUp(S, Sel); };

  // Buttons sharing a group number release one another. The four alignment buttons form group 4;
  // bold, italic, underline and highlight each have a group of their own so that they can stay
  // down alone; 0 means no group.
  struct B {
    TSpeedButton** Button;
    const char* Name;
    const char* Caption;
    Integer Left;
    Integer Group;
  } buttons[] = {{&BoldButton, "BoldButton", "B", 208, 1},        {&ItalicButton, "ItalicButton", "I", 231, 2},
                 {&UnderlineButton, "UnderlineButton", "U", 254, 3}, {&ColorButton, "ColorButton", "C", 285, 0},
                 {&LeftButton, "LeftButton", "L", 416, 4},        {&CenterButton, "CenterButton", "E", 439, 4},
                 {&RightButton, "RightButton", "R", 462, 4},      {&JustifyButton, "JustifyButton", "J", 485, 4},
                 {&BulletButton, "BulletButton", "*", 515, 0},    {&HighlightButton, "HighlightButton", "H", 539, 5}};
  // Only group 4 refuses to have all its buttons up, because a paragraph always has some
  // alignment, while bold and the others may be switched off.
  for (const B& b : buttons) {
    *b.Button = MakeButton(this, FormatBar, b.Name, b.Caption);
    (*b.Button)->SetLeft(b.Left);
    (*b.Button)->SetGroupIndex(b.Group);
    (*b.Button)->SetAllowAllUp(b.Group != 4);
  }
  LeftButton->SetDown(true);
  Bevel3 = NewBevel(this, FormatBar, "Bevel3");
  Bevel3->SetLeft(280);
  Bevel4 = NewBevel(this, FormatBar, "Bevel4");
  Bevel4->SetLeft(510);
  BulletButton->SetLeft(Bevel4->Left() + 5);

  // A grouped button flips its Down state during the click, so the state before it is noted at
  // mouse-down and the click handlers apply the opposite. The highlight button is left out because
  // its handler reads the new Down state instead.
  for (TSpeedButton* b : {BoldButton, ItalicButton, UnderlineButton, BulletButton})
    b->OnMouseDown = [this, b](TObject*, TMouseButton, TShiftState, Integer, Integer) { WasDown = b->Down(); };
  BoldButton->OnClick = [this](TObject* S) { BoldButtonClick(S); };
  ItalicButton->OnClick = [this](TObject* S) { ItalicButtonClick(S); };
  UnderlineButton->OnClick = [this](TObject* S) { UnderlineButtonClick(S); };
  BulletButton->OnClick = [this](TObject* S) { BulletButtonClick(S); };
  LeftButton->OnClick = [this](TObject* S) { LeftButtonClick(S); };
  CenterButton->OnClick = [this](TObject* S) { CenterButtonClick(S); };
  RightButton->OnClick = [this](TObject* S) { RightButtonClick(S); };
  JustifyButton->OnClick = [this](TObject* S) { JustifyButtonClick(S); };
  HighlightButton->OnClick = [this](TObject* S) { HighlightButtonClick(S); };
  ColorButton->OnClick = [this](TObject* S) { ColorButtonClick(S); };
}

void TxqRichEditForm::BuildMenus() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  // Creates the item straight into the form's member, which is why Item is a reference to a
  // pointer, and appends it. The order of the calls below is therefore the order of the menus, and
  // a null Parent puts the item on the menu bar.
  auto item = [this](TMenuItem* Parent, TMenuItem*& Item, const char* Name, TNotifyEvent OnClick = {},
                     const char* ShortCut = nullptr) {
    Item = new TMenuItem(this);
    Item->SetName(Name);
    if (OnClick) Item->OnClick = std::move(OnClick);
    if (ShortCut) Item->ShortCut = TextToShortCut(ShortCut);
    (Parent ? Parent : MainMenu1->Items())->Add(Item);
  };
  auto sep = [&item](TMenuItem* Parent, TMenuItem*& Item, const char* Name) {
    item(Parent, Item, Name);
    Item->Caption = "-";
  };
  // Wraps a member function as an event handler bound to this form.
  auto on = [this](void (TxqRichEditForm::*Handler)(TObject*)) {
    return TNotifyEvent([this, Handler](TObject* S) { (this->*Handler)(S); });
  };
  item(nullptr, File1, "File1");
  item(File1, Load1, "Load1", on(&TxqRichEditForm::Load1Click));
  item(File1, SaveAs1, "SaveAs1", on(&TxqRichEditForm::SaveAs1Click));
  item(File1, SaveExit1, "SaveExit1", on(&TxqRichEditForm::SaveExit1Click), "Ctrl+S");
  sep(File1, FileSep1, "FileSep1");
  item(File1, Print1, "Print1", on(&TxqRichEditForm::Print1Click), "Ctrl+P");
  item(File1, PageSetup1, "PageSetup1", on(&TxqRichEditForm::PageSetup1Click));
  sep(File1, FileSep2, "FileSep2");
  item(File1, Exit1, "Exit1", on(&TxqRichEditForm::Exit1Click));
  // Opening the Edit menu brings its items up to date.
  item(nullptr, Edit1, "Edit1", [this](TObject*) { UpdateControls(); });
  item(Edit1, Undo1, "Undo1", on(&TxqRichEditForm::Undo1Click), "Ctrl+Z");
  item(Edit1, Redo1, "Redo1", on(&TxqRichEditForm::Redo1Click), "Ctrl+Y");
  sep(Edit1, EditSep1, "EditSep1");
  item(Edit1, Cut1, "Cut1", [this](TObject*) { RichEdit1->CutToClipboard(); }, "Ctrl+X");
  item(Edit1, Copy1, "Copy1", [this](TObject*) { RichEdit1->CopyToClipboard(); }, "Ctrl+C");
  item(Edit1, Paste1, "Paste1", [this](TObject*) { RichEdit1->PasteFromClipboard(); }, "Ctrl+V");
  item(Edit1, Clear1, "Clear1", [this](TObject*) { RichEdit1->ClearSelection(); });
  item(Edit1, SelectAll1, "SelectAll1", [this](TObject*) { RichEdit1->SelectAll(); }, "Ctrl+A");
  sep(Edit1, EditSep2, "EditSep2");
  item(Edit1, Find1, "Find1", [this](TObject*) { RichEdit1->PrepareFind(); }, "Ctrl+F");
  item(Edit1, FindNext1, "FindNext1", [this](TObject*) { RichEdit1->ExecuteFind(); }, "F3");
  item(Edit1, Replace1, "Replace1", [this](TObject*) { RichEdit1->PrepareReplace(); }, "Ctrl+H");
  item(nullptr, View1, "View1");
  item(View1, Toolbar1, "Toolbar1", on(&TxqRichEditForm::Toolbar1Click));
  item(View1, FormatBar1, "FormatBar1", on(&TxqRichEditForm::FormatBar1Click));
  item(View1, StatusBar1, "StatusBar1", on(&TxqRichEditForm::StatusBar1Click));
  item(View1, Ruler1, "Ruler1", on(&TxqRichEditForm::Ruler1Click));
  // Only a starting state; ApplyOptions sets the checks again from what is really visible.
  for (TMenuItem* i : {Toolbar1, FormatBar1, StatusBar1, Ruler1}) i->Checked = true;
  sep(View1, OptionsSep, "OptionsSep");
  item(View1, Options1, "Options1");
  OptionsSep->SetVisible(false);
  Options1->SetVisible(false);
  item(nullptr, Insert1, "Insert1");
  item(Insert1, DateandTime1, "DateandTime1");
  DateandTime1->Caption = "&Date and Time";
  DateandTime1->SetVisible(false);
  item(Insert1, InsertObject1, "InsertObject1", [this](TObject*) { RichEdit1->InsertObjectDialog(); });
  item(nullptr, Format1, "Format1");
  item(Format1, Font1, "Font1", on(&TxqRichEditForm::Font1Click));
  item(Format1, BulletStyle1, "BulletStyle1", on(&TxqRichEditForm::BulletStyle1Click));
  item(Format1, Paragraph1, "Paragraph1", on(&TxqRichEditForm::Paragraph1Click));
  item(Format1, Tabs1, "Tabs1", on(&TxqRichEditForm::Tabs1Click));
  item(nullptr, Help1, "Help1");
  Help1->SetVisible(false);
  item(nullptr, Tools1, "Tools1");
  item(Tools1, Spelling1, "Spelling1", [this](TObject*) { RichEdit1->DoSpelling(); });
  // The texts come last because ApplyTexts writes a caption to items in all the menus and needs
  // each of them to exist.
  SetMenu(MainMenu1);
  ApplyTexts();
}

void TxqRichEditForm::BuildColorMenu() {
  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");
  ColorImages = new TCustomImageList(this, kSwatch, kSwatch);
  PopupMenu1->Images = ColorImages;
  // The colour is kept in the item's Tag for ColorItemClick. ImageIndex is read before the item is
  // added, so it equals the item's own position, and exactly one swatch is added per item to keep
  // the two lists in step: Black is 0 and White is 15.
  auto add = [this](const char* Caption, TColor Value) {
    auto* i = new TMenuItem(this);
    i->Caption = Caption;
    i->Tag = static_cast<Integer>(Value);
    i->ImageIndex = PopupMenu1->Items()->Count();
    i->OnClick = [this](TObject* S) { ColorItemClick(S); };
    PopupMenu1->Items()->Add(i);
    AddSwatch(ColorImages, Value);
  };
  for (const TColorEntry& c : kColors) add(c.Caption, c.Value);
  // Must stay the last item, since FormShow finds it by position and replaces its Tag with the
  // edit's font colour. The swatch keeps the colour given here.
  add("Automatic", clWindowText);
}

// ==== Texts ======================================================================================

void TxqRichEditForm::ApplyTexts() {
  const TxqRichEditMenuLabels& m = LibraryIntl()->RichEdit.MenuLabels;
  // Gives three of the captions an English fallback when the library's text is empty. The other
  // items take the library's text as it is.
  auto orDefault = [](const std::string& S, const char* D) { return S.empty() ? std::string(D) : S; };
  struct C {
    TMenuItem* Item;
    std::string Caption;
  } captions[] = {{File1, m.FileCaption},
                  {Load1, m.LoadCaption},
                  {SaveAs1, m.SaveAsCaption},
                  {SaveExit1, m.SaveExitCaption},
                  {Print1, m.PrintCaption},
                  {PageSetup1, m.PageSetupCaption},
                  {Exit1, m.ExitCaption},
                  {Edit1, m.EditCaption},
                  {Undo1, m.UndoCaption},
                  {Cut1, m.CutCaption},
                  {Copy1, m.CopyCaption},
                  {Paste1, m.PasteCaption},
                  {Clear1, m.ClearCaption},
                  {SelectAll1, m.SelectallCaption},
                  {Find1, m.FindCaption},
                  {FindNext1, m.FindNextCaption},
                  {Replace1, m.ReplaceCaption},
                  {InsertObject1, m.InsertObjectCaption},
                  {Insert1, orDefault(m.InsertCaption, "&Insert")},
                  {Ruler1, orDefault(m.RulerCaption, "&Ruler")},
                  {Redo1, orDefault(m.RedoCaption, "&Redo")},
                  {View1, m.ViewCaption},
                  {Tools1, m.ToolCaption},
                  {Spelling1, m.SpellCheckCaption},
                  {Toolbar1, m.ToolbarCaption},
                  {FormatBar1, m.FormatBarCaption},
                  {StatusBar1, m.ViewStatusBarCaption},
                  {Options1, m.OptionsCaption},
                  {Format1, m.FormatCaption},
                  {Font1, m.FontCaption},
                  {BulletStyle1, m.BulletStyleCaption},
                  {Paragraph1, m.ParagraphCaption},
                  {Tabs1, m.TabsCaption},
                  {Help1, m.HelpCaption}};
  for (const C& c : captions) c.Item->Caption = c.Caption;
}

void TxqRichEditForm::ShowHintText(TObject*) { StatusBar->Panels()->Items(0)->SetText(Application->Hint); }

namespace {
void SetHint(TControl* C, const std::string& Hint) {
  C->Hint = Hint;
  C->SetShowHint(true);
}
}  // namespace

// ==== Showing ====================================================================================

void TxqRichEditForm::FormShow(TObject*) {
  // 1. The colour menu's "Automatic" takes the edit's font colour.
  TMenuItem* automatic = PopupMenu1->Items()->Items(PopupMenu1->Items()->Count() - 1);
  automatic->Tag = static_cast<Integer>(RichEdit1->Font()->Color());
  // 2. The status bar's hint line.
  FSavedOnHint = Application->OnHint;
  // The handler that was installed before is kept in FSavedOnHint and FormClose puts it back, so
  // the application is not left calling a closed form.
  Application->OnHint = [this](TObject* S) { ShowHintText(S); };
  // 3. The caller's text, its Modified flag untouched.
  if (SourceEdit) {
    const bool modified = SourceEdit->Modified();
    CopyRichText(SourceEdit, RichEdit1);
    SourceEdit->SetModified(modified);
  }
  if (Screen) Screen->SetCursor(crDefault);
  RichEdit1->SetGutterWidth(6);
  // 4. The font names.
  FillFontNames();
  // 5.
  UpdateLockIndicators();
  UpdateControls();
  // Filling the edit may have marked it as changed. Clearing the flag here makes FormCloseQuery
  // ask only about changes made after this point.
  RichEdit1->SetModified(false);
  // 6-11.
  ApplyOptions();
  // The order counts: the layout depends on the visibility set by ApplyOptions, and the user
  // buttons are placed relative to the Undo button that the layout has just moved.
  LayOutBars();
  TakeUserButtons();
  const TxqRichEditOptions& o = RichEdit1->EditorOptions;
  // Raised buttons need more room, so the bars grow by 4 and 2 pixels, the buttons move down by 2
  // and 1, and the separators disappear. This runs after TakeUserButtons, so the borrowed buttons,
  // now children of the tool bar, are adjusted too.
  if (!o.Contains(reoFlatButtons)) {
    Toolbar->SetHeight(Toolbar->Height() + 4);
    FormatBar->SetHeight(FormatBar->Height() + 2);
    for (TPanel* bar : {Toolbar, FormatBar}) {
      const Integer down = bar == Toolbar ? 2 : 1;
      for (Integer i = 0; i < bar->ControlCount(); ++i) {
        TControl* c = bar->Controls(i);
        if (auto* b = dynamic_cast<TSpeedButton*>(c)) {
          b->SetTop(b->Top() + down);
          // The limit leaves a margin that is already -1 where it is, rather than letting it sink
          // further.
          b->Margin = std::max<Integer>(-1, b->Margin - 1);
          b->SetFlat(false);
        } else if (auto* v = dynamic_cast<TBevel*>(c)) {
          v->SetVisible(false);
        }
      }
    }
  }
  SetWidth(ScaleByPixelsPerInch(Width(), PixelsPerInch));
  SetHeight(ScaleByPixelsPerInch(Height(), PixelsPerInch));
  // Panel 0 is left out because FormResize gives it whatever width remains.
  for (Integer i = 1; i <= 3; ++i) {
    TStatusPanel* p = StatusBar->Panels()->Items(i);
    p->SetWidth(ScaleByPixelsPerInch(p->Width(), PixelsPerInch));
  }
  if (o.Contains(reoShowHints)) {
    const TxqDBRichEditIntl& r = LibraryIntl()->RichEdit;
    struct H {
      TControl* Control;
      std::string Hint;
    } hints[] = {{FontNameCombo, r.FontNameComboHint}, {FontSizeCombo, r.FontSizeComboHint},
                 {NewButton, r.NewButtonHint},         {LoadButton1, r.LoadButtonHint},
                 {SaveAsButton, r.SaveAsButtonHint},   {PrintButton, r.PrintButtonHint},
                 {FindButton, r.FindButtonHint},       {CutButton, r.CutButtonHint},
                 {CopyButton, r.CopyButtonHint},       {UndoButton, r.UndoButtonHint},
                 {RedoButton, r.RedoButtonHint.empty() ? "Redo | Reverses the last undo action" : r.RedoButtonHint},
                 {PasteButton, r.PasteButtonHint},     {BoldButton, r.BoldButtonHint},
                 {ColorButton, r.ColorButtonHint},     {UnderlineButton, r.UnderlineButtonHint},
                 {ItalicButton, r.ItalicButtonHint},   {LeftButton, r.LeftButtonHint},
                 {CenterButton, r.CenterButtonHint},   {RightButton, r.RightButtonHint},
                 {JustifyButton, r.JustifyButtonHint}, {BulletButton, r.BulletButtonHint},
                 {HighlightButton, r.HighlightButtonHint}, {SpellButton, r.SpellCheckHint}};
    for (const H& h : hints) SetHint(h.Control, h.Hint);
    struct M {
      TMenuItem* Item;
      std::string Hint;
    } items[] = {{Load1, r.LoadButtonHint},     {SaveAs1, r.SaveAsButtonHint}, {Print1, r.PrintButtonHint},
                 {Undo1, r.UndoButtonHint},     {Cut1, r.CutButtonHint},       {Copy1, r.CopyButtonHint},
                 {Paste1, r.PasteButtonHint},   {Find1, r.FindButtonHint},     {BulletStyle1, r.BulletButtonHint},
                 {SaveExit1, r.SaveExitHint},   {PageSetup1, r.PageSetupHint}, {Exit1, r.ExitHint},
                 {Clear1, r.ClearHint},         {SelectAll1, r.SelectAllHint}, {FindNext1, r.FindNextHint},
                 {Replace1, r.ReplaceHint},     {InsertObject1, r.InsertObjectHint}, {Toolbar1, r.ToolbarHint},
                 {FormatBar1, r.FormatBarHint}, {StatusBar1, r.ViewStatusBarHint}, {Options1, r.OptionsHint},
                 {Font1, r.FontHint},           {Paragraph1, r.ParagraphHint}, {Tabs1, r.TabsHint},
                 {Spelling1, r.SpellCheckHint}};
    // A menu item shows no hint window of its own here; its hint reaches the user through the
    // application's hint event and the first status panel.
    for (const M& m : items) m.Item->Hint = m.Hint;
  } else {
    // Without hints the status line handler installed above is taken off again. FormClose still
    // restores the caller's handler in either case.
    Application->OnHint = nullptr;
  }
  // 12.
  RichEdit1->DoInitDialog(this);
  // Comes after everything that changes which bars show and how high they are, including what
  // DoInitDialog may have done, because the edit receives the space that is left.
  FormResize(this);
  if (o.Contains(reoShowMainMenuIcons)) MainMenu1->Images = ImageList1;
}

void TxqRichEditForm::FillFontNames() {
  std::vector<std::string> names = Screen->Fonts();
  // When the text wraps at the printer's width, the list is cut down to fonts that both screen and
  // printer have, so that lines measured on the screen match the page.
  if (RichEdit1->UsesPrinterWidth()) {
    TStrings* printer = Printer()->Fonts();
    std::erase_if(names, [printer](const std::string& N) { return printer->IndexOf(N) < 0; });
  }
  FontNameCombo->Items()->BeginUpdate();
  FontNameCombo->Items()->Clear();
  for (const std::string& n : names) FontNameCombo->Items()->Add(n);
  FontNameCombo->Items()->EndUpdate();
}

void TxqRichEditForm::ApplyOptions() {
  // This is a reference, so the exclusions below change the inner edit's own options, and later
  // readers of EditorOptions see the reduced set.
  TxqRichEditOptions& o = RichEdit1->EditorOptions;
  const bool readOnly = RichEdit1->ReadOnly();
  if (readOnly)
    for (TxqRichEditOption r : {reoShowLoad, reoShowSaveAs, reoShowSaveExit, reoShowFormatBar, reoShowToolBar,
                                reoShowStatusBar, reoShowRuler, reoShowSpellCheck})
      o.Exclude(r);
  // Spell checking is offered only for an edit of this class or one derived from it. The test goes
  // by class name, so this source does not need the class itself.
  if (!InheritsFromClassName(RichEdit1->ClassInfo(), "TxqDBRichEditMSWord")) o.Exclude(reoShowSpellCheck);
  auto has = [&o](TxqRichEditOption r) { return o.Contains(r); };
  Load1->SetVisible(has(reoShowLoad));
  LoadButton1->SetVisible(has(reoShowLoad));
  SaveAs1->SetVisible(has(reoShowSaveAs));
  SaveAsButton->SetVisible(has(reoShowSaveAs));
  SaveExit1->SetVisible(has(reoShowSaveExit));
  Print1->SetVisible(has(reoShowPrint));
  PrintButton->SetVisible(has(reoShowPrint));
  PageSetup1->SetVisible(has(reoShowPageSetup));
  FormatBar->SetVisible(has(reoShowFormatBar));
  FormatBarBevel->SetVisible(has(reoShowFormatBar));
  ToolBarBevel->SetVisible(has(reoShowToolBar));
  Toolbar->SetVisible(has(reoShowToolBar));
  StatusBar->SetVisible(has(reoShowStatusBar));
  // The ruler is null when BuildRuler was not called, while its separator line belongs to the form
  // and is always there.
  if (Ruler) Ruler->SetVisible(has(reoShowRuler));
  RulerBevel->SetVisible(has(reoShowRuler));
  // Inserting an object needs OLE, which this platform does not have (every edit behaves as with
  // reoDisableOLE): the Insert menu stays hidden whatever reoShowInsertObject says.
  Insert1->SetVisible(false);
  InsertObject1->SetVisible(false);
  Tools1->SetVisible(has(reoShowSpellCheck));
  Spelling1->SetVisible(has(reoShowSpellCheck));
  SpellButton->SetVisible(has(reoShowSpellCheck));
  JustifyButton->SetVisible(has(reoShowJustifyButton) && !readOnly);
  // A separator shows only if an item above it does: this one follows Print and Page Setup and
  // sets them off from Exit.
  FileSep2->SetVisible(has(reoShowPrint) || has(reoShowPageSetup));
  FileSep1->SetVisible(has(reoShowLoad) || has(reoShowSaveExit));
  if (readOnly) {
    Format1->SetVisible(false);
    View1->SetVisible(false);
    NewButton->SetVisible(false);
  }
  // The checks are taken from the controls rather than from the options, so the View menu starts
  // in agreement with the bars it toggles.
  Toolbar1->Checked = Toolbar->Visible();
  FormatBar1->Checked = FormatBar->Visible();
  StatusBar1->Checked = StatusBar->Visible();
  Ruler1->Checked = Ruler && Ruler->Visible();
}

void TxqRichEditForm::LayOutBars() {
  // Moves the first separator into the gap left by a hidden Print button, from 53 to 53 - 23 = 30,
  // and everything after it follows because each position builds on the one before. The shift is
  // relative, so this method is meant to run once per form.
  if (!PrintButton->Visible()) Bevel1->SetLeft(Bevel1->Left() - PrintButton->Width());
  FindButton->SetLeft(Bevel1->Left() + 5);
  SpellButton->SetLeft(FindButton->Left() + FindButton->Width());
  // The next separator follows whichever button is last in its group. With Find at 58, Spell ends
  // at 104 and the line stands at 107; with Spell hidden it stands at 84.
  const TSpeedButton* before = SpellButton->Visible() ? SpellButton : FindButton;
  ToolbarBevel1->SetLeft(before->Left() + before->Width() + 3);
  CutButton->SetLeft(ToolbarBevel1->Left() + 5);
  CopyButton->SetLeft(CutButton->Left() + CutButton->Width());
  PasteButton->SetLeft(CopyButton->Left() + CopyButton->Width());
  Bevel2->SetLeft(PasteButton->Left() + PasteButton->Width() + 3);
  UndoButton->SetLeft(Bevel2->Left() + 5);
  RedoButton->SetLeft(UndoButton->Left() + UndoButton->Width());
  const TSpeedButton* last = RedoButton->Visible() ? RedoButton : UndoButton;
  UserButtonBevel->SetLeft(last->Left() + last->Width() + 3);
  // Without the Justify button the separator takes that button's place at 485, and the bullet and
  // highlight buttons follow it.
  if (!JustifyButton->Visible()) Bevel4->SetLeft(ScaleByPixelsPerInch(485, PixelsPerInch));
  BulletButton->SetLeft(Bevel4->Left() + 5);
  HighlightButton->SetLeft(BulletButton->Left() + ScaleByPixelsPerInch(24, PixelsPerInch));
}

void TxqRichEditForm::TakeUserButtons() {
  if (!SourceEdit) return;
  const bool flat = RichEdit1->EditorOptions.Contains(reoFlatButtons);
  TSpeedButton* first = SourceEdit->UserSpeedButton1();
  TSpeedButton* second = SourceEdit->UserSpeedButton2();
  // The 32 pixels hold the 23 of the Redo button and leave 9 for the separator, which LayOutBars
  // put 3 pixels after Redo.
  const Integer at = UndoButton->Left() + UndoButton->Width() + 32;
  auto take = [&](TSpeedButton* B, TWinControl*& Parent, Integer Left) {
    UserButtonBevel->SetVisible(true);
    // The old parent has to be noted before SetParent replaces it, since FormClose needs it to
    // return the button. The buttons still belong to the source edit and are only borrowed while
    // the form is open.
    Parent = B->Parent();
    B->SetParent(Toolbar);
    B->SetVisible(true);
    B->SetFlat(flat);
    B->SetBounds(Left, UndoButton->Top(), B->Width(), UndoButton->Height());
  };
  if (first) take(first, FUserParent1, at);
  // The second button stands directly after the first, or takes its place when there is only one.
  if (second) take(second, FUserParent2, first ? first->Left() + first->Width() : at);
}

// ==== Closing ====================================================================================

void TxqRichEditForm::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = true;
  // Only a confirmed result passes without further tests. Another one, such as the mrCancel of
  // Exit1Click, still meets the questions below, so leaving by the menu cannot silently drop
  // changes.
  if (ModalResult() == mrOk) return;
  // With confirmation switched off, closing the window counts as accepting the text.
  if (RichEdit1->EditorOptions.Contains(reoNoConfirmation)) {
    SetModalResult(mrOk);
    return;
  }
  if (RichEdit1->Modified() && !RichEdit1->ReadOnly()) {
    // Yes keeps the changes, No drops them, and Cancel or closing the message leaves the window
    // open with its result as it was.
    switch (MessageDlg(LibraryIntl()->UserMessages.RichEditExitWarning, mtConfirmation, {mbYes, mbNo, mbCancel}, 0)) {
      case mrYes: SetModalResult(mrOk); break;
      case mrNo: SetModalResult(mrCancel); break;
      default: CanClose = false; break;
    }
    return;
  }
  SetModalResult(mrCancel);
}

void TxqRichEditForm::FormClose(TObject*, TCloseAction&) {
  // Restored before the test for a source edit, because FormShow replaced the handler whether or
  // not there is one.
  Application->OnHint = FSavedOnHint;
  if (!SourceEdit) return;
  // Each button goes back to the parent it had before TakeUserButtons and is hidden there, as it
  // was made visible only for this window.
  auto giveBack = [](TSpeedButton* B, TWinControl* Parent) {
    if (!B) return;
    B->SetParent(Parent);
    B->SetVisible(false);
  };
  if (FUserParent1 || SourceEdit->UserSpeedButton1()) giveBack(SourceEdit->UserSpeedButton1(), FUserParent1);
  if (FUserParent2 || SourceEdit->UserSpeedButton2()) giveBack(SourceEdit->UserSpeedButton2(), FUserParent2);
}

// ==== Keyboard ===================================================================================

void TxqRichEditForm::FormKeyPress(TObject*, char& Key) {
  if (Key == 27) {
    // Escape leaves the window when there is nothing to lose or the option asks for it; otherwise
    // it undoes the last change. Clearing Key keeps the edit from handling it again.
    if (RichEdit1->ReadOnly() || RichEdit1->EditorOptions.Contains(reoCloseOnEscape)) Close();
    else Undo1Click(this);
    Key = 0;
    return;
  }
  // GetKeyState is negative while a key is held, so this returns unless Ctrl is down. The test is
  // needed because character 9 is Tab as well as Ctrl+I.
  if (RichEdit1->ReadOnly() || GetKeyState(VK_CONTROL) >= 0) return;
  // Ctrl+B, Ctrl+U and Ctrl+I: the edit has no formatting keys of its own.
  TFontStyles style = RichEdit1->SelAttributes()->Style();
  switch (Key) {
    case 2:
      WasDown = style.Contains(fsBold);
      BoldButtonClick(this);
      Key = 0;
      break;
    case 21:
      WasDown = style.Contains(fsUnderline);
      UnderlineButtonClick(this);
      Key = 0;
      break;
    case 9:
      WasDown = style.Contains(fsItalic);
      ItalicButtonClick(this);
      Key = 0;
      break;
    default: break;
  }
}

// Ctrl+Z undoes through the Undo item's shortcut, once; a key release only refreshes the lock
// indicators.
void TxqRichEditForm::FormKeyUp(TObject*, Word&, TShiftState) { UpdateLockIndicators(); }

void TxqRichEditForm::UpdateLockIndicators() {
  const TxqDBRichEditIntl& r = LibraryIntl()->RichEdit;
  // The lowest bit of GetKeyState tells whether a lock key is switched on, not whether it is being
  // held.
  StatusBar->Panels()->Items(2)->SetText((GetKeyState(VK_NUMLOCK) & 1) ? r.NUMLockCaption : "");
  StatusBar->Panels()->Items(1)->SetText((GetKeyState(VK_CAPITAL) & 1) ? r.CAPLockCaption : "");
}

// ==== State ======================================================================================

bool TxqRichEditForm::Writable() { return !RichEdit1->ReadOnly(); }

void TxqRichEditForm::UpdateControls() {
  // Guards against a call before SetInnerEdit has supplied the edit.
  if (!RichEdit1) return;
  TTextAttributes* a = RichEdit1->SelAttributes();
  const TFontStyles style = a->Style();
  BoldButton->SetDown(style.Contains(fsBold));
  ItalicButton->SetDown(style.Contains(fsItalic));
  UnderlineButton->SetDown(style.Contains(fsUnderline));
  const bool bullets = RichEdit1->Paragraph()->Numbering() == nsBullet;
  BulletButton->SetDown(bullets);
  BulletStyle1->Checked = bullets;
  const TColor highlight = RichEdit1->GetHighlightColor();
  // A highlight of 0 or one equal to the window's background counts as none. Both are converted to
  // RGB because a system colour and a plain one can look the same but differ as values.
  HighlightButton->SetDown(highlight != 0 && ColorToRGB(highlight) != ColorToRGB(clWindow));
  PARAFORMAT2 pf;
  RichEdit1->GetParaFormat(pf);
  // Justified text is recognised from the raw paragraph format, since the Alignment property
  // distinguishes only left, right and centre. Setting one button of group 4 down releases the
  // other three.
  if (pf.wAlignment == PFA_JUSTIFY) {
    JustifyButton->SetDown(true);
  } else {
    switch (RichEdit1->Paragraph()->Alignment()) {
      case taRightJustify: RightButton->SetDown(true); break;
      case taCenter: CenterButton->SetDown(true); break;
      default: LeftButton->SetDown(true); break;
    }
  }
  // The face: listed names are selected, others shown in red.
  const std::string face = a->Name();
  const Integer index = FontNameCombo->Items()->IndexOf(face);
  if (index >= 0) {
    FontNameCombo->SetItemIndex(index);
    FontNameCombo->Font()->SetColor(clWindowText);
  } else {
    // The selection is cleared before the text is set, so a face missing from the list can be
    // shown without an unrelated entry staying selected.
    FontNameCombo->SetItemIndex(-1);
    FontNameCombo->SetText(face);
    FontNameCombo->Font()->SetColor(static_cast<TColor>(255));
  }
  // A size outside the list, such as 13, is shown as plain text in the same way.
  const std::string size = IntToStr(a->Size());
  const Integer sizeIndex = FontSizeCombo->Items()->IndexOf(size);
  if (sizeIndex >= 0) FontSizeCombo->SetItemIndex(sizeIndex);
  else {
    FontSizeCombo->SetItemIndex(-1);
    FontSizeCombo->SetText(size);
  }
  // Enabling.
  const bool writable = Writable();
  const bool selection = RichEdit1->HasSelection();
  // An empty document may still report one line, so a single line counts only when it has
  // characters.
  const bool text = RichEdit1->Lines()->Count() > 1 ||
                    (RichEdit1->Lines()->Count() == 1 && !RichEdit1->Lines()->Strings(0).empty());
  // A read-only edit never accepts a paste, whatever the clipboard holds; cutting, clearing and
  // replacing below follow the same rule, while copying needs only a selection.
  const bool paste = RichEdit1->CanPaste() && writable;
  Paste1->Enabled = paste;
  PasteButton->SetEnabled(paste);
  Undo1->Enabled = RichEdit1->CanUndo();
  UndoButton->SetEnabled(Undo1->Enabled);
  Redo1->Enabled = RichEdit1->CanRedo();
  RedoButton->SetEnabled(Redo1->Enabled);
  Cut1->Enabled = selection && writable;
  CutButton->SetEnabled(Cut1->Enabled);
  Clear1->Enabled = Cut1->Enabled;
  Copy1->Enabled = selection;
  CopyButton->SetEnabled(selection);
  SelectAll1->Enabled = text;
  Find1->Enabled = text;
  FindButton->SetEnabled(text);
  FindNext1->Enabled = RichEdit1->HasFindText();
  Replace1->Enabled = text && writable;
  // A hidden ruler is skipped. Showing it again goes through FormResize, which places the markers
  // then.
  if (Ruler && Ruler->Visible()) Ruler->UpdateMarkers();
}

void TxqRichEditForm::RichEdit1SelectionChange(TObject*) {
  if (RichEdit1 && RichEdit1->Visible()) UpdateControls();
}

// ==== Formatting =================================================================================

void TxqRichEditForm::ApplyEffect(Integer Effect, TSpeedButton*) {
  // WasDown must hold the state from before the command, set at mouse-down or by FormKeyPress.
  // Effects are numbered 0 bold, 1 italic and 2 underline. The update afterwards makes the button
  // show what the edit really has.
  RichEdit1->SetSelEffect(Effect, !WasDown);
  UpdateControls();
}
void TxqRichEditForm::BoldButtonClick(TObject*) { ApplyEffect(0, BoldButton); }
void TxqRichEditForm::ItalicButtonClick(TObject*) { ApplyEffect(1, ItalicButton); }
void TxqRichEditForm::UnderlineButtonClick(TObject*) { ApplyEffect(2, UnderlineButton); }

void TxqRichEditForm::BulletButtonClick(TObject*) {
  RichEdit1->SetBullets(!WasDown);
  UpdateControls();
}

void TxqRichEditForm::BulletStyle1Click(TObject*) {
  // A menu choice has no mouse-down to record the earlier state, so it is read from the paragraph
  // before the button's handler is reused.
  WasDown = RichEdit1->Paragraph()->Numbering() == nsBullet;
  BulletButtonClick(this);
}

void TxqRichEditForm::LeftButtonClick(TObject*) {
  RichEdit1->Paragraph()->SetAlignment(taLeftJustify);
  UpdateControls();
}
void TxqRichEditForm::CenterButtonClick(TObject*) {
  RichEdit1->Paragraph()->SetAlignment(taCenter);
  UpdateControls();
}
void TxqRichEditForm::RightButtonClick(TObject*) {
  RichEdit1->Paragraph()->SetAlignment(taRightJustify);
  UpdateControls();
}
void TxqRichEditForm::JustifyButtonClick(TObject*) {
  // SetAlignment offers no justified value here, so the command goes through SetParagraph, which
  // takes the alignment by its text. The same library text is used as in the paragraph dialog's
  // list.
  RichEdit1->SetParagraph(TxqParagraphMask{pmAlignment}, LibraryIntl()->RichEdit.ParagraphDialog.AlignJustify, false,
                          0, 0, 0, 0, nullptr, 0, 0, 0, 0);
  UpdateControls();
}

void TxqRichEditForm::HighlightButtonClick(TObject*) {
  // The button has already flipped when this runs: down applies the edit's chosen highlight
  // colour, and up passes -1 in place of a colour.
  RichEdit1->SetHighlightColor(HighlightButton->Down() ? RichEdit1->HighlightColor : static_cast<TColor>(-1));
  UpdateControls();
}

void TxqRichEditForm::ColorButtonClick(TObject*) {
  // Opens the menu just under the button, overlapping its lower edge by one pixel. The choice is
  // not returned here but arrives later as a message in Dispatch.
  const TPoint p = ColorButton->ClientToScreen(TPoint{-1, ColorButton->Height() - 1});
  TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN, p.X, p.Y, Handle());
}

void TxqRichEditForm::ColorItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  RichEdit1->SelAttributes()->SetColor(static_cast<TColor>(item->Tag));
  UpdateControls();
}

// The colour menu's choice comes back as WM_COMMAND with the item's command number.
void TxqRichEditForm::Dispatch(TMessage& Message) {
  // A high word of 0 marks a command from a menu. Only commands found in the colour menu are
  // taken; any other message goes on to the form, which serves the main menu.
  if (Message.Msg == WM_COMMAND && HiWord(static_cast<DWORD>(Message.WParam)) == 0) {
    if (TMenuItem* item = PopupMenu1->Items()->FindItemByCommand(LoWord(static_cast<DWORD>(Message.WParam)))) {
      item->Click();
      return;
    }
  }
  TForm::Dispatch(Message);
}

// UpdateControls may have turned the box red for a face that is not listed, and the open list
// should not be drawn in that colour.
void TxqRichEditForm::FontNameComboDropDown(TObject*) { FontNameCombo->Font()->SetColor(clBlack); }

void TxqRichEditForm::FontNameComboCloseUp(TxqDBComboBox*, bool Select) {
  if (!Select) return;
  const std::string name = FontNameCombo->Text();
  // Choosing the face that is already set sends nothing, so no needless formatting step reaches
  // the edit.
  if (name != RichEdit1->SelAttributes()->Name()) {
    CHARFORMATA cf;
    // The mask limits the change to face and character set, so size, colour and styles of the
    // selection stay as they are. The two go together because a face shown with a foreign
    // character set may be replaced by another font.
    cf.dwMask = CFM_FACE | CFM_CHARSET;
    // A face name holds at most 31 characters and its terminator.
    std::strncpy(cf.szFaceName, name.c_str(), sizeof(cf.szFaceName) - 1);
    cf.bCharSet = RichEdit1->CharsetOfFont(name);
    RichEdit1->Perform(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  }
  // The focus returns to the text so that typing goes on there and not in the combo box.
  RichEdit1->SetFocus();
  UpdateControls();
}

void TxqRichEditForm::FontSizeComboCloseUp(TxqDBComboBox*, bool Select) {
  // The empty text is refused because StrToInt would raise an exception on it.
  if (!Select || FontSizeCombo->Text().empty()) return;
  RichEdit1->SelAttributes()->SetSize(StrToInt(FontSizeCombo->Text()));
  RichEdit1->SetFocus();
  UpdateControls();
}

void TxqRichEditForm::Font1Click(TObject*) {
  RichEdit1->FontDialog();
  UpdateControls();
}

void TxqRichEditForm::Paragraph1Click(TObject*) {
  // The markers move only after a confirmed dialog, since a cancelled one leaves the indents
  // unchanged.
  if (RichEdit1->ParagraphDialog() && Ruler) Ruler->UpdateMarkers();
}

void TxqRichEditForm::Tabs1Click(TObject*) { RichEdit1->TabsDialog(); }

void TxqRichEditForm::Undo1Click(TObject*) {
  RichEdit1->Perform(EM_UNDO);
  UpdateControls();
}

void TxqRichEditForm::Redo1Click(TObject*) {
  RichEdit1->Perform(EM_REDO);
  UpdateControls();
}

// ==== Files and printing =========================================================================

void TxqRichEditForm::NewButtonClick(TObject*) {
  if (MessageDlg(LibraryIntl()->UserMessages.RichEditClearWarning, mtConfirmation, {mbOK, mbCancel}, 0) != mrOk)
    return;
  RichEdit1->Clear();
  // The cleared text counts as a change, so closing the window afterwards asks whether to keep it.
  RichEdit1->SetModified(true);
}

void TxqRichEditForm::Load1Click(TObject*) {
  // The source edit's handler may do the work itself and clear this flag, in which case the file
  // dialog is not even shown. The save, save-and-exit and print commands use the same arrangement.
  bool doDefault = true;
  if (SourceEdit && SourceEdit->OnMenuLoadClick) SourceEdit->OnMenuLoadClick(this, RichEdit1, doDefault);
  if (!doDefault || !OpenDialog1->Execute()) return;
  RichEdit1->Lines()->LoadFromFile(OpenDialog1->FileName);
  RichEdit1->SetFocus();
}

void TxqRichEditForm::SaveAs1Click(TObject*) {
  bool doDefault = true;
  if (SourceEdit && SourceEdit->OnMenuSaveAsClick) SourceEdit->OnMenuSaveAsClick(this, RichEdit1, doDefault);
  if (!doDefault || !SaveDialog1->Execute()) return;
  const std::string& name = SaveDialog1->FileName;
  // Any answer but Yes gives up the save; the user is not sent back to the file dialog.
  if (FileExists(name) &&
      MessageDlg(Format("OK to overwrite %s", {name}), mtConfirmation, {mbYes, mbNo, mbCancel}, 0) != mrYes)
    return;
  if (SaveDialog1->FilterIndex == 2) {
    // Text files hold the plain text; the edit stays rich, also when the save fails.
    RichEdit1->PlainText = true;
    // PlainText is reset on both ways out, and the exception is passed on after the reset, so a
    // failed write still reaches the caller.
    try {
      RichEdit1->RichLines()->SaveToFile(name);
    } catch (...) {
      RichEdit1->PlainText = false;
      throw;
    }
    RichEdit1->PlainText = false;
  } else {
    RichEdit1->RichLines()->SaveToFile(name);
  }
}

void TxqRichEditForm::SaveExit1Click(TObject*) {
  bool doDefault = true;
  if (SourceEdit && SourceEdit->OnMenuSaveAndExitClick)
    SourceEdit->OnMenuSaveAndExitClick(this, RichEdit1, doDefault);
  // Setting mrOk is what makes FormCloseQuery let the window close without asking.
  if (doDefault) SetModalResult(mrOk);
}

void TxqRichEditForm::Exit1Click(TObject*) { SetModalResult(mrCancel); }

void TxqRichEditForm::Print1Click(TObject*) {
  bool doDefault = true;
  if (SourceEdit && SourceEdit->OnMenuPrintClick) SourceEdit->OnMenuPrintClick(this, RichEdit1, doDefault);
  if (!doDefault) return;
  PrintDialog1->Collate = true;
  if (!PrintDialog1->Execute()) return;
  // The job name of the source edit wins; the inner edit's own is used when the form was opened
  // without one.
  RichEdit1->Print(SourceEdit ? SourceEdit->PrintJobName : RichEdit1->PrintJobName);
}

// Both interfaces are served by the one adapter, and both answers are null until SetInnerEdit has
// made it.
IxqRulerEdit* TxqRichEditForm::RulerEdit() { return FAdapter.get(); }
IxqPageSetupEdit* TxqRichEditForm::PageSetupEdit() { return FAdapter.get(); }

void TxqRichEditForm::PageSetup1Click(TObject*) {
  auto dlg = std::make_unique<TxqPageSetupDialog>(this);
  dlg->Edit = PageSetupEdit();
  if (!dlg->Execute()) return;
  // When lines wrap at the page, new margins change the ruler's length. It is resized first so
  // that the marker limits are right, then the markers are placed, and finally the right marker is
  // treated as dropped so that the paragraph's right indent is set within the new width.
  if (RichEdit1->UsesPrinterWidth() && Ruler) {
    Ruler->SizeToPage(FAdapter.get());
    Ruler->UpdateMarkers();
    Ruler->MarkerDropped(Ruler->RightIndentMarker());
  } else {
    RichEdit1->UpdateEditRect();
  }
}

// ==== Bars and layout ============================================================================

void TxqRichEditForm::SetBarVisible(TPanel* Bar, TBevel* Bevel, TMenuItem* Item, bool Show) {
  // Both bars are aligned to the top: the bevel shows before its bar and hides after it.
  if (Show) {
    Bevel->SetVisible(true);
    Bar->SetVisible(true);
  } else {
    Bar->SetVisible(false);
    Bevel->SetVisible(false);
  }
  Item->Checked = Show;
}

void TxqRichEditForm::Toolbar1Click(TObject*) {
  const bool show = !Toolbar->Visible();
  // The format bar stays below the tool bar: it is taken out while the tool bar comes back.
  const bool format = FormatBar->Visible();
  // Both bars are aligned to the top, so a tool bar shown while the format bar is present could
  // end up below it. Hiding the format bar first and showing it last gives the right order again.
  if (show && format) SetBarVisible(FormatBar, FormatBarBevel, FormatBar1, false);
  SetBarVisible(Toolbar, ToolBarBevel, Toolbar1, show);
  if (show && format) SetBarVisible(FormatBar, FormatBarBevel, FormatBar1, true);
  FormResize(this);
}

void TxqRichEditForm::FormatBar1Click(TObject*) {
  SetBarVisible(FormatBar, FormatBarBevel, FormatBar1, !FormatBar->Visible());
  FormResize(this);
}

void TxqRichEditForm::StatusBar1Click(TObject*) {
  StatusBar->SetVisible(!StatusBar->Visible());
  StatusBar1->Checked = StatusBar->Visible();
  FormResize(this);
}

void TxqRichEditForm::Ruler1Click(TObject*) {
  if (!Ruler) return;
  Ruler->SetVisible(!Ruler->Visible());
  // The separator line follows the ruler, which may have been left hidden by the options until
  // now.
  RulerBevel->SetVisible(Ruler->Visible());
  Ruler1->Checked = Ruler->Visible();
  FormResize(this);
}

void TxqRichEditForm::FormResize(TObject*) {
  // Resize events already arrive while the form is being built, before there is an edit to place.
  if (!RichEdit1) return;
  // Holds back painting during the several moves below; it must be cleared again at the end, or
  // the edit would stay undrawn.
  RichEdit1->PaintSuspended = true;
  try {
    const Integer width = ClientWidth();
    // A ruler that shows a printed page keeps the width of that page and does not follow the
    // window.
    if (Ruler && !RichEdit1->UsesPrinterWidth()) {
      Ruler->SetWidth(width - 8);
      Ruler->SetScaleRect(TRect{6, 4, Ruler->Width() - 6, Ruler->Height() - 4});
    }
    // The other three panels take 82 pixels at 96 per inch, so 90 leaves a little to spare.
    StatusBar->Panels()->Items(0)->SetWidth(width - 90 * PixelsPerInch / 96);
    // Each visible bar counts with the 2 pixels of the line above it. Bars of 26 and 24 give 54; a
    // ruler 25 high then starts at 56 and the edit at 81.
    Integer top = (FormatBar->Visible() ? FormatBar->Height() + 2 : 0) + (Toolbar->Visible() ? Toolbar->Height() + 2 : 0);
    if (Ruler && Ruler->Visible()) {
      RulerBevel->SetTop(top);
      Ruler->SetTop(top + 2);
      top += Ruler->Height() + 2;
    }
    const Integer height = ClientHeight() - top - (StatusBar->Visible() ? StatusBar->Height() : 0);
    // In a very small window the bars can need more than the client height, so the height is held
    // at 0 or above. SetBounds then gives the control the same rectangle.
    SetWindowPos(RichEdit1->Handle(), nullptr, RichEdit1->Left(), top, width - 8, std::max<Integer>(0, height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RichEdit1->SetBounds(RichEdit1->Left(), top, width - 8, std::max<Integer>(0, height));
    if (Ruler) {
      TxqTrackIcon* right = Ruler->RightIndentMarker();
      // MaxValue limits the marker's left edge, so half its width is taken off to let its centre
      // reach the end of the scale. The limit must be set before the markers are placed.
      right->MaxValue = Ruler->ScaleRect().Right - right->Width() / 2;
      if (Ruler->Visible()) Ruler->UpdateMarkers();
    }
    StatusBar->SetBounds(RichEdit1->Left(), top + RichEdit1->Height(), RichEdit1->Width(), StatusBar->Height());
  } catch (const Exception&) {
    ShowMessage("Error in resize");
  }
  RichEdit1->UpdateEditRect();
  if (RichEdit1->UsesPrinterWidth()) {
    // The width goes up by one and back down, so the edit goes through a change of size and ends
    // with the width it had.
    RichEdit1->SetWidth(RichEdit1->Width() + 1);
    RichEdit1->SetWidth(RichEdit1->Width() - 1);
  }
  // Reached after a reported error as well, because the handler above does not rethrow. Painting
  // is allowed again before the repaint is requested.
  RichEdit1->PaintSuspended = false;
  RichEdit1->Invalidate();
}

