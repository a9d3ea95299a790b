// SQL statements over a history log of 100,000 rows: the programs' own queries (the newest row of
// one person, a row by its number, a filtered read on a field without an index) and a GROUP BY,
// each run by the engine's statement (prepared once, executed per iteration, result read) and by
// SQLite doing the same on a table file in the same folder, in the same run; and the filtered read
// once more as the programs run it, through a live query given new text each time. The table's lock file
// runs its locker thread, as in the programs.
//
// Counters: microseconds per query for the engine and SQLite, and their ratio engine/SQLite
// (below 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchFixtures.h"
#include "bench/BenchSession.h"
#include "bench/EngineVsSqlite.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationLanguage.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxResultSet.h"
#include "engine/sql/VmxStatement.h"
#include "engine/storage/VmxVariant.h"
#include "framework/os/System.h"
#include "programs/tables/FieldSpecs.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 100000;
constexpr int kPeople = 50;
const char* const kSituations[] = {"Lunch", "In Meeting", "At Job Site", "Vacation", "Other"};

std::string Person(int I) { return "Person " + std::to_string(I % kPeople); }

using fieldspecs::Spec;

// A history log of Rows rows, row I being Who(I)'s in the situation Situation(I), as the engine's
// table with its name index and, as the tables tool makes it, its name and row number index
// (WithRecNoIndex false: as folders made before hold it, without), pages of PageSize bytes (0 the
// session's own size), and as an SQLite table beside it (whose name index orders each name's rows
// by row number).
struct HistoryLog : benchsupport::TSessionBesideSqlite {
  HistoryLog(const std::string& Prefix, int Rows, Integer PageSize, const std::function<std::string(int)>& Who,
             const std::function<std::string(int)>& Situation, bool WithRecNoIndex = true)
      : TSessionBesideSqlite(Prefix), RecNoIndex(WithRecNoIndex), Length(Rows) {
    if (PageSize > 0) S->Services->IndexPageSize = PageSize;
    S->CreateTable(Dir + "EventLog.dat",
                   {Spec("Logon", vftString, 25), Spec("Time_Out", vftDateTime), Spec("Time_In", vftDateTime),
                    Spec("Situation", vftString, 17), Spec("Job_Site", vftString, 35),
                    Spec("TheRecNo", vftAutoInc, 1, "$TheRecNo", 8)},
                   nullptr, 3, 0, 0, "", "");
    const TRelationHandle h = S->OpenTable(Dir + "EventLog", "", false, 0x00FF, 0);
    TVmxRelation& r = *S->RelationOfSlot(TVmxSession::SlotOfHandle(h));
    r.AddIndex("Logonidx.ind", "$Logon", false);
    if (RecNoIndex) r.AddIndex("LogonRecNo.ind", "$Logon,$TheRecNo", false);
    AppendRows(r, Rows, [&](int i) {
      r.DrawAutoIncValue();
      r.DataFile->SetFieldText(r.RecordBuffer(), 1, Who(i));
      r.DataFile->SetFieldText(r.RecordBuffer(), 4, Situation(i));
      TVmxVariant v;
      VmxVarSetReal(v, TimeOut(i));
      r.DataFile->StoreFieldValue(2, r.RecordBuffer(), v);
      if (Returned(i)) {
        VmxVarSetReal(v, TimeOut(i) + 1.0 / 24);
        r.DataFile->StoreFieldValue(3, r.RecordBuffer(), v);
      }
    });
#ifdef HAVE_SQLITE3
    sqlite3_open((Dir + "history.sqlite").c_str(), &Sql);
    sqlite3_exec(Sql,
                 "CREATE TABLE EventLog(TheRecNo INTEGER PRIMARY KEY, Logon TEXT, Time_Out REAL, Time_In REAL,"
                 " Situation TEXT, Job_Site TEXT); CREATE INDEX Logonidx ON EventLog(Logon); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(Sql, "INSERT INTO EventLog(Logon, Situation, Time_Out, Time_In) VALUES(?, ?, ?, ?)", -1, &ins,
                       nullptr);
    for (int i = 0; i < Rows; ++i) {
      const std::string who = Who(i), situation = Situation(i);
      sqlite3_bind_text(ins, 1, who.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, situation.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 3, TimeOut(i));
      if (Returned(i)) sqlite3_bind_double(ins, 4, TimeOut(i) + 1.0 / 24);
      else sqlite3_bind_null(ins, 4);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(Sql, "COMMIT", nullptr, nullptr, nullptr);
#endif
  }

  // Row I went out a few minutes after row I - 1, over about a year; every seventh row is still out
  // (no return time).
  static double TimeOut(int I) { return 46000.0 + I * (365.0 / 100000); }
  static bool Returned(int I) { return I % 7 != 0; }

  bool RecNoIndex;
  int Length;
};

struct History : HistoryLog {
  // People: the number of people the rows go to in turn.
  explicit History(int Rows = kRows, const std::string& Prefix = "query_bench_", int People = kPeople)
      : HistoryLog(
            Prefix, Rows, 0, [People](int I) { return "Person " + std::to_string(I % People); },
            [](int I) { return std::string(kSituations[I % 5]); }),
        People(People) {}
  int People;

  // Prepares Text once.
  std::unique_ptr<TVmxStatement> Prepare(const std::string& Text) {
    auto st = std::make_unique<TVmxStatement>(S);
    st->Parse(SqlWide(Text));
    st->Prepare(Dir);
    return st;
  }
  // A prepared statement of a session: Read executes it and reads every row's first column, and
  // answers the number of rows.
  struct Statement {
    TVmxSession* S;
    TVmxStatement* St;
    Integer Read() const {
      if (St->Execute(false, false) < 0 || !St->HasResult()) return -1;
      std::unique_ptr<TVmxCursor> c(St->TakeResult());
      Integer rows = 0;
      std::string v;
      for (SmallInt m = c->First(); m >= 0 && c->RecNo() > 0; m = c->MoveBy(1)) {
        c->GetFieldText(c->Columns[0].Desc.Name, 255, v);
        ++rows;
      }
      c->Close();
      ReleaseTemporaryTables(*S, *c);
      return rows;
    }
  };
  Integer Read(TVmxStatement& St) { return Statement{S, &St}.Read(); }
};

History& Data() {
  return bench::Fixture<History>();
}

// A prepared SQLite statement of the comparison, finalized at the end. Without SQLite it does
// nothing and finds no rows.
class SqliteQuery {
 public:
  SqliteQuery([[maybe_unused]] History& H, [[maybe_unused]] const char* Text) {
#ifdef HAVE_SQLITE3
    sqlite3_prepare_v2(H.Sql, Text, -1, &St, nullptr);
#endif
  }
  ~SqliteQuery() {
#ifdef HAVE_SQLITE3
    sqlite3_finalize(St);
#endif
  }
  SqliteQuery(const SqliteQuery&) = delete;
  SqliteQuery& operator=(const SqliteQuery&) = delete;

  // Runs the statement to its end, its parameter (if any) bound first: the number of rows.
  Integer Rows() {
    Integer rows = 0;
#ifdef HAVE_SQLITE3
    while (sqlite3_step(St) == SQLITE_ROW) {
      sqlite3_column_text(St, 0);
      ++rows;
    }
    sqlite3_reset(St);
#endif
    return rows;
  }
  Integer Rows([[maybe_unused]] const std::string& Param) {
#ifdef HAVE_SQLITE3
    sqlite3_bind_text(St, 1, Param.c_str(), -1, SQLITE_TRANSIENT);
#endif
    return Rows();
  }
  Integer Rows([[maybe_unused]] int Param) {
#ifdef HAVE_SQLITE3
    sqlite3_bind_int(St, 1, Param);
#endif
    return Rows();
  }

 private:
#ifdef HAVE_SQLITE3
  sqlite3_stmt* St = nullptr;
#endif
};

using benchsupport::Compare;

void BM_MaxOfOnePerson(benchmark::State& State) {
  History& h = Data();
  auto st = h.Prepare("SELECT max(TheRecNo) FROM EventLog WHERE EventLog.Logon = :who");
  SqliteQuery q(h, "SELECT max(TheRecNo) FROM EventLog WHERE Logon = ?");
  Compare(
      State,
      [&](Integer I) {
        st->ClearParams();
        st->SetParam("who", SqlWide(Person(int(I))), vftString, -1);
        return h.Read(*st);
      },
      [&](Integer I) { return q.Rows(Person(int(I))); });
}

void BM_RowByNumber(benchmark::State& State) {
  History& h = Data();
  auto st = h.Prepare("SELECT * FROM EventLog WHERE EventLog.TheRecNo = :n");
  SqliteQuery q(h, "SELECT * FROM EventLog WHERE TheRecNo = ?");
  Compare(
      State,
      [&](Integer I) {
        st->ClearParams();
        st->SetParam("n", SqlWide(std::to_string(1 + (I * 7919) % kRows)), vftInteger, -1);
        return h.Read(*st);
      },
      [&](Integer I) { return q.Rows(int(1 + (I * 7919) % kRows)); });
}

void BM_FilterWithoutIndex(benchmark::State& State) {
  History& h = Data();
  auto st = h.Prepare("SELECT * FROM EventLog WHERE Situation = \"Vacation\"");
  SqliteQuery q(h, "SELECT * FROM EventLog WHERE Situation = 'Vacation'");
  Compare(State, [&](Integer) { return h.Read(*st); }, [&](Integer) { return q.Rows(); });
}

// The same filter run the way the programs run their queries: a live query (TVmxQuery with
// RequestLive) given new SQL text each time (the situation changes from one run to the next), and
// every field of every row read through the data set, dates as dates. SQLite prepares the same text
// each time and reads every column by its type.
void BM_LiveFilterWithoutIndex(benchmark::State& State) {
  History& h = Data();
  TVmxDatabase Db(nullptr);
  Db.SetName("LiveFilterDb");
  Db.SetLocation(h.Dir);
  TVmxQuery Q(nullptr);
  Q.SetDatabaseName("LiveFilterDb");
  Q.RequestLive = true;
  auto where = [](Integer I) { return std::string(kSituations[I % 5]); };
  Compare(
      State,
      [&](Integer I) {
        Q.Close();
        Q.SQL()->Clear();
        Q.SQL()->Add("SELECT * FROM EventLog WHERE Situation = \"" + where(I) + "\"");
        Q.Open();
        Integer rows = 0;
        double sum = 0;
        std::size_t bytes = 0;
        for (Q.First(); !Q.Eof(); Q.Next(), ++rows)
          for (Integer f = 0; f < Q.FieldCount(); ++f) {
            TField* field = Q.Fields()->Fields(f);
            if (field->IsNull()) continue;
            switch (field->DataType()) {
              case ftDateTime: case ftDate: case ftTime: sum += field->AsDateTime(); break;
              case ftAutoInc: case ftInteger: sum += field->AsInteger(); break;
              default: bytes += field->AsString().size();
            }
          }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
        Q.Close();
        return rows;
      },
      [&]([[maybe_unused]] Integer I) {
        Integer rows = 0;
#ifdef HAVE_SQLITE3
        sqlite3_stmt* st = nullptr;
        const std::string text = "SELECT * FROM EventLog WHERE Situation = '" + where(I) + "'";
        sqlite3_prepare_v2(h.Sql, text.c_str(), -1, &st, nullptr);
        double sum = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
          for (int c = 0, n = sqlite3_column_count(st); c < n; ++c)
            switch (sqlite3_column_type(st, c)) {
              case SQLITE_INTEGER: sum += double(sqlite3_column_int64(st, c)); break;
              case SQLITE_FLOAT: sum += sqlite3_column_double(st, c); break;
              case SQLITE_TEXT: bytes += std::size_t(sqlite3_column_bytes(st, c)); break;
              default: break;
            }
          ++rows;
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
#endif
        return rows;
      });
}

// A history log of State.range(0) rows of State.range(1) people: the 100,000-row log of 50 people
// shared with the other benchmarks, any other made when first needed (one at a time).
History& DataOfLength(benchmark::State& State) {
  const int rows = int(State.range(0)), people = int(State.range(1));
  if (rows == kRows && people == kPeople) return Data();
  static std::unique_ptr<History> other;
  static const bool ended = bench::ResetAtEnd(other);
  (void)ended;
  if (!other || other->Length != rows || other->People != people) {
    other.reset();
    other = std::make_unique<History>(rows, "query_bench_rows_", people);
  }
  return *other;
}

// The arguments are the log's length in rows and the number of people (groups).
void BM_GroupByPerson(benchmark::State& State) {
  History& h = DataOfLength(State);
  auto st = h.Prepare("SELECT Logon, COUNT(TheRecNo) FROM EventLog GROUP BY Logon");
  SqliteQuery q(h, "SELECT Logon, COUNT(TheRecNo) FROM EventLog GROUP BY Logon");
  Compare(State, [&](Integer) { return h.Read(*st); }, [&](Integer) { return q.Rows(); });
}

void BM_DistinctPerson(benchmark::State& State) {
  History& h = DataOfLength(State);
  auto st = h.Prepare("SELECT DISTINCT Logon FROM EventLog");
  SqliteQuery q(h, "SELECT DISTINCT Logon FROM EventLog");
  Compare(State, [&](Integer) { return h.Read(*st); }, [&](Integer) { return q.Rows(); });
}

// The newest row of one person whose history is 100, 10,000, 100,000 or 800,000 rows long (about:
// the four people's rows are interleaved, as they are when everybody's status changes go to one
// log) in a log of 910,100 rows. The first argument is the person's history length, the second
// the folder: 2 as the tables tool makes it (the name and row number index gives the person's
// newest row at once), 1 an old folder without that index (the person's range of the name index is
// walked, reading only TheRecNo of each row), 0 an old folder with the statement's full walk over
// the range (each row made current and the condition solved).
struct LongHistories : HistoryLog {
  static constexpr int kShort = 100, kMedium = 10000, kLarge = 100000, kLong = 800000,
                       kTotal = kShort + kMedium + kLarge + kLong;
  // Pages as large as the tables tool gives the history log, which holds millions of rows.
  explicit LongHistories(bool RecNoIndex)
      : HistoryLog(RecNoIndex ? "query_bench_long_" : "query_bench_long_old_", kTotal, 8192, Who,
                   [](int) { return std::string("Lunch"); }, RecNoIndex) {}
  static std::string Who(int I) {
    return I % (kTotal / kShort) == 0    ? "Short"
           : I % (kTotal / kMedium) == 1 ? "Medium"
           : I % (kTotal / kLarge) == 2  ? "Large"
                                         : "Long";
  }
  static std::string WhoOfLength(int Rows) {
    return Rows == kShort ? "Short" : Rows == kMedium ? "Medium" : Rows == kLarge ? "Large" : "Long";
  }
};

void BM_MaxByHistoryLength(benchmark::State& State) {
  const int rows = int(State.range(0)), folder = int(State.range(1));
  // Each folder is made when first needed; the other one goes first (they are large). The history
  // length varies fastest, so that each folder is made once.
  static std::unique_ptr<LongHistories> data;
  static const bool ended = bench::ResetAtEnd(data);
  (void)ended;
  if (data && (folder == 2) != data->RecNoIndex) data.reset();
  if (!data) data = std::make_unique<LongHistories>(folder == 2);
  State.SetLabel(folder == 2 ? "tables tool folder" : folder == 1 ? "old folder" : "old folder, full walk");
  const std::string who = LongHistories::WhoOfLength(rows);
  auto st = std::make_unique<TVmxStatement>(data->S);
  st->Parse(SqlWide("SELECT max(TheRecNo) FROM EventLog WHERE EventLog.Logon = \"" + who + "\""));
  st->Prepare(data->Dir);
  History::Statement engine{data->S, st.get()};
  st->ExtremeFromIndex = folder != 0;
#ifdef HAVE_SQLITE3
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(data->Sql, ("SELECT max(TheRecNo) FROM EventLog WHERE Logon = '" + who + "'").c_str(), -1, &q,
                     nullptr);
#endif
  Compare(
      State, [&](Integer) { return engine.Read(); },
      [&](Integer) {
        Integer n = 0;
#ifdef HAVE_SQLITE3
        while (sqlite3_step(q) == SQLITE_ROW) ++n;
        sqlite3_reset(q);
#endif
        return n;
      });
#ifdef HAVE_SQLITE3
  sqlite3_finalize(q);
#endif
}

// A SELECT naming Columns columns (each the person's name under a name of its own), opened and
// closed by the query component as a program's form does: its field definitions and one field
// object per column are made at the open, each name looked up among those made before it. The
// engine alone: SQLite makes no field objects. Grows in step with the columns, not with their
// square.
void BM_OpenSelectOfManyColumnsComponentOnly(benchmark::State& State) {
  History& h = Data();
  const int Columns = int(State.range(0));
  std::string Sql = "SELECT ";
  for (int C = 1; C <= Columns; ++C) Sql += (C > 1 ? ", " : "") + std::string("Logon AS Column") + std::to_string(C);
  Sql += " FROM EventLog WHERE TheRecNo = 1";
  TVmxDatabase Db(nullptr);
  Db.SetName("WideDb");
  Db.SetLocation(h.Dir);
  TVmxQuery Q(nullptr);
  Q.SetDatabaseName("WideDb");
  Q.SQL()->SetText(Sql);
  for (auto _ : State) {
    Q.Open();
    if (Q.FieldCount() != Columns) State.SkipWithError("the query did not give every column");
    Q.Close();
  }
  Db.Close();
  // Seconds per column: the same for every count when the open is linear.
  State.counters["s_per_column"] =
      benchmark::Counter(double(Columns), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_MaxOfOnePerson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSelectOfManyColumnsComponentOnly)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxByHistoryLength)
    ->ArgsProduct({{LongHistories::kShort, LongHistories::kMedium, LongHistories::kLarge, LongHistories::kLong},
                   {2, 1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowByNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterWithoutIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFilterWithoutIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupByPerson)
    ->Args({10000, kPeople})
    ->Args({10000, 1000})
    ->Args({kRows, kPeople})
    ->Args({300000, kPeople})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctPerson)
    ->Args({10000, kPeople})
    ->Args({kRows, kPeople})
    ->Args({300000, kPeople})
    ->Unit(benchmark::kMillisecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
