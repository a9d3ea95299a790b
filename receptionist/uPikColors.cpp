/*
 * Lets the user pick the board's background, highlight and font colours from rows of panels and
 * see them at once in a grid of the real board rows. A click changes only a Work colour, which is
 * what the grid is painted with. Accept and Reset pass the Work colours through SetColors to the
 * Highlight colours and the settings file, while Close saves nothing. FormCreate has to connect
 * the table and load the colours before the preview has anything to show.
 */
#include "receptionist/uPikColors.h"

#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "framework/rtl/IniFiles.h"
#include "receptionist/uDataModule.h"

namespace receptionist {

namespace {

const char* const SSaveColors = "Save your new program colors?";
const char* const SSaveFailed =
    "An error occurred .. possibly the user profile setting on this computer does not allow creating or saving "
    "files to your local hard drive!\r\rPlease try again later!";

// Entry i of each of the three lists names the panel that shows PanelColors[i]: index 3, red, is
// Panel18, Panel8 and Panel30. The lists and PanelColors must keep the same length and order, and
// no name may occur twice, as one form owns all the panels.
const char* const BackgroundNames[11] = {"Panel15", "Panel16", "Panel17", "Panel18", "Panel19", "Panel20",
                                         "Panel21", "Panel22", "Panel23", "Panel24", "Panel26"};
const char* const HighlightNames[11] = {"Panel5",  "Panel6",  "Panel7",  "Panel8",  "Panel9", "Panel10",
                                        "Panel11", "Panel12", "Panel13", "Panel14", "Panel25"};
const char* const FontNames[11] = {"Panel27", "Panel28", "Panel29", "Panel30", "Panel31", "Panel32",
                                   "Panel33", "Panel34", "Panel35", "Panel36", "Panel37"};

// Panels start 44 pixels apart (40 + 4), so the eleventh covers 590 to 630. The "suggested"
// labels, placed from 150 + 11 * 44 = 634, therefore begin just right of the row.
constexpr Integer PanelLeft = 150, PanelWidth = 40, PanelGap = 4;

}  // namespace

// Blue, white, black, red, aqua, maroon, yellow, money green, lime, gray, silver.
const std::array<TColor, 11> TfrmPikColors::PanelColors = {16711680, 16777215, 0,        255,   16776960, 128,
                                                           65535,    12639424, 65280,    8421504, 12632256};

TfrmPikColors::TfrmPikColors(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmPikColors");
  SetCaption(" Screen Color Selector");
  Position = poScreenCenter;
  CloseOnEscape = true;
  SetClientWidth(780);
  SetClientHeight(470);
  TFont F;
  F.SetName("Arial");
  F.SetHeight(-11);
  SetFont(&F);

  // Has no data set until FormCreate gives it one, so the grid built below starts without rows.
  dsAbrelo = new TxqDataSource(this);
  dsAbrelo->SetName("dsAbrelo");

  AddPanelRow(BackgroundPanels, BackgroundNames, WorkBackgroundColor, 10, "BACKGROUND  Color :");

  theGrid = new TBoardGrid(this);
  theGrid->SetName("theGrid");
  theGrid->SetParent(this);
  theGrid->SetBounds(8, 44, 764, 250);
  theGrid->ReadOnly = true;
  theGrid->SetMemoAttributes({mSizeable, mWordWrap, mGridShow});
  theGrid->LineColors()->SetDataColor(clGray);
  theGrid->LineColors()->SetFixedColor(clGray);
  TStringList Columns;
  Columns.Add(FormatSelectedLine("EmpName", "25", "Employee", "F", ""));
  Columns.Add(FormatSelectedLine("Situation", "17", "Status", "F", ""));
  Columns.Add(FormatSelectedLine("Back_At", "9", "Return Time", "F", ""));
  Columns.Add(FormatSelectedLine("Return_Date", "10", "Return Date", "F", ""));
  Columns.Add(FormatSelectedLine("Job_Site", "24", "Comments", "F", ""));
  Columns.Add(FormatSelectedLine("Cell_Phone", "13", "Contact", "F", ""));
  theGrid->SetSelected(&Columns);
  theGrid->OnCalcCellColors = [this](TObject* S, TField* Fld, TGridDrawState St, bool H, TFont* AF, TBrush* AB) {
    theGridCalcCellColors(S, Fld, St, H, AF, AB);
  };

  AddPanelRow(HighlightPanels, HighlightNames, WorkHighlightColor, 304, "HIGHLIGHT  when not \"In\" :");
  AddPanelRow(FontPanels, FontNames, WorkFontColor, 340, "FONT  Color :");
  auto* Star = new TLabel(this);
  Star->SetName("lblSuggested");
  Star->SetParent(this);
  Star->SetBounds(PanelLeft + 11 * (PanelWidth + PanelGap), 304, 80, 16);
  Star->SetCaption(" * ");
  auto* Suggested = new TLabel(this);
  Suggested->SetName("lblSuggestedText");
  Suggested->SetParent(this);
  Suggested->SetBounds(PanelLeft + 11 * (PanelWidth + PanelGap) + 20, 304, 80, 16);
  Suggested->SetCaption("suggested");

  auto AddButton = [this](const std::string& Name, const std::string& Caption, Integer Left) {
    auto* B = new TBitBtn(this);
    B->SetName(Name);
    B->SetParent(this);
    B->SetBounds(Left, 400, 200, 32);
    B->SetCaption(Caption);
    return B;
  };
  BitBtn2 = AddButton("BitBtn2", " Reset Default", 40);
  BitBtn1 = AddButton("BitBtn1", " Accept These Changes", 290);
  BitBtn3 = AddButton("BitBtn3", "  Close", 540);
  BitBtn1->OnClick = [this](TObject*) { AcceptClick(); };
  BitBtn2->OnClick = [this](TObject*) { ResetDefaultClick(); };
  BitBtn3->OnClick = [this](TObject*) { Close(); };

  OnCreate = [this](TObject* S) { FormCreate(S); };
}

TfrmPikColors::~TfrmPikColors() = default;

// Target is one of the Work colour members, passed by reference so that the click handlers write
// to the member itself after this method has returned. A local variable passed here would dangle.
void TfrmPikColors::AddPanelRow(std::array<TPanel*, 11>& Row, const char* const Names[11], TColor& Target,
                                Integer Top, const std::string& Caption) {
  auto* L = new TLabel(this);
  L->SetName(std::string("lbl") + Names[0]);
  L->SetParent(this);
  L->SetBounds(8, Top + 8, PanelLeft - 12, 16);
  L->SetCaption(Caption);
  for (size_t i = 0; i < Row.size(); ++i) {
    auto* P = new TPanel(this);
    P->SetName(Names[i]);
    P->SetParent(this);
    P->SetBounds(PanelLeft + static_cast<Integer>(i) * (PanelWidth + PanelGap), Top, PanelWidth, 28);
    // A TColor keeps blue in its high byte and red in its low one: 16711680 is 0xFF0000, pure
    // blue, and 255 is pure red.
    P->SetColor(PanelColors[i]);
    P->SetCursor(crHandPoint);
    P->OnClick = [this, &Target, i](TObject*) {
      // Only the pick changes here; the repaint makes theGridCalcCellColors run again with it, and
      // nothing is saved before Accept.
      Target = PanelColors[i];
      theGrid->Invalidate();
    };
    Row[i] = P;
  }
}

void TfrmPikColors::FormCreate(TObject*) {
  dm1->mainTblAbrelo1->Open();
  // This is the data module's own table, not a copy, so moving through the preview also moves the
  // current row for whatever else uses that table.
  dsAbrelo->SetDataSet(dm1->mainTblAbrelo1);
  theGrid->SetDataSource(dsAbrelo);
  HighlightBrushColor = DefaultHighlightBrushColor;
  HighlightBackGroundColor = DefaultHighlightBackGroundColor;
  HighlightFontColor = DefaultHighlightFontColor;
  // Must follow the three defaults above, which GetColors falls back on.
  GetColors();
  theGrid->Invalidate();
}

// Loads the Work colours from the file, replacing any unsaved picks. A key the file lacks takes
// the matching Highlight colour instead. The names cross over: the HighlightBrush key is the
// highlight, the HighlightBackGround key the plain background.
void TfrmPikColors::GetColors() {
  TIniFile Ini(ColorsFileName);
  WorkHighlightColor = Ini.ReadInteger(ColorsSection, HighlightBrushKey, HighlightBrushColor);
  WorkBackgroundColor = Ini.ReadInteger(ColorsSection, HighlightBackGroundKey, HighlightBackGroundColor);
  WorkFontColor = Ini.ReadInteger(ColorsSection, HighlightFontKey, HighlightFontColor);
}

void TfrmPikColors::SetColors() {
  // Copied before the overwrite, in the order in which the handler below puts them back: brush,
  // background, font.
  const TColor Saved[3] = {HighlightBrushColor, HighlightBackGroundColor, HighlightFontColor};
  HighlightBrushColor = WorkHighlightColor;
  HighlightBackGroundColor = WorkBackgroundColor;
  HighlightFontColor = WorkFontColor;
  // The three keys go to the file in one write, so a write that fails leaves the file and the
  // board's colours as they were.
  try {
    ForceIniConfigFolder();
    TMemIniFile Ini(ResolveIniFileName(ColorsFileName));
    Ini.WriteInteger(ColorsSection, HighlightBrushKey, HighlightBrushColor);
    Ini.WriteInteger(ColorsSection, HighlightBackGroundKey, HighlightBackGroundColor);
    Ini.WriteInteger(ColorsSection, HighlightFontKey, HighlightFontColor);
    Ini.UpdateFile();
  } catch (const Exception&) {
    // The Work colours are not rolled back, so the preview keeps showing the picks and Accept can
    // be tried again.
    HighlightBrushColor = Saved[0];
    HighlightBackGroundColor = Saved[1];
    HighlightFontColor = Saved[2];
    MessageDlg(SSaveFailed, mtInformation, mbOK, 0);
  }
}

// Any answer but Yes drops the picks and goes back to the colours in the file.
void TfrmPikColors::AcceptClick() {
  if (MessageDlg(SSaveColors, mtConfirmation, mbYesNo, 0) == mrYes)
    SetColors();
  else
    GetColors();
  theGrid->Invalidate();
}

// Saves at once, without the question AcceptClick asks.
void TfrmPikColors::ResetDefaultClick() {
  WorkHighlightColor = DefaultHighlightBrushColor;
  WorkBackgroundColor = DefaultHighlightBackGroundColor;
  WorkFontColor = DefaultHighlightFontColor;
  SetColors();
  theGrid->Invalidate();
}

// Field matters only for the notes font; the background depends on the row, so all its cells get
// the same one. Situation is read from the table's current record, which must therefore be the row
// being painted. The comparison is exact: "In" gets the background colour, while "in" or an empty
// status gets the highlight.
void TfrmPikColors::theGridCalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush*) {
  SetNotesCellFont(Field, AFont);
  const std::string Situation = dm1->mainTblAbrelo1->FieldByName("Situation")->AsString();
  theGrid->Canvas()->Brush()->SetColor(Situation != "In" ? WorkHighlightColor : WorkBackgroundColor);
  theGrid->Font()->SetColor(WorkFontColor);
  theGrid->LineColors()->SetDataColor(clGray);
}

}  // namespace receptionist
