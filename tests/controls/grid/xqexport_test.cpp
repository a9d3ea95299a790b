// The grid export: golden texts of a three-record board with a group, a link column, a check-box
// column and a refused column, in each format; the escaping of hostile values; the clipboard runs;
// the current record kept; a run interrupted by its own grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "controls/edits/Xqdbcomb.h"
#include "controls/edits/xqcheckbox.h"
#include "controls/edits/xqradiogroup.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/ExtCtrls.h"
#include "support/FileBytes.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DBGridPublishedTest;

// Balanced tags (void elements aside), known entities and no bare angle bracket in text: enough to
// tell a table a browser reads as written from one a value has broken.
::testing::AssertionResult WellFormedHtml(const std::string& Html) {
  std::vector<std::string> open;
  for (size_t i = 0; i < Html.size(); ++i) {
    const char c = Html[i];
    if (c == '>') return ::testing::AssertionFailure() << "stray '>' at " << i;
    if (c == '&') {
      const size_t semi = Html.find(';', i);
      const std::string e = semi == std::string::npos ? "" : Html.substr(i + 1, semi - i - 1);
      if (e != "amp" && e != "lt" && e != "gt" && e != "quot" && e != "nbsp")
        return ::testing::AssertionFailure() << "bad entity at " << i << ": " << Html.substr(i, 8);
      i = semi;
      continue;
    }
    if (c != '<') continue;
    if (Html.compare(i, 4, "<!--") == 0) {
      i = Html.find("-->", i) + 2;
      continue;
    }
    const size_t close = Html.find('>', i);
    if (close == std::string::npos || Html.find('<', i + 1) < close)
      return ::testing::AssertionFailure() << "unterminated tag at " << i;
    const bool closing = Html[i + 1] == '/';
    size_t n = i + (closing ? 2 : 1);
    std::string name;
    while (n < close && std::isalpha(static_cast<unsigned char>(Html[n])))
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(Html[n++])));
    // Attribute values must not hold a quote-less '<' or a raw double quote mid-value: count quotes.
    if (std::count(Html.begin() + static_cast<std::ptrdiff_t>(i), Html.begin() + static_cast<std::ptrdiff_t>(close), '"') % 2)
      return ::testing::AssertionFailure() << "odd quotes in tag at " << i;
    i = close;
    // Void elements, and OPTION whose end tag HTML leaves out.
    if (name == "BR" || name == "INPUT" || name == "OPTION") continue;
    if (!closing) {
      open.push_back(name);
    } else {
      if (open.empty() || open.back() != name)
        return ::testing::AssertionFailure() << "</" << name << "> closes " << (open.empty() ? "nothing" : open.back());
      open.pop_back();
    }
  }
  if (!open.empty()) return ::testing::AssertionFailure() << "unclosed " << open.back();
  return ::testing::AssertionSuccess();
}

class ExportTest : public DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    AddRows({{"Ann", "In", "?", "", "Y", "a@b.c"}, {"Bob", "Lunch", "1:00", "", "N", "Go#http://x"},
             {"Cy", "Out", "2:30", "", "", ""}});
    TStringList l;
    for (const char* line : {"EmpName\t10\tNAME\tT\tWho", "Situation\t8\tSTATUS\tT\tWho", "Back_At\t6\tBACK\tF",
                             "AM_PM\t4\tAM\tF", "Cell_Phone\t12\tPHONE\tF"})
      l.Add(line);
    DBGrid->SetSelected(&l);
    DBGrid->SetUseTFields(false);
    DBGrid->ControlType()->Add("AM_PM;CheckBox;Y;N");
    DBGrid->ControlType()->Add("Cell_Phone;URL-Link");
    DBGrid->ControlInfoInDataset = false;
    DBGrid->OnExportField = [](TObject*, TField* F, bool& Accept) { Accept = F->FieldName() != "Back_At"; };
    DBGrid->SetDataSource(Source);
    // The link column stays out of sight: a painted link cell trips the grid core's underlined
    // font handling, which is not what is tested here.
    DBGrid->SetWidth(190);
    ShowForm();
    Table->Open();
    Out = Dir + "/out.txt";
    DBGrid->ExportOptions()->SetFileName(Out);
  }
  void Export(TxqGridExportType Type, TxqExportSaveOptions Options, const std::string& Delimiter = ",") {
    TxqExportOptions* o = DBGrid->ExportOptions();
    o->ExportType = Type;
    o->Options = Options;
    o->SetDelimiter(Delimiter);
    o->ExportGrid();
  }
  std::string Run(TxqGridExportType Type, TxqExportSaveOptions Options, const std::string& Delimiter = ",") {
    Export(Type, Options, Delimiter);
    return ReadFileText(Out);
  }
  std::string Out;
};

const TxqExportSaveOptions kDefault{esoShowHeader, esoShowTitle, esoDblQuoteFields, esoShowAlternating};

TEST_F(ExportTest, DelimitedAndFixedWidthText) {
  EXPECT_EQ(Run(xqgetTxt, kDefault),
            "\"NAME\",\"STATUS\",\"AM\",\"PHONE\"\r\n"
            "\"Ann\",\"In\",\"Y\",\"a@b.c\"\r\n"
            "\"Bob\",\"Lunch\",\"N\",\"Go\"\r\n"
            "\"Cy\",\"Out\",,\r\n");
  EXPECT_EQ(Run(xqgetTxt, kDefault, ""),
            "\"NAME\"       \"STATUS\"   \"AM\"   \"PHONE\"       \r\n"
            "\"Ann\"        \"In\"       \"Y\"    \"a@b.c\"       \r\n"
            "\"Bob\"        \"Lunch\"    \"N\"    \"Go\"          \r\n"
            "\"Cy\"         \"Out\"      \"\"     \"\"            \r\n");
  EXPECT_EQ(Run(xqgetTxt, TxqExportSaveOptions{esoShowRecordNo}, ";"),
            "1;Ann;In;Y;a@b.c\r\n2;Bob;Lunch;N;Go\r\n3;Cy;Out;;\r\n");
}

TEST_F(ExportTest, SylkSpreadsheet) {
  EXPECT_EQ(Run(xqgetSYLK, kDefault),
            "ID;PQVR 3000;N;E\r\n"
            "P;FMS Sans Serif;M160\r\n"
            "B;Y5;X5\r\n"
            "F;G;M255\r\n"
            "F;W1 1 10\r\nF;W2 2 8\r\nF;W3 3 4\r\nF;W4 4 12\r\n"
            "F;SLTBM0;FG0C;Y1;X1\r\nC;K\"Who\"\r\nF;STBM0;FG0C;X2\r\n"
            "F;SLRTM0;FG0L;Y1;X4\r\nC;K\"AM\"\r\nF;SLRTM0;FG0L;Y1;X5\r\nC;K\"PHONE\"\r\n"
            "F;SLTBRM0;FG0L;Y2;X1\r\nC;K\"NAME\"\r\nF;SLTBRM0;FG0L;Y2;X2\r\nC;K\"STATUS\"\r\n"
            "F;SLRBM0;FG0L;Y2;X4\r\nF;SLRBM0;FG0L;Y2;X5\r\n"
            "\r\n"
            "F;SLTRBM0;FG0L;Y3;X1\r\nC;K\"Ann\"\r\nF;SLTRBM0;FG0L;Y3;X2\r\nC;K\"In\"\r\n"
            "F;SLTRBM0;FG0L;Y3;X4\r\nC;K\"Y\"\r\nF;SLTRBM0;FG0L;Y3;X5\r\nC;K\"a@b.c\"\r\n"
            "F;SLTRBM0;FG0L;Y4;X1\r\nC;K\"Bob\"\r\nF;SLTRBM0;FG0L;Y4;X2\r\nC;K\"Lunch\"\r\n"
            "F;SLTRBM0;FG0L;Y4;X4\r\nC;K\"N\"\r\nF;SLTRBM0;FG0L;Y4;X5\r\nC;K\"Go\"\r\n"
            "F;SLTRBM0;FG0L;Y5;X1\r\nC;K\"Cy\"\r\nF;SLTRBM0;FG0L;Y5;X2\r\nC;K\"Out\"\r\n"
            "F;SLTRBM0;FG0L;Y5;X4\r\nC;K\"\"\r\nF;SLTRBM0;FG0L;Y5;X5\r\nC;K\"\"\r\n"
            "E\r\n");
}

TEST_F(ExportTest, HtmlTableWithGroupLinksAndControls) {
  DBGrid->ExportOptions()->TitleName = "Board & <friends>";
  const std::string html =
      Run(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoEmbedURL).Include(esoAddControls));
  EXPECT_TRUE(WellFormedHtml(html));
  for (const char* part :
       {"<TH colspan=\"5\" scope=\"colgroup\">Board &amp; &lt;friends&gt;</TH>",
        "<TD SCOPE=\"col\" bgcolor=#c0c0c0 ALIGN=CENTER ColSpan=\"2\">Who</TD>",
        "<TD ALIGN=\"left\" SCOPE=\"col\" bgcolor=#c0c0c0 RowSpan=\"2\">AM</TD>",
        "<TD ALIGN=\"left\" SCOPE=\"col\" bgcolor=#c0c0c0 >NAME</TD>",
        "<TD NOWRAP WIDTH=\"32\" SCOPE=\"row\"><input align=\"middle\" type=\"checkbox\" checked ></TD>",
        "<TD NOWRAP WIDTH=\"32\" SCOPE=\"row\"><INPUT ALIGN=\"middle\" TYPE=\"checkbox\" ></TD>",
        "<A href=\"MailTo:a@b.c\">a@b.c</A>", "<A href=\"http://x\">Go</A>",
        "</TBODY>\r\n</TABLE>\r\n</BODY>\r\n</HTML>\r\n"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // The refused column is in no row.
  EXPECT_EQ(html.find("BACK"), std::string::npos);
  EXPECT_EQ(html.find("1:00"), std::string::npos);
}

TEST_F(ExportTest, XmlSelectedOnlyAndTheCurrentRecordKept) {
  Table->First();
  Table->Next();
  const Integer row = DBGrid->Row();
  EXPECT_EQ(Run(xqgetXML, kDefault), "");
  EXPECT_EQ(Run(xqgetTxt, TxqExportSaveOptions{esoSaveSelectedOnly}), "");
  const std::string html = Run(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoSaveSelectedOnly));
  EXPECT_NE(html.find("No Records Selected"), std::string::npos);
  EXPECT_TRUE(WellFormedHtml(html));
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Bob");
  EXPECT_EQ(DBGrid->Row(), row);
  DBGrid->SelectRecord();
  EXPECT_EQ(Run(xqgetTxt, TxqExportSaveOptions{esoSaveSelectedOnly}), "Bob,Lunch,N,Go\r\n");
  // A field read failing mid-walk: the error comes out, the record and row stay.
  DBGrid->OnExportField = [](TObject*, TField*, bool& Accept) { Accept = true; };
  Table->FieldByName("Back_At")->OnGetText = [](TField* F, std::string&, bool) {
    if (F->DataSet()->FieldByName("EmpName")->AsString() == "Cy") throw Exception("unreadable");
  };
  EXPECT_THROW(Run(xqgetTxt, kDefault), Exception);
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Bob");
  EXPECT_EQ(DBGrid->Row(), row);
}

TEST_F(ExportTest, HostileValuesAreEscapedForEachFormat) {
  Table->First();
  Table->Edit();
  Table->FieldByName("EmpName")->SetAsString("a\"b,c;d");
  Table->FieldByName("Situation")->SetAsString("<x>&y");
  Table->FieldByName("Cell_Phone")->SetAsString("J#javascript:");
  Table->Post();
  Table->First();
  const std::string text = Run(xqgetTxt, TxqExportSaveOptions{});
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "\"a\"\"b,c;d\",<x>&y,Y,J");
  const std::string html = Run(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoEmbedURL));
  EXPECT_TRUE(WellFormedHtml(html));
  EXPECT_NE(html.find("a&quot;b,c;d"), std::string::npos);
  EXPECT_NE(html.find("&lt;x&gt;&amp;y"), std::string::npos);
  EXPECT_EQ(html.find("javascript"), std::string::npos);
  const std::string sylk = Run(xqgetSYLK, kDefault);
  EXPECT_NE(sylk.find("C;K\"a\"b,c;;d\""), std::string::npos);
}

TEST_F(ExportTest, SylkCutsLongTextBeforeDoublingSemicolonsAndBlanksLineBreaks) {
  // Memo text through the notes column: 300 characters with ";" at the cut.
  TStringList l;
  l.Add("Job_Site\t20\tNOTES\tF");
  DBGrid->SetSelected(&l);
  DBGrid->ApplySelected();
  DBGrid->SetMemoAttributes(TxqMemoAttributes{mGridShow});
  Table->First();
  Table->Edit();
  Table->FieldByName("Job_Site")->SetAsString(std::string(254, 'x') + ";" + "\r\n" + std::string(44, 'y'));
  Table->Post();
  Table->First();
  const std::string sylk = Run(xqgetSYLK, TxqExportSaveOptions{});
  EXPECT_NE(sylk.find("C;K\"" + std::string(254, 'x') + ";;\"\r\n"), std::string::npos);
  const std::string fixed = Run(xqgetTxt, TxqExportSaveOptions{}, "");
  EXPECT_EQ(fixed.find("\r\ny"), std::string::npos);
  EXPECT_NE(fixed.find(std::string(254, 'x') + ";  yy"), std::string::npos);
}

TEST_F(ExportTest, ClipboardRunsReadBackInEveryFormat) {
  TClipboard* clip = Clipboard();
  Export(xqgetTxt, TxqExportSaveOptions(kDefault).Include(esoClipboard));
  EXPECT_EQ(clip->AsText().substr(0, 9), "\"NAME\",\"S");
  Export(xqgetSYLK, TxqExportSaveOptions(kDefault).Include(esoClipboard));
  EXPECT_TRUE(clip->HasFormat(CF_SYLK));
  EXPECT_EQ(clip->AsText().substr(0, 16), "ID;PQVR 3000;N;E");
  DBGrid->ExportOptions()->TitleName = "Board";
  Export(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoClipboard));
  const Word html = static_cast<Word>(RegisterClipboardFormat("HTML Format"));
  ASSERT_TRUE(clip->HasFormat(html));
  const std::string all = clip->AsText();
  const auto offset = [&](const std::string& Key) {
    const size_t at = all.find(Key + ":");
    return static_cast<size_t>(std::stoul(all.substr(at + Key.size() + 1, 10)));
  };
  EXPECT_EQ(all.compare(offset("StartHTML"), 6, "<HTML>"), 0);
  EXPECT_EQ(offset("EndHTML"), all.size());
  EXPECT_EQ(all.compare(offset("StartFragment"), 6, "<TABLE"), 0);
  EXPECT_EQ(all.compare(offset("EndFragment") - 8, 8, "</TABLE>"), 0);
  EXPECT_EQ(offset("StartSelection"), offset("StartFragment"));
  EXPECT_NE(all.find("<TITLE>Board</TITLE>"), std::string::npos);
  EXPECT_TRUE(WellFormedHtml(all.substr(offset("StartHTML"))));
}

// The link column painted on the screen changes nothing in what is exported.
TEST_F(ExportTest, TheLinkColumnOnScreenLeavesTheExportAlone) {
  const TxqExportSaveOptions html = TxqExportSaveOptions(kDefault).Include(esoEmbedURL);
  const std::string hidden = Run(xqgetHTML, html);
  DBGrid->SetWidth(600);
  DBGrid->Invalidate();
  TGuiDriver::WaitIdle();
  ASSERT_GT(DBGrid->CellRect(5, 1).Width(), 0);
  EXPECT_EQ(Run(xqgetHTML, html), hidden);
}

// Radio-group and check-box controls named in "CustomEdit" lines become form controls in HTML.
TEST_F(ExportTest, HtmlFormControlsForRadioGroupAndCheckBoxCells) {
  auto* status = new TxqRadioGroup(Form);
  status->SetName("rgStatus");
  status->SetParent(Form);
  status->SetVisible(false);
  for (const char* item : {"In", "Lunch", "Out"}) status->Items()->Add(item);
  for (const char* value : {"In", "Lunch", "Out & about"}) status->Values()->Add(value);
  auto* box = new TxqCheckBox(Form);
  box->SetName("cbAm");
  box->SetParent(Form);
  box->SetVisible(false);
  box->SetValueChecked("Y");
  DBGrid->ControlType()->Clear();
  DBGrid->ControlType()->Add("Situation;CustomEdit;rgStatus");
  DBGrid->ControlType()->Add("AM_PM;CustomEdit;cbAm");
  const std::string html = Run(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoAddControls));
  EXPECT_TRUE(WellFormedHtml(html));
  for (const char* part :
       {"<input align=\"middle\" type=\"radio\" value=\"In\" name=\"radio1\" checked>In<BR>\r\n"
        "<input align=\"middle\" type=\"radio\" value=\"Lunch\" name=\"radio1\">Lunch<BR>\r\n"
        "<input align=\"middle\" type=\"radio\" value=\"Out &amp; about\" name=\"radio1\">Out<BR>\r\n",
        "value=\"Lunch\" name=\"radio2\" checked>Lunch", "name=\"radio3\">Out<BR>",
        "<input align=\"middle\" type=\"checkbox\" checked >", "<INPUT ALIGN=\"middle\" TYPE=\"checkbox\" >"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  EXPECT_EQ(html.find("name=\"radio3\" checked"), std::string::npos);
}

// A combo box named in a "CustomEdit" line becomes a list in HTML: mapped, its items split into what
// shows and what is stored, the current value's item selected; plain, each item both. With the
// custom controls disabled the column is plain text, as the grid shows it.
TEST_F(ExportTest, HtmlSelectListForComboCellsUnlessCustomControlsAreDisabled) {
  auto* combo = new TxqDBComboBox(Form);
  combo->SetName("cbStatus");
  combo->SetParent(Form);
  combo->SetVisible(false);
  DBGrid->ControlType()->Add("Situation;CustomEdit;cbStatus");
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped);
    combo->Items()->Clear();
    combo->SetMapList(mapped);
    for (const char* item : {"Present\tIn", "At lunch & out\tLunch"}) {
      const std::string text = item;
      combo->Items()->Add(mapped ? text : text.substr(text.find('\t') + 1));
    }
    const std::string html = Run(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoAddControls));
    EXPECT_TRUE(WellFormedHtml(html));
    const std::string first = mapped ? "<Select Name=\"xqCombo1\">\r\n"
                                       "<Option Value=\"In\" selected>Present\r\n"
                                       "<Option Value=\"Lunch\">At lunch &amp; out\r\n"
                                       "</Select>\r\n"
                                     : "<Select Name=\"xqCombo1\">\r\n"
                                       "<Option Value=\"In\" selected>In\r\n"
                                       "<Option Value=\"Lunch\">Lunch\r\n"
                                       "</Select>\r\n";
    EXPECT_NE(html.find(first), std::string::npos) << html;
    EXPECT_NE(html.find("<Option Value=\"Lunch\" selected>"), std::string::npos);
    // "Out" is none of the items: nothing selected in the third list.
    const size_t third = html.find("<Select Name=\"xqCombo3\">");
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(html.find(" selected", third), std::string::npos);
  }
  DBGrid->EditControlOptions.Include(ecoDisableCustomControls);
  std::string type, params;
  DBGrid->GetControlInfo("Situation", type, params);
  EXPECT_EQ(type, "");
  DBGrid->GetControlInfo("AM_PM", type, params);
  EXPECT_EQ(type, "CheckBox");
  const std::string html = Run(xqgetHTML, TxqExportSaveOptions(kDefault).Include(esoAddControls));
  EXPECT_EQ(html.find("<Select"), std::string::npos);
  EXPECT_NE(html.find(">Lunch</TD>"), std::string::npos) << html;
}

// A timer firing during the walk: its export is refused, and the record the run started on,
// deleted meanwhile by another program, is not come back to; no message is shown.
TEST_F(ExportTest, ATimerDuringTheWalkAndTheStartingRecordDeletedElsewhere) {
  Table->First();
  Table->Next();
  TVmxTable* other = OpenSecondConnection();
  TTimer timer(nullptr);
  timer.SetInterval(50);
  Integer ticks = 0;
  bool refused = false;
  timer.OnTimer = [&](TObject*) {
    timer.SetEnabled(false);
    ++ticks;
    TxqExportOptions* o = DBGrid->ExportOptions();
    o->ExportGrid();
    refused = o->Running();
    ASSERT_TRUE(other->Locate("EmpName", Variant(std::string("Bob")), TLocateOptions{}));
    other->Delete();
  };
  timer.SetEnabled(true);
  TGuiDriver::RunInLoop([&] { Clock.Advance(100); });
  const std::string text = Run(xqgetTxt, kDefault);
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(refused);
  EXPECT_NE(text.find("Ann"), std::string::npos);
  // Bob's record number now holds Cy: the run does not take it for Bob's.
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Ann");
  EXPECT_TRUE(Dialogs->Transcript().empty());
}

// Another program changing the starting record during the walk (not deleting it): the run comes
// back to it.
TEST_F(ExportTest, TheStartingRecordChangedElsewhereIsComeBackTo) {
  Table->First();
  Table->Next();
  TVmxTable* other = OpenSecondConnection();
  TTimer timer(nullptr);
  timer.SetInterval(50);
  timer.OnTimer = [&](TObject*) {
    timer.SetEnabled(false);
    ASSERT_TRUE(other->Locate("EmpName", Variant(std::string("Bob")), TLocateOptions{}));
    other->Edit();
    other->FieldByName("Situation")->SetAsString("In");
    other->Post();
  };
  timer.SetEnabled(true);
  TGuiDriver::RunInLoop([&] { Clock.Advance(100); });
  Run(xqgetTxt, kDefault);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(Table->FieldByName("EmpName")->AsString(), "Bob");
}

TEST_F(ExportTest, ARunInterruptedByItsOwnGrid) {
  // During the walk: a second export is refused, then another program deletes the current
  // record, then the grid goes away. The run stops and the file is closed.
  Table->First();
  Table->Next();
  TVmxTable* other = OpenSecondConnection();
  bool refused = false;
  TGuiDriver::RunInLoop([&] {
    TxqExportOptions* o = DBGrid->ExportOptions();
    o->ExportGrid();  // refused: returns at once
    refused = o->Running();
    ASSERT_TRUE(other->Locate("EmpName", Variant(std::string("Cy")), TLocateOptions{}));
    other->Delete();
  });
  const std::string first = Run(xqgetTxt, kDefault);
  EXPECT_TRUE(refused);
  EXPECT_NE(first.find("Ann"), std::string::npos);
  TGuiDriver::RunInLoop([&] {
    delete Form;
    Form = nullptr;
  });
  TxqExportOptions* o = DBGrid->ExportOptions();
  o->ExportGrid();
  EXPECT_EQ(ReadFileText(Out).find("Bob"), std::string::npos);
}

}  // namespace
