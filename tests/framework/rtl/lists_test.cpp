/*
 * Exercises the pointer lists, the owning object list and the string list through their public
 * calls. Many tests hold a local table of inputs and expected results and loop over it, while the
 * others edit one list step by step, so each check there depends on the edits before it. Items
 * turns a string list into a vector for whole-list comparison. Every test builds its own lists and
 * shares nothing with the others; only the stream test at the end touches the disk, in a folder of
 * its own.
 */
#include "framework/rtl/Lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"
#include "tests/support/TestFolder.h"

namespace lists_test {
namespace {

// Copies the strings in list order, so one EXPECT_EQ checks count, order and content together and
// prints both sides when they differ.
std::vector<std::string> Items(const TStrings& list) {
  std::vector<std::string> out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

using V = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// TList / TObjectList

TEST(TListTest, EditingOperationsKeepOrder) {
  // The list holds addresses, so the checks compare identity and not the numbers. d is never added
  // and stands for an item that is not found.
  int a = 1, b = 2, c = 3, d = 4;
  TList l;
  EXPECT_EQ(l.Add(&a), 0);
  EXPECT_EQ(l.Add(&b), 1);
  l.Insert(0, &c);  // c a b
  l.Add(nullptr);   // c a b nil
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.IndexOf(&a), 1);
  EXPECT_EQ(l.IndexOf(&d), -1);
  l.Exchange(0, 2);  // b a c nil
  EXPECT_EQ(l[0], &b);
  // Move takes the item out before putting it back, so the target counts in the shortened list: b
  // leaves index 0, a c nil remain, and b goes in at index 2.
  l.Move(0, 2);  // a c b nil
  EXPECT_EQ(l.First(), &a);
  EXPECT_EQ(l[2], &b);
  l.Pack();  // a c b
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Last(), &b);
  // Remove answers the index the item had, or -1. Extract below answers the pointer itself, or
  // null when it is not in the list.
  EXPECT_EQ(l.Remove(&c), 1);
  EXPECT_EQ(l.Remove(&c), -1);
  EXPECT_EQ(l.Extract(&a), &a);
  EXPECT_EQ(l.Extract(&a), nullptr);
  EXPECT_EQ(l.Count(), 1);
  // Only b is left here, so growing to three adds two slots, and these must read as null.
  l.SetCount(3);
  EXPECT_EQ(l[2], nullptr);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  // Clear gives up the reserved room as well as the items.
  EXPECT_EQ(l.Capacity(), 0);
}

// Every operation is a closure, so one loop can run them all under the same try and compare exact
// messages. The number in the message is the offending argument: Exchange(0, 1) names 1, because
// index 0 is valid in a list of one item.
TEST(TListTest, BadIndexesRaiseListError) {
  int a = 1;
  TList l;
  l.Add(&a);
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;
  } cases[] = {
      {"Items(-1)", [&] { l.Items(-1); }, "List index out of bounds (-1)"},
      {"Items(1)", [&] { l.Items(1); }, "List index out of bounds (1)"},
      {"Insert(2)", [&] { l.Insert(2, &a); }, "List index out of bounds (2)"},
      {"Delete(5)", [&] { l.Delete(5); }, "List index out of bounds (5)"},
      {"Exchange(0,1)", [&] { l.Exchange(0, 1); }, "List index out of bounds (1)"},
      {"Move(0,3)", [&] { l.Move(0, 3); }, "List index out of bounds (3)"},
      {"SetCount(-1)", [&] { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {"SetCapacity(0)", [&] { l.SetCapacity(0); }, "List capacity out of bounds (0)"},
  };
  for (auto& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.what << " did not raise";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, c.message) << c.what;
    }
  }
  // An empty list has no first item to answer, so First raises instead of returning null.
  TList empty;
  EXPECT_THROW(empty.First(), EListError);
  // None of the refused calls above may have changed the list.
  EXPECT_EQ(l.Count(), 1);
}

TEST(TListTest, SortIsStableAndSurvivesInconsistentCompare) {
  // The letters tell items with equal keys apart. A stable sort keeps b before e (key 1) and a
  // before c (key 3), with d (key 2) between them, which gives bedac.
  std::vector<std::pair<int, char>> data{{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}};
  TList l;
  for (auto& p : data) l.Add(&p);
  l.Sort([](void* x, void* y) {
    return static_cast<std::pair<int, char>*>(x)->first - static_cast<std::pair<int, char>*>(y)->first;
  });
  std::string order;
  for (Integer i = 0; i < l.Count(); ++i) order += static_cast<std::pair<int, char>*>(l[i])->second;
  EXPECT_EQ(order, "bedac");
  // A compare function that contradicts itself must not make the sort read outside the list.
  int n = 0;
  // The answers cycle through -1, 0 and 1 whatever the items are, so no order can be expected;
  // only the count is checked.
  l.Sort([&](void*, void*) { return (n++ % 3) - 1; });
  EXPECT_EQ(l.Count(), 5);
}

// Counts destructor calls in an int that the test owns. That int must outlive every Tracked object
// pointing at it.
struct Tracked : TObject {
  explicit Tracked(int* counter) : Counter(counter) {}
  ~Tracked() override { ++*Counter; }
  int* Counter;
};

TEST(TObjectListTest, OwnedObjectsAreFreedWhenRemovedButNotWhenExtracted) {
  int freed = 0;
  Tracked* kept = new Tracked(&freed);
  {
    // Built without an argument, the list owns its objects; the block ends its life before the
    // final count is checked.
    TObjectList l;
    l.Add(new Tracked(&freed));
    l.Add(new Tracked(&freed));
    l.Add(kept);
    l.Add(new Tracked(&freed));
    l.Delete(0);
    EXPECT_EQ(freed, 1);
    // After Delete(0) the second object has moved to index 0, so this frees that one.
    l.Remove(l[0]);
    EXPECT_EQ(freed, 2);
    // Extract gives ownership back to the caller: the count stays at 2, and the test deletes kept
    // itself further down.
    EXPECT_EQ(l.Extract(kept), kept);
    EXPECT_EQ(freed, 2);
    l.SetItems(0, new Tracked(&freed));  // replaces (and frees) the last original one
    EXPECT_EQ(freed, 3);
  }
  EXPECT_EQ(freed, 4);  // the destructor freed the one left
  delete kept;

  freed = 0;
  Tracked t(&freed);
  {
    // With false the list does not own its items. That is required here, since t lives on the
    // stack and must not be deleted by the list.
    TObjectList l(false);
    l.Add(&t);
    l.Clear();
  }
  EXPECT_EQ(freed, 0);
}

TEST(TObjectListTest, FindInstanceOf) {
  TObjectList l;
  l.Add(new TList);
  l.Add(new TObjectList);
  // The answer is the index of the first match. With false as second argument a descendant matches
  // too, so the search for TList that starts at index 1 accepts the TObjectList there. The third
  // argument is the index to start from.
  EXPECT_EQ(l.FindInstanceOf(TObjectList::StaticClassInfo()), 1);
  EXPECT_EQ(l.FindInstanceOf(TList::StaticClassInfo(), false, 0), 0);
  EXPECT_EQ(l.FindInstanceOf(TList::StaticClassInfo(), false, 1), 1);
  EXPECT_EQ(l.FindInstanceOf(TStringList::StaticClassInfo(), false), -1);
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(TStringsTextTest, SplitsOnCrLfLfOrCr) {
  // A line break ends a line and does not start another, so "a\r\n" holds one line and "\r\n"
  // holds one empty line. CR directly followed by LF is a single break: "a\r\r\nb" has a lone CR
  // and then a pair, which leaves one empty line between a and b.
  struct Case {
    std::string text;
    V lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {" x \t\r\n", {" x \t"}},
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  for (auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.lines) << "text: " << c.text;
  }
}

TEST(TStringsTextTest, JoinsWithCrLfAfterEveryLine) {
  TStringList l;
  // No lines give an empty text, whereas a single empty line would give "\r\n". Ending the last
  // line as well keeps the two apart when the text is read back.
  EXPECT_EQ(l.Text(), "");
  l.Add("a");
  l.Add("");
  l.Add("b");
  EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
  TStringList back;
  back.SetText(l.Text());
  EXPECT_TRUE(back.Equals(&l));
}

// ---------------------------------------------------------------------------------------------
// CommaText and DelimitedText

TEST(TStringsCommaTextTest, Writing) {
  // A lone empty item is written as a pair of quotes, because an empty text would read back as no
  // items at all. Between other items an empty one needs no quotes: a,,b. A quote inside an item
  // is doubled.
  struct Case {
    V items;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a", "", "b"}, "a,,b"},
      {{"a b"}, "\"a b\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"O'Neil", "x=1"}, "O'Neil,x=1"},
  };
  for (auto& c : cases) {
    TStringList l;
    for (auto& s : c.items) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.text);
  }
}

TEST(TStringsCommaTextTest, ReadingSplitsOnCommasAndBlanksOutsideQuotes) {
  // A comma with nothing after it still yields a last empty item. A closing quote ends its item
  // even without a separator, so "ab"cd gives two items, and an unclosed quote takes the rest of
  // the text.
  struct Case {
    std::string text;
    V items;
  } cases[] = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},  // a blank outside quotes separates too
      {"  a ,  b  ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"\"unclosed, rest", {"unclosed, rest"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {std::string("a,b\0,c", 6), {"a", "b"}},  // the text ends at a NUL byte
  };
  for (auto& c : cases) {
    TStringList l;
    l.SetCommaText(c.text);
    EXPECT_EQ(Items(l), c.items) << "text: " << c.text;
  }
}

TEST(TStringsCommaTextTest, RoundTripsAnyItems) {
  // The items include separators, quotes, outer blanks and a line break, and also a semicolon,
  // which becomes the delimiter in the second round below.
  V items{"plain", "", "two words", "\"quoted\"", "a,b", " lead", "trail ", "x\r\ny", "semi;colon"};
  TStringList l;
  for (auto& s : items) l.Add(s);
  TStringList back;
  back.SetCommaText(l.CommaText());
  EXPECT_EQ(Items(back), items);
  l.SetDelimiter(';');
  l.SetQuoteChar('\'');
  // The text does not carry its delimiter or quote character, so the reading list must be given
  // the same ones as the writing list.
  TStringList back2;
  back2.SetDelimiter(';');
  back2.SetQuoteChar('\'');
  back2.SetDelimitedText(l.DelimitedText());
  EXPECT_EQ(Items(back2), items);
}

TEST(TStringsDelimitedTextTest, OwnDelimiterAndQuote) {
  TStringList l;
  l.SetDelimiter(';');
  l.SetQuoteChar('\'');
  // The blank after the closing quote separates b;c from d, and the doubled quote in the last item
  // stands for one. Writing puts the delimiter there, so the blank does not come back.
  l.SetDelimitedText("a;'b;c' d;'it''s'");
  EXPECT_EQ(Items(l), (V{"a", "b;c", "d", "it's"}));
  EXPECT_EQ(l.DelimitedText(), "a;'b;c';d;'it''s'");
  // CommaText ignores the list's own settings and leaves them as they were.
  EXPECT_EQ(l.CommaText(), "a,b;c,d,it's");
  EXPECT_EQ(l.Delimiter(), ';');
  EXPECT_EQ(l.QuoteChar(), '\'');

  // In strict mode only the delimiter separates. Blanks belong to the items, even the leading one
  // of " c", and do not cause quoting when written.
  l.SetStrictDelimiter(true);
  l.SetDelimitedText("a b; c");
  EXPECT_EQ(Items(l), (V{"a b", " c"}));
  EXPECT_EQ(l.DelimitedText(), "a b; c");
}

// ---------------------------------------------------------------------------------------------
// Sorting, duplicates, Find

TEST(TStringListSortTest, SortedAddIsCaseInsensitiveByDefault) {
  TStringList l;
  l.SetSorted(true);
  // The literal is split after \xC9 because a hex escape takes in every hex digit that follows,
  // and the c of clair is one.
  for (const char* s : {"pear", "Apple", "banana", "apple2", "\xC9" "clair", "eclair", "zebra"})
    l.Add(s);
  // Windows-1252 letters fold too: E-acute sorts after every plain letter by its code.
  EXPECT_EQ(Items(l), (V{"Apple", "apple2", "banana", "eclair", "pear", "zebra", "\xC9" "clair"}));
  Integer i;
  // Find sets i in both cases: to the item when it answers true, otherwise to the index where the
  // string belongs. For cherry that is 3, between banana at 2 and eclair at 3.
  EXPECT_TRUE(l.Find("APPLE", i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(l.Find("\xE9" "CLAIR", i));  // lower-case e-acute finds upper-case
  EXPECT_EQ(i, 6);
  EXPECT_FALSE(l.Find("cherry", i));
  EXPECT_EQ(i, 3);  // where it would go
  EXPECT_EQ(l.IndexOf("BANANA"), 2);
  // In a sorted list the string decides its own place, so inserting or replacing at a chosen index
  // is refused.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);
}

TEST(TStringListSortTest, DuplicatesModes) {
  struct Case {
    TDuplicates mode;
    bool raises;
    V result;
  } cases[] = {
      {dupIgnore, false, {"a", "B", "c"}},
      {dupAccept, false, {"a", "b", "B", "c"}},  // an equal string goes before the others
      {dupError, true, {"a", "B", "c"}},
  };
  for (auto& c : cases) {
    TStringList l;
    l.SetSorted(true);
    // The mode takes effect for later additions. "b" is the duplicate in this test because it
    // equals "B" when case is ignored.
    l.SetDuplicates(c.mode);
    l.Add("c");
    l.Add("B");
    l.Add("a");
    if (c.raises) {
      try {
        l.Add("b");
        ADD_FAILURE() << "no error";
      } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message, "String list does not allow duplicates");
      }
    } else {
      // With dupIgnore nothing is added and Add answers the index of the string already there, so
      // the "B" spelling is found at it.
      Integer at = l.Add("b");
      EXPECT_EQ(l[at], c.mode == dupIgnore ? "B" : "b");
    }
    // Also reached after the raised error, where it shows that the refused string was not added.
    EXPECT_EQ(Items(l), c.result) << c.mode;
  }
  // Unsorted lists accept everything whatever the mode.
  TStringList u;
  u.SetDuplicates(dupError);
  u.Add("x");
  u.Add("x");
  EXPECT_EQ(u.Count(), 2);
}

TEST(TStringListSortTest, FindWithDupAcceptAnswersFirstOfEqualItems) {
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupAccept);
  // Ignoring case, the sorted list is a, three spellings of m, and z, so the first equal item is
  // at index 1.
  for (const char* s : {"m", "a", "M", "z", "m"}) l.Add(s);
  Integer i;
  ASSERT_TRUE(l.Find("m", i));
  EXPECT_EQ(i, 1);
  // Without dupAccept no duplicates are expected: any equal item answers.
  l.SetDuplicates(dupIgnore);
  ASSERT_TRUE(l.Find("m", i));
  EXPECT_TRUE(AnsiSameText(l[i], "m"));
}

TEST(TStringListSortTest, CaseSensitiveChangeResorts) {
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupAccept);
  for (const char* s : {"b", "B", "a", "A"}) l.Add(s);
  // Changing how strings compare must also reorder a sorted list, or Find would search by an order
  // the items are not in.
  l.SetCaseSensitive(true);
  // Byte order now: upper case first.
  EXPECT_EQ(Items(l), (V{"A", "B", "a", "b"}));
  Integer i;
  EXPECT_TRUE(l.Find("a", i));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(l.IndexOf("b"), 3);
  EXPECT_EQ(l.IndexOf("c"), -1);
}

TEST(TStringListSortTest, SortCustomSortExchangeMove) {
  TStringList l;
  for (const char* s : {"10", "9", "100", "1"}) l.Add(s);
  // Sort compares as text, so "100" comes before "9". The custom compare below gets the list and
  // two indexes, not the strings, and orders by number.
  l.Sort();
  EXPECT_EQ(Items(l), (V{"1", "10", "100", "9"}));
  l.CustomSort([](TStringList* list, Integer a, Integer b) {
    return std::stoi(list->Get(a)) - std::stoi(list->Get(b));
  });
  EXPECT_EQ(Items(l), (V{"1", "9", "10", "100"}));
  // Exchange gives 100 9 10 1; Move then takes 100 out and puts it back at index 2.
  l.Exchange(0, 3);
  l.Move(0, 2);
  EXPECT_EQ(Items(l), (V{"9", "10", "100", "1"}));
}

// ---------------------------------------------------------------------------------------------
// Names and values, objects

TEST(TStringsValuesTest, NamesValuesAndValueFromIndex) {
  TStringList l;
  // Four shapes of line: a plain pair, a value that itself contains the separator (the first one
  // splits), a line without a separator, and an empty name.
  l.SetText("Width=22\r\nTitle=A=B\r\nnovalue\r\n=empty name\r\n");
  EXPECT_EQ(l.Names(0), "Width");
  EXPECT_EQ(l.Names(1), "Title");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("WIDTH"), "22");
  EXPECT_EQ(l.Values("title"), "A=B");
  EXPECT_EQ(l.Values("novalue"), "");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.ValueFromIndex(1), "A=B");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.ValueFromIndex(3), "empty name");
  EXPECT_EQ(l.IndexOfName("TITLE"), 1);
  EXPECT_EQ(l.IndexOfName("novalue"), -1);

  l.SetValues("width", "30");  // replaces the line, with the spelling given now
  EXPECT_EQ(l[0], "width=30");
  l.SetValues("New", "1");
  EXPECT_EQ(l[l.Count() - 1], "New=1");
  // Five lines were there after New was added; deleting Title leaves four.
  l.SetValues("Title", "");  // an empty value deletes
  EXPECT_EQ(l.IndexOfName("Title"), -1);
  EXPECT_EQ(l.Count(), 4);
  l.SetValueFromIndex(0, "40");
  EXPECT_EQ(l[0], "width=40");

  l.SetNameValueSeparator(':');
  l.Add("Key:Val");
  EXPECT_EQ(l.Values("key"), "Val");
}

TEST(TStringsObjectsTest, ObjectsTravelWithTheirStrings) {
  // The objects are on the stack, so the list may only refer to them and must not free them.
  TObject o1, o2;
  TStringList l;
  l.AddObject("one", &o1);
  l.AddObject("two", &o2);
  l.Add("three");
  EXPECT_EQ(l.IndexOfObject(&o2), 1);
  l.Move(1, 0);
  EXPECT_EQ(l.Objects(0), &o2);
  l.SetSorted(true);
  EXPECT_EQ(l.Objects(l.IndexOf("one")), &o1);
  // Assign copies the object references with the strings; a string added without an object keeps a
  // null one.
  TStringList copy;
  copy.Assign(&l);
  EXPECT_EQ(copy.Objects(copy.IndexOf("two")), &o2);
  EXPECT_EQ(copy.Objects(copy.IndexOf("three")), nullptr);
  EXPECT_THROW(l.Objects(3), EStringListError);
  try {
    l.Get(-1);
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (-1)");
  }
}

// ---------------------------------------------------------------------------------------------
// Change events

TEST(TStringListEventsTest, EachChangeFiresChangingThenChanged) {
  TStringList l;
  // Collects one character per event, so the order and number of events show up as a string.
  std::string log;
  l.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    log += "<";
  };
  l.OnChange = [&](TObject*) { log += ">"; };
  // The steps run in order on the same list and lean on each other: Exchange needs the two items
  // added before it, and "Clear empty" needs the Clear just before.
  struct Step {
    const char* what;
    std::function<void()> op;
    const char* events;
  } steps[] = {
      {"Add", [&] { l.Add("b"); }, "<>"},
      {"Insert", [&] { l.Insert(0, "a"); }, "<>"},
      {"Put", [&] { l.SetStrings(0, "A"); }, "<>"},
      {"PutObject", [&] { l.SetObjects(0, nullptr); }, "<>"},
      {"Exchange", [&] { l.Exchange(0, 1); }, "<>"},
      {"Sort", [&] { l.Sort(); }, "<>"},
      {"Delete", [&] { l.Delete(0); }, "<>"},
      {"SetText", [&] { l.SetText("x\r\ny\r\nz"); }, "<>"},
      {"CommaText", [&] { l.SetCommaText("p,q"); }, "<>"},
      {"Values", [&] { l.SetValues("k", "v"); }, "<><>"},  // add an empty line, then put
      {"Clear", [&] { l.Clear(); }, "<>"},
      {"Clear empty", [&] { l.Clear(); }, ""},
      {"Find", [&] { Integer i; l.Find("x", i); }, ""},
      {"Batch", [&] {
         // Batches nest. The inner EndUpdate must not fire anything; only the outermost pair
         // reports, once for all three additions.
         l.BeginUpdate();
         l.Add("1");
         l.BeginUpdate();
         l.Add("2");
         l.EndUpdate();
         l.Add("3");
         l.EndUpdate();
       }, "<>"},
  };
  for (auto& s : steps) {
    log.clear();
    s.op();
    EXPECT_EQ(log, s.events) << s.what;
  }
  // The list still holds the three batch items. Replacing them with the other list's content must
  // count as one change.
  l.OnChange = [&](TObject*) { log += "!"; };
  log.clear();
  TStringList other;
  other.Add("z");
  l.Assign(&other);
  EXPECT_EQ(log, "<!");
}

// ---------------------------------------------------------------------------------------------
// Streams and files

// Writes a file into a folder of its own, removed after the test.
using TStringsStreamTest = testsupport::FolderTest;

TEST_F(TStringsStreamTest, SaveAndLoadKeepBytes) {
  TStringList l;
  l.Add("caf\xE9");
  l.Add("");
  l.Add("line\twith tab");
  TMemoryStream m;
  l.SaveToStream(&m);
  // Each line adds two bytes for CR LF: 4 + 2, 0 + 2 and 13 + 2 make 23. Position 6 below is
  // therefore the start of the second line.
  EXPECT_EQ(m.Size(), 23);
  m.SetPosition(6);  // loading reads from the position on
  TStringList back;
  back.LoadFromStream(&m);
  EXPECT_EQ(Items(back), (V{"", "line\twith tab"}));

  std::string name = File("lists_test_file.txt");
  l.SaveToFile(name);
  TStringList fromFile;
  fromFile.LoadFromFile(name);
  EXPECT_TRUE(fromFile.Equals(&l));
  EXPECT_THROW(fromFile.LoadFromFile(File("no/such/file.txt")), EFOpenError);
}

}  // namespace
}  // namespace lists_test
