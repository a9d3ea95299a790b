// TWriter and TReader: defined properties, collections with their items' published properties,
// values of every variant type, the stream's exact layout and what damaged input does.
#include "framework/rtl/Filer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/rtl/TypInfo.h"

namespace {

// A collection item with a text, a number and a value stored only once it was given.
class TNoteItem : public TCollectionItem {
  FW_CLASS(TNoteItem, TCollectionItem)
 public:
  explicit TNoteItem(TCollection* C) : TCollectionItem(C) {}
  std::string Caption;
  Integer Count = 0;
  Variant Value;
  // Decides whether Value is streamed at all: the property's stored check returns this flag, and
  // the setter raises it when a value is read.
  bool HasValue = false;
};

// The constant exists so that its initializer runs before main and publishes the properties. They
// are written in the order registered here, which the layout test spells out byte by byte.
const bool gNoteItemRegistered = [] {
  TPublisher<TNoteItem>()
      .Field("Caption", &TNoteItem::Caption)
      .Field("Count", &TNoteItem::Count)
      .Prop(
          "Value", tkVariant, [](TNoteItem& I) { return I.Value; },
          [](TNoteItem& I, const Variant& V) {
            // Makes the setter fail on an unassigned value, so the damage test can see how an
            // exception thrown inside a setter reaches the caller of the reader.
            if (VarIsEmpty(V)) throw EPropertyError("Invalid property value");
            I.Value = V;
            I.HasValue = true;
          },
          [](TNoteItem& I) { return I.HasValue; });
  return true;
}();

// An object that stores its notes as the defined property "Notes" when it has any, or when they
// differ from its ancestor's.
class TNoteBook : public TPersistent {
  FW_CLASS(TNoteBook, TPersistent)
 public:
  // The collection is told its item class here, so Notes.Add creates TNoteItem objects. The
  // static_casts in Add and Note depend on that.
  TNoteBook() : Notes(CollectionItemClass<TNoteItem>()) {}
  TCollection Notes;
  TNoteItem* Add(const std::string& Caption, Integer Count) {
    auto* I = static_cast<TNoteItem*>(Notes.Add());
    I->Caption = Caption;
    I->Count = Count;
    return I;
  }
  TNoteItem* Note(Integer I) const { return static_cast<TNoteItem*>(Notes.Items(I)); }

 protected:
  // One method serves both directions: the reader uses the first callback and the writer the
  // second. HasData matters for writing only, where false leaves out the name as well as the
  // collection.
  void DefineProperties(TFiler* Filer) override {
    bool HasData = Notes.Count() > 0;
    // An ancestor that is also a TNoteBook replaces the count rule, so an empty book still has
    // data when the ancestor holds notes. Only captions are compared; a different Count or Value
    // alone does not cause the property to be written. A null ancestor or one of another class
    // makes the cast yield null and keeps the count rule.
    if (auto* A = dynamic_cast<TNoteBook*>(Filer->Ancestor)) HasData = Captions() != A->Captions();
    Filer->DefineProperty(
        "Notes", [this](TReader* R) { R->ReadCollection(&Notes); },
        [this](TWriter* W) { W->WriteCollection(&Notes); }, HasData);
  }

 private:
  std::string Captions() const {
    std::string S;
    // The separator keeps item boundaries visible: notes "a" and "b" give "a;b;", while a single
    // note "ab" gives "ab;".
    for (Integer I = 0; I < Notes.Count(); ++I) S += Note(I)->Caption + ";";
    return S;
  }
};

std::string Written(TNoteBook& Book, TPersistent* Ancestor = nullptr) {
  TStringStream S;
  TWriter W(&S);
  // Has to be set before the defined properties are written, because DefineProperties looks at it
  // to decide whether there is data.
  W.Ancestor = Ancestor;
  W.WriteSignature();
  W.WriteDefinedProperties(&Book);
  return S.DataString();
}

void ReadInto(TNoteBook& Book, const std::string& Bytes) {
  TStringStream S(Bytes);
  TReader R(&S);
  // Reading mirrors Written step by step: the signature comes first, then the property list. An
  // exception from either step passes through to the caller.
  R.ReadSignature();
  R.ReadDefinedProperties(&Book);
}

TEST(Filer, DefinedPropertyWithACollectionHasTheDocumentedLayout) {
  TNoteBook Book;
  Book.Add("In", 2)->HasValue = false;
  TNoteItem* Out = Book.Add("\xC9t\xE9", -1);
  Out->Value = Variant(std::u16string(u"\u00e9\u20ac"));
  Out->HasValue = true;
  // Names carry a one-byte length, texts a four-byte count stored low byte first, and a zero byte
  // closes each item. Literals such as "\x07" "Caption" are split because a hex escape would
  // otherwise swallow the C and a as further digits. Pieces with embedded zeros pass an explicit
  // length, since a std::string built from a plain literal stops at the first zero. The wide text
  // counts code units, so two characters take four bytes.
  const std::string Expected = std::string("IOF1") +
                               "\x05Notes" + "\x11" +
                               "\x01" + "\x07" "Caption" "\x0F" + std::string("\x02\0\0\0", 4) + "In" +
                               "\x05" "Count" "\x08" + std::string("\x02\0\0\0", 4) + std::string(1, '\0') +
                               "\x01" + "\x07" "Caption" "\x0F" + std::string("\x03\0\0\0", 4) + "\xC9t\xE9" +
                               "\x05" "Count" "\x08" "\xFF\xFF\xFF\xFF" +
                               "\x05" "Value" "\x10" + std::string("\x02\0\0\0", 4) + std::string("\xE9\x00\xAC\x20", 4) +
                               std::string(1, '\0') +
                               std::string(1, '\0') +  // end of the collection
                               std::string(1, '\0');   // end of the property list
  EXPECT_EQ(Written(Book), Expected);

  TNoteBook Back;
  // An item already present shows that reading replaces the contents: two notes are expected
  // afterwards, not three.
  Back.Add("old", 9);
  ReadInto(Back, Expected);
  ASSERT_EQ(Back.Notes.Count(), 2);
  EXPECT_EQ(Back.Note(0)->Caption, "In");
  EXPECT_EQ(Back.Note(0)->Count, 2);
  EXPECT_FALSE(Back.Note(0)->HasValue);
  EXPECT_EQ(Back.Note(1)->Caption, "\xC9t\xE9");
  EXPECT_EQ(Back.Note(1)->Count, -1);
  EXPECT_EQ(VarType(Back.Note(1)->Value), varOleStr);
  EXPECT_EQ(Back.Note(1)->Value.AsWideString(), u"\u00e9\u20ac");
}

TEST(Filer, NothingIsWrittenForAPropertyWithoutData) {
  TNoteBook Empty;
  // The single zero byte after the signature ends an empty property list.
  EXPECT_EQ(Written(Empty), std::string("IOF1") + std::string(1, '\0'));

  // With an ancestor the property is written only where it differs from it.
  TNoteBook Ancestor, Same, Other;
  for (TNoteBook* B : {&Ancestor, &Same, &Other}) B->Add("In", 1);
  Other.Add("Out", 2);
  EXPECT_EQ(Written(Same, &Ancestor), std::string("IOF1") + std::string(1, '\0'));
  EXPECT_NE(Written(Other, &Ancestor), std::string("IOF1") + std::string(1, '\0'));
  // No notes where the ancestor has some: the empty collection is written, so that reading it
  // drops the inherited ones.
  TNoteBook Bare;
  // Of the two zero bytes, the first ends the empty collection and the second ends the property
  // list.
  EXPECT_EQ(Written(Bare, &Ancestor), std::string("IOF1\x05Notes\x11") + std::string(2, '\0'));
}

TEST(Filer, EveryVariantTypeComesBackWithItsTypeAndValue) {
  const std::vector<Variant> Values = {
      Null(),
      Variant(),
      Variant(true),
      Variant(false),
      Variant(static_cast<ShortInt>(-7)),
      Variant(static_cast<Byte>(200)),
      Variant(static_cast<SmallInt>(-30000)),
      Variant(static_cast<Word>(65000)),
      Variant(-2000000000),
      Variant(static_cast<LongWord>(4000000000u)),
      Variant(static_cast<long long>(-9000000000000000000LL)),
      Variant(1.5f),
      Variant(-0.1),
      VarFromDateTime(-693593.75),  // 1 January 0001, 18:00
      Variant(Currency::FromRaw(-12345678)),
      Variant(std::string("caf\xE9 \x80")),
      Variant(std::string()),
      Variant(std::u16string(u"Gr\u00fc\u00dfe \u4e2d\u6587 \U0001F600")),
  };
  TStringStream S;
  TWriter W(&S);
  for (const Variant& V : Values) W.WriteVariant(V);
  // All values lie back to back in one stream, so it is rewound once and read in the same order. A
  // value that read too few or too many bytes would upset the ones after it.
  S.SetPosition(0);
  TReader R(&S);
  for (const Variant& V : Values) {
    const Variant Back = R.ReadVariant();
    EXPECT_EQ(VarType(Back), VarType(V)) << VarTypeAsText(VarType(V));
    // Cleared values are compared by type alone, as they hold nothing to compare.
    if (!VarIsClear(V)) {
      EXPECT_TRUE(VarSameValue(Back, V)) << VarTypeAsText(VarType(V));
    }
  }
  // Catches a last value that leaves bytes unread, which no later read would reveal.
  EXPECT_EQ(S.Position(), S.Size());
  // A NaN keeps its bits.
  TStringStream N;
  TWriter(&N).WriteVariant(Variant(std::nan("")));
  N.SetPosition(0);
  // Tested apart from the table because a NaN is not equal to itself, so a comparison by value
  // could not confirm it.
  EXPECT_TRUE(std::isnan(TReader(&N).ReadVariant().AsDouble()));

  // Values without a tag are refused before anything is written.
  TStringStream A;
  EXPECT_THROW(TWriter(&A).WriteVariant(VarArrayOf({Variant(1)})), EWriteError);
  EXPECT_EQ(A.Size(), 0);
}

TEST(Filer, DamagedInputRaisesAndLeavesTheCollectionAsItWas) {
  TNoteBook Book;
  Book.Add("First", 1)->HasValue = false;
  TNoteItem* Second = Book.Add("Second", 2);
  Second->Value = Variant(std::string("text"));
  Second->HasValue = true;
  const std::string Good = Written(Book);

  // Reads damaged bytes into a fresh book with one known note and expects an EReadError, after
  // which that note must be unchanged. An empty Message skips the comparison of the text. Any
  // other exception type is not caught here and fails the test.
  auto Check = [](const std::string& Bytes, const std::string& Message, const std::string& Case) {
    TNoteBook Target;
    Target.Add("kept", 7);
    try {
      ReadInto(Target, Bytes);
      ADD_FAILURE() << Case << ": no exception";
    } catch (const EReadError& E) {
      if (!Message.empty()) {
        EXPECT_EQ(E.Message, Message) << Case;
      }
    }
    ASSERT_EQ(Target.Notes.Count(), 1) << Case;
    EXPECT_EQ(Target.Note(0)->Caption, "kept") << Case;
    EXPECT_EQ(Target.Note(0)->Count, 7) << Case;
  };

  // Every cut short version of a good stream.
  for (size_t N = 0; N < Good.size(); ++N) Check(Good.substr(0, N), "", "cut at " + std::to_string(N));

  // Replaces the first match only, so "Count\x08" alters the first item. The replacement may
  // differ in length from the original.
  auto Patched = [&](const std::string& From, const std::string& To) {
    std::string S = Good;
    const size_t At = S.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    return S.replace(At, From.size(), To);
  };
  struct Case {
    std::string Name, Bytes, Message;
  };
  // The patterns are chosen to hit one place. A text count of 4 belongs only to "text", as "First"
  // has 5 characters and "Second" 6. Value is stored just for the second note, hence index 1 in
  // the last message, and by then the first item has already been read in full.
  const std::vector<Case> Cases = {
      {"signature", "IOX1" + Good.substr(4), "Invalid stream format"},
      {"collection tag", Patched("Notes\x11", "Notes\x7E"), "Invalid stream format"},
      {"a plain value for the collection", std::string("IOF1\x05Notes\x01") + std::string(1, '\0'),
       "Invalid stream format"},
      {"item marker", Patched("\x11\x01", "\x11\x05"), "Invalid stream format"},
      {"value tag", Patched("Count\x08", "Count\x7F"), "Invalid stream format"},
      {"a collection as a plain value", Patched("Count\x08", "Count\x11"), "Invalid stream format"},
      {"text count past the end", Patched(std::string("\x0F\x04\0\0\0", 5), "\x0F\xFF\xFF\xFF\x7F"),
       "Stream read error"},
      {"unknown defined property", Patched("\x05Notes", "\x05Noted"), "Property Noted does not exist"},
      {"unknown item property", Patched("\x05" "Count", "\x05" "Cound"), "Property Cound does not exist"},
      {"refused value", Patched(std::string("\x05Value\x0F\x04\0\0\0text", 15), "\x05Value\x02"),
       "Error reading TCollection[1].Value: Invalid property value"},
  };
  for (const Case& C : Cases) Check(C.Bytes, C.Message, C.Name);
}

}  // namespace
