/*
 * Drives the data-set layer through TMemDataSet and checks navigation, the window of record
 * buffers, edit states, bookmarks, filters, lookups, definitions and the links that pass changes
 * on. MakeDataSet returns a closed set, so a test can attach handlers, links or fields before
 * opening it. Notifications are turned into strings and compared as whole lists, which fixes their
 * order as well as their presence. Some tests alter Rows directly to play another program, a
 * change the data set is expected to show after Refresh.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/db/DataSet.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// A data set of Count rows (ID 1..Count, Name "N1".."NCount") with its default fields.
std::unique_ptr<TMemDataSet> MakeDataSet(int Count) {
  auto ds = std::make_unique<TMemDataSet>();
  // Error messages start with this name, which is why the expected texts below begin with "Mem: ".
  ds->SetName("Mem");
  // The definitions come before the rows because AddRow sizes each row by their count.
  ds->FieldDefs()->Add("ID", ftInteger);
  ds->FieldDefs()->Add("Name", ftString, 20);
  for (int i = 1; i <= Count; ++i) ds->AddRow({Variant(i), Variant("N" + std::to_string(i))});
  return ds;
}

// Records what a link hears, in order.
class TRecordingLink : public TDataLink {
 public:
  // Tests clear this before the step they look at, so a comparison covers that step alone.
  std::vector<std::string> Events;
  std::string Pending;  // written into Name by UpdateData when set

 protected:
  void ActiveChanged() override { Events.push_back(std::string("Active:") + (Active() ? "1" : "0")); }
  void EditingChanged() override { Events.push_back(std::string("Editing:") + (Editing() ? "1" : "0")); }
  void DataSetChanged() override { Events.push_back("DataSetChanged"); }
  void DataSetScrolled(Integer Distance) override { Events.push_back("Scrolled:" + std::to_string(Distance)); }
  void RecordChanged(TField* Field) override {
    Events.push_back("RecordChanged:" + (Field ? Field->FieldName() : std::string("nil")));
  }
  void CheckBrowseMode() override { Events.push_back("CheckBrowseMode"); }
  void UpdateData() override {
    Events.push_back("UpdateData");
    // Writes during the post, as a control does that hands over its text only when the record is
    // about to be saved.
    if (!Pending.empty()) DataSet()->FieldByName("Name")->SetAsString(Pending);
  }
};

// Reads the ID field of the active record, not the internal Id of the stored row.
int Id(TDataSet* ds) { return ds->FieldByName("ID")->AsInteger(); }

TEST(DataSetNavigation, MovesThroughRecordsWithBofAndEof) {
  auto ds = MakeDataSet(5);
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(Id(ds.get()), 1);
  ds->Next();
  EXPECT_FALSE(ds->Bof());
  EXPECT_EQ(Id(ds.get()), 2);
  // From record 2 the moves to 3, 4 and 5 succeed and the next one fails, so the result is 3 and
  // Eof is set.
  EXPECT_EQ(ds->MoveBy(10), 3);  // only three more records
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(ds.get()), 5);
  ds->Next();  // at the end: nothing moves
  EXPECT_EQ(Id(ds.get()), 5);
  // The result carries the direction: two steps back from 5 give -2 and record 3.
  EXPECT_EQ(ds->MoveBy(-2), -2);
  EXPECT_EQ(Id(ds.get()), 3);
  EXPECT_EQ(ds->RecNo(), 3);
  ds->First();
  EXPECT_TRUE(ds->Bof());
  ds->Prior();
  EXPECT_EQ(Id(ds.get()), 1);
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(ds.get()), 5);
  ds->SetRecNo(2);
  EXPECT_EQ(Id(ds.get()), 2);
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(DataSetNavigation, EmptyDataSetIsBofAndEof) {
  auto ds = MakeDataSet(0);
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  // With no record to read, GetFieldData reports no value and the field counts as null.
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  try {
    ds->Delete();
    FAIL();
  } catch (EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Mem: Cannot perform this operation on an empty dataset");
  }
  // Editing an empty data set inserts; cancelling leaves it empty, posting gives its first record.
  ds->Edit();
  // Cancel and Post are both tried from this insert state, since with no other record to return
  // to, cancelling must bring back both Bof and Eof.
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->Post();
  EXPECT_FALSE(ds->IsEmpty());
  EXPECT_EQ(Id(ds.get()), 1);
  EXPECT_EQ(ds->RecordCount(), 1);
}

TEST(DataSetNavigation, HooksAreCalledInTheFrameworkOrder) {
  auto ds = MakeDataSet(4);
  ds->Open();
  // Switched on after Open, so the calls made by opening are not in the log.
  ds->LogCalls = true;
  ds->First();
  // Filling the buffers may fetch further records, so only the first two calls are pinned down.
  ASSERT_GE(ds->Calls.size(), 2u);
  EXPECT_EQ(ds->Calls[0], "InternalFirst");
  // InternalFirst leaves the cursor before the first row, so the first record has to be fetched
  // with a step forward.
  EXPECT_EQ(ds->Calls[1], "GetRecord(next)");
  ds->Calls.clear();
  ds->Last();
  EXPECT_EQ(ds->Calls[0], "InternalLast");
  // The mirror case: the cursor stands after the last row and the last record is reached by
  // stepping back.
  EXPECT_EQ(ds->Calls[1], "GetRecord(prior)");
  // The cursor stands elsewhere after a fetch; a positioned operation puts it back first.
  ds->First();
  ds->Next();
  // Tells the base that the cursor no longer matches the active buffer. Edit then has to
  // reposition by the buffer's row Id, 2 after First and Next, before it edits.
  ds->CursorPosChanged();
  ds->Calls.clear();
  ds->Edit();
  ASSERT_GE(ds->Calls.size(), 2u);
  EXPECT_EQ(ds->Calls[0], "InternalSetToRecord(2)");
  EXPECT_EQ(ds->Calls[1], "InternalEdit");
  ds->Cancel();
}

TEST(DataSetNavigation, RefreshSeesWhatOthersChanged) {
  auto ds = MakeDataSet(5);
  ds->Open();
  ds->SetRecNo(3);
  // Another program changes the active row and adds one.
  ds->Rows[2].Values[1] = Variant("changed");
  // Added to the store while the set is open; the record count is checked only after Refresh.
  ds->AddRow({Variant(6), Variant("N6")});
  ds->Refresh();
  // Refresh keeps its place on the same record and reads its values again, which the changed name
  // proves.
  EXPECT_EQ(Id(ds.get()), 3);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "changed");
  EXPECT_EQ(ds->RecordCount(), 6);
  // The active row is deleted elsewhere: the data set shows its neighbour.
  ds->Rows.erase(ds->Rows.begin() + 2);
  ds->Refresh();
  // Without ID 3 the store is 1, 2, 4, 5, 6, and index 2, where the deleted row stood, now holds
  // 4.
  EXPECT_EQ(Id(ds.get()), 4);
  EXPECT_FALSE(ds->IsEmpty());
  // Everything is gone: an empty data set at both ends.
  ds->Rows.clear();
  ds->Refresh();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof() && ds->Eof());
}

TEST(DataSetBuffers, WindowFollowsTheActiveRecord) {
  auto ds = MakeDataSet(10);
  TDataSource src(nullptr);
  TRecordingLink link;
  // The link asks for three buffers, and the data set takes its window size from that once opened.
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  src.SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(ds->BufferCount(), 3);
  EXPECT_EQ(link.RecordCount(), 3);
  EXPECT_EQ(link.ActiveRecord(), 0);
  ds->Next();
  ds->Next();
  // Two moves inside the window shift only the active index, from 0 to 2; the buffers still hold
  // records 1 to 3.
  EXPECT_EQ(link.ActiveRecord(), 2);
  link.Events.clear();
  ds->Next();  // the window rotates by one record
  // The window goes from records 1..3 to 2..4, so the active index stays 2 while the record
  // becomes 4.
  EXPECT_EQ(link.ActiveRecord(), 2);
  // Every move first asks the links to leave edit mode, then tells them how far they scrolled.
  EXPECT_EQ(link.Events, (std::vector<std::string>{"CheckBrowseMode", "Scrolled:1"}));
  // The buffers hold the three records ending with the active one.
  EXPECT_EQ(Id(ds.get()), 4);
  ds->Last();
  // The window now ends with the last record, holding 8, 9 and 10.
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(link.RecordCount(), 3);
  ds->SetRecNo(5);  // centred
  EXPECT_EQ(Id(ds.get()), 5);
  // Centring record 5 in three buffers gives 4, 5, 6, so its index is 1, and index 0 below is
  // record 4.
  EXPECT_EQ(link.ActiveRecord(), 1);
  link.SetActiveRecord(0);
  EXPECT_EQ(Id(ds.get()), 4);
  link.SetDataSource(nullptr);
}

TEST(DataSetBuffers, ShrinkingTheWindowKeepsTheActiveRecordInIt) {
  auto ds = MakeDataSet(20);
  TDataSource src(nullptr);
  TRecordingLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&src);
  src.SetDataSet(ds.get());
  ds->Open();
  ds->Last();  // buffers hold records 11..20, the active one last
  ASSERT_EQ(grid.ActiveRecord(), 9);
  // The active record sits at index 9, outside a window of three. The buffers must shift so that
  // it lands at index 2, not just be cut off at the end.
  grid.SetBufferCount(3);
  EXPECT_EQ(ds->BufferCount(), 3);
  EXPECT_EQ(Id(ds.get()), 20);
  // The window is three consecutive records ending with the active one.
  std::vector<int> ids;
  // SetActiveRecord changes which buffer the fields read, so the index is remembered and put back
  // before the data set moves again.
  Integer active = grid.ActiveRecord();
  for (Integer i = 0; i < grid.RecordCount(); ++i) {
    grid.SetActiveRecord(i);
    ids.push_back(Id(ds.get()));
  }
  grid.SetActiveRecord(active);
  EXPECT_EQ(ids, (std::vector<int>{18, 19, 20}));
  // Moving after the shrink shows that window and cursor still agree: the record before 20 is 19.
  ds->Prior();
  EXPECT_EQ(Id(ds.get()), 19);
  grid.SetDataSource(nullptr);
}

TEST(DataSetLinks, LinksThatAreNotControlsHearFirst) {
  auto ds = MakeDataSet(3);
  TDataSource src(nullptr);
  src.SetDataSet(ds.get());
  std::vector<std::string> log;
  // Logs its own name on a scroll, so the log shows the order in which links are told.
  class TNamedLink : public TDataLink {
   public:
    TNamedLink(std::vector<std::string>& Log, std::string Name) : FLog(Log), FName(std::move(Name)) {}

   protected:
    void DataSetScrolled(Integer) override { FLog.push_back(FName); }

   private:
    std::vector<std::string>& FLog;
    std::string FName;
  };
  TNamedLink grid(log, "grid"), detail(log, "detail"), edit(log, "edit");
  grid.VisualControl = true;
  edit.VisualControl = true;
  grid.SetDataSource(&src);
  detail.SetDataSource(&src);
  edit.SetDataSource(&src);
  ds->Open();
  ds->Next();
  // The links were attached as grid, detail, edit. The one that is not a visual control comes
  // first, then the visual ones, here the later attached before the earlier.
  EXPECT_EQ(log, (std::vector<std::string>{"detail", "edit", "grid"}));
  grid.SetDataSource(nullptr);
  detail.SetDataSource(nullptr);
  edit.SetDataSource(nullptr);
}

// A link's handler may free another link of its source (a form closing with its grid): the freed
// link is not touched again and the others hear as before, with a few links and with many.
TEST(DataSetLinks, ALinkFreedByAnotherLinksHandlerIsNotTouchedAgain) {
  class TNamedLink : public TDataLink {
   public:
    TNamedLink(std::vector<std::string>& Log, std::string Name, bool Visual) : FLog(Log), FName(std::move(Name)) {
      VisualControl = Visual;
    }
    std::function<void()> OnScroll;

   protected:
    void DataSetScrolled(Integer) override {
      FLog.push_back(FName);
      if (OnScroll) OnScroll();
    }

   private:
    std::vector<std::string>& FLog;
    std::string FName;
  };
  // Runs once with two links on the source and once with eleven, to cover short and long link
  // lists.
  for (int Extra : {0, 9}) {
    SCOPED_TRACE(Extra);
    auto ds = MakeDataSet(3);
    TDataSource src(nullptr);
    src.SetDataSet(ds.get());
    std::vector<std::string> log;
    // A raw pointer, because the detail link's handler deletes this object in the middle of a
    // notification.
    auto* grid = new TNamedLink(log, "grid", true);
    grid->SetDataSource(&src);
    std::vector<std::unique_ptr<TNamedLink>> others;
    for (int i = 0; i < Extra; ++i) {
      others.push_back(std::make_unique<TNamedLink>(log, "other", true));
      others.back()->SetDataSource(&src);
    }
    TNamedLink detail(log, "detail", false);
    // The detail link is not visual and so hears first, which means the grid is gone before its
    // own turn comes.
    detail.OnScroll = [&] {
      delete grid;
      grid = nullptr;
    };
    detail.SetDataSource(&src);
    ds->Open();
    ds->Next();
    // No "grid" entry may appear: with nine extra links the list is "detail" followed by nine
    // times "other".
    std::vector<std::string> expected{"detail"};
    expected.insert(expected.end(), size_t(Extra), "other");
    EXPECT_EQ(log, expected);
    // Deleting the grid must also take it off the source, leaving the detail link and the extra
    // ones.
    EXPECT_EQ(src.DataLinkCount(), 1 + Extra);
    detail.OnScroll = nullptr;
    ds->Next();
    // The second scroll reaches each remaining link once more: for nine extras the log grows from
    // 10 entries to 20.
    EXPECT_EQ(log.size(), expected.size() + 1 + size_t(Extra));
    detail.SetDataSource(nullptr);
    for (auto& o : others) o->SetDataSource(nullptr);
  }
}

TEST(DataSetStates, TransitionsAndEventsInOrder) {
  auto ds = MakeDataSet(3);
  std::vector<std::string> log;
  // Builds a handler that appends the given event name. It keeps only the pointer, which is enough
  // for string literals.
  auto rec = [&log](const char* s) { return [&log, s](TDataSet*) { log.push_back(s); }; };
  ds->BeforeEdit = rec("BeforeEdit");
  ds->AfterEdit = rec("AfterEdit");
  ds->BeforePost = rec("BeforePost");
  ds->AfterPost = rec("AfterPost");
  ds->BeforeInsert = rec("BeforeInsert");
  ds->OnNewRecord = rec("OnNewRecord");
  ds->AfterInsert = rec("AfterInsert");
  ds->BeforeCancel = rec("BeforeCancel");
  ds->AfterCancel = rec("AfterCancel");
  ds->BeforeScroll = rec("BeforeScroll");
  ds->AfterScroll = rec("AfterScroll");
  ds->BeforeDelete = rec("BeforeDelete");
  ds->AfterDelete = rec("AfterDelete");
  ds->Open();
  log.clear();

  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("Name")->SetAsString("Changed");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->Rows[0].Values[1].AsString(), "Changed");
  // Posting an edit stays on the same record, so no scroll events appear.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));

  log.clear();
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->Rows.size(), 3u);
  // Cancelling an insert goes back to another record, so scroll events are expected too, with
  // BeforeScroll coming ahead of AfterCancel.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforeCancel",
                                           "BeforeScroll", "AfterCancel", "AfterScroll"}));

  // Insert puts the new record before the current one; Append at the end.
  ds->SetRecNo(2);
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(15);
  ds->Post();
  EXPECT_EQ(Id(ds.get()), 15);
  // The new record was put before ID 2, so the store reads 1, 15, 2, 3 and the new one is number
  // 2.
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(99);
  ds->Post();
  EXPECT_EQ(ds->Rows.back().Values[0].AsInteger(), 99);
  EXPECT_TRUE(ds->Eof() || ds->RecNo() == 5);

  log.clear();
  ds->First();
  ds->Delete();
  // Deleting the first of 1, 15, 2, 3, 99 makes the following record current and leaves four.
  EXPECT_EQ(Id(ds.get()), 15);
  EXPECT_EQ(ds->RecordCount(), 4);

  // Moving while editing posts a modified record and cancels an unmodified one.
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Moved");
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
  // The edited record was the first one, ID 15. Its new name is in the store although Post was
  // never called here.
  EXPECT_EQ(ds->Rows[0].Values[1].AsString(), "Moved");
}

TEST(DataSetStates, ErrorsWithTheFrameworkTexts) {
  auto ds = MakeDataSet(2);
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;
  };
  // These operations have to run before Open, as their messages are those of a closed data set.
  std::vector<Case> closed = {
      {"Next", [&] { ds->Next(); }, "Mem: Cannot perform this operation on a closed dataset"},
      {"Edit", [&] { ds->Edit(); }, "Mem: Cannot perform this operation on a closed dataset"},
  };
  for (auto& c : closed) {
    try {
      c.op();
      // Reached only if nothing was thrown. It records the failure and lets the remaining cases
      // run, where FAIL would leave the test.
      ADD_FAILURE() << c.what;
    } catch (EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message) << c.what;
    }
  }
  ds->Open();
  std::vector<Case> open = {
      {"Post in browse", [&] { ds->Post(); }, "Mem: Dataset not in edit or insert mode"},
      {"field write in browse", [&] { ds->FieldByName("ID")->SetAsInteger(3); },
       "Mem: Dataset not in edit or insert mode"},
      {"unknown field", [&] { ds->FieldByName("Nope"); }, "Mem: Field 'Nope' not found"},
  };
  for (auto& c : open) {
    try {
      c.op();
      ADD_FAILURE() << c.what;
    } catch (EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message) << c.what;
    }
  }
  // Makes GetCanModify return false, so Edit is refused before the state changes.
  ds->ReadOnly = true;
  try {
    ds->Edit();
    FAIL();
  } catch (EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Mem: Cannot modify a read-only dataset");
  }
  ds->ReadOnly = false;
  ds->FieldByName("Name")->SetRequired(true);
  // Name is left empty on purpose: it has just been made required, so the post must fail.
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(7);
  try {
    ds->Post();
    FAIL();
  } catch (EDatabaseError& e) {
    // This text names the field only and has no data-set prefix, unlike the messages above.
    EXPECT_EQ(e.Message, "Field 'Name' must have a value");
  }
  EXPECT_EQ(ds->State(), dsInsert);  // a failed post keeps the edit
  ds->Cancel();
}

TEST(DataSetStates, PostErrorEventMayRetryOrAbort) {
  auto ds = MakeDataSet(1);
  ds->Open();
  ds->FieldByName("Name")->SetRequired(true);
  int calls = 0;
  // The handler repairs the record and then asks for another try; daRetry without the repair would
  // meet the same error again.
  ds->OnPostError = [&](TDataSet* d, EDatabaseError*, TDataAction& action) {
    ++calls;
    d->FieldByName("Name")->SetAsString("fixed");
    action = daRetry;
  };
  ds->Append();
  ds->Post();
  // One call means the second attempt went through with the repaired name.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds->Rows.back().Values[1].AsString(), "fixed");
  ds->OnPostError = [](TDataSet*, EDatabaseError*, TDataAction& action) { action = daAbort; };
  ds->Append();
  // Aborting surfaces as EAbort, not as the database error itself, and the record stays in insert
  // state until cancelled.
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
}

TEST(DataSetBookmarks, GotoCompareAndValidity) {
  auto ds = MakeDataSet(6);
  ds->Open();
  // Two steps from the first record, so b3 marks ID 3.
  ds->MoveBy(2);
  TBookmark b3 = ds->GetBookmark();
  ds->Last();
  TBookmark b6 = ds->GetBookmark();
  EXPECT_LT(ds->CompareBookmarks(b3, b6), 0);
  EXPECT_GT(ds->CompareBookmarks(b6, b3), 0);
  EXPECT_EQ(ds->CompareBookmarks(b3, b3), 0);
  // An empty bookmark sorts after a real one, so the sign flips when the arguments are swapped.
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), b3), 1);
  EXPECT_EQ(ds->CompareBookmarks(b3, TBookmark()), -1);
  ds->GotoBookmark(b3);
  EXPECT_EQ(Id(ds.get()), 3);
  EXPECT_TRUE(ds->BookmarkValid(b3));
  ds->Delete();
  // The row's Id has left the store, so the bookmark is no longer valid, and the following record,
  // 4, becomes current.
  EXPECT_FALSE(ds->BookmarkValid(b3));
  EXPECT_EQ(Id(ds.get()), 4);
  ds->Insert();  // an inserted record has no bookmark yet
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Cancel();
}

TEST(DataSetLinks, EventsReachLinksAndSourceInOrder) {
  auto ds = MakeDataSet(3);
  TDataSource src(nullptr);
  std::vector<std::string> srcLog;
  // The state is logged as its number; after opening, 1 stands for dsBrowse.
  src.OnStateChange = [&](TObject*) { srcLog.push_back("State:" + std::to_string(src.State())); };
  src.OnDataChange = [&](TObject*, TField* f) { srcLog.push_back("Data:" + (f ? f->FieldName() : std::string("nil"))); };
  src.OnUpdateData = [&](TObject*) { srcLog.push_back("Update"); };
  TRecordingLink link;
  link.SetDataSource(&src);
  src.SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"Active:1"}));
  EXPECT_EQ(srcLog, (std::vector<std::string>{"State:1", "Data:nil"}));

  link.Events.clear();
  srcLog.clear();
  ds->Next();  // one buffer: the link's only record is replaced, a scroll of one
  EXPECT_EQ(link.Events, (std::vector<std::string>{"CheckBrowseMode", "Scrolled:1"}));

  link.Events.clear();
  EXPECT_TRUE(link.Edit());  // AutoEdit puts the data set into edit mode
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("Name")->SetAsString("x");
  // Set only now, so that the link's value arrives during Post and replaces the "x" already in the
  // field.
  link.Pending = "from link";
  ds->Post();
  // Edit accounts for the first three events, the assignment for "RecordChanged:Name", and Post
  // for the rest. The link's own write inside UpdateData brings no second "RecordChanged:Name".
  EXPECT_EQ(link.Events, (std::vector<std::string>{"CheckBrowseMode", "Editing:1", "RecordChanged:nil", "RecordChanged:Name",
                                                   "UpdateData", "CheckBrowseMode", "Editing:0",
                                                   "DataSetChanged"}));
  EXPECT_EQ(ds->Rows[1].Values[1].AsString(), "from link");  // UpdateData's own change wrote through
  link.Pending.clear();

  // Disabled controls hear nothing, then one data-set change.
  link.Events.clear();
  // Next followed by Prior ends on the same record, yet enabling the controls still sends a
  // change, since the links were told nothing meanwhile.
  ds->DisableControls();
  ds->Next();
  ds->Prior();
  EXPECT_TRUE(link.Events.empty());
  ds->EnableControls();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"DataSetChanged"}));

  // A disabled source makes its links inactive.
  link.Events.clear();
  src.SetEnabled(false);
  EXPECT_EQ(link.Events, (std::vector<std::string>{"Active:0"}));
  // Enabled again first, so that closing has an active link to switch off; the events of enabling
  // are cleared.
  src.SetEnabled(true);
  link.Events.clear();
  ds->Close();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"Active:0"}));
  link.SetDataSource(nullptr);
}

TEST(DataSetLinks, CircularSourceIsRefusedAndFixedSourceKept) {
  auto master = MakeDataSet(2);
  TDataSource src(nullptr);
  src.SetName("Src");
  // A detail data set whose master source is src.
  class TDetail : public TMemDataSet {
   public:
    TDataSource* Master = nullptr;
    TDataSource* GetDataSource() const override { return Master; }
  } detail;
  detail.Master = &src;
  try {
    src.SetDataSet(&detail);
    FAIL();
  } catch (EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Src: Circular datalinks are not allowed");
  }
  src.SetDataSet(master.get());
  TRecordingLink link;
  link.SetDataSource(&src);
  // A fixed source refuses even being cleared, so the flag has to be reset before the link can be
  // detached.
  link.DataSourceFixed = true;
  EXPECT_THROW(link.SetDataSource(nullptr), EDatabaseError);
  link.DataSourceFixed = false;
  link.SetDataSource(nullptr);
}

TEST(DataSetLinks, MasterLinkFollowsTheMasterRecord) {
  auto master = MakeDataSet(3);
  auto detail = MakeDataSet(1);
  TDataSource src(nullptr);
  src.SetDataSet(master.get());
  TMasterDataLink ml(detail.get());
  int changes = 0, disables = 0;
  ml.OnMasterChange = [&](TObject*) { ++changes; };
  ml.OnMasterDisable = [&](TObject*) { ++disables; };
  // The detail is open before the master, so the counts below come from what happens to the master
  // alone.
  detail->Open();
  ml.SetDataSource(&src);
  ml.SetFieldNames("ID");  // the master is closed: the detail hears that it is disabled
  EXPECT_EQ(disables, 1);
  master->Open();
  EXPECT_EQ(changes, 1);
  // The field name given while the master was closed is resolved to a field object once it opens.
  ASSERT_EQ(ml.Fields().size(), 1u);
  master->Next();
  EXPECT_EQ(changes, 2);
  // Entering edit mode is a record change of the whole record; the detail's handler decides
  // to wait while its master edits.
  master->Edit();
  EXPECT_EQ(changes, 3);
  master->FieldByName("Name")->SetAsString("other");  // not a master field
  // Only ID is a master field, so editing Name must not disturb the detail, while editing ID does.
  EXPECT_EQ(changes, 3);
  master->FieldByName("ID")->SetAsInteger(42);
  EXPECT_EQ(changes, 4);
  master->Cancel();
  // Cancelling restores the whole record, master field included, and counts as one more change.
  EXPECT_EQ(changes, 5);
  master->Close();
  EXPECT_EQ(disables, 2);
  // Closing the master reports only that it is disabled, without a further change.
  EXPECT_EQ(changes, 5);
  ml.SetDataSource(nullptr);
}

TEST(DataSetFilter, OnFilterRecordHidesRecords) {
  auto ds = MakeDataSet(6);
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    // Checked inside the handler, because the state is dsFilter only while the handler runs; the
    // field it reads then comes from the row being tested.
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("ID")->AsInteger() % 2 == 0;
  });
  ds->Open();
  // Setting the handler alone hides nothing: record 1, which it would reject, is still current
  // until filtering is switched on.
  EXPECT_EQ(Id(ds.get()), 1);  // not filtered yet
  ds->SetFiltered(true);
  std::vector<int> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(Id(ds.get()));
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_TRUE(ds->Locate("ID", Variant(4), {}));
  // Row 3 exists, but the filter rejects it, so the search fails.
  EXPECT_FALSE(ds->Locate("ID", Variant(3), {}));
  ds->SetFiltered(false);
  EXPECT_EQ(ds->RecordCount(), 6);
}

TEST(DataSetFields, LocateLookupAndFieldValues) {
  auto ds = MakeDataSet(5);
  ds->Open();
  EXPECT_TRUE(ds->Locate("Name", Variant("n4"), TLocateOptions{loCaseInsensitive}));
  EXPECT_EQ(Id(ds.get()), 4);
  // The same key without the option fails, as "n4" and "N4" differ in case.
  EXPECT_FALSE(ds->Locate("Name", Variant("n4"), {}));
  // Each array element goes with the field name at the same place, and both must match.
  EXPECT_TRUE(ds->Locate("ID;Name", VarArrayOf({Variant(2), Variant("N2")}), {}));
  EXPECT_EQ(ds->RecNo(), 2);
  // Lookup reads record 5 without moving to it: the combined value taken below still belongs to
  // record 2.
  EXPECT_EQ(ds->Lookup("ID", Variant(5), "Name").AsString(), "N5");
  EXPECT_TRUE(ds->Lookup("ID", Variant(50), "Name").IsNull());
  Variant both = ds->FieldValues("ID;Name");
  EXPECT_EQ(both[0].AsInteger(), 2);
  EXPECT_EQ(both[1].AsString(), "N2");
}

TEST(DataSetDefinitions, ChangesAndStaleIndexesReachTheDataSet) {
  class TDefDataSet : public TMemDataSet {
   public:
    std::vector<std::string> Heard;

   protected:
    void DefChanged(TObject* Sender) override { Heard.push_back(Sender->ClassName()); }
    void UpdateIndexDefs() override {
      Heard.push_back("UpdateIndexDefs");
      // Marks the list as current. Without it the second Update in the test would read the
      // definitions again and log another entry.
      FIndexDefs.SetUpdated(true);
    }

   public:
    TIndexDefs FIndexDefs{this};
  } ds;
  ds.FieldDefs()->Add("A", ftInteger);
  ds.FIndexDefs.Add("ByA", "A", {ixUnique});
  // Adding a definition of either kind reports to the data set, with the collection itself as the
  // sender.
  EXPECT_EQ(ds.Heard, (std::vector<std::string>{"TFieldDefs", "TIndexDefs"}));
  ds.Heard.clear();
  ds.FIndexDefs.Update();
  ds.FIndexDefs.Update();  // up to date: not read again
  EXPECT_EQ(ds.Heard, (std::vector<std::string>{"UpdateIndexDefs"}));
  // The index was defined on "A", so finding it by "a" shows that field names match regardless of
  // case.
  EXPECT_EQ(ds.FIndexDefs.FindIndexForFields("a")->Name, "ByA");
}

TEST(DataSetFields, PersistentFieldMustMatchItsDefinition) {
  auto ds = MakeDataSet(1);
  // The field is created with the data set as its owner, so the test does not delete it.
  auto* f = new TStringField(ds.get());
  f->SetFieldName("Name");
  f->SetSize(30);
  f->SetDataSet(ds.get());
  try {
    ds->Open();
    FAIL();
  } catch (EDatabaseError& e) {
    // "expecting" is the size set on the field, 30, and "actual" the one in the definition, 20.
    EXPECT_EQ(e.Message, "Mem: Size mismatch for field 'Name', expecting: 30 actual: 20");
  }
  // An open that fails part way must leave the set closed, so that it can be opened again once the
  // field is corrected.
  EXPECT_FALSE(ds->Active());
  f->SetSize(20);
  auto* g = new TIntegerField(ds.get());
  g->SetFieldName("Missing");
  g->SetDataSet(ds.get());
  try {
    ds->Open();
    FAIL();
  } catch (EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Mem: Field 'Missing' not found");
  }
  // Deleting the field also takes it out of the data set; otherwise the next Open would fail on it
  // again.
  delete g;
  ds->Open();
  // One field created by hand is enough to suppress the default ones, so ID has a definition and
  // stored values but no field here.
  EXPECT_EQ(ds->FieldCount(), 1);  // persistent fields: no default ones
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "N1");
}

}  // namespace
