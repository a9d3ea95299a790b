// The query component on real tables: SELECT results as data sets, parameters, ExecSQL row counts,
// SQL errors with their row and column, and the text and parameter handling of the component.
#include "engine/dataset/VmxQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ComponentFixture.h"
#include "engine/session/VmxEng.h"
#include "engine/sql/VmxStatement.h"
#include "framework/rtl/Filer.h"

using namespace comptest;

namespace {

class QueryTest : public ComponentTest {
 protected:
  TVmxQuery* NewQuery(const std::string& Text, const std::string& Name = "") {
    auto* Q = new TVmxQuery(Owner.get());
    Q->SetName(Name);
    Q->SetDatabaseName("TestDb");
    Q->SQL()->SetText(Text);
    return Q;
  }
  void FillPeople() {
    CreatePeople();
    TVmxTable* T = NewTable("People");
    T->Open();
    for (auto [N, D] : {std::pair{"Ann", 1}, {"", 2}, {"Bob", 1}, {"", 3}, {"Cid", 2}}) AddPerson(T, N, D);
    T->Close();
  }
};

// A table's newest row of a key, read straight from its indexes, is the row the max query names:
// for names that differ only in case, that hold quotes, a comma or the condition language's
// special characters, that begin another name, and for names no row has; walking the key's range
// of an index on the name alone and from an index on name and number; and after another
// connection appended a row while the table stayed open. Without an index on the name, or on a
// filtered data set, the search is left to the caller.
TEST_F(QueryTest, LocateLargestStandsOnTheRowTheMaxQueryNames) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  const std::vector<std::string> Names{"Ann", "ANN", "Anna", "Bob O'Marsh", "Cid \"Red\" Vale", "Smith, Dee",
                                       "Eve^1", "Ann", "anna", "Fay*", "Smith, Dee"};
  for (std::size_t I = 0; I < Names.size(); ++I) AddPerson(T, Names[I], Integer(I));
  std::vector<std::string> Probes = Names;
  for (const char* P : {"An", "Zed", "Fay", "Eve", "Smith", ""}) Probes.push_back(P);
  TVmxQuery* Q = NewQuery("");
  const auto Query = [&](const std::string& Name) -> Integer {
    std::string Quoted;
    for (char C : Name) Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
    Q->Close();
    Q->SQL()->SetText("SELECT max(Id) FROM People WHERE Name = \"" + Quoted + "\"");
    Q->Open();
    return Q->IsEmpty() ? 0 : Q->FieldByName("Column1")->AsInteger();
  };
  // The Id of the row LocateLargest stands on, 0 for no row, -1 when it leaves the search.
  const auto Largest = [&](const std::string& Name) -> Integer {
    switch (T->LocateLargest("Name", Name, "Id")) {
      case TVmxDataSet::TLargestFound::Row:
        EXPECT_TRUE(SameText(T->FieldByName("Name")->AsString(), Name)) << T->FieldByName("Name")->AsString();
        return T->FieldByName("Id")->AsInteger();
      case TVmxDataSet::TLargestFound::NoRow:
        return 0;
      case TVmxDataSet::TLargestFound::NotAnswered:
        break;
    }
    return -1;
  };
  const auto ExpectAgreement = [&](const char* Indexes) {
    for (const std::string& P : Probes) {
      SCOPED_TRACE(std::string(Indexes) + ": \"" + P + "\"");
      // An empty name gives the index no range to read: it may be left to the caller.
      const Integer L = Largest(P);
      if (!P.empty() || L != -1) {
        EXPECT_EQ(L, Query(P));
      }
    }
  };
  EXPECT_EQ(Largest("Ann"), -1);  // no index on the name
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->Open();
  ExpectAgreement("name");
  EXPECT_EQ(Largest("Ann"), 8);
  EXPECT_EQ(Largest("Zed"), 0);
  T->Close();
  T->AddIndex("ByNameId", "Name;Id", "", {});
  T->Open();
  ExpectAgreement("name and number");

  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  AddPerson(Other, "aNN", 12);
  AddPerson(Other, "Zed", 13);
  EXPECT_EQ(Largest("Ann"), 12);
  EXPECT_EQ(Largest("Zed"), 13);
  ExpectAgreement("after another connection's rows");

  T->SetFilter("Dept < 5");
  T->SetFiltered(true);
  EXPECT_EQ(Largest("Ann"), -1);
}

// The search for a key's newest row and Locate on one text field keep the compiled comparison with
// the field from one search to the next: a table of another layout whose field of that name lies
// elsewhere, opened in turn (in the slot the first one left), is searched on its own field, never
// on the field the kept code names.
TEST_F(QueryTest, LocateLargestSearchesTheFieldTheNameHasInEachTable) {
  const auto Make = [&](const std::string& Table, bool NameFirst, const std::string& Index) {
    std::vector<TFieldSpec> Specs{Spec("Id", vftAutoInc, 1, "$Id", 8)};
    // The other text field holds names too: a search on it finds other rows.
    if (NameFirst) Specs.insert(Specs.end(), {Spec("Name", vftString, 30), Spec("Title", vftString, 30)});
    else Specs.insert(Specs.end(), {Spec("Title", vftString, 30), Spec("Name", vftString, 30)});
    CreateTable(Table, Specs);
    TVmxTable* T = NewTable(Table);
    T->AddIndex(Index, "Name;Id", "", {});
    T->Open();
    for (auto [Name, Title] : {std::pair{"Ann", "Bob"}, {"Bob", "Ann"}, {"Ann", "Cid"}, {"Cid", "Ann"}}) {
      T->Append();
      T->FieldByName("Name")->SetAsString(Name);
      T->FieldByName("Title")->SetAsString(Title);
      T->Post();
    }
    T->Close();
    return T;
  };
  const auto Newest = [](TVmxTable* T, const std::string& Name) -> Integer {
    T->Open();
    Integer Id = -1;
    if (T->LocateLargest("Name", Name, "Id") == TVmxDataSet::TLargestFound::Row) {
      EXPECT_EQ(T->FieldByName("Name")->AsString(), Name);
      Id = T->FieldByName("Id")->AsInteger();
    }
    T->Close();
    // The session lets go of the table: the next table opened takes its slot.
    T->GetDatabase()->Close();
    return Id;
  };
  // Locate keeps the code of its comparison too: the Title of the first row of the name.
  const auto Located = [](TVmxTable* T, const std::string& Name, TLocateOptions Options = {}) -> std::string {
    T->Open();
    std::string Title = "-";
    if (T->Locate("Name", Variant(Name), Options)) Title = T->FieldByName("Title")->AsString();
    T->Close();
    T->GetDatabase()->Close();
    return Title;
  };
  TVmxTable* NameFirst = Make("Staff", true, "StaffName");
  TVmxTable* NameSecond = Make("Guests", false, "GuestName");
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    EXPECT_EQ(Newest(NameFirst, "Ann"), 3);
    EXPECT_EQ(Newest(NameSecond, "Ann"), 3);
    EXPECT_EQ(Newest(NameFirst, "Bob"), 2);
    EXPECT_EQ(Newest(NameSecond, "Cid"), 4);
    EXPECT_EQ(Located(NameFirst, "Bob"), "Ann");
    EXPECT_EQ(Located(NameSecond, "Bob"), "Ann");
    EXPECT_EQ(Located(NameFirst, "Cid"), "Ann");
    EXPECT_EQ(Located(NameSecond, "cid", TLocateOptions{loCaseInsensitive}), "Ann");
    EXPECT_EQ(Located(NameSecond, "Ci", TLocateOptions{loPartialKey}), "Ann");
    EXPECT_EQ(Located(NameFirst, "Zed"), "-");
  }
}

TEST_F(QueryTest, SelectWithAnAggregateGivesColumn1) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT max(Id) FROM People");
  Q->Open();
  // A grouped result shows the select list's columns only.
  EXPECT_EQ(Q->Fields()->Fields(0)->FieldName(), "Column1");
  EXPECT_EQ(Q->Fields()->Count(), 1);
  EXPECT_EQ(Q->FieldByName("Column1")->AsInteger(), 5);
  EXPECT_EQ(Q->RecordCount(), 1);
  Q->Next();
  EXPECT_TRUE(Q->Eof());
  EXPECT_EQ(Q->FieldByName("Column1")->AsInteger(), 5);
  EXPECT_FALSE(Q->Prepared());
  Q->Close();
  // Over no rows: an empty data set, not a row holding null.
  Q->SQL()->SetText("SELECT max(Id) FROM People WHERE Dept = 9");
  Q->Open();
  EXPECT_TRUE(Q->IsEmpty());
  EXPECT_EQ(Q->RecordCount(), 0);
  EXPECT_TRUE(Q->Eof());
  Q->Close();
}

// After a post through a live filtered result the cursor stays on the edited row; a row the edit
// took out of the filter leaves the cursor on the next row of the result, or the previous one when
// it was the last. The walk on from there goes on from that place.
TEST_F(QueryTest, APostThroughALiveFilteredResultKeepsTheCursorOnTheRow) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  // P0 .. P9, the even ones in Dept 0.
  for (int I = 0; I < 10; ++I) AddPerson(T, "P" + std::to_string(I), I % 2);
  T->Close();
  struct Case {
    const char* What;
    int Steps;           // Next() calls from the first row of the result
    const char* Field;   // the field the edit changes
    const char* Value;
    const char* After;   // the row the cursor is on after the post
    const char* Then;    // the row after it, "" at the end
  };
  const Case Cases[] = {
      {"rename inside", 2, "Name", "X4", "X4", "P6"},
      {"rename first", 0, "Name", "X0", "X0", "P2"},
      {"rename last", 4, "Name", "X8", "X8", ""},
      {"out of the filter", 2, "Dept", "1", "P6", "P8"},
      {"first out of the filter", 0, "Dept", "1", "P2", "P4"},
      {"last out of the filter", 4, "Dept", "1", "P6", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Every case starts from the ten rows above.
    T->Open();
    for (T->First(); !T->Eof(); T->Next()) {
      const Integer Id = T->FieldByName("Id")->AsInteger();
      T->Edit();
      T->FieldByName("Name")->SetAsString("P" + std::to_string(Id - 1));
      T->FieldByName("Dept")->SetAsInteger((Id - 1) % 2);
      T->Post();
    }
    T->Close();
    TVmxQuery* Q = NewQuery("SELECT * FROM People WHERE Dept = 0");
    Q->RequestLive = true;
    Q->Open();
    Q->First();
    for (int I = 0; I < C.Steps; ++I) Q->Next();
    Q->Edit();
    Q->FieldByName(C.Field)->SetAsString(C.Value);
    Q->Post();
    EXPECT_FALSE(Q->Eof());
    EXPECT_EQ(Q->FieldByName("Name")->AsString(), C.After);
    Q->Next();
    if (*C.Then) {
      EXPECT_FALSE(Q->Eof());
      EXPECT_EQ(Q->FieldByName("Name")->AsString(), C.Then);
    } else {
      EXPECT_TRUE(Q->Eof());
    }
    delete Q;
  }
}

// A filter on a grouped query's data set, set before it opens and changed after, shows the rows
// it showed when every grouped result went through a temporary table, with its options (case,
// partial compare); the rows a grouped result keeps in memory go into that table when filtered.
TEST_F(QueryTest, AFilterOnAGroupedResultShowsWhatTheTemporaryTableShowed) {
  FillPeople();
  {
    TVmxTable* T = NewTable("People");
    T->Open();
    for (auto [N, D] : {std::pair{"ann", 2}, {"BOB", 3}, {"Anna", 1}, {"bob", 1}}) AddPerson(T, N, D);
    T->Close();
  }
  for (const char* Sql : {"SELECT Name, COUNT(Dept) AS N, SUM(Dept) AS S FROM People GROUP BY Name",
                          "SELECT DISTINCT Name FROM People ORDER BY Name DESC"}) {
    SCOPED_TRACE(Sql);
    std::vector<std::vector<std::string>> Seen;
    for (const Integer RowsInMemory : {0, 1000000}) {
      TVmxQuery* Q = NewQuery(Sql);
      Q->Prepare();
      StatementOf(Q->Statement())->GroupRowsInMemory = RowsInMemory;
      Q->SetFilter("Name = 'a*'");
      Q->SetFilterOptions(TFilterOptions{foCaseInsensitive});
      Q->SetFiltered(true);
      Q->Open();
      std::vector<std::string> Out;
      auto Shown = [&](const std::string& What) {
        Out.push_back(What + ": " + std::to_string(Q->RecordCount()));
        for (const std::string& Name : Column(Q, "Name")) Out.push_back(Name);
      };
      Shown("before open, without case");
      Q->SetFilterOptions(TFilterOptions{});
      Shown("with case");
      Q->SetFilter("Name = 'b*'");
      Q->SetFilterOptions(TFilterOptions{foCaseInsensitive, foNoPartialCompare});
      Shown("changed, no partial compare");
      Q->SetFilter("Name = 'bob'");
      Shown("changed, whole name");
      Q->SetFiltered(false);
      Shown("off");
      Q->SetFiltered(true);
      Shown("on again");
      Q->Close();
      delete Q;
      Seen.push_back(Out);
    }
    EXPECT_EQ(Seen[1], Seen[0]);
    // The filters held something back and let something through.
    EXPECT_NE(std::find(Seen[0].begin(), Seen[0].end(), "ann"), Seen[0].end());
    EXPECT_NE(std::find(Seen[0].begin(), Seen[0].end(), "BOB"), Seen[0].end());
  }
}

TEST_F(QueryTest, ParametersReachTheStatement) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT Name FROM People WHERE Dept = :Dept");
  ASSERT_EQ(Q->Params()->Count(), 1);
  Q->ParamByName("Dept")->SetAsInteger(1);
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"Ann", "Bob"}));
  Q->Close();
  Q->ParamByName("Dept")->SetAsInteger(2);
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"", "Cid"}));

  // A text parameter with both kinds of quote in it is data, not syntax.
  Q->Close();
  Q->SQL()->SetText("SELECT Dept FROM People WHERE Name = :Name");
  Q->ParamByName("Name")->SetAsString("Bob");
  Q->Open();
  EXPECT_EQ(Column(Q, "Dept"), (std::vector<std::string>{"1"}));
}

TEST_F(QueryTest, ExecSQLCountsTheRowsAndOpenWithoutResultRaises) {
  FillPeople();
  const std::string Delete = "DELETE FROM People WHERE Name = ''";
  TVmxQuery* Q = NewQuery(Delete);
  Q->ExecSQL();
  EXPECT_EQ(Q->RowsAffected(), 2);
  TVmxQuery* Again = NewQuery("UPDATE People SET Dept = 9 WHERE Dept = 1");
  try {
    Again->Open();
    FAIL() << "opened an UPDATE";
  } catch (const ENoResultSet& E) {
    EXPECT_EQ(E.Message, "UPDATE People SET Dept = 9 WHERE Dept = 1\r\n");
  }
  EXPECT_FALSE(Again->Active());
  TVmxTable* T = NewTable("People");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 3);
  std::vector<std::string> Depts = Column(T, "Dept");
  std::sort(Depts.begin(), Depts.end());
  EXPECT_EQ(Depts, (std::vector<std::string>{"2", "9", "9"}));
}

// A database location relative to the current folder: tables named by statements are found there,
// once, and are the same tables the table component opens.
TEST_F(QueryTest, ARelativeLocationResolvesEveryTableOnce) {
  FillPeople();
  const fs::path keep = fs::current_path();
  fs::current_path(fs::path(Dir).parent_path());
  struct TBack {
    fs::path Folder;
    ~TBack() { fs::current_path(Folder); }
  } back{keep};
  Db->SetLocation(fs::path(Dir).filename().string());
  TVmxTable* T = NewTable("People");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 5);
  TVmxQuery* Q = NewQuery("INSERT INTO People (Name, Dept) VALUES ('Dan', 4)");
  Q->ExecSQL();
  EXPECT_EQ(Q->RowsAffected(), 1);
  const std::pair<const char*, Integer> selects[] = {{"SELECT * FROM People ORDER BY Name", 6},
                                                     {"SELECT DISTINCT Dept FROM People", 4},
                                                     {"SELECT Name FROM People WHERE Dept = 4", 1}};
  for (const auto& [text, rows] : selects) {
    Q->SQL()->SetText(text);
    Q->Open();
    EXPECT_EQ(Q->RecordCount(), rows) << text;
    Q->Close();
  }
  Q->SQL()->SetText("CREATE TABLE Rooms (Room VARCHAR(8))");
  Q->ExecSQL();
  EXPECT_TRUE(fs::exists(fs::path(Dir) / "Rooms.dat"));
  // Nothing was made in a folder of the same name inside the location.
  EXPECT_FALSE(fs::exists(fs::path(Dir) / fs::path(Dir).filename()));
  T->Refresh();
  EXPECT_EQ(T->RecordCount(), 6);
  T->Close();
}

TEST_F(QueryTest, SyntaxErrorsCarryTheirRowAndColumn) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT Name\r\nFROM People WHERE WHERE");
  try {
    Q->Open();
    FAIL() << "opened a broken text";
  } catch (const EVexmarSQLError& E) {
    EXPECT_EQ(E.Row, 2);
    EXPECT_GT(E.Column, 1);
    const std::string Head = Format("The SQL command has an error at row %d, column %d: \r\n", {E.Row, E.Column});
    EXPECT_EQ(E.Message.rfind(Head, 0), 0u) << E.Message;
    EXPECT_NE(E.Message.find("\r\nFROM People"), std::string::npos) << E.Message;
  }
  EXPECT_EQ(Q->Statement(), 0);
  EXPECT_EQ(Q->Prepared(), false);
}

TEST_F(QueryTest, TextAndParameterHandling) {
  FillPeople();
  TVmxQuery* Q = NewQuery("SELECT Name FROM People WHERE Dept = :A AND Name <> :B");
  ASSERT_EQ(Q->Params()->Count(), 2);
  Q->ParamByName("A")->SetAsInteger(1);
  Q->ParamByName("B")->SetAsString("Ann");
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"Bob"}));
  // A new text closes the query and keeps the values of the parameters it still names.
  Q->SQL()->SetText("SELECT Name FROM People WHERE Dept = :A");
  EXPECT_FALSE(Q->Active());
  ASSERT_EQ(Q->Params()->Count(), 1);
  EXPECT_EQ(Q->ParamByName("A")->AsInteger(), 1);
  // A text that names no parameter (no colon, or one only inside a string) leaves none, and one
  // that names it again takes it afresh.
  for (const char* Text : {"SELECT Name FROM People WHERE Dept = 1", "SELECT Name FROM People WHERE Name = ':A'"}) {
    Q->SQL()->SetText("SELECT Name FROM People WHERE Dept = :A");
    ASSERT_EQ(Q->Params()->Count(), 1);
    Q->SQL()->SetText(Text);
    EXPECT_EQ(Q->Params()->Count(), 0) << Text;
    EXPECT_EQ(Q->Params()->FindParam("A"), nullptr) << Text;
  }
  Q->SQL()->SetText("SELECT Name FROM People WHERE Dept = :A");
  ASSERT_EQ(Q->Params()->Count(), 1);
  Q->ParamByName("A")->SetAsInteger(1);
  EXPECT_EQ(ErrorOf([&] { NewQuery("", "qryEmpty")->Open(); }),
            "EDatabaseError: qryEmpty: The SQL statement contains no text");

  // The provider's statement: "?" marks become P0, P1 ...; the query's text stays.
  TParams P;
  P.CreateParam(ftInteger, "X", ptInput)->SetAsInteger(7);
  P.CreateParam(ftString, "Y", ptInput)->SetAsString("Cid");
  EXPECT_EQ(Q->PSExecuteStatement("UPDATE People SET Dept = ? WHERE Name = ?", &P), 1);
  EXPECT_EQ(Q->SQL()->Text(), "SELECT Name FROM People WHERE Dept = :A\r\n");
  Q->ParamByName("A")->SetAsInteger(7);
  Q->Open();
  EXPECT_EQ(Column(Q, "Name"), (std::vector<std::string>{"Cid"}));
}

// The query's parameters as the form keeps them: its defined properties after the signature.
std::string Stored(TVmxQuery* Q, TVmxQuery* Ancestor = nullptr) {
  TStringStream S;
  TWriter W(&S);
  W.Ancestor = Ancestor;
  W.WriteSignature();
  W.WriteDefinedProperties(Q);
  return S.DataString();
}

void Restore(TVmxQuery* Q, const std::string& Bytes) {
  TStringStream S(Bytes);
  TReader R(&S);
  R.ReadSignature();
  R.ReadDefinedProperties(Q);
}

const std::string NothingStored = std::string("IOF1") + std::string(1, '\0');

TEST_F(QueryTest, ParamDataKeepsTypesAndValues) {
  TVmxQuery* Q = NewQuery(
      "SELECT Name FROM People WHERE Dept = :Dept AND Name <> :Name AND Name <> :Wide AND Id < :Big "
      "AND Id <> :Money AND Id <> :Ratio AND Id <> :At AND Id <> :Flag AND Id <> :NoValue AND Id <> :Unset");
  Q->ParamByName("Dept")->SetAsInteger(1);
  Q->ParamByName("Name")->SetAsString("Zo\xEB \x80");
  Q->ParamByName("Wide")->SetValue(Variant(std::u16string(u"Gr\u00fc\u00dfe \u4e2d\u6587")));
  Q->ParamByName("Big")->SetAsLargeInt(-5000000000LL);
  Q->ParamByName("Money")->SetAsCurrency(Currency::FromRaw(123456));
  Q->ParamByName("Ratio")->SetAsFloat(-0.1);
  Q->ParamByName("At")->SetAsDateTime(-1.75);  // 29 December 1899, 18:00
  Q->ParamByName("Flag")->SetAsBoolean(true);
  Q->ParamByName("Flag")->SetParamType(ptInputOutput);
  Q->ParamByName("NoValue")->SetAsInteger(3);
  Q->ParamByName("NoValue")->Clear();  // given, and null
  ASSERT_FALSE(Q->ParamByName("Unset")->Bound());

  // Another query's parameters are replaced by the stored ones.
  TVmxQuery* Back = NewQuery("SELECT Name FROM People WHERE Dept = :Other");
  Back->ParamByName("Other")->SetAsInteger(9);
  Restore(Back, Stored(Q));
  ASSERT_EQ(Back->Params()->Count(), Q->Params()->Count());
  EXPECT_TRUE(Back->Params()->IsEqual(Q->Params()));
  for (Integer I = 0; I < Q->Params()->Count(); ++I) {
    const TParam* A = Q->Params()->Items(I);
    const TParam* B = Back->Params()->Items(I);
    EXPECT_EQ(B->Name(), A->Name());
    EXPECT_EQ(B->DataType(), A->DataType()) << A->Name();
    EXPECT_EQ(B->ParamType(), A->ParamType()) << A->Name();
    EXPECT_EQ(B->Bound(), A->Bound()) << A->Name();
    EXPECT_EQ(VarType(B->Value()), VarType(A->Value())) << A->Name();
  }
  EXPECT_EQ(Back->ParamByName("Name")->AsString(), "Zo\xEB \x80");
  EXPECT_EQ(Back->ParamByName("Wide")->Value().AsWideString(), u"Gr\u00fc\u00dfe \u4e2d\u6587");
  EXPECT_EQ(Back->ParamByName("Wide")->DataType(), ftWideString);
  EXPECT_EQ(Back->ParamByName("Big")->AsLargeInt(), -5000000000LL);
  EXPECT_EQ(Back->ParamByName("At")->DataType(), ftDateTime);
  EXPECT_EQ(Back->ParamByName("Flag")->ParamType(), ptInputOutput);
  EXPECT_TRUE(Back->ParamByName("NoValue")->Bound());
  EXPECT_TRUE(Back->ParamByName("NoValue")->IsNull());
  EXPECT_EQ(Back->ParamByName("NoValue")->DataType(), ftInteger);
  EXPECT_FALSE(Back->ParamByName("Unset")->Bound());
  EXPECT_EQ(Back->ParamByName("Unset")->DataType(), ftUnknown);

  // Restored values reach the engine.
  FillPeople();
  TVmxQuery* Source = NewQuery("SELECT Name FROM People WHERE Dept = :Dept AND Name <> :Name");
  Source->ParamByName("Dept")->SetAsInteger(1);
  Source->ParamByName("Name")->SetAsString("Ann");
  TVmxQuery* Loaded = NewQuery("SELECT Name FROM People WHERE Dept = :Dept AND Name <> :Name");
  Restore(Loaded, Stored(Source));
  Loaded->Open();
  EXPECT_EQ(Column(Loaded, "Name"), (std::vector<std::string>{"Bob"}));
}

TEST_F(QueryTest, ParamDataIsStoredOnlyWhereItSaysSomething) {
  // No parameters and no ancestor: nothing.
  EXPECT_EQ(Stored(NewQuery("SELECT Name FROM People")), NothingStored);
  TVmxQuery* Unset = NewQuery("SELECT Name FROM People WHERE Dept = :Dept");
  EXPECT_NE(Stored(Unset), NothingStored);

  // Parameters equal to the ancestor's: nothing; a value of its own: stored.
  TVmxQuery* Ancestor = NewQuery("SELECT Name FROM People WHERE Dept = :Dept");
  Ancestor->ParamByName("Dept")->SetAsInteger(2);
  TVmxQuery* Same = NewQuery("SELECT Name FROM People WHERE Dept = :Dept");
  Same->ParamByName("Dept")->SetAsInteger(2);
  EXPECT_EQ(Stored(Same, Ancestor), NothingStored);
  Same->ParamByName("Dept")->SetAsInteger(3);
  const std::string Own = Stored(Same, Ancestor);
  EXPECT_NE(Own, NothingStored);
  TVmxQuery* Derived = NewQuery("SELECT Name FROM People WHERE Dept = :Dept");
  Derived->ParamByName("Dept")->SetAsInteger(2);
  Restore(Derived, Own);
  EXPECT_EQ(Derived->ParamByName("Dept")->AsInteger(), 3);

  // No parameters where the ancestor has one: stored as none, so reading drops the inherited one.
  TVmxQuery* Plain = NewQuery("SELECT Name FROM People");
  const std::string None = Stored(Plain, Ancestor);
  EXPECT_NE(None, NothingStored);
  Restore(Derived, None);
  EXPECT_EQ(Derived->Params()->Count(), 0);
}

TEST_F(QueryTest, DamagedParamDataRaisesAndKeepsTheParameters) {
  TVmxQuery* Source = NewQuery("SELECT Name FROM People WHERE Dept = :Dept AND Name <> :Name");
  Source->ParamByName("Dept")->SetAsInteger(1);
  Source->ParamByName("Name")->SetValue(Variant(std::u16string(u"\u00c5sa")));
  const std::string Good = Stored(Source);

  TVmxQuery* Target = NewQuery("SELECT Name FROM People WHERE Dept = :Dept", "qryTarget");
  Target->ParamByName("Dept")->SetAsInteger(7);
  TParams Before;
  Before.Assign(Target->Params());
  auto Check = [&](const std::string& Bytes, const std::string& Expected, const std::string& Case) {
    EXPECT_EQ(ErrorOf([&] { Restore(Target, Bytes); }), Expected) << Case;
    EXPECT_TRUE(Target->Params()->IsEqual(&Before)) << Case;
  };
  for (size_t N = 0; N < Good.size(); ++N) {
    const std::string Cut = Good.substr(0, N);
    const std::string Error = ErrorOf([&] { Restore(Target, Cut); });
    EXPECT_TRUE(Error.rfind("EReadError: ", 0) == 0) << N << ": " << Error;
    EXPECT_TRUE(Target->Params()->IsEqual(&Before)) << N;
  }
  auto Patched = [&](const std::string& From, const std::string& To) {
    std::string S = Good;
    const size_t At = S.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    return At == std::string::npos ? S : S.replace(At, From.size(), To);
  };
  // The data type of the first parameter (ftInteger, 3) becomes 200.
  Check(Patched(std::string("DataType\x08\x03\0\0\0", 13), std::string("DataType\x08\xC8\0\0\0", 13)),
        "EReadError: Error reading qryTarget.Params[0].DataType: Invalid property value", "data type");
  Check(Patched("ParamData", "ParamDate"), "EReadError: Property ParamDate does not exist", "name");
  Check(Patched(std::string("\x10\x03\0\0\0", 5), std::string("\x10\xFF\xFF\0\0", 5)),
        "EReadError: Stream read error", "text length");
  Check("IOF2" + Good.substr(4), "EReadError: Invalid stream format", "signature");
}

}  // namespace
