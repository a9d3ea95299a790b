// Report run: a list report shaped like the receptionist's quick list (landscape Letter, title and
// date in the page header, seven column titles, one detail band per record with seven data-base
// variable labels between lines, the page number in the page footer) over 15,000 history rows,
// run into a page file, reported as rows per second; and the receptionist's Fix My Program page run
// into a page file on a program folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "bench/OffscreenMain.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Printers.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "reports/model/QelCtrl.h"
#include "reports/model/QelRep.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uFixMyProgram.h"
#include "tests/framework/db/MemDataSet.h"
#include "programs/tables/AppTables.h"

namespace {

// Times two report runs, each set up before its timing loop. TListReport fills its table and then
// creates the page, bands, variables and labels, which Holder owns, so one finished report can be
// run again and again. The second benchmark makes a folder of tables, works inside it and builds a
// fresh form on each iteration. Its clean-up order matters: the data module goes first, then the
// old working folder is restored, and only then is the directory deleted.
constexpr Integer RowCount = 15000;

struct TListReport {
  // The table outlives the form that reads it.
  TMemDataSet Table;
  // Members are destroyed in reverse order of declaration, so Holder and the data source it owns
  // go before Table. Moving Holder above Table would leave the source pointing at a dead table.
  std::unique_ptr<TComponent> Holder = std::make_unique<TComponent>(nullptr);
  TQelReport* Report = nullptr;
  TQelGrouppage* Page = nullptr;

  // Page must be set before the first call, because both the band and its level are parented to
  // it. Each band gets a level of its own, named after it: "DetailBand" gets "DetailBandlevel".
  TQelBand* Band(const std::string& Name, Integer Height, bool HeaderLevel, bool Visible = true) {
    auto* band = new TQelBand(Holder.get());
    band->SetName(Name);
    band->SetBounds(0, 0, 1000, Height);
    band->SetColor(clWhite);
    band->SetVisible(Visible);
    band->SetParent(Page);
    auto* level = new TQelLevel(Holder.get());
    level->SetName(Name + "level");
    level->SetParent(Page);
    level->SetIsHeader(HeaderLevel);
    band->SetUpdatelevel(level);
    return band;
  }
  // Callers give either a caption or a variable. With Var left null the label has only its
  // caption.
  TQelvarlabel* Label(TQelBand* Band, Integer Left, const std::string& Caption, TQelVar* Var = nullptr) {
    auto* l = new TQelvarlabel(Holder.get());
    l->SetParent(Band);
    l->SetBounds(Left, 2, 130, 17);
    l->SetCaption(Caption);
    l->SetVariable(Var);
    return l;
  }
  void Line(TQelBand* Band, Integer Top) {
    auto* line = new TQelLine(Holder.get());
    line->SetParent(Band);
    line->SetBounds(0, Top, 1000, 1);
  }

  explicit TListReport(const std::string& FileName) {
    // One list serves as column names, column titles and data fields, so its order must match the
    // order of the values in AddRow below.
    const char* fields[] = {"Logon", "Situation", "Time_Out", "Time_In", "Job_Site", "Back_At", "Cell_Phone"};
    for (const char* f : fields) Table.FieldDefs()->Add(f, ftString, 30);
    // Names repeat every 60 rows while job sites are all different: row 61 is "Person 1" at
    // "Customer site 61".
    for (Integer i = 0; i < RowCount; ++i)
      Table.AddRow({Variant("Person " + std::to_string(i % 60)), Variant("Lunch"), Variant("12/11/2026 12:00"),
                    Variant("12/11/2026 13:00"), Variant("Customer site " + std::to_string(i)), Variant("1:00 PM"),
                    Variant("555-0100")});
    auto* source = new TDataSource(Holder.get());
    source->SetDataSet(&Table);
    Report = new TQelReport(Holder.get());
    Report->Prompt = false;
    Report->SuppressStatus = true;
    Page = new TQelGrouppage(Holder.get());
    Page->SetParent(Report);
    TQelPageSetup* setup = Page->PageSetup();
    setup->SetSize(psCustom);
    setup->SetWidth(11);
    setup->SetHeight(8.5);
    setup->Destination = destFile;
    Page->SetOlmFileName(FileName);
    Page->SetDescription("Quick List");
    Page->SetDataSource(source);
    // The report header and footer bands are handed to the page like the others but are not
    // visible.
    TQelBand* head = Band("ReportHeaderBand", 5, true, false);
    TQelBand* pageHead = Band("PageHeaderBand", 70, true);
    TQelBand* detail = Band("DetailBand", 22, false);
    TQelBand* pageFoot = Band("PageFooterBand", 20, false);
    TQelBand* foot = Band("ReportFooterBand", 20, false, false);
    Page->SetHead(head);
    Page->SetPageHead(pageHead);
    Page->SetDetail(detail);
    Page->SetPageFoot(pageFoot);
    Page->SetFoot(foot);
    // The lookups of svarDateTime and svarPage below find components by name in Holder, and
    // nothing else here creates them, so this call comes first. A name not found would give a null
    // variable, and the label would be made without one.
    Page->CreateDefaultVariables();
    Label(pageHead, 0, "In/Out Board Quick List");
    auto* when = dynamic_cast<TQelVar*>(Holder->FindComponent("svarDateTime"));
    Label(pageHead, 800, "", when);
    // Columns start 140 apart and labels are 130 wide, which leaves a gap of 10. The last one runs
    // from 840 to 970, inside the band's 1000.
    for (Integer i = 0; i < 7; ++i) {
      auto* title = Label(pageHead, i * 140, fields[i]);
      // Label puts everything at top 2. The titles move down to 45 and end at 62, clear of the
      // report title and of the line at 68.
      title->SetTop(45);
      auto* var = new TQelDBVar(Holder.get());
      var->SetParent(Page);
      var->SetDataSource(source);
      var->SetDataField(fields[i]);
      // Ties the variable to the level that Band made for the detail band, so this must follow the
      // creation of that band.
      var->SetUpdateLevel(detail->Updatelevel());
      Label(detail, i * 140, "", var);
    }
    Line(pageHead, 68);
    Line(detail, 21);
    Label(pageFoot, 450, "", dynamic_cast<TQelVar*>(Holder->FindComponent("svarPage")));
  }
};

void BM_ListReportIntoPageFile(benchmark::State& State) {
  const std::string file = (std::filesystem::temp_directory_path() / "report_run_bench.olm").string();
  TListReport list(file);
  // Filling the table and building the report happened above, so only Run is timed. Each run
  // writes to the same file name.
  for (auto _ : State) list.Report->Run();
  // The rate divides all rows of all iterations by the measured time: 10 runs in 2 seconds would
  // show 75,000.
  State.counters["rows/s"] = benchmark::Counter(static_cast<double>(RowCount) * State.iterations(),
                                                benchmark::Counter::kIsRate);
  State.counters["pages"] = list.Page->TotalPages();
  std::filesystem::remove(file);
}
BENCHMARK(BM_ListReportIntoPageFile)->Unit(benchmark::kMillisecond)->Repetitions(bench::Repetitions(3))->ReportAggregatesOnly(true);

void BM_FixMyProgramIntoPageFile(benchmark::State& State) {
  namespace fs = std::filesystem;
  // The process id keeps two runs at the same time out of each other's folder. Anything left under
  // the same name is removed before the tables are made.
  const fs::path dir = fs::temp_directory_path() / ("report_run_bench_" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  apptables::CreateAppTables(dir.string());
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  // The empty board's message when the tables open is answered with OK.
  TScriptedDialogs dialogs;
  dialogs.Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
    TDialogAnswer a;
    a.Result = mrOk;
    return a;
  };
  {
    // The enclosing block destroys the module before the working folder changes back and the
    // directory is removed.
    auto dm = std::make_unique<receptionist::Tdm1>(nullptr);
    dm->AfterConstruction();
    dm->openTables();
    dm->mainTblAbrelo1->Append();
    dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString("Ann Peel");
    dm->mainTblAbrelo1->Post();
    for (auto _ : State) {
      // The form is built and destroyed inside the loop, so its construction counts in the time as
      // well as the run.
      receptionist::TfrmFixMyProgram form(nullptr);
      form.ReportPage->PageSetup()->Destination = destFile;
      form.ReportPage->SetOlmFileName((dir / "fix.olm").string());
      form.Report->SuppressStatus = true;
      form.Report->Run();
    }
  }
  fs::current_path(old);
  fs::remove_all(dir);
}
BENCHMARK(BM_FixMyProgramIntoPageFile)->Unit(benchmark::kMillisecond)->Repetitions(bench::Repetitions(3))->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv); }
