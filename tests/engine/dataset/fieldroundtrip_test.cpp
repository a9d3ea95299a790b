// Field kinds through the table component and back from the file: characters, GUIDs, the ends of
// the day as times, empty wide strings; and bookmarks of records a filter hides.
#include <gtest/gtest.h>

#include "ComponentFixture.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"

using namespace comptest;

namespace {

TEST_F(ComponentTest, CharGuidTimesAndEmptyWideStringsRoundTrip) {
  const Byte N = vffNullMarker;
  CreateTable("More", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("C", vftChar), Spec("G", vftGUID, 0, "", N),
                       Spec("T", vftTime, 0, "", N), Spec("W", vftWideString, 10)});
  const std::string Guid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  TVmxTable* T = NewTable("More");
  T->Open();
  T->Append();
  T->FieldByName("C")->SetAsString("x");
  T->FieldByName("G")->SetAsString(Guid);
  T->FieldByName("T")->SetAsDateTime(EncodeTime(23, 59, 0, 0));
  T->FieldByName("W")->SetAsString("");
  T->Post();
  T->Append();
  T->FieldByName("T")->SetAsDateTime(0);  // midnight is a time, not an empty value
  T->Post();
  T->Close();

  T->Open();
  T->First();
  EXPECT_EQ(T->FieldByName("Id")->AsInteger(), 1);
  EXPECT_EQ(T->FieldByName("C")->AsString(), "x");
  EXPECT_EQ(T->FieldByName("G")->AsString(), Guid);
  EXPECT_NEAR(T->FieldByName("T")->AsDateTime(), EncodeTime(23, 59, 0, 0), 1e-9);
  EXPECT_FALSE(T->FieldByName("W")->IsNull());
  EXPECT_EQ(T->FieldByName("W")->AsString(), "");
  T->Next();
  EXPECT_EQ(T->FieldByName("Id")->AsInteger(), 2);
  EXPECT_EQ(T->FieldByName("G")->AsString(), "");  // never given: empty, like a string
  EXPECT_FALSE(T->FieldByName("T")->IsNull());
  EXPECT_EQ(T->FieldByName("T")->AsDateTime(), 0.0);
  EXPECT_EQ(ErrorOf([&] {
              T->Edit();
              T->FieldByName("G")->SetAsString("not a guid");
            }).rfind("no error", 0),
            std::string::npos);
  T->Cancel();
}

TEST_F(ComponentTest, ABookmarkOfARecordTheFilterHidesIsNotValid) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);
  AddPerson(T, "Cid", 1);
  T->First();
  T->Next();
  const TBookmark Bob = T->Bookmark();
  T->Next();
  const TBookmark Cid = T->Bookmark();
  T->SetFilter("Dept = 1");
  T->SetFiltered(true);
  EXPECT_FALSE(T->BookmarkValid(Bob));
  EXPECT_TRUE(T->BookmarkValid(Cid));
  T->SetFiltered(false);
  EXPECT_TRUE(T->BookmarkValid(Bob));
}

}  // namespace
