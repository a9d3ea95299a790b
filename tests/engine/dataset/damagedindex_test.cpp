// Walks in the order of an index whose file has one bit flipped, for each bit of the bytes that
// steer a walk in every page of a small index of each kind the programs read in order (the board's
// name index, the history's row-number, indication, time and name-then-row indexes), in turn: the
// walks both ways, a Locate and a walk of a key's range from its end. Each either stops with
// "Index is damaged" or answers what the sound index answers: a walk never goes on past the
// table's rows (it went round for ever when an entry named another record whose key lies behind
// it), and never ends as if all were well with rows missing, twice or out of order (a leaf's entry
// count cut short, a child leading to the wrong page). None reads outside its buffers.
//
// A search for one key (Locate, a key range's end) reads one path of the tree: a key that a flip
// took off that path looks like a key the table does not hold. The searches whose answer the
// programs write to, or write a new row after (a person's newest history row, a history row by its
// row number, a board row by name), check the entries next to their answer and the pages down to
// it, and must answer right or report the damage: a wrong answer of theirs fails. The other
// searches' wrong answers are counted and shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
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
  // The programs write to the row a Locate by Field finds (or write a row after it finds none).
  bool LocateWrittenAfter;
};

// The bytes of an index file that steer a walk: the header words and the free-list head of page 0;
// of every other page its two words (leftmost child, entry count) and of each entry its child, the
// two low bytes of its record number and its first key byte. (The bytes after the last entry carry
// no meaning; the other key bytes only move a key in the order as the first one does.) Each with
// the part of the page it belongs to.
struct TSteeringByte {
  std::size_t At;
  std::string Part;
};

std::vector<TSteeringByte> SteeringBytes(const std::vector<Byte>& F) {
  auto word = [&](std::size_t At) { return std::size_t(F[At] | (F[At + 1] << 8)); };
  const std::size_t pageSize = word(0), entrySize = word(4), pages = word(8);
  std::vector<TSteeringByte> at;
  for (std::size_t b = 0; b < 14; ++b) at.push_back({b, "header word"});
  at.push_back({pageSize - 2, "free-list head"});
  at.push_back({pageSize - 1, "free-list head"});
  for (std::size_t p = 1; p <= pages && (p + 1) * pageSize <= F.size(); ++p) {
    const std::size_t page = p * pageSize, count = word(page + 2);
    const std::string kind = word(page) == 0 ? "leaf " : "inner ";
    for (std::size_t b = 0; b < 2; ++b) at.push_back({page + b, kind + "leftmost child"});
    for (std::size_t b = 2; b < 4; ++b) at.push_back({page + b, kind + "entry count"});
    for (std::size_t e = 0; e < count && 4 + (e + 1) * entrySize <= pageSize; ++e) {
      const std::size_t entry = page + 4 + e * entrySize;
      at.push_back({entry, kind + "entry child"});
      at.push_back({entry + 1, kind + "entry child"});
      at.push_back({entry + 2, kind + "record number"});
      at.push_back({entry + 3, kind + "record number"});
      at.push_back({entry + 6, kind + "key byte"});
    }
  }
  return at;
}

class ProgramsTablesTest : public ComponentTest {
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

class DamagedIndexWalkTest : public ProgramsTablesTest, public ::testing::WithParamInterface<TIndexCase> {};

TEST_P(DamagedIndexWalkTest, EveryWalkEndsWithTheRowsOrTheDamagedIndex) {
  const TIndexCase C = GetParam();
  MakeTables();
  const bool history = std::string(C.Table) == "EventLog.dat";
  const int rows = history ? kHistoryRows : kPeople;
  const std::string file = Dir + "/" + C.IndexFile;
  const std::vector<Byte> sound = ReadFileBytes(file);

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
  // A search for a key (the data set's Locate through the index) and a walk of a key's range from
  // its end (a person's newest history row): the row each lands on, or "none".
  Variant probe;
  auto search = [&](int Way) {
    const bool found = Way == 2 ? T->Locate(C.Field, probe, TLocateOptions{})
                                : T->LocateLargest("Logon", PersonName(2), "TheRecNo") == TVmxDataSet::TLargestFound::Row;
    return found ? Row() : std::string("none");
  };

  // What the sound index gives: its rows in order both ways, and the rows the searches find (the
  // one Locate looks for is the middle row's).
  std::vector<std::string> forward, backward;
  T->Open();
  walk(true, forward);
  walk(false, backward);
  T->First();
  T->MoveBy(rows / 2);
  probe = T->FieldByName(C.Field)->AsVariant();
  std::string answers[4];
  for (int way = 2; way < (history ? 4 : 3); ++way) answers[way] = search(way);
  T->Close();
  Db->Close();
  ASSERT_EQ(int(forward.size()), rows);
  ASSERT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward);
  answers[0] = ::testing::PrintToString(forward);
  answers[1] = ::testing::PrintToString(std::vector<std::string>(backward.rbegin(), backward.rend()));

  static const char* const kWays[] = {"forward walk", "backward walk", "Locate", "LocateLargest"};
  int damaged = 0, flips = 0;
  // Flips after which a search answered without an error but not what the sound index answers:
  // per search, per part of the page.
  std::map<std::string, int> searchesWrong;
  std::vector<std::string> wrongAt;
  for (const TSteeringByte& b : SteeringBytes(sound)) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<Byte> bad = sound;
      bad[b.At] ^= Byte(1 << bit);
      WriteFileBytes(file, bad);
      ++flips;
      const std::string where = std::string(C.IndexFile) + " byte " + std::to_string(b.At) + " bit " +
                                std::to_string(bit) + " (" + b.Part + ")";
      bool endedBad = false;
      // The four on one open table, opened again after a failure.
      for (int way = 0; way < (history ? 4 : 3); ++way) {
        std::vector<std::string> seen;
        std::string answer;
        const std::string error = ErrorOf([&] {
          if (!T->Active()) T->Open();
          if (way < 2) {
            walk(way == 0, seen);
            if (way == 1) std::reverse(seen.begin(), seen.end());
            answer = ::testing::PrintToString(seen);
          } else {
            answer = search(way);
          }
        });
        ASSERT_LE(int(seen.size()), rows) << where << " " << kWays[way] << ": the walk went round " << answer;
        if (error == "no error") {
          if (way < 2) {
            EXPECT_EQ(answer, answers[way]) << where << " " << kWays[way] << ": a wrong walk, reported as success";
          } else if (answer != answers[way]) {
            // LocateLargest finds the row a check-in or an absence writes to.
            const bool writtenAfter = way == 3 || C.LocateWrittenAfter;
            EXPECT_FALSE(writtenAfter) << where << " " << kWays[way] << ": " << answer << " instead of "
                                       << answers[way] << ", reported as success";
            if (writtenAfter) continue;
            ++searchesWrong[std::string(kWays[way]) + ", " + b.Part];
            wrongAt.push_back(where + " " + kWays[way] + ": " + answer + " instead of " + answers[way]);
          }
          continue;
        }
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
  std::string summary;
  for (const auto& [part, n] : searchesWrong) summary += "  " + part + ": " + std::to_string(n) + "\n";
  std::printf("%s: %d flips, %d found damaged, %zu other searches answered wrong without an error\n%s",
              C.IndexFile, flips, damaged, wrongAt.size(), summary.c_str());
  for (const std::string& w : wrongAt) std::printf("    %s\n", w.c_str());
  // Most flips damage the index; the walks found that rather than reading on.
  EXPECT_GT(damaged, flips / 4) << damaged << " of " << flips;
}

// The check of a search's answer against the entries next to it must never take a sound index for
// a damaged one: after appends that split pages, deletions that merge them and leave entries
// behind a page's last one, and renamings that move keys, every person's newest row, every row by
// its row number and every person by name are found, without an error.
TEST_F(ProgramsTablesTest, OnASoundIndexEveryLookupAnswersWithoutAnError) {
  MakeTables();
  TVmxTable* Log = NewTable("EventLog.dat");
  Log->Open();
  for (int I = kHistoryRows; I < 300; ++I) {
    Log->Append();
    Log->FieldByName("Logon")->SetAsString(PersonName(I * 5 % kPeople));
    Log->FieldByName("Time_Out")->SetAsDateTime(46000 + I * 0.37);
    Log->FieldByName("Situation")->SetAsString("Lunch");
    Log->Post();
  }
  std::map<int, std::string> Rows;  // TheRecNo -> Logon, as stored
  for (int N = 1; N <= 300; ++N) {
    ASSERT_TRUE(Log->Locate("TheRecNo", Variant(N), TLocateOptions{})) << N;
    if (N % 3 == 1) {
      Log->Delete();
      continue;
    }
    std::string Logon = Log->FieldByName("Logon")->AsString();
    if (N % 7 == 0) {
      Logon = PersonName((N / 7) % kPeople);
      Log->Edit();
      Log->FieldByName("Logon")->SetAsString(Logon);
      Log->Post();
    }
    Rows[N] = Logon;
  }
  Log->Close();
  std::map<std::string, int> Newest;
  for (const auto& [N, Logon] : Rows) Newest[Logon] = N;

  for (const char* Index : {"", "LogonRecNo.ind", "EventLog.inr"}) {
    SCOPED_TRACE(Index);
    Log->SetIndexName(Index);
    Log->OpenUnpositioned();
    for (int P = 0; P < kPeople; ++P) {
      ASSERT_EQ(Log->LocateLargest("Logon", PersonName(P), "TheRecNo"), TVmxDataSet::TLargestFound::Row) << P;
      EXPECT_EQ(Log->FieldByName("TheRecNo")->AsInteger(), Newest[PersonName(P)]) << P;
      ASSERT_TRUE(Log->Locate("Logon", Variant(PersonName(P)), TLocateOptions{})) << P;
      EXPECT_EQ(Log->FieldByName("Logon")->AsString(), PersonName(P));
    }
    for (int N = 1; N <= 301; ++N) {
      ASSERT_EQ(Log->Locate("TheRecNo", Variant(N), TLocateOptions{}), Rows.count(N) != 0) << N;
      if (Rows.count(N)) {
        EXPECT_EQ(Log->FieldByName("Logon")->AsString(), Rows[N]) << N;
      }
    }
    EXPECT_FALSE(Log->Locate("Logon", Variant("Person Z"), TLocateOptions{}));
    Log->Close();
  }
  TVmxTable* Board = NewTable("Abrelo.dat");
  Board->SetIndexName("Namesidx.ind");
  Board->Open();
  for (int P = 0; P < kPeople; ++P) EXPECT_TRUE(Board->Locate("EmpName", Variant(PersonName(P)), TLocateOptions{})) << P;
  EXPECT_FALSE(Board->Locate("EmpName", Variant("Person Z"), TLocateOptions{}));
  Board->Close();
}

INSTANTIATE_TEST_SUITE_P(ProgramsIndexes, DamagedIndexWalkTest,
                         ::testing::Values(TIndexCase{"Abrelo.dat", "Namesidx.ind", "EmpName", true},
                                           TIndexCase{"EventLog.dat", "EventLog.inr", "TheRecNo", true},
                                           TIndexCase{"EventLog.dat", "EventLog.id", "Logon", false},
                                           TIndexCase{"EventLog.dat", "Outidx.ind", "Time_Out", false},
                                           TIndexCase{"EventLog.dat", "LogonRecNo.ind", "Logon", false}),
                         [](const auto& Info) {
                           std::string n = Info.param.IndexFile;
                           std::erase(n, '.');
                           return n;
                         });

}  // namespace damagedindex_test
