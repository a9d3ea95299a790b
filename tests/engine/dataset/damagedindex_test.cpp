// Walks in the order of an index whose file has one bit flipped, for each bit of the bytes that
// steer a walk in every page of a small index of each kind the programs read in order (the board's
// name index, the history's row-number, indication, time and name-then-row indexes), in turn: the
// walks both ways, a Locate and a walk of a key's range from its end. Each either ends or stops with
// "Index is damaged"; none goes on past the table's rows (it went round for ever when an entry named
// another record whose key lies behind it), none reads outside its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ComponentFixture.h"
#include "programs/tables/AppTables.h"
#include "tests/support/FileBytes.h"

namespace damagedindex_test {

using namespace comptest;

constexpr int kPeople = 6;
constexpr int kHistoryRows = 20;

std::string PersonName(int I) { return std::string("Person ") + char('A' + I); }

struct TIndexCase {
  const char* Table;
  const char* IndexFile;
  const char* Field;  // the field Locate looks for
};

// The bytes of an index file that steer a walk: the header words and the free-list head of page 0;
// of every other page its two words (leftmost child, entry count) and of each entry its child, the
// two low bytes of its record number and its first key byte. (The bytes after the last entry carry
// no meaning; the other key bytes only move a key in the order as the first one does.)
std::vector<std::size_t> SteeringBytes(const std::vector<Byte>& F) {
  auto word = [&](std::size_t At) { return std::size_t(F[At] | (F[At + 1] << 8)); };
  const std::size_t pageSize = word(0), entrySize = word(4), pages = word(8);
  std::vector<std::size_t> at;
  for (std::size_t b = 0; b < 14; ++b) at.push_back(b);
  at.push_back(pageSize - 2);
  at.push_back(pageSize - 1);
  for (std::size_t p = 1; p <= pages && (p + 1) * pageSize <= F.size(); ++p) {
    const std::size_t page = p * pageSize, count = word(page + 2);
    for (std::size_t b = 0; b < 4; ++b) at.push_back(page + b);
    for (std::size_t e = 0; e < count && 4 + (e + 1) * entrySize <= pageSize; ++e)
      for (const std::size_t b : {0, 1, 2, 3, 6})
        at.push_back(page + 4 + e * entrySize + b);
  }
  return at;
}

class DamagedIndexWalkTest : public ComponentTest, public ::testing::WithParamInterface<TIndexCase> {
 protected:
  // The programs' board and history tables with their indexes, in pages of 256 bytes (the
  // history's row-number index 512) so that a few dozen rows make trees of several levels; six
  // people and thirty history rows, each person's rows spread through the file.
  void MakeTables() {
    Db->SetIndexPageSize(256);
    for (const auto& layout : apptables::TableLayouts()) {
      const std::string name = layout.FileName;
      if (name != "Abrelo.dat" && name != "EventLog.dat") continue;
      std::vector<TFieldSpec> specs;
      for (const auto& f : layout.Fields)
        specs.push_back(f.Type == vftAutoInc ? Spec(f.Name, f.Type, 1, layout.Indication)
                                             : Spec(f.Name, f.Type, f.Width, "", 8));
      const SmallInt N = SessionList().NewSession();
      TVmxSession* S = SessionByNumber(N);
      S->SetLocation(Dir + "/");
      ASSERT_EQ(S->OpenDatabase(N), 0);
      S->Services->IndexPageSize = 256;
      ASSERT_EQ(S->CreateTable(name, specs, nullptr, 3, 0, 0, "", ""), 0) << name;
      SessionList().FreeSession(N);
      TVmxTable* T = NewTable(name);
      for (const auto& i : layout.Indexes) {
        std::string fields = i.Spec;
        std::erase(fields, '$');
        std::replace(fields.begin(), fields.end(), ',', ';');
        T->AddIndex(i.FileName, fields, "", {});
      }
    }
    TVmxTable* Board = NewTable("Abrelo.dat");
    Board->Open();
    for (int I = 0; I < kPeople; ++I) {
      Board->Append();
      Board->FieldByName("EmpName")->SetAsString(PersonName(kPeople - 1 - I));
      Board->FieldByName("Logon")->SetAsString(PersonName(kPeople - 1 - I));
      Board->FieldByName("Situation")->SetAsString("In");
      Board->Post();
    }
    Board->Close();
    TVmxTable* Log = NewTable("EventLog.dat");
    Log->Open();
    for (int I = 0; I < kHistoryRows; ++I) {
      Log->Append();
      Log->FieldByName("Logon")->SetAsString(PersonName(I % kPeople));
      Log->FieldByName("Time_Out")->SetAsDateTime(46000 + I * 0.37);
      Log->FieldByName("Time_In")->SetAsDateTime(46000 + I * 0.37 + 0.1);
      Log->FieldByName("Situation")->SetAsString("Lunch");
      Log->Post();
    }
    Log->Close();
    Db->Close();
  }
};

TEST_P(DamagedIndexWalkTest, EveryWalkEndsWithTheRowsOrTheDamagedIndex) {
  const TIndexCase C = GetParam();
  MakeTables();
  const bool history = std::string(C.Table) == "EventLog.dat";
  const int rows = history ? kHistoryRows : kPeople;
  const std::string file = Dir + "/" + C.IndexFile;
  const std::vector<Byte> sound = ReadFileBytes(file);

  // What the sound index gives: its rows in order, both ways.
  TVmxTable* T = NewTable(C.Table);
  T->SetIndexName(C.IndexFile);
  // A row by what tells it apart: the history's row number, the board's name.
  auto Row = [&] { return T->FieldByName(history ? "TheRecNo" : "EmpName")->AsString(); };
  auto walk = [&](bool Forward, std::vector<std::string>& Seen) {
    Seen.clear();
    if (Forward) {
      for (T->First(); !T->Eof() && int(Seen.size()) <= rows; T->Next()) Seen.push_back(Row());
    } else {
      for (T->Last(); !T->Bof() && int(Seen.size()) <= rows; T->Prior()) Seen.push_back(Row());
    }
  };
  std::vector<std::string> forward, backward;
  T->Open();
  walk(true, forward);
  walk(false, backward);
  // The value Locate looks for: the middle row's.
  T->First();
  T->MoveBy(rows / 2);
  const Variant probe = T->FieldByName(C.Field)->AsVariant();
  T->Close();
  Db->Close();
  ASSERT_EQ(int(forward.size()), rows);
  ASSERT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward);

  int damaged = 0, flips = 0;
  for (const std::size_t at : SteeringBytes(sound)) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<Byte> bad = sound;
      bad[at] ^= Byte(1 << bit);
      WriteFileBytes(file, bad);
      ++flips;
      const std::string where = std::string(C.IndexFile) + " byte " + std::to_string(at) + " bit " + std::to_string(bit);
      bool endedBad = false;
      // The four on one open table, opened again after a failure.
      for (int way = 0; way < 4; ++way) {
        std::vector<std::string> seen;
        const std::string error = ErrorOf([&] {
          if (!T->Active()) T->Open();
          if (way < 2) {
            walk(way == 0, seen);
          } else if (way == 2) {
            // A search for a key (the data set's Locate through the index).
            T->Locate(C.Field, probe, TLocateOptions{});
          } else if (history) {
            // A walk of a key's range from its end: a person's newest history row.
            T->LocateLargest("Logon", PersonName(2), "TheRecNo");
          }
        });
        ASSERT_LE(int(seen.size()), rows) << where << (way == 0 ? " forward" : " backward")
                                          << ": the walk went round " << ::testing::PrintToString(seen);
        if (error == "no error") continue;
        endedBad = true;
        EXPECT_NE(error.find("Index is damaged"), std::string::npos) << where << ": " << error;
        T->Close();
      }
      T->Close();
      Db->Close();
      damaged += endedBad;
    }
  }
  WriteFileBytes(file, sound);
  // Most flips damage the index; the walks found that rather than reading on.
  EXPECT_GT(damaged, flips / 4) << damaged << " of " << flips;
}

INSTANTIATE_TEST_SUITE_P(ProgramsIndexes, DamagedIndexWalkTest,
                         ::testing::Values(TIndexCase{"Abrelo.dat", "Namesidx.ind", "EmpName"},
                                           TIndexCase{"EventLog.dat", "EventLog.inr", "TheRecNo"},
                                           TIndexCase{"EventLog.dat", "EventLog.id", "Logon"},
                                           TIndexCase{"EventLog.dat", "Outidx.ind", "Time_Out"},
                                           TIndexCase{"EventLog.dat", "LogonRecNo.ind", "Logon"}),
                         [](const auto& Info) {
                           std::string n = Info.param.IndexFile;
                           std::erase(n, '.');
                           return n;
                         });

}  // namespace damagedindex_test
