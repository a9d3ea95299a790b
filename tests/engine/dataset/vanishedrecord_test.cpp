// Where a table in index order stands after its refresh, when another connection deleted the record
// it stood on or changed it so that it left the table's filter: on the record that follows it in
// the order (the one before it when nothing follows), never on the record the engine moved into the
// deleted record's place (the table's last in record order) nor back at the first.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/dataset/ComponentFixture.h"

namespace comptest {
namespace {

class VanishedRecordTest : public ComponentTest {
 protected:
  // People added out of name order, so that the last in record order is not the next by name.
  void MakePeople(const std::string& Table, const std::string& Index) {
    CreatePeople(Table);
    TVmxTable* T = NewTable(Table);
    T->Open();
    for (const char* N : {"Eve", "Bob", "Hal", "Ann", "Dan", "Gus", "Cid", "Fay"})
      AddPerson(T, N, N[0] == 'B' || N[0] == 'D' || N[0] == 'G' ? 2 : 1);
    T->Close();
    T->AddIndex(Index, "Name", "", {});
    delete T;
  }
};

TEST_F(VanishedRecordTest, ARefreshAfterTheCurrentRecordVanishedLandsOnItsNeighbourInTheOrder) {
  struct TCase {
    const char* What;
    bool OutOnly;       // the table shows Dept 1 only
    Integer Rows;       // the table's row window
    const char* On;     // where the table stands
    bool Delete;        // the other connection deletes it (else moves it to Dept 2)
    const char* Lands;  // where the table stands after its refresh
  };
  const TCase Cases[] = {
      {"deleted in the middle", false, 1, "Cid", true, "Dan"},
      {"deleted in the middle, a window of rows", false, 5, "Dan", true, "Eve"},
      {"deleted, the window's first row", false, 5, "Ann", true, "Bob"},
      {"deleted at the end", false, 1, "Hal", true, "Gus"},
      {"deleted at the end, a window of rows", false, 5, "Hal", true, "Gus"},
      {"left the filter in the middle", true, 1, "Cid", false, "Eve"},
      {"left the filter, a window of rows", true, 5, "Eve", false, "Fay"},
      {"left the filter at its end", true, 5, "Hal", false, "Fay"},
      {"deleted in the filter", true, 5, "Eve", true, "Fay"},
  };
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // Every case on eight people of its own.
    const std::string Table = "People" + std::to_string(++N), Index = "ByName" + std::to_string(N);
    MakePeople(Table, Index);
    TVmxTable* T = NewTable(Table);
    T->SetIndexName(Index);
    auto* Source = new TDataSource(Owner.get());
    Source->SetDataSet(T);
    TRowWindow Window(C.Rows);
    Window.SetDataSource(Source);
    if (C.OutOnly) {
      T->SetFilter("Dept = 1");
      T->SetFiltered(true);
    }
    T->Open();
    ASSERT_TRUE(T->Locate("Name", Variant(std::string(C.On)), TLocateOptions{}));
    T->Next();  // the window reads on past the current row, then back
    if (!T->Eof()) T->Prior();
    ASSERT_EQ(T->FieldByName("Name")->AsString(), C.On);

    Other->SetTableName(Table);
    Other->SetIndexName(Index);
    Other->Open();
    ASSERT_TRUE(Other->Locate("Name", Variant(std::string(C.On)), TLocateOptions{}));
    if (C.Delete) {
      Other->Delete();
    } else {
      Other->Edit();
      Other->FieldByName("Dept")->SetAsInteger(2);
      Other->Post();
    }
    Other->Close();

    T->Refresh();
    EXPECT_EQ(T->FieldByName("Name")->AsString(), C.Lands);
    // The rows around it are the order's, and the moves go on from there.
    T->Next();
    const std::string After = T->Eof() ? "<eof>" : T->FieldByName("Name")->AsString();
    T->Prior();
    if (After != "<eof>") T->Prior();
    const std::string Before = T->Bof() ? "<bof>" : T->FieldByName("Name")->AsString();
    std::vector<std::string> Order = Column(T, "Name");
    const auto At = std::find(Order.begin(), Order.end(), std::string(C.Lands));
    ASSERT_NE(At, Order.end());
    EXPECT_EQ(After, At + 1 == Order.end() ? std::string("<eof>") : *(At + 1));
    EXPECT_EQ(Before, At == Order.begin() ? std::string("<bof>") : *(At - 1));
    EXPECT_EQ(std::find(Order.begin(), Order.end(), std::string(C.On)), Order.end());

    Window.SetDataSource(nullptr);
    T->Close();
    delete Source;
    delete T;
  }
}

// Another connection deletes the record a table stands on, and the table, not refreshed since,
// deletes or edits it: the write's lock follows that delete, whose gap holds the table's last
// record now (another person). The delete and the edit are refused with an error, that person stays
// as she was, and the table tells that its record was deleted elsewhere; in name and in record
// order.
TEST_F(VanishedRecordTest, ADeleteOrEditOfARecordDeletedElsewhereLeavesTheRecordMovedIntoItsPlace) {
  struct TCase {
    const char* What;
    bool ByName;
    bool Delete;  // else an edit
  };
  const TCase Cases[] = {
      {"delete, name order", true, true},
      {"delete, record-number order", false, true},
      {"edit, name order", true, false},
      {"edit, record-number order", false, false},
  };
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Table = "Gone" + std::to_string(++N), Index = "GoneByName" + std::to_string(N);
    MakePeople(Table, Index);
    TVmxTable* T = NewTable(Table);
    if (C.ByName) T->SetIndexName(Index);
    T->Open();
    // Hal is record 3; Fay, the last record, moves into its place when it is deleted.
    ASSERT_TRUE(T->Locate("Name", Variant(std::string("Hal")), TLocateOptions{}));

    Other->SetTableName(Table);
    Other->SetIndexName(Index);
    Other->Open();
    ASSERT_TRUE(Other->Locate("Name", Variant(std::string("Hal")), TLocateOptions{}));
    Other->Delete();
    Other->Close();

    bool refused = false;
    try {
      if (C.Delete) {
        T->Delete();
      } else {
        T->Edit();
        T->FieldByName("Dept")->SetAsInteger(9);
        T->Post();
      }
    } catch (const EDatabaseError&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    if (T->State() != dsBrowse) T->Cancel();
    EXPECT_TRUE(T->RecordDeletedElsewhere());

    Other->SetIndexName("");
    Other->Open();
    EXPECT_EQ(Column(Other, "Name"), (std::vector<std::string>{"Eve", "Bob", "Fay", "Ann", "Dan", "Gus", "Cid"}));
    EXPECT_EQ(Column(Other, "Dept"), (std::vector<std::string>{"1", "2", "1", "1", "2", "2", "1"}));
    Other->Close();
    T->Close();
    delete T;
  }
}

// The table's folder renamed away while the table is open (a share unmounted looks the same), or
// only the table's file gone: a refresh and a search raise an error that names the folder or the
// file, not a damaged index, and the rows the data set holds stay where they were (a refresh that
// read the failure as a vanished record would empty them). So does a filter switched on then, which
// stays off (its list could not be made: shown, it would be empty as if no row matched). Once the
// folder is back, the refresh stands on the record it stood on.
TEST_F(VanishedRecordTest, AFolderOrFileGoneIsNamedAndTheRowsStay) {
  MakePeople("People", "ByName");
  TVmxTable* T = NewTable("People");
  T->SetIndexName("ByName");
  auto* Source = new TDataSource(Owner.get());
  Source->SetDataSet(T);
  TRowWindow Window(5);
  Window.SetDataSource(Source);
  T->Open();
  ASSERT_TRUE(T->Locate("Name", Variant(std::string("Dan")), TLocateOptions{}));
  struct TCase {
    const char* What;
    std::string From, To;   // renamed away and back
    SmallInt EngineError;   // negated, as the error carries it
    SmallInt Condition;     // the folder's condition the error carries
    std::string Named;      // in the message
  };
  const TCase Cases[] = {
      {"the folder renamed away", Dir, Dir + ".away", -15, 15, "The folder \"" + Dir + "\" cannot be reached"},
      {"the table's file gone", Dir + "/People.dat", Dir + "/People.away", -37, 0, "\"" + Dir + "/People.dat\""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    fs::rename(C.From, C.To);
    const std::vector<std::function<void()>> Actions{
        [&] { T->Refresh(); },
        [&] { T->Locate("Name", Variant(std::string("Hal")), TLocateOptions{}); },
        [&] {
          T->SetFilter("Dept = 1");
          T->SetFiltered(true);
        }};
    for (const auto& Action : Actions) {
      SmallInt Engine = 0, Condition = -1;
      const std::string Error = ErrorOf([&] {
        try {
          Action();
        } catch (const EVexmarDBError& E) {
          Engine = E.EngineErrorNo;
          Condition = E.FolderCondition;
          throw;
        }
      });
      EXPECT_EQ(Engine, C.EngineError) << Error;
      EXPECT_EQ(Condition, C.Condition) << Error;
      EXPECT_NE(Error.find(C.Named), std::string::npos) << Error;
      EXPECT_EQ(Error.find("damaged"), std::string::npos) << Error;
      EXPECT_EQ(T->FieldByName("Name")->AsString(), "Dan");
      EXPECT_FALSE(T->IsEmpty());
      EXPECT_FALSE(T->Filtered());
    }
    fs::rename(C.To, C.From);
    T->Refresh();
    EXPECT_EQ(T->FieldByName("Name")->AsString(), "Dan");
    T->Next();
    EXPECT_EQ(T->FieldByName("Name")->AsString(), "Eve");
    T->Prior();
  }
  Window.SetDataSource(nullptr);
  T->Close();
  delete Source;
  delete T;
}

}  // namespace
}  // namespace comptest
