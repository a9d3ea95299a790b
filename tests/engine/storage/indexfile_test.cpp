#include "engine/storage/VmxIndexFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/os/System.h"
#include "tests/support/FileBytes.h"

namespace indexfile_test {
namespace {

Word GetW(const std::vector<Byte>& F, size_t At) { return Word(F[At] | (F[At + 1] << 8)); }

// A stand-in for the relation's comparison: the key bytes after the record number, unsigned, then
// the record number; equal key bytes clear DuplicateFree.
bool KeyLess(void*, const void* A, const void* B, Byte& DuplicateFree, const void* Description) {
  const auto* D = static_cast<const TVmxIndexDescription*>(Description);
  const int Len = KeyLength(D->KeyDesc) - 4;
  const auto* Ka = static_cast<const Byte*>(A);
  const auto* Kb = static_cast<const Byte*>(B);
  const int C = std::memcmp(Ka + 4, Kb + 4, size_t(Len));
  if (C != 0) return C < 0;
  DuplicateFree = 0;
  TVmxKeyBuffer X, Y;
  std::memcpy(X.Bytes, Ka, 4);
  std::memcpy(Y.Bytes, Kb, 4);
  return X.RecNo() < Y.RecNo();
}

TVmxKeyBuffer MakeKey(Integer RecNo, Integer Value) {
  TVmxKeyBuffer K;
  K.SetRecNo(RecNo);
  // Big-endian so that the bytes sort like the numbers.
  for (int I = 0; I < 4; ++I) K.Key()[I] = Byte(Cardinal(Value) >> (24 - 8 * I));
  return K;
}

TEST(KeyDescriptions, LengthsAndPartCounts) {
  struct Case {
    const char* Name;
    std::vector<TVmxKeyPart> Parts;
    Integer Length;
    SmallInt Count;
  } Cases[] = {
      {"no parts", {}, 4, 0},
      {"one Integer part", {{1, 4, vftInteger}}, 8, 1},
      {"string and descending date", {{2, 21, vftString}, {0x8003, 4, vftDate}}, 29, 2},
      {"expression key", {{ExpressionKeyField, 0, 0}}, 54, -1},
      {"ten parts", std::vector<TVmxKeyPart>(10, TVmxKeyPart{5, 3, vftString}), 34, 10},
      {"unique marker after three parts", {{1, 4, 16}, {2, 2, 2}, {3, 1, 4}}, 11, 3},
  };
  for (const Case& C : Cases) {
    TVmxKeyDesc D;
    for (size_t I = 0; I < C.Parts.size(); ++I) D.SetPart(int(I) + 1, C.Parts[I]);
    if (std::string(C.Name).find("unique") != std::string::npos) D.SetPart(10, 0, 0, UniqueMarkerType);
    EXPECT_EQ(KeyLength(D), C.Length) << C.Name;
    EXPECT_EQ(KeyPartCount(D), C.Count) << C.Name;
  }
  // The stored bytes of a part: u16 field number, u16 length, type.
  TVmxKeyDesc D;
  D.SetPart(2, 0x8003, 0x0104, vftDate);
  const Byte Expect[] = {0x03, 0x80, 0x04, 0x01, 6};
  EXPECT_EQ(std::memcmp(D.Bytes + 5, Expect, 5), 0);

  TVmxKeyBuffer K = MakeKey(-2, 7);
  EXPECT_EQ(K.Bytes[0], 0xFE);
  EXPECT_EQ(K.RecNo(), -2);
  ClearKey(K);
  EXPECT_EQ(K.RecNo(), -2);
  EXPECT_EQ(K.Key()[3], 0);
}

class IndexFiles : public testing::Test {
 protected:
  void SetUp() override {
    Dir = GetTempPath() + "indexfile_test_" + std::to_string(GetCurrentProcessId()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(ForceDirectories(Dir));
    Fs.SetBaseDir(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // An index object as the relation sets one up, with recording callbacks.
  std::unique_ptr<TIndexFile> Make(std::vector<TVmxKeyPart> Parts, bool Unique = false) {
    auto I = std::make_unique<TIndexFile>(&Fs);
    I->Directory = Dir + "/";
    I->FileName = "Names.ind";
    I->Less = KeyLess;
    for (size_t P = 0; P < Parts.size(); ++P) I->Description.KeyDesc.SetPart(int(P) + 1, Parts[P]);
    I->Unique = Unique;
    I->LockProc = [this](Byte Mode) {
      Calls.push_back("lock" + std::to_string(Mode));
      return LockAnswer;
    };
    I->UnlockProc = [this](Byte Mode) { Calls.push_back("unlock" + std::to_string(Mode)); };
    I->ErrorProc = [this](SmallInt E, const std::string& Name) { Errors.emplace_back(E, Name); };
    return I;
  }
  std::string Path() const { return Dir + "/Names.ind"; }

  std::string Dir;
  TqzOSFileSystem Fs;
  std::vector<std::string> Calls;
  std::vector<std::pair<SmallInt, std::string>> Errors;
  SmallInt LockAnswer = 0;
};

TEST_F(IndexFiles, PageSizeFollowsTheKeyLength) {
  struct Case {
    std::vector<TVmxKeyPart> Parts;
    Integer SessionPageSize;
    Word PageSize;
  } Cases[] = {
      {{{1, 4, vftInteger}}, 4096, 512},
      {{{1, 4, vftInteger}}, 16384, 2048},
      {{{1, 4, vftInteger}}, 1024, 512},
      {{{1, 21, vftString}}, 4096, 4096},
      {{{1, 2, vftSmallInt}}, 1024, 1024},
  };
  for (const Case& C : Cases) {
    auto I = Make(C.Parts);
    ASSERT_EQ(I->CreateFile(C.SessionPageSize), 0);
    EXPECT_EQ(I->Tree()->PageSize(), C.PageSize);
    EXPECT_EQ(I->Close(true), 0);
    const std::vector<Byte> F = ReadFileBytes(Path());
    EXPECT_EQ(GetW(F, 0), C.PageSize);
    EXPECT_EQ(GetW(F, 2), KeyLength(I->Description.KeyDesc));
  }
}

TEST_F(IndexFiles, OperationsRunUnderTheLockAndCountEntries) {
  auto I = Make({{1, 4, vftInteger}});
  ASSERT_EQ(I->CreateFile(4096), 0);
  TVmxKeyBuffer K;
  EXPECT_EQ(I->FindFirst(K), -1);  // an empty index
  EXPECT_EQ(I->Delete(MakeKey(1, 1)), -1);
  Calls.clear();
  EXPECT_EQ(I->Insert(MakeKey(1, 50)), 0);  // creates the root
  EXPECT_EQ(I->InsertExclusive(MakeKey(2, 20)), 0);
  EXPECT_EQ(I->Insert(MakeKey(2, 20)), 1);  // present: the count stays
  EXPECT_EQ(I->Description.EntryCount(), 2);
  EXPECT_EQ(I->Delete(MakeKey(1, 50)), 0);
  EXPECT_EQ(I->Delete(MakeKey(1, 50)), 1);
  EXPECT_EQ(I->Description.EntryCount(), 1);
  const std::vector<std::string> Expect = {"lock0", "unlock0", "lock1", "unlock1", "lock0", "unlock0",
                                           "lock1", "unlock1", "lock1", "unlock1"};
  EXPECT_EQ(Calls, Expect);
  for (int V = 0; V < 300; ++V) ASSERT_EQ(I->Insert(MakeKey(V + 10, V * 3)), 0);
  TVmxKeyBuffer Q = MakeKey(0, 100);
  EXPECT_EQ(I->FindKey(Q), 0);
  EXPECT_EQ(Q.RecNo(), 44);  // value 102
  EXPECT_EQ(I->FindNext(Q), 0);
  EXPECT_EQ(Q.RecNo(), 45);
  EXPECT_EQ(I->FindPrior(Q), 0);
  EXPECT_EQ(I->FindPrior(Q), 0);
  EXPECT_EQ(Q.RecNo(), 43);
  EXPECT_EQ(I->FindLast(Q), 0);
  EXPECT_EQ(Q.RecNo(), 309);
  // A refused lock is answered at once, without touching the tree.
  LockAnswer = -47;
  Calls.clear();
  EXPECT_EQ(I->Insert(MakeKey(999, 999)), -47);
  EXPECT_EQ(Calls, std::vector<std::string>{"lock0"});
  LockAnswer = 0;
  EXPECT_EQ(I->Description.EntryCount(), 301);
  EXPECT_EQ(I->Close(true), 0);
  const std::vector<Byte> F = ReadFileBytes(Path());
  EXPECT_EQ(F[14 + 51], 301 % 256);  // the entry count in the description block
  EXPECT_EQ(F[14 + 52], 301 / 256);
}

TEST_F(IndexFiles, ReopeningRestoresDescriptionUniquenessAndTypes) {
  {
    auto I = Make({{1, 4, vftInteger}, {2, 20, vftBlob}, {3, 8, vftBlob}, {4, 1, 4}, {5, 1, 4},
                   {6, 1, 4}, {7, 1, 4}, {8, 1, 4}, {9, 1, 4}},
                  true);
    ASSERT_EQ(I->CreateFile(4096), 0);
    EXPECT_EQ(I->Description.KeyDesc.Part(10), (TVmxKeyPart{0, 0, UniqueMarkerType}));
    I->Description.DuplicateFree = 1;
    ASSERT_EQ(I->Insert(MakeKey(1, 1)), 0);
    EXPECT_EQ(I->Close(true), 0);
  }
  auto I = Make({});
  EXPECT_EQ(I->Open(), 0);
  EXPECT_EQ(I->Unique, 1);
  EXPECT_EQ(I->Description.DuplicateFree, 1);
  EXPECT_EQ(I->Description.EntryCount(), 1);
  EXPECT_EQ(KeyPartCount(I->Description.KeyDesc), 9);
  EXPECT_EQ(I->Description.KeyDesc.Part(2).PartType, vftString);  // a Blob part of 20 bytes
  EXPECT_EQ(I->Description.KeyDesc.Part(3).PartType, vftBlob);    // 8 bytes: stays
  // The lazy open happens at the first operation.
  auto J = Make({});
  TVmxKeyBuffer K;
  EXPECT_EQ(J->FindFirst(K), 0);
  EXPECT_EQ(J->Opened, 1);
  EXPECT_EQ(K.RecNo(), 1);
  I->Close(false);
  J->Close(false);
}

// An expression key keeps its text from byte 10 on; opening must not read it as key parts (the
// bytes below would otherwise look like a 32767-byte Blob part and be retyped).
TEST_F(IndexFiles, ExpressionKeyTextSurvivesReopening) {
  const Byte Text[] = {5, 'a', 0xFF, 0x7F, vftBlob, 'z'};
  {
    auto I = Make({{ExpressionKeyField, 0, 0}});
    std::memcpy(I->Description.KeyDesc.Bytes + 10, Text, sizeof Text);
    EXPECT_EQ(KeyLength(I->Description.KeyDesc), 54);
    ASSERT_EQ(I->CreateFile(4096), 0);
    EXPECT_EQ(I->Tree()->KeySize(), 54);
    EXPECT_EQ(I->Close(true), 0);
  }
  auto I = Make({});
  ASSERT_EQ(I->Open(), 0);
  EXPECT_EQ(KeyPartCount(I->Description.KeyDesc), -1);
  EXPECT_EQ(std::memcmp(I->Description.KeyDesc.Bytes + 10, Text, sizeof Text), 0);
  I->Close(false);
}

TEST_F(IndexFiles, DamagedOrLockedFilesAreReported) {
  {
    auto I = Make({{1, 4, vftInteger}});
    ASSERT_EQ(I->CreateFile(4096), 0);
    // Enough keys for a file well beyond the first read of an open (8 KB).
    for (int V = 0; V < 2000; ++V) ASSERT_EQ(I->Insert(MakeKey(V, V)), 0);
    EXPECT_EQ(I->Close(true), 0);
  }
  const std::vector<Byte> Good = ReadFileBytes(Path());
  const size_t PageSize = GetW(Good, 0);
  // The lock refused while opening.
  {
    auto I = Make({});
    LockAnswer = -9;
    EXPECT_EQ(I->Open(), -103);
    EXPECT_EQ(I->Opened, 0);
    LockAnswer = 0;
  }
  // Headers that do not fit: the file is damaged.
  struct Case {
    const char* Name;
    size_t Offset;
    std::vector<Byte> Bytes;
    size_t Keep = 0;  // the bytes left of a file cut short
  } Cases[] = {
      {"tree key size differs from the description", 2, {12, 0, 14, 0}},
      {"page size beyond 32768", 0, {0x01, 0x90}},
      {"description longer than a key buffer", 14, {1, 0, 0xFF, 0x7F, 1}},
      {"file cut short", 0, {}, Good.size() / 2},
      {"file cut inside its second page", 0, {}, PageSize + 100},
      {"file one page short", 0, {}, Good.size() - PageSize},
  };
  ASSERT_GT(Good.size(), 8192 + 2 * PageSize);
  for (const Case& C : Cases) {
    std::vector<Byte> F = Good;
    std::copy(C.Bytes.begin(), C.Bytes.end(), F.begin() + long(C.Offset));
    if (C.Keep != 0) F.resize(C.Keep);
    WriteFileBytes(Path(), F);
    auto I = Make({});
    Calls.clear();
    EXPECT_EQ(I->Open(), -2) << C.Name;
    EXPECT_EQ(I->Damaged, 1) << C.Name;
    EXPECT_EQ(Calls, (std::vector<std::string>{"lock0", "unlock0"})) << C.Name;
    TVmxKeyBuffer K;
    EXPECT_EQ(I->FindFirst(K), -1) << C.Name;
  }
  // A damaged page: a search and a change both fail with engine error 95 "Index is damaged"
  // through the error callback and as their answer, which no caller takes for "not found".
  std::vector<Byte> F = Good;
  const size_t Root = PageSize;
  F[Root + 2] = 0xFF;  // root entry count far above the maximum
  WriteFileBytes(Path(), F);
  auto I = Make({});
  ASSERT_EQ(I->Open(), 0);
  TVmxKeyBuffer K = MakeKey(0, 5);
  Errors.clear();
  EXPECT_EQ(I->FindKey(K), -95);
  EXPECT_EQ(I->Insert(MakeKey(500, 500)), -95);
  const std::vector<std::pair<SmallInt, std::string>> Expect = {{95, "Names.ind"}, {95, "Names.ind"}};
  EXPECT_EQ(Errors, Expect);
  EXPECT_EQ(I->Description.EntryCount(), 2000);
  I->Close(false);
}

TEST_F(IndexFiles, ClearAndPartialDescriptionWrites) {
  auto I = Make({{1, 4, vftInteger}});
  ASSERT_EQ(I->CreateFile(4096), 0);
  for (int V = 0; V < 100; ++V) ASSERT_EQ(I->Insert(MakeKey(V, V)), 0);
  // A partial write leaves the key description on disk alone.
  I->Description.KeyDesc.SetPart(1, 1, 4, vftAutoInc);
  I->Description.SetEntryCount(77);
  I->WriteDescription(false);
  std::vector<Byte> F = ReadFileBytes(Path());
  EXPECT_EQ(F[14 + 4], vftInteger);
  EXPECT_EQ(F[14 + 51], 77);
  I->WriteDescription(true);
  F = ReadFileBytes(Path());
  EXPECT_EQ(F[14 + 4], vftAutoInc);
  I->Clear();
  EXPECT_EQ(I->Description.EntryCount(), 0);
  TVmxKeyBuffer K;
  EXPECT_EQ(I->FindFirst(K), -1);
  EXPECT_EQ(I->Insert(MakeKey(5, 5)), 0);
  EXPECT_EQ(I->FindFirst(K), 0);
  EXPECT_EQ(K.RecNo(), 5);
  EXPECT_EQ(I->Close(true), 0);
  EXPECT_EQ(ReadFileBytes(Path()).size(), 2u * 512);
}

}  // namespace
}  // namespace indexfile_test
