#include "engine/storage/VmxDataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "tests/support/FileBytes.h"

namespace {

namespace fs = std::filesystem;

// A table folder of its own for each test.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_table_" + std::to_string(GetCurrentProcessId()) + "_" + info->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::unique_ptr<TVmxDataFile> NewFile(const std::string& Name, int Level) {
    auto d = std::make_unique<TVmxDataFile>();
    d->FileSystem = &Fs;
    d->SetFileName(Name);
    d->Level = SmallInt(Level);
    return d;
  }
  std::vector<Byte> Bytes(const std::string& Name) { return ReadFileBytes(Dir + "/" + Name); }
  void Put(const std::string& Name, const std::vector<Byte>& B) { WriteFileBytes(Dir + "/" + Name, B); }
  SmallInt Open(const std::string& Name, std::unique_ptr<TVmxDataFile>& D, Cardinal Key = 0) {
    D = NewFile(Name, 3);
    D->TableKey = Key;
    return D->ReadHeader();
  }

  // A level-3 file Name of Count records numbered 1..Count in field "N" (a text field of TextSize
  // after it when TextSize > 0, for bigger records), opened twice: R to read, W to change records
  // behind R's cache.
  void NumberedFile(const std::string& Name, int Count, int TextSize, std::unique_ptr<TVmxDataFile>& R,
                    std::unique_ptr<TVmxDataFile>& W) {
    auto d = NewFile(Name, 3);
    ASSERT_EQ(d->AddField("N", vftInteger, 0, 0, "", ""), 0);
    if (TextSize > 0) {
      ASSERT_EQ(d->AddField("S", vftString, TextSize, 0, "", ""), 0);
    }
    ASSERT_EQ(d->CreateFile(), 0);
    for (int i = 1; i <= Count; ++i) SetNumber(*d, i, i);
    d->RecordCount = Count;
    ASSERT_EQ(d->WriteRecordCount(), 0);
    d->Close();
    ASSERT_EQ(Open(Name, R, 0), 0);
    ASSERT_EQ(Open(Name, W, 0), 0);
  }
  // An enciphered table of Count records: field 1 the text Text(i), field 2 the number i.
  void EncipheredFile(const std::string& Name, Cardinal Key, int Count, const std::function<std::string(int)>& Text) {
    auto d = NewFile(Name, 3);
    ASSERT_EQ(d->AddField("S", vftString, 30, 0, "", ""), 0);
    ASSERT_EQ(d->AddField("N", vftInteger, 0, 0, "", ""), 0);
    d->TableKey = Key;
    ASSERT_EQ(d->CreateFile(), 0);
    for (int i = 1; i <= Count; ++i) {
      d->ClearRecord();
      d->SetColumnString(d->RecordBuffer.data(), 1, Text(i));
      d->SetColumnLongInt(d->RecordBuffer.data(), 2, i);
      ASSERT_EQ(d->WriteCurrentRecord(i), 0);
    }
    d->RecordCount = Count;
    ASSERT_EQ(d->WriteRecordCount(), 0);
    d->Close();
  }
  // Writes record RecNo of a NumberedFile with the number N.
  static void SetNumber(TVmxDataFile& D, int RecNo, Integer N) {
    D.ClearRecord();
    D.SetColumnLongInt(D.RecordBuffer.data(), 1, N);
    ASSERT_EQ(D.WriteCurrentRecord(RecNo), 0);
  }

  std::string Dir;
  TqzOSFileSystem Fs;
};

// Builds header bytes from the offset tables.
struct Builder {
  std::vector<Byte> B;
  Builder& u8(int v) { B.push_back(Byte(v)); return *this; }
  Builder& u16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
  Builder& u32(Cardinal v) { u16(int(v & 0xFFFF)); return u16(int(v >> 16)); }
  Builder& zeros(int n) { B.insert(B.end(), std::size_t(n), 0); return *this; }
  Builder& sstr(const std::string& s, int n) {  // string[n]
    u8(int(s.size()));
    for (char c : s) u8(Byte(c));
    return zeros(n - int(s.size()));
  }
  Builder& raw(const std::vector<Byte>& v) { B.insert(B.end(), v.begin(), v.end()); return *this; }
  Builder& desc12(int no, const std::string& name, int size, int width, int typeFlags) {
    u8(1).u8(no).sstr(name, 40).u8(size).u8(width).u8(typeFlags);
    return *this;
  }
  Builder& desc3(int no, const std::string& name, int size, int width, int type, int flags) {
    u8(1).u8(no).sstr(name, 40).u16(size).u16(width).u8(type).u8(flags);
    return zeros(5);
  }
  Builder& password(const std::string& p) {
    u8(int(p.size()));
    for (auto it = p.rbegin(); it != p.rend(); ++it) u8(Byte(~Byte(*it)));
    return zeros(10 - int(p.size()));
  }
};

// ---- Byte-exact headers --------------------------------------------------------------------------

TEST_F(DataFileTest, Level2HeaderBytes) {
  Builder b;
  b.u32(0xFF57AA64).u16(2).u32(0).u16(14).u16(2);
  b.zeros(677);
  b.desc12(1, "Name", 10, 10, 0x01);
  b.desc12(2, "Age", 2, 2, 0x82);  // nullable SmallInt: 2 value bytes + marker
  b.password("abc");

  auto d = NewFile("people.dat", 2);
  ASSERT_EQ(d->AddField("Name", vftString, 10, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("Age", vftSmallInt, 0, vffNullMarker, "", ""), 0);
  d->Password = "abc";
  ASSERT_EQ(d->CreateFile(), 0);
  EXPECT_EQ(d->HeaderSize, 794);
  d->Close();
  EXPECT_EQ(Bytes("people.dat"), b.B);

  // The hand-built file reads back into the same structure; the record count lies at offset 6.
  Put("hand.dat", b.B);
  std::unique_ptr<TVmxDataFile> r;
  ASSERT_EQ(Open("hand.dat", r), 0);
  EXPECT_EQ(r->Level, 2);
  EXPECT_EQ(r->DriverId, "");
  EXPECT_EQ(r->RecordSize, 14);
  EXPECT_EQ(r->Password, "abc");
  EXPECT_EQ(r->ColumnCount, 2);
  EXPECT_EQ(r->FieldOffset(2), 11);
  EXPECT_EQ(r->FindField("Age"), 2);
}

TEST_F(DataFileTest, Level3HeaderBytes) {
  Builder b;
  b.u32(0xFF57AA64).u16(3).sstr("DE1", 3).u32(0).u16(13).u16(3);
  b.u16(2).sstr("Id.inr", 44).sstr("Status.ind", 44).zeros(45 * 13);
  b.desc3(1, "Id", 3, 10, vftAutoInc, 0);
  b.desc3(2, "Status", 0, 0xF3, vftEnum, 0);
  b.desc3(3, "Hours", 7, 0xF2, vftFloat, vffRange);
  b.password("");
  b.sstr("In", 20).sstr("Out", 20).sstr("At Lunch", 20);
  std::vector<Byte> range(16);
  LePutDouble(range.data(), 1.0);
  LePutDouble(range.data() + 8, 10.0);
  b.raw(range);
  std::vector<Byte> key(50);
  for (int i = 0; i < 50; ++i) key[std::size_t(i)] = Byte(i + 1);
  b.raw(key).u32(100);

  auto d = NewFile("t3.dat", 3);
  d->DriverId = "DE1";
  d->IndexNames = {"Id.inr", "Status.ind"};
  ASSERT_EQ(d->AddField("Id", vftAutoInc, 100, 0, "Id", ""), 0);
  ASSERT_EQ(d->AddField("Status", vftEnum, 0, 0, "In, Out,'At Lunch'", ""), 0);
  ASSERT_EQ(d->AddField("Hours", vftFloat, 2, vffRange, "", "1;10"), 0);
  d->SetIndicationKey(key.data());
  ASSERT_EQ(d->CreateFile(), 0);
  EXPECT_EQ(d->HeaderSize, int(b.B.size()));
  d->Close();
  EXPECT_EQ(Bytes("t3.dat"), b.B);

  std::unique_ptr<TVmxDataFile> r;
  ASSERT_EQ(Open("t3.dat", r), 0);
  EXPECT_EQ(r->DriverId, "DE1");
  EXPECT_EQ(r->IndexNames, (std::vector<std::string>{"Id.inr", "Status.ind"}));
  EXPECT_EQ(r->NextAutoInc, 100);
  EXPECT_EQ(r->AutoIncField, 1);
  std::string values;
  r->GetEnumValues(2, values);
  EXPECT_EQ(values, "In,Out,At_Lunch");
  EXPECT_EQ(r->FindEnumValue(2, "At_Lunch"), 3);
  Double lo, hi;
  r->GetRange(3, lo, hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 10.0);
  Byte k[50];
  r->GetIndicationKey(k);
  EXPECT_EQ(std::vector<Byte>(k, k + 50), key);
}

TEST_F(DataFileTest, Level1HeaderBytesWithCin) {
  Builder b;
  b.u32(0).u16(20).u16(2);
  b.u16(7);
  for (int i = 1; i <= 5; ++i) b.sstr("IDX" + std::to_string(i), 12);
  b.desc12(1, "Gr\x94\xe1""e", 12, 12, 0x01);  // "Größe" in code page 850
  b.desc12(2, "Wert", 6, 0xF1, 0x83 | vffRange << 4);
  b.password("x");
  b.u8(0x81).zeros(5);                 // 1.0 as a 6-byte real
  b.u8(0x84).zeros(4).u8(0x20);        // 10.0
  Builder cin;
  cin.sstr("IDX6", 12).sstr("IDX7", 12).zeros(13 * 8);

  auto d = NewFile("old.dat", 1);
  for (int i = 1; i <= 7; ++i) d->IndexNames.push_back("IDX" + std::to_string(i));
  ASSERT_EQ(d->AddField("Gr\xf6\xdf""e", vftString, 12, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("Wert", vftFloat, 1, vffNullMarker | vffRange, "", "1;10"), 0);
  d->Password = "x";
  ASSERT_EQ(d->CreateFile(), 0);
  d->Close();
  EXPECT_EQ(Bytes("old.dat"), b.B);
  EXPECT_EQ(Bytes("old.cin"), cin.B);

  std::unique_ptr<TVmxDataFile> r;
  ASSERT_EQ(Open("old.dat", r), 0);
  EXPECT_EQ(r->Level, 1);
  EXPECT_EQ(r->IndexNames.size(), 7u);
  EXPECT_EQ(r->FindField("Gr\xf6\xdf""e"), 1);  // names come back in Windows-1252
  Double lo, hi;
  r->GetRange(2, lo, hi);
  EXPECT_EQ(hi, 10.0);
  r->Close();
  // Without the ".cin" the table keeps its first five indexes and opens without error.
  fs::remove(Dir + "/old.cin");
  ASSERT_EQ(Open("old.dat", r), 0);
  EXPECT_EQ(r->IndexNames.size(), 5u);
}

// ---- Round trips of every field type at every level ----------------------------------------------

struct TypeCase {
  int Type, Size;
  Byte Flags;
  const char* Spec;
  const char* In;
  const char* Out;
};

const TypeCase kTypeCases[] = {
    {vftChar, 0, 0, "", "Q", "Q"},
    {vftString, 12, 0, "", "Zo\xEB M\xFCller", "Zo\xEB M\xFCller"},
    {vftString, 4, 0, "", "truncated", "trun"},
    {vftSmallInt, 0, vffNullMarker, "", "-1234", "-1234"},
    {vftSmallInt, 0, vffNullMarker, "", "", ""},
    {vftFloat, 2, vffNullMarker, "", "12,5", "12.50"},
    {vftFloat, 1, 0, "", "0.125", "0.125"},
    {vftByte, 0, 0, "", "200", "200"},
    {vftBoolean, 0, 0, "", "nein", "Nein"},
    {vftBoolean, 0, vffNullMarker, "", "yes", "Ja"},
    {vftDate, 0, vffNullMarker, "", "29.02.2024", "29.02.2024"},
    {vftMemo, 0, 0, "", "17", "Memo"},
    {vftEnum, 0, vffNullMarker, "In,Out,Lunch", "Lunch", "Lunch"},
    {vftAutoInc, 1, 0, "Id", "42", "42"},
    {vftLink, 0, 0, "Other.dat", "7", "7"},
    {vftBlob, 0, 0, "", "3", "Image"},
    {vftTime, 0, vffNullMarker, "", "13:45", "13:45"},
    {vftInteger, 0, vffNullMarker, "", "-2000000000", "-2000000000"},
    {vftDateTime, 0, vffNullMarker, "", "01.01.2000_12:30:15.250", "01.01.2000_12:30:15.250"},
    {vftWideString, 8, 0, "", "abcdefghij", "abcdefgh"},
    {vftWideMemo, 0, 0, "", "", ""},
    {vftLargeInt, 0, vffNullMarker, "", "-9000000000000000000", "-9000000000000000000"},
    {vftGUID, 0, vffNullMarker, "", "{01234567-89AB-CDEF-0123-456789ABCDEF}",
     "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
};

TEST_F(DataFileTest, EveryTypeRoundTripsAtEveryLevel) {
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const std::string name = "all" + std::to_string(level) + ".dat";
    auto d = NewFile(name, level);
    std::vector<int> fieldOf(std::size(kTypeCases), 0);
    int n = 0;
    for (std::size_t i = 0; i < std::size(kTypeCases); ++i) {
      const TypeCase& c = kTypeCases[i];
      if (FieldTypeMinLevel(c.Type) > level) continue;
      const std::string fname = "F" + std::to_string(i);
      ASSERT_EQ(d->AddField(fname, c.Type, c.Size, c.Flags, c.Spec, ""), 0) << i;
      fieldOf[i] = ++n;
    }
    ASSERT_EQ(d->AddField("Rel", vftRelation, 0, 0, "Other.rel", ""), 0);
    ASSERT_EQ(d->CreateFile(), 0);
    d->ClearRecord();
    for (std::size_t i = 0; i < std::size(kTypeCases); ++i) {
      if (fieldOf[i] == 0) continue;
      EXPECT_EQ(d->SetFieldText(d->RecordBuffer.data(), fieldOf[i], kTypeCases[i].In), 0) << i;
    }
    d->RecordCount = 1;
    ASSERT_EQ(d->WriteCurrentRecord(1), 0);
    ASSERT_EQ(d->WriteRecordCount(), 0);
    d->Close();

    std::unique_ptr<TVmxDataFile> r;
    ASSERT_EQ(Open(name, r), 0);
    EXPECT_EQ(r->Level, level);
    ASSERT_EQ(r->RecordCount, 1);
    ASSERT_EQ(r->ReadCurrentRecord(1), 0);
    for (std::size_t i = 0; i < std::size(kTypeCases); ++i) {
      if (fieldOf[i] == 0) continue;
      std::string text;
      r->GetFieldText(r->RecordBuffer.data(), fieldOf[i], 255, text);
      EXPECT_EQ(text, kTypeCases[i].Out) << "case " << i;
    }
    EXPECT_EQ(r->FindField("Rel"), n + 1);
  }
}

TEST_F(DataFileTest, ScriptValuesRoundTrip) {
  auto d = NewFile("v.dat", 3);
  ASSERT_EQ(d->AddField("N", vftSmallInt, 0, vffNullMarker, "", ""), 0);
  ASSERT_EQ(d->AddField("D", vftDate, 0, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("S", vftString, 5, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("G", vftGUID, 0, 0, "", ""), 0);
  ASSERT_EQ(d->CreateFile(), 0);
  Byte* rec = d->RecordBuffer.data();
  // A nullable SmallInt takes three bytes; null stores marker 0.
  EXPECT_EQ(d->RecordSize, 3 + 4 + 6 + 16);
  TVmxVariant v;
  FieldIsNull = true;
  VmxVarSetReal(v, 5);
  d->StoreFieldValue(1, rec, v);
  EXPECT_EQ(rec[2], 0);
  EXPECT_EQ(d->ReadFieldValue(1, rec, v), vtVmxReal);
  EXPECT_TRUE(FieldNullable);
  EXPECT_TRUE(FieldIsNull);
  FieldIsNull = false;
  VmxVarSetReal(v, -7.4);
  d->StoreFieldValue(1, rec, v);
  d->ReadFieldValue(1, rec, v);
  EXPECT_EQ(v.AsReal(), -7);
  EXPECT_FALSE(FieldIsNull);
  VmxVarSetReal(v, 730486);  // 1.1.2000
  d->StoreFieldValue(2, rec, v);
  std::string text;
  d->GetFieldText(rec, 2, 255, text);
  EXPECT_EQ(text, "01.01.2000");
  VmxVarSetWideStr(v, u"abcdefgh");
  d->StoreFieldValue(3, rec, v);
  EXPECT_EQ(d->ReadFieldValue(3, rec, v), vtVmxString);
  EXPECT_EQ(v.Text, u"abcde");
  VmxVarSetWideStr(v, u"not a guid");
  d->StoreFieldValue(4, rec, v);
  d->GetFieldText(rec, 4, 255, text);
  EXPECT_EQ(text, "{00000000-0000-0000-0000-000000000000}");
}

TEST_F(DataFileTest, SetFieldTextErrors) {
  auto d = NewFile("e.dat", 3);
  ASSERT_EQ(d->AddField("I", vftInteger, 0, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("D", vftDate, 0, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("B", vftBoolean, 0, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("G", vftGUID, 0, 0, "", ""), 0);
  d->PrepareStructure();
  Byte* rec = d->RecordBuffer.data();
  EXPECT_EQ(d->SetFieldText(rec, 1, "12x4"), -3);   // the position of the bad character
  EXPECT_EQ(d->SetFieldText(rec, 1, "  77abc"), 0);  // trailing letters dropped
  std::string t;
  d->GetFieldText(rec, 1, 255, t);
  EXPECT_EQ(t, "77");
  EXPECT_EQ(d->SetFieldText(rec, 2, "31.02.2020"), -44);
  EXPECT_EQ(d->SetFieldText(rec, 3, ""), -1);
  EXPECT_EQ(d->SetFieldText(rec, 4, "{xyz}"), -44);
}

// ---- Structure rules -----------------------------------------------------------------------------

TEST_F(DataFileTest, AddFieldRefusals) {
  struct Case {
    int Level, Type, Size;
    Byte Flags;
    const char* Spec;
    const char* Range;
    SmallInt Expected;
  };
  const Case cases[] = {
      {3, -1, 0, 0, "", "", -144},         {3, 22, 0, 0, "", "", -144},
      {3, 14, 0, 0, "", "", -144},         {3, vftString, 256, 0, "", "", -117},
      {3, vftString, 0, 0, "", "", -143},  {3, vftWideString, 0, 0, "", "", -143},
      {1, vftInteger, 0, 0, "", "", -117}, {2, vftDateTime, 0, 0, "", "", -117},
      {2, vftInteger, 0, 0, "", "", 0},    {3, vftAutoInc, 1, 0, "", "", -117},
      {3, vftEnum, 0, 0, "", "", -143},    {3, vftInteger, 0, vffRange, "", "1;10", 0},
      {3, vftInteger, 0, vffRange, "", "1 10", -70}, {3, vftInteger, 0, vffRange, "", "1;x", -70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + " at level " + std::to_string(c.Level));
    auto d = NewFile("x.dat", c.Level);
    EXPECT_EQ(d->AddField("F", c.Type, c.Size, c.Flags, c.Spec, c.Range), c.Expected);
  }
  auto d = NewFile("x.dat", 3);
  ASSERT_EQ(d->AddField("Name", vftString, 10, 0, "", ""), 0);
  EXPECT_EQ(d->AddField("Name", vftInteger, 0, 0, "", ""), -117);
  EXPECT_EQ(d->AddField("name", vftInteger, 0, 0, "", ""), 0);  // names compare case-sensitively
  for (int i = 0; i < 9; ++i) ASSERT_EQ(d->AddField("L" + std::to_string(i), vftLink, 0, 0, "T.dat", ""), 0);
  EXPECT_EQ(d->AddField("L9", vftLink, 0, 0, "T.dat", ""), -73);
  auto big = NewFile("big.dat", 3);
  for (int i = 0; i < 127; ++i) ASSERT_EQ(big->AddField("S" + std::to_string(i), vftString, 255, 0, "", ""), 0);
  EXPECT_EQ(big->AddField("S127", vftString, 255, 0, "", ""), -59);  // record above 32767 bytes
}

TEST_F(DataFileTest, RelationFieldAndLinkNames) {
  auto d = NewFile("r.dat", 3);
  ASSERT_EQ(d->AddField("A", vftInteger, 0, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("Owner", vftLink, 0, 0, "/data/People.dat", ""), 0);
  ASSERT_EQ(d->AddField("Items", vftRelation, 0, 0, "Orders", ""), 0);
  ASSERT_EQ(d->AddField("C", vftByte, 0, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("E", vftBoolean, 0, 0, "", ""), 0);
  // The Relation field is a column without record bytes, but the record size counts one.
  EXPECT_EQ(d->RecordSize, 4 + 4 + 1 + 1 + 1);
  ASSERT_EQ(d->CreateFile(), 0);
  EXPECT_EQ(d->ColumnCount, 5);
  EXPECT_EQ(d->FieldOffset(4), 8);
  EXPECT_EQ(d->Desc(2).Name, "Owner(People)");
  EXPECT_EQ(d->Desc(3).Name, "Items(Orders)");
  EXPECT_EQ(d->FindField("Owner"), 2);
  EXPECT_EQ(d->FindField("owner"), 0);
  EXPECT_EQ(d->FindField("Items"), 3);
  std::string name;
  d->GetFieldNameOf(2, true, name);
  EXPECT_EQ(name, "Owner(People)");
  EXPECT_EQ(d->FindField("C", true), 4);
  EXPECT_EQ(d->FindField("C"), 0);
}

// ---- Damaged and foreign files -------------------------------------------------------------------

TEST_F(DataFileTest, HeaderRefusals) {
  auto header = [](int level, int recordSize, int fieldCount) {
    Builder b;
    b.u32(0xFF57AA64).u16(level).u32(0).u16(recordSize).u16(fieldCount);
    return b.B;
  };
  struct Case {
    std::vector<Byte> Bytes;
    SmallInt Expected;
  };
  Builder tooLong;
  tooLong.u32(0xFF57AA64).u16(2).u32(0).u16(5).u16(1).zeros(677).desc12(1, "S", 9, 9, 1).password("");
  const Case cases[] = {
      {header(4, 10, 1), -134},
      {header(2, 0, 1), -2},
      {header(2, 32768, 1), -2},
      {header(2, 10, 0), -2},
      {header(2, 10, 1001), -2},
      {header(2, 10, 1), -1},     // the index directory is missing
      {{1, 2, 3}, -2},
      {tooLong.B, -2},            // a field reaching past the record
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Put("bad.dat", cases[i].Bytes);
    std::unique_ptr<TVmxDataFile> r;
    EXPECT_EQ(Open("bad.dat", r), cases[i].Expected);
    EXPECT_FALSE(r->IsOpen());
  }
  std::unique_ptr<TVmxDataFile> r;
  EXPECT_EQ(Open("missing.dat", r), -37);
}

TEST_F(DataFileTest, EveryTruncationOfAHeaderIsRefused) {
  auto d = NewFile("t.dat", 3);
  ASSERT_EQ(d->AddField("Id", vftAutoInc, 1, 0, "Id", ""), 0);
  ASSERT_EQ(d->AddField("E", vftEnum, 0, 0, "a,b", ""), 0);
  ASSERT_EQ(d->AddField("F", vftFloat, 0, vffFormula | vffRange, "", "0;1"), 0);
  ASSERT_EQ(d->CreateFile(), 0);
  d->Close();
  const auto full = Bytes("t.dat");
  for (std::size_t n = 0; n < full.size(); ++n) {
    Put("cut.dat", std::vector<Byte>(full.begin(), full.begin() + std::ptrdiff_t(n)));
    std::unique_ptr<TVmxDataFile> r;
    EXPECT_LT(Open("cut.dat", r), 0) << n;
  }
}

TEST_F(DataFileTest, ShortFileRepairedOnlyUnderTheWriteLock) {
  auto d = NewFile("s.dat", 2);
  ASSERT_EQ(d->AddField("N", vftInteger, 0, 0, "", ""), 0);
  ASSERT_EQ(d->CreateFile(), 0);
  d->ClearRecord();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(d->WriteCurrentRecord(i), 0);
  d->RecordCount = 5;  // claims two records more than the file holds
  ASSERT_EQ(d->WriteRecordCount(), 0);
  d->Close();
  const auto before = Bytes("s.dat");

  std::unique_ptr<TVmxDataFile> r;
  EXPECT_EQ(Open("s.dat", r), -21);
  EXPECT_EQ(Bytes("s.dat"), before);  // nothing written under a read lock

  r = NewFile("s.dat", 2);
  r->RepairAllowed = true;
  ASSERT_EQ(r->ReadHeader(), 0);
  EXPECT_EQ(r->RecordCount, 3);
  EXPECT_EQ(Bytes("s.dat")[6], 3);
}

TEST_F(DataFileTest, BlobOfSizeTwentyReadsAsString) {
  Builder b;
  b.u32(0xFF57AA64).u16(2).u32(0).u16(21).u16(1).zeros(677);
  b.desc12(1, "Text", 20, 20, vftBlob);
  b.password("");
  Put("blob.dat", b.B);
  std::unique_ptr<TVmxDataFile> r;
  ASSERT_EQ(Open("blob.dat", r), 0);
  EXPECT_EQ(r->Desc(1).FieldType, vftString);
  EXPECT_FALSE(r->HasBlob);
  // Width equal to size is narrowed to 77 - marker - name length when that is smaller.
  EXPECT_EQ(r->Desc(1).Width, 20);
}

TEST_F(DataFileTest, WrongKeyIsDetectedOnRecordOne) {
  const Cardinal key = 0x1234567;
  auto d = NewFile("k.dat", 3);
  ASSERT_EQ(d->AddField("S", vftString, 30, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("E", vftEnum, 0, 0, "a,b,c", ""), 0);
  d->TableKey = key;
  ASSERT_EQ(d->CreateFile(), 0);
  std::unique_ptr<TVmxDataFile> r;
  ASSERT_EQ(Open("k.dat", r, 999), 0);  // no records: any key opens
  r->Close();
  d->ClearRecord();
  ASSERT_EQ(d->SetFieldText(d->RecordBuffer.data(), 1, "hi"), 0);
  ASSERT_EQ(d->SetFieldText(d->RecordBuffer.data(), 2, "b"), 0);
  d->RecordCount = 1;
  ASSERT_EQ(d->WriteCurrentRecord(1), 0);
  ASSERT_EQ(d->WriteRecordCount(), 0);
  d->Close();
  ASSERT_EQ(Open("k.dat", r, key), 0);
  EXPECT_TRUE(r->KeyVerified);
  r->Close();
  EXPECT_EQ(Open("k.dat", r, 0), -38);
  EXPECT_FALSE(r->IsOpen());
}

// ---- Records, cache and counters -----------------------------------------------------------------

// A scan reads records in batches: every record deciphers as if read alone, nothing past the last
// record named is taken along, and a cleared cache makes the next read see the file again.
TEST_F(DataFileTest, ScanReadsAheadWithinTheNamedRecords) {
  const Cardinal key = 0x2468ACE;
  const int count = 700;
  auto text = [](int i) { return "row " + std::to_string(i * 7919 % 1000); };
  ASSERT_NO_FATAL_FAILURE(EncipheredFile("scan.dat", key, count, text));
  std::unique_ptr<TVmxDataFile> r, w;
  ASSERT_EQ(Open("scan.dat", r, key), 0);
  ASSERT_EQ(Open("scan.dat", w, key), 0);
  const Integer last = count - 50;
  std::vector<Byte> buf(r->RecordSize);
  std::string s;
  Integer n = 0;
  for (int i = 1; i <= last; ++i) {
    ASSERT_EQ(r->ReadRecordAhead(buf.data(), i, last), 0) << i;
    r->GetColumnString(buf.data(), 1, s);
    r->GetColumnLongInt(buf.data(), 2, n);
    ASSERT_EQ(s, text(i)) << i;
    ASSERT_EQ(n, i);
  }
  // Another writer changes a record read already and the first one past the named last record.
  for (int i : {10, int(last) + 1}) {
    w->ClearRecord();
    w->SetColumnString(w->RecordBuffer.data(), 1, "changed");
    ASSERT_EQ(w->WriteCurrentRecord(i), 0);
  }
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), last + 1, count), 0);
  r->GetColumnString(buf.data(), 1, s);
  EXPECT_EQ(s, "changed");
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), 10, count), 0);
  r->GetColumnString(buf.data(), 1, s);
  EXPECT_EQ(s, text(10));  // cached until the relation layer says the table changed
  r->ClearCache();
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), 10, count), 0);
  r->GetColumnString(buf.data(), 1, s);
  EXPECT_EQ(s, "changed");
  // A count beyond the file's records: the batch stops at the file's end and the read past it fails.
  r->ClearCache();
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), count - 1, count + 40), 0);
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), count, count + 40), 0);
  r->GetColumnLongInt(buf.data(), 2, n);
  EXPECT_EQ(n, count);
  EXPECT_NE(r->ReadRecordAhead(buf.data(), count + 1, count + 40), 0);
  // A file that ends inside a record (a writer cut off while appending): the batch takes the whole
  // records only, and the cut one still fails.
  r->Close();
  w->Close();
  fs::resize_file(Dir + "/scan.dat", fs::file_size(Dir + "/scan.dat") + r->RecordSize / 2);
  ASSERT_EQ(Open("scan.dat", r, key), 0);
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), count - 2, count + 40), 0);
  ASSERT_EQ(r->ReadRecordAhead(buf.data(), count, count + 40), 0);
  r->GetColumnLongInt(buf.data(), 2, n);
  EXPECT_EQ(n, count);
  EXPECT_NE(r->ReadRecordAhead(buf.data(), count + 1, count + 40), 0);
  r->Close();
}

// A list of records read for one field each: every record deciphers as if read alone, whether it
// came in a transfer with its near neighbours or alone; a cached record answers from the cache,
// the others as the file has them now; a record past the file's end fails the read.
TEST_F(DataFileTest, ListedRecordsReadNearOnesTogether) {
  const Cardinal key = 0x13579B;
  const int count = 900;
  auto text = [](int i) { return "row " + std::to_string(i); };
  ASSERT_NO_FATAL_FAILURE(EncipheredFile("list.dat", key, count, text));
  std::unique_ptr<TVmxDataFile> r, w;
  ASSERT_EQ(Open("list.dat", r, key), 0);
  ASSERT_EQ(Open("list.dat", w, key), 0);
  std::vector<Byte> buf(r->RecordSize);
  r->ClearCache();  // the records the header's transfer brought along
  ASSERT_EQ(r->ReadRecord(buf.data(), 300), 0);  // cached before the other writer changes it
  for (int i : {41, 300, 500}) {
    w->ClearRecord();
    w->SetColumnString(w->RecordBuffer.data(), 1, "changed");
    w->SetColumnLongInt(w->RecordBuffer.data(), 2, -i);
    ASSERT_EQ(w->WriteCurrentRecord(i), 0);
  }
  // Neighbours, small gaps, a gap too wide to share a transfer, the cached record alone, one far
  // off, the last record, and a list out of order.
  const std::vector<Integer> list{1, 2, 3, 10, 26, 40, 41, 44, 300, 500, 899, 900, 7};
  std::vector<std::size_t> seen;
  ASSERT_EQ(r->ReadRecords(list,
                           [&](std::size_t I, const Byte* Record) {
                             seen.push_back(I);
                             std::string s;
                             Integer n = 0;
                             r->GetColumnString(Record, 1, s);
                             r->GetColumnLongInt(Record, 2, n);
                             const Integer no = list[I];
                             const bool changed = no == 41 || no == 500;
                             EXPECT_EQ(s, changed ? "changed" : text(int(no))) << no;
                             EXPECT_EQ(n, changed ? -no : no) << no;
                           }),
            0);
  std::vector<std::size_t> all(list.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(seen, all);
  const std::vector<Integer> past{899, 900, 901};
  EXPECT_NE(r->ReadRecords(past, [](std::size_t, const Byte*) {}), 0);
  r->Close();
  w->Close();
}

// Records asked for in no order (a walk of an index) each come to their own place, deciphered as
// if read alone, whether they shared a transfer with near ones or not: neighbours backwards, a
// record asked for twice, far ones, more than one transfer holds. The first number that names no
// record (0, or past the last one named) ends the places filled; so does a record the file does not
// hold (it ends inside the record), while the records before it in the same transfer still come.
TEST_F(DataFileTest, ScatteredRecordsComeToTheirOwnPlaces) {
  const Cardinal key = 0x5A5A17;
  const int count = 2500;
  auto text = [](int i) { return "row " + std::to_string(i * 7919 % 10007); };
  ASSERT_NO_FATAL_FAILURE(EncipheredFile("scatter.dat", key, count, text));
  std::vector<Integer> every(count);
  for (int i = 0; i < count; ++i) every[std::size_t(i)] = Integer(count - i);
  std::vector<Integer> tail{Integer(count - 3), Integer(count + 1), Integer(count - 1)};
  const struct {
    const char* What;
    std::vector<Integer> RecNos;
    Integer Last;
    Integer Filled;
  } cases[] = {
      {"neighbours backwards", {5, 4, 3, 2, 1}, count, 5},
      {"far and near mixed", {1900, 7, 1000, 8, 2500, 12, 650, 13, 1}, count, 9},
      {"one record twice", {30, 31, 30, 2000}, count, 4},
      {"every record, backwards", every, count, count},
      {"past the last named", {3, 9, 1500, 4}, 1000, 2},
      {"record number 0", {3, 0, 4}, count, 1},
      {"past the file's end", tail, count + 40, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TVmxDataFile> r;
    ASSERT_EQ(Open("scatter.dat", r, key), 0);
    std::vector<Byte> rows(c.RecNos.size() * r->RecordSize, 0xEE);
    EXPECT_EQ(r->ReadScattered(c.RecNos.data(), Integer(c.RecNos.size()), c.Last, rows.data()), c.Filled);
    for (Integer i = 0; i < std::min<Integer>(c.Filled, Integer(c.RecNos.size())); ++i) {
      const Byte* row = rows.data() + std::size_t(i) * r->RecordSize;
      std::string s;
      Integer n = 0;
      r->GetColumnString(row, 1, s);
      r->GetColumnLongInt(row, 2, n);
      ASSERT_EQ(n, c.RecNos[std::size_t(i)]) << i;
      ASSERT_EQ(s, text(int(n))) << i;
    }
    r->Close();
  }
}

// A walk forward over every few records (a filter's rows) reads in batches too: after two misses a
// few records apart, the records that follow come along with the second and are served from the
// cache; a far jump reads one record alone.
TEST_F(DataFileTest, SparseForwardWalkReadsAhead) {
  const int count = 600;
  std::unique_ptr<TVmxDataFile> r, w;
  ASSERT_NO_FATAL_FAILURE(NumberedFile("walk.dat", count, 200, r, w));  // about 150 records a batch
  std::vector<Byte> buf(r->RecordSize);
  Integer n = 0;
  auto read = [&](int i) {
    EXPECT_EQ(r->ReadRecordAhead(buf.data(), i, count), 0);
    r->GetColumnLongInt(buf.data(), 1, n);
    return n;
  };
  auto change = [&](int i) { SetNumber(*w, i, -i); };
  EXPECT_EQ(read(20), 20);
  EXPECT_EQ(read(23), 23);  // three after the last miss: a batch from record 23
  change(30);
  change(590);
  EXPECT_EQ(read(30), 30);     // came with the batch
  EXPECT_EQ(read(590), -590);  // far beyond: read alone, as the file has it now
  r->Close();
  w->Close();
}

// The rows of one person in a history log appended to by everybody in turn are evenly spaced; read
// once, they all stay cached (each has its own place), so a second look reads no file.
TEST_F(DataFileTest, EvenlySpacedRecordsStayCached) {
  const int count = 12001;
  std::unique_ptr<TVmxDataFile> r, w;
  ASSERT_NO_FATAL_FAILURE(NumberedFile("spaced.dat", count, 0, r, w));
  std::vector<Byte> buf(r->RecordSize);
  Integer n = 0;
  for (int step : {1000, 1024, 2000, 4096}) {
    r->ClearCache();
    for (int i = 1; i <= count; i += step) ASSERT_EQ(r->ReadRecord(buf.data(), i), 0);
    for (int i = 1; i <= count; i += step) SetNumber(*w, i, -i);
    for (int i = 1; i <= count; i += step) {
      ASSERT_EQ(r->ReadRecord(buf.data(), i), 0);
      r->GetColumnLongInt(buf.data(), 1, n);
      EXPECT_EQ(n, i) << "read from the file again, spacing " << step;
    }
    for (int i = 1; i <= count; i += step) SetNumber(*w, i, i);  // back for the next spacing
  }
  r->Close();
  w->Close();
}

// A walk over a whole table leaves it cached whole, so a walk again (a board re-read that found the
// table unchanged) reads no record from the file, whatever the number of rows, as long as the
// table takes at most 4 MB; a larger table keeps 4 MB of it. Lookups scattered over a table
// keep the cache at 1 MB.
TEST_F(DataFileTest, AWalkedTableStaysCachedWholeUpToFourMegabytes) {
  constexpr Int64 MB = 1 << 20;
  struct Case {
    int Count;
    int TextSize;
    bool Whole;
  };
  for (const Case c : {Case{12000, 100, true}, Case{20000, 250, false}}) {
    SCOPED_TRACE(c.Count);
    const std::string name = "walk" + std::to_string(c.Count) + ".dat";
    std::unique_ptr<TVmxDataFile> r, w;
    ASSERT_NO_FATAL_FAILURE(NumberedFile(name, c.Count, c.TextSize, r, w));
    std::vector<Byte> buf(r->RecordSize);
    auto walk = [&] {
      Integer n = 0;
      for (int i = 1; i <= c.Count; ++i) {
        ASSERT_EQ(r->ReadRecordAhead(buf.data(), i, c.Count), 0) << i;
        r->GetColumnLongInt(buf.data(), 1, n);
        ASSERT_EQ(n, i);
      }
    };
    ASSERT_NO_FATAL_FAILURE(walk());
    EXPECT_LE(r->CacheBytes(), 4 * MB);
    CountFileCalls(true);
    ASSERT_NO_FATAL_FAILURE(walk());
    const UInt64 reads = FileCallsCounted(TFileCall::Read);
    CountFileCalls(false);
    if (c.Whole) {
      EXPECT_GT(Int64(c.Count) * r->RecordSize, MB);
      EXPECT_EQ(reads, 0u);
    } else {
      EXPECT_GT(Int64(c.Count) * r->RecordSize, 4 * MB);
      EXPECT_GT(r->CacheBytes(), 3 * MB);
      EXPECT_GT(reads, 0u);
    }
    // Another reader looks up every twentieth record.
    std::unique_ptr<TVmxDataFile> l;
    ASSERT_EQ(Open(name, l, 0), 0);
    for (int i = c.Count; i >= 1; i -= 20) ASSERT_EQ(l->ReadRecord(buf.data(), i), 0);
    EXPECT_LE(l->CacheBytes(), MB);
    l->Close();
    r->Close();
    w->Close();
  }
}

// A table held whole whose cache another writer's change emptied is read again in batches straight
// into the cache's places, in whatever order the walk asks for records: every record as the file
// has it now (deciphered), none entered twice or at another's place, and a record the cache took
// meanwhile keeps its batch from overwriting it.
TEST_F(DataFileTest, ATableHeldWholeIsReadAgainInBatchesAfterAChange) {
  const Cardinal key = 0x5A5A17;
  const int count = 1000;
  auto text = [](int i) { return "row " + std::to_string(i); };
  ASSERT_NO_FATAL_FAILURE(EncipheredFile("whole.dat", key, count, text));
  std::unique_ptr<TVmxDataFile> r, w;
  ASSERT_EQ(Open("whole.dat", r, key), 0);
  ASSERT_EQ(Open("whole.dat", w, key), 0);
  std::vector<Byte> buf(r->RecordSize);
  // Records scattered over the batches, the first and the last among them.
  const std::set<int> changed{1, 2, 293, 584, 585, 777, 999, 1000};
  std::vector<int> order;
  for (int i = 1; i <= count; ++i) order.push_back(i * 389 % count + 1);  // an index's order
  auto walk = [&](const std::function<bool(int)>& IsChanged) {
    for (int i : order) {
      ASSERT_EQ(r->ReadRecordAhead(buf.data(), i, count), 0) << i;
      std::string s;
      Integer n = 0;
      r->GetColumnString(buf.data(), 1, s);
      r->GetColumnLongInt(buf.data(), 2, n);
      ASSERT_EQ(s, IsChanged(i) ? "changed " + std::to_string(i) : text(i)) << i;
      ASSERT_EQ(n, IsChanged(i) ? -i : i) << i;
    }
  };
  ASSERT_NO_FATAL_FAILURE(walk([](int) { return false; }));
  auto change = [&](int i, const std::string& Text) {
    w->ClearRecord();
    w->SetColumnString(w->RecordBuffer.data(), 1, Text);
    w->SetColumnLongInt(w->RecordBuffer.data(), 2, -i);
    ASSERT_EQ(w->WriteCurrentRecord(i), 0);
  };
  for (int i : changed) change(i, "changed " + std::to_string(i));
  r->ClearCache();
  // Record 500 is read alone first; the writer changes it once more behind the cache.
  ASSERT_EQ(r->ReadRecord(buf.data(), 500), 0);
  change(500, "later");
  CountFileCalls(true);
  ASSERT_NO_FATAL_FAILURE(walk([&](int i) { return changed.count(i) != 0; }));
  const UInt64 reads = FileCallsCounted(TFileCall::Read);
  CountFileCalls(false);
  EXPECT_LE(reads, 8u);
  // Every record is in the cache now: a walk again reads nothing, and 500 is still as read.
  CountFileCalls(true);
  ASSERT_NO_FATAL_FAILURE(walk([&](int i) { return changed.count(i) != 0; }));
  EXPECT_EQ(FileCallsCounted(TFileCall::Read), 0u);
  CountFileCalls(false);
  r->Close();
  w->Close();
}

// A walk of an index reads its records many at a time, in no order (ReadScattered). When the
// table fits in the record cache, the records it reads stay there, so that a walk again (a board
// re-read that found the table unchanged) reads nothing from the file; after another writer's
// change emptied the cache, the walk sees every record as the file has it now, reading each block
// of a stream read's worth of the table once. A table larger than the cache can hold is read each time, and
// its walk leaves the cache as small as lookups keep it.
TEST_F(DataFileTest, AScatteredWalkOfATableThatFitsTheCacheReadsNothingTheSecondTime) {
  constexpr Int64 MB = 1 << 20;
  struct Case {
    int Count;
    int TextSize;
    bool Fits;
  } cases[] = {{1000, 100, true}, {20000, 250, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Count);
    const std::string name = "scattered" + std::to_string(c.Count) + ".dat";
    std::unique_ptr<TVmxDataFile> r, w;
    ASSERT_NO_FATAL_FAILURE(NumberedFile(name, c.Count, c.TextSize, r, w));
    std::vector<Integer> order;  // an index's order, each record once
    for (int i = 0; i < c.Count; ++i) order.push_back(Integer(Int64(i) * 7919 % c.Count + 1));
    // The walk's batches double from 8, as a browser's do; each record must be what the file holds.
    auto walk = [&](const std::set<int>& Changed) {
      std::vector<Byte> rows;
      std::size_t at = 0;
      for (std::size_t batch = 8; at < order.size(); batch *= 2) {
        const Integer n = Integer(std::min(batch, order.size() - at));
        rows.assign(std::size_t(n) * r->RecordSize, 0xEE);
        ASSERT_EQ(r->ReadScattered(order.data() + at, n, c.Count, rows.data()), n);
        for (Integer i = 0; i < n; ++i) {
          const Integer recNo = order[at + std::size_t(i)];
          Integer got = 0;
          r->GetColumnLongInt(rows.data() + std::size_t(i) * r->RecordSize, 1, got);
          ASSERT_EQ(got, Changed.count(recNo) ? -recNo : recNo) << recNo;
        }
        at += std::size_t(n);
      }
    };
    ASSERT_NO_FATAL_FAILURE(walk({}));
    CountFileCalls(true);
    ASSERT_NO_FATAL_FAILURE(walk({}));
    const UInt64 again = FileCallsCounted(TFileCall::Read);
    CountFileCalls(false);
    if (!c.Fits) {
      EXPECT_GT(Int64(c.Count) * r->RecordSize, 4 * MB);
      EXPECT_GT(again, 0u);
      EXPECT_LE(r->CacheBytes(), MB);
      r->Close();
      w->Close();
      continue;
    }
    EXPECT_EQ(again, 0u);
    const std::set<int> changed{1, 2, 500, 999, 1000};
    for (const int i : changed) ASSERT_NO_FATAL_FAILURE(SetNumber(*w, i, -i));
    r->ClearCache();
    CountFileCalls(true);
    ASSERT_NO_FATAL_FAILURE(walk(changed));
    const UInt64 afterChange = FileCallsCounted(TFileCall::Read);
    CountFileCalls(false);
    const int perTransfer = 0xFFFF / r->RecordSize;
    EXPECT_EQ(afterChange, UInt64((c.Count + perTransfer - 1) / perTransfer));
    CountFileCalls(true);
    ASSERT_NO_FATAL_FAILURE(walk(changed));
    EXPECT_EQ(FileCallsCounted(TFileCall::Read), 0u);
    CountFileCalls(false);
    r->Close();
    w->Close();
  }
}

// Emptying the cache (another program changed the table) drops every record it held, however the
// record came in: a lookup, a record written, a batch read straight into the places of a table
// held whole, a walk that filled more places than are listed one by one, records moved when the
// cache grew with the table. Each way fills the cache, the other writer changes every record, and
// after the cache is emptied every record reads as the file has it now; twice, so that what the
// first round left behind is dropped too.
TEST_F(DataFileTest, EmptyingTheCacheDropsEveryRecordHoweverItCameIn) {
  static constexpr int count = 3000;
  using TFill = std::function<void(TVmxDataFile& R, TVmxDataFile& W, std::vector<Byte>& Buf)>;
  struct Case {
    const char* Name;
    int Initial;  // records of the file when the reader opens it
    TFill Fill;
  };
  auto walk = [](TVmxDataFile& R, TVmxDataFile&, std::vector<Byte>& Buf) {
    for (int i = 1; i <= count; ++i) ASSERT_EQ(R.ReadRecordAhead(Buf.data(), i, count), 0) << i;
  };
  const Case cases[] = {
      {"lookups", count, [](TVmxDataFile& R, TVmxDataFile&, std::vector<Byte>& Buf) {
         for (int i : {1, 17, 500, 2999, count}) ASSERT_EQ(R.ReadRecord(Buf.data(), i), 0) << i;
       }},
      {"own writes", count, [](TVmxDataFile& R, TVmxDataFile&, std::vector<Byte>&) {
         for (int i : {2, 600, 2500}) SetNumber(R, i, i);
       }},
      {"one batch into a table held whole", count, [&](TVmxDataFile& R, TVmxDataFile& W, std::vector<Byte>& Buf) {
         ASSERT_NO_FATAL_FAILURE(walk(R, W, Buf));
         ASSERT_GE(R.CacheCapacity(), count);
         R.ClearCache();
         ASSERT_EQ(R.ReadRecordAhead(Buf.data(), 1000, count), 0);
         ASSERT_EQ(R.ReadRecordAhead(Buf.data(), 2000, count), 0);  // its batch comes along
         std::vector<Byte> other(R.RecordSize);
         ASSERT_TRUE(R.CachedRecord(2001, other.data()));
       }},
      {"a walk", count, walk},
      {"growth", 100, [](TVmxDataFile& R, TVmxDataFile& W, std::vector<Byte>& Buf) {
         // The table grows past what the cache was made for: the records it holds move to new
         // places as it grows.
         for (int i : {3, 60}) ASSERT_EQ(R.ReadRecord(Buf.data(), i), 0) << i;
         const Integer before = R.CacheCapacity();
         if (W.RecordCount < count) {
           for (int i = W.RecordCount + 1; i <= count; ++i) SetNumber(W, i, i);
           W.RecordCount = count;
           ASSERT_EQ(W.WriteRecordCount(), 0);
           R.RecordCount = count;
         }
         for (int i : {300, 1200, count}) ASSERT_EQ(R.ReadRecord(Buf.data(), i), 0) << i;
         if (before < count) {
           EXPECT_GE(R.CacheCapacity(), count);
         }
       }},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TVmxDataFile> r, w;
    ASSERT_NO_FATAL_FAILURE(NumberedFile("empty" + std::to_string(++file) + ".dat", c.Initial, 200, r, w));
    std::vector<Byte> buf(r->RecordSize);
    for (const int round : {1, 2}) {
      ASSERT_NO_FATAL_FAILURE(c.Fill(*r, *w, buf));
      const int factor = round == 1 ? -1 : 7;
      for (int i = 1; i <= count; ++i) SetNumber(*w, i, factor * i);
      r->ClearCache();
      for (int i = 1; i <= count; ++i) {
        ASSERT_EQ(r->ReadRecord(buf.data(), i), 0) << i;
        Integer n = 0;
        r->GetColumnLongInt(buf.data(), 1, n);
        ASSERT_EQ(n, factor * i) << "record " << i << ", round " << round;
      }
      r->ClearCache();
    }
    r->Close();
    w->Close();
  }
}

// Once another program's change emptied the cache, a lookup reads the one record it wants: not the
// batch around it that a table held whole gets, nor the one a walk forward before the change would
// have earned. The next miss of a walk reads ahead again.
TEST_F(DataFileTest, TheFirstMissAfterTheCacheWasEmptiedReadsItsRecordAlone) {
  struct Case {
    const char* Name;
    int Count;
    std::vector<int> Before;  // records read (ahead) before the cache is emptied
    int Lookup;               // the first record read after it
    int Next;                 // the next one, whose batch brings Next + 1
  };
  const Case cases[] = {
      // 1000 records fit the cache whole once walked.
      {"held whole", 1000, {}, 500, 700},
      // 12000 records of over 100 bytes do not; a walk forward over every few records reads ahead.
      {"walk forward", 12000, {5000, 5003}, 5006, 5009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TVmxDataFile> r, w;
    ASSERT_NO_FATAL_FAILURE(NumberedFile(std::string("alone") + std::to_string(c.Count) + ".dat", c.Count, 100, r, w));
    std::vector<Byte> buf(r->RecordSize), other(r->RecordSize);
    if (c.Before.empty()) {
      for (int i = 1; i <= c.Count; ++i) ASSERT_EQ(r->ReadRecordAhead(buf.data(), i, c.Count), 0);
    }
    for (int i : c.Before) ASSERT_EQ(r->ReadRecordAhead(buf.data(), i, c.Count), 0);
    r->ClearCache();
    ASSERT_EQ(r->ReadRecordAhead(buf.data(), c.Lookup, c.Count), 0);
    for (int i : {c.Lookup - 1, c.Lookup + 1, c.Lookup + 2}) EXPECT_FALSE(r->CachedRecord(i, other.data())) << i;
    ASSERT_EQ(r->ReadRecordAhead(buf.data(), c.Next, c.Count), 0);
    EXPECT_TRUE(r->CachedRecord(c.Next + 1, other.data()));
    Integer n = 0;
    r->GetColumnLongInt(buf.data(), 1, n);
    EXPECT_EQ(n, c.Next);
    r->Close();
    w->Close();
  }
}

TEST_F(DataFileTest, RecordsAndAutoIncCounter) {
  auto d = NewFile("a.dat", 3);
  ASSERT_EQ(d->AddField("Id", vftAutoInc, 10, 0, "Id", ""), 0);
  ASSERT_EQ(d->AddField("S", vftString, 20, 0, "", ""), 0);
  ASSERT_EQ(d->CreateFile(), 0);
  Byte* rec = d->RecordBuffer.data();
  for (int i = 1; i <= 3; ++i) {
    d->ClearRecord();
    ASSERT_EQ(d->AssignNextAutoInc(rec), 0);
    d->SetColumnString(rec, 2, "row " + std::to_string(i));
    ASSERT_EQ(d->WriteCurrentRecord(i), 0);
  }
  Integer v = 0;
  EXPECT_EQ(d->GetAutoIncValue(rec, v), 4);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(d->NextAutoInc, 13);
  // A record that already carries a higher number moves the counter past it.
  d->SetAutoIncValue(rec, 50);
  ASSERT_EQ(d->RaiseNextAutoInc(rec), 0);
  EXPECT_EQ(d->NextAutoInc, 51);
  ASSERT_EQ(d->ReturnLastAutoInc(), 0);
  // The largest number is never handed out, so no two records can end up with the same one.
  const Integer saved = d->NextAutoInc;
  d->SetNextAutoInc(0x7FFFFFFE);
  ASSERT_EQ(d->WriteNextAutoInc(), 0);
  d->SetAutoIncValue(rec, 0);
  ASSERT_EQ(d->AssignNextAutoInc(rec), 0);
  ASSERT_EQ(d->GetAutoIncValue(rec, v), 4);
  EXPECT_EQ(v, 0x7FFFFFFE);
  d->SetAutoIncValue(rec, 0);
  EXPECT_EQ(d->AssignNextAutoInc(rec), -161);
  EXPECT_EQ(EngineErrorArgument, d->GetFullName());
  ASSERT_EQ(d->GetAutoIncValue(rec, v), 4);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(d->NextAutoInc, 0x7FFFFFFF);
  d->SetNextAutoInc(saved);
  ASSERT_EQ(d->WriteNextAutoInc(), 0);
  d->RecordCount = 3;
  ASSERT_EQ(d->WriteRecordCount(), 0);
  d->Close();

  std::unique_ptr<TVmxDataFile> r;
  ASSERT_EQ(Open("a.dat", r), 0);
  EXPECT_EQ(r->NextAutoInc, 50);
  std::vector<Byte> buf(r->RecordSize);
  ASSERT_EQ(r->ReadRecord(buf.data(), 2), 0);
  std::string s;
  r->GetColumnString(buf.data(), 2, s);
  EXPECT_EQ(s, "row 2");
  r->GetColumnLongInt(buf.data(), 1, v);
  EXPECT_EQ(v, 11);
  EXPECT_NE(r->ReadRecord(buf.data(), 4), 0);  // past the end of the file
}

TEST_F(DataFileTest, CreateLikeChangesFloatWidthBetweenLevels) {
  auto d = NewFile("src.dat", 3);
  ASSERT_EQ(d->AddField("F", vftFloat, 2, 0, "", ""), 0);
  ASSERT_EQ(d->AddField("E", vftEnum, 0, 0, "'In Office', Out", ""), 0);
  auto l1 = TVmxDataFile::CreateLike(*d, 1);
  EXPECT_EQ(l1->RecordSize, d->RecordSize - 2);
  EXPECT_EQ(l1->Desc(1).Size, 5);
  l1->SetFileName("dst.dat");
  ASSERT_EQ(l1->CreateFile(), 0);
  std::string text;
  l1->GetEnumValues(2, text);
  EXPECT_EQ(text, "In_Office,Out");
  EXPECT_EQ(d->CreateFile(), 0);
  EXPECT_EQ(d->CreateFile(), -72);  // open already / exists
}

TEST_F(DataFileTest, ExistingFileIsNotOverwritten) {
  Put("exists.dat", {1, 2, 3});
  auto d = NewFile("exists.dat", 3);
  ASSERT_EQ(d->AddField("N", vftInteger, 0, 0, "", ""), 0);
  EXPECT_EQ(d->CreateFile(), -72);
  EXPECT_EQ(Bytes("exists.dat"), (std::vector<Byte>{1, 2, 3}));
}

// The fuzz seeds are valid tables of each level, so mutations start from headers the reader accepts.
TEST_F(DataFileTest, FuzzSeedsOpen) {
  const std::string corpus = std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/table_header_fuzz/";
  for (const char* name : {"level1.dat", "level2.dat", "level3.dat"}) {
    SCOPED_TRACE(name);
    fs::copy_file(corpus + name, Dir + "/" + name);
    std::unique_ptr<TVmxDataFile> r;
    ASSERT_EQ(Open(name, r), 0);
    ASSERT_EQ(r->ReadCurrentRecord(1), 0);
    std::string text;
    r->GetFieldText(r->RecordBuffer.data(), 1, 255, text);
    EXPECT_FALSE(text.empty());
  }
}

TEST(DataFileHelpers, FormulaResultFits) {
  EXPECT_TRUE(FormulaResultFits(vftString, 18));
  EXPECT_TRUE(FormulaResultFits(vftDate, 3));
  EXPECT_FALSE(FormulaResultFits(vftString, 3));
  EXPECT_FALSE(FormulaResultFits(vftAutoInc, 3));
  EXPECT_FALSE(FormulaResultFits(vftMemo, 18));
  EXPECT_TRUE(FormulaResultFits(vftLink, 18));
  EXPECT_TRUE(FormulaResultFits(vftRelation, 18));
  EXPECT_FALSE(FormulaResultFits(vftInteger, 7));
}

}  // namespace
