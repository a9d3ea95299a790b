// Keyword index over a table of 3000 short documents: building the index (FullTextScanRecords) and
// searching it (FullTextSearch), against the same work with SQLite's FTS5 in the same run.
//
// Each document has a title and a memo body of about 25 words drawn from a vocabulary of 2000
// words with a skewed distribution, so that some words are in many records and most in few.
//
//   build      the whole index built anew (relation and keyword tables rewritten)
//   word       one word
//   prefix     a prefix with a wildcard ("wor1*")
//   and_not    "a,-b"
//   or_and     "(a+b),c"
//
// Counters: microseconds per operation for each store, and the ratio engine / SQLite (below 1 means
// the engine is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/System.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

// Builds the same generated documents into an engine store and an SQLite store, then times the
// same operation on both, one after the other, within each benchmark iteration. Engine creates
// document, keyword and link relations on disk and fills only the documents; Lite does the like in
// a database file, and both leave their index empty until Build runs. Engine has to be constructed
// before Lite, because its constructor empties and creates the directory where Lite opens its
// file. Each store's time is summed by hand and reported as an average, since the framework's own
// time covers both.
constexpr int kDocs = 3000;
constexpr int kVocabulary = 2000;
using Clock = std::chrono::steady_clock;

// Goes through nanoseconds and a floating division so that fractions survive: 1500 ns gives 1.5.
double Us(Clock::duration d) { return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / 1000.0; }

std::string BenchDir() { return GetTempPath() + "fulltext_bench_" + std::to_string(GetCurrentProcessId()) + "/"; }

std::string Vocab(int N) { return "wor" + std::to_string(N); }

// The fixed seed makes each call return the same list, so Engine and Lite can each call it and
// still hold equal rows.
std::vector<std::pair<std::string, std::string>> Documents() {
  std::mt19937 rng(7);
  // Skewed: low word numbers are frequent.
  std::geometric_distribution<int> pick(0.004);
  // A draw gives 0 with probability 0.004 and averages 249; the modulo folds the rare draws of
  // 2000 and above back onto the low words.
  std::vector<std::pair<std::string, std::string>> docs;
  for (int d = 0; d < kDocs; ++d) {
    std::string title = Vocab(pick(rng) % kVocabulary) + " " + Vocab(pick(rng) % kVocabulary);
    std::string body;
    // A line break follows words 8, 16 and 24 (w = 7, 15, 23), a space follows the others.
    for (int w = 0; w < 25; ++w) body += Vocab(pick(rng) % kVocabulary) + (w % 8 == 7 ? "\r\n" : " ");
    docs.emplace_back(title, body);
  }
  return docs;
}

class Engine {
 public:
  Engine() : Services(1) {
    Services.SetOSFileSystem(new TqzOSFileSystem());
    Services.SetFileSystem(new TqzOSFileSystem());
    Services.ConnectionId = 1;
    Services.ConnectionName = "B1";
    const std::string dir = BenchDir();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    TVmxRelation* d = Make(dir + "Docs.dat");
    d->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Title", "");
    d->DataFile->AddField("Title", vftString, 40, 0, "", "");
    d->DataFile->AddField("Body", vftMemo, 0, 0, "", "");
    TVmxKeyDesc dk;
    dk.SetPart(1, 2, Word(d->DataFile->Desc(2).Size + 1), vftString);
    d->DataFile->SetIndicationKey(dk.Bytes);
    d->CreateFiles();
    Drop(d);

    TVmxRelation* k = Make(dir + "Keywords.dat");
    k->DataFile->AddField("Word", vftString, 30, 0, "", "");
    k->DataFile->AddField("Count", vftSmallInt, 2, 0, "", "");
    k->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Word", "");
    TVmxKeyDesc kk;
    kk.SetPart(1, 1, Word(k->DataFile->Desc(1).Size + 1), vftString);
    kk.SetPart(2, 3, Word(k->DataFile->Desc(3).Size + 1), vftAutoInc);
    k->DataFile->SetIndicationKey(kk.Bytes);
    k->CreateFiles();
    Drop(k);

    TVmxRelation* l = Make(dir + "Links.rel");
    l->DataFile->AddField("Doc", vftLink, 0, 0, "Docs", "");
    l->DataFile->AddField("Key", vftLink, 0, 0, "Keywords", "");
    l->CreateFiles();
    Drop(l);

    // Docs and Keywords come before Links because the link fields need the handles that the two
    // get on being registered.
    Docs = Open(dir + "Docs.dat");
    Keywords = Open(dir + "Keywords.dat");
    Links = Open(dir + "Links.rel");
    // FieldDescs counts from 0, so 0 is Doc and 1 is Key, while Desc() and the column numbers used
    // below count from 1.
    Links->DataFile->FieldDescs[0].LinkHandle = Docs->Handle();
    Links->DataFile->FieldDescs[1].LinkHandle = Keywords->Handle();
    for (const auto& [title, body] : Documents()) {
      Docs->DataFile->ClearRecord();
      Docs->DrawAutoIncValue();
      Docs->DataFile->SetColumnString(Docs->RecordBuffer(), 2, title);
      Docs->WriteMemo(Docs->RecordBuffer(), 3, body);
      Docs->AppendRecord(true, 0);
    }
    Tables[0] = Links->Handle();
  }
  ~Engine() {
    // Links goes first, as its fields refer to the other two; the directory is removed only after
    // the relations are closed.
    for (TVmxRelation* r : {Links, Keywords, Docs}) Drop(r);
    std::filesystem::remove_all(BenchDir());
  }

  // Names the columns to index as comma-separated entries of four bytes: a marker, the slot of
  // Docs, then the column number, low byte first. Column 2 ends in bytes 2 and 0, and the two
  // entries with their comma make 9 bytes. The slot has one byte, so it must fit in it.
  Integer Build() {
    std::string fields;
    for (Word c : {Word(2), Word(3)}) {
      if (!fields.empty()) fields += ',';
      fields += char(185);
      fields += char(Docs->Slot);
      fields += char(c & 0xFF);
      fields += char(c >> 8);
    }
    return FullTextScanRecords(Docs->Handle(), fields, Links->Handle(), nullptr, "", 0, 0, 0, nullptr, 0, 0, "",
                               Keywords->Handle());
  }
  Integer Search(const std::u16string& Condition) {
    // Made anew for each search, so its set-up counts in the engine's time.
    TVmxBitArray bits(kDocs + 1);
    return FullTextSearch(Docs->Handle(), Keywords->Handle(), Condition, bits, 0, Tables, "", "");
  }

 private:
  // Registers the relation first, because its slot comes from the handle that the list returns.
  // The caller owns the result and gives it up through Drop. The length test keeps the subtraction
  // from wrapping on a path shorter than the suffix.
  TVmxRelation* Make(const std::string& Path) {
    auto* r = new TVmxRelation(&Services);
    const TRelationHandle h = RelationList->AddRelation(1, r);
    r->SetSlot(TRelationList::SlotOf(h));
    r->DataFile->SetFileName(Path);
    r->IsRelationTable = Path.size() > 4 && Path.substr(Path.size() - 4) == ".rel";
    return r;
  }
  TVmxRelation* Open(const std::string& Path) {
    TVmxRelation* r = Make(Path);
    r->Open();
    return r;
  }
  // The handle is read from the relation to unregister it, so the delete has to come last.
  void Drop(TVmxRelation* R) {
    R->Close();
    RelationList->Remove(R->Handle());
    delete R;
  }

  // Relations hold a pointer to this, so the destructor body deletes them before the member itself
  // goes.
  TVmxServices Services;
  TVmxRelation* Docs = nullptr;
  TVmxRelation* Keywords = nullptr;
  TVmxRelation* Links = nullptr;
  TFullTextRelations Tables{};
};

#ifdef HAVE_SQLITE3
class Lite {
 public:
  Lite() {
    sqlite3_open((BenchDir() + "fts.db").c_str(), &Db);
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    // idx takes its text from docs and no trigger links them, so the inserts below leave it
    // unindexed until Build. Creating it fails where SQLite lacks FTS5; Ok then stays false and
    // the benchmarks skip this store.
    Ok = sqlite3_exec(Db, "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, body TEXT);", nullptr, nullptr,
                      nullptr) == SQLITE_OK &&
         sqlite3_exec(Db, "CREATE VIRTUAL TABLE idx USING fts5(title, body, content='docs', content_rowid='id');",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!Ok) return;
    // One transaction spares a commit for each of the 3000 rows.
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO docs(title, body) VALUES(?, ?)", -1, &st, nullptr);
    for (const auto& [title, body] : Documents()) {
      sqlite3_bind_text(st, 1, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, body.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
  }
  ~Lite() { sqlite3_close(Db); }
  void Build() { Exec("INSERT INTO idx(idx) VALUES('rebuild');"); }
  // Prepares the statement on each call and steps through every match, so parsing and fetching are
  // both in the measured time.
  int Search(const std::string& Match) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db, "SELECT rowid FROM idx WHERE idx MATCH ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, Match.c_str(), -1, SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    sqlite3_finalize(st);
    return n;
  }
  bool Ok = false;

 private:
  void Exec(const char* Sql) { sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr); }
  sqlite3* Db = nullptr;
};
#endif

struct Query {
  const char* Name;
  std::u16string Engine;
  std::string Lite;
};

// Each row states one condition in both syntaxes. The prefix is the broad case: wor1* covers 1 +
// 10 + 100 + 1000 = 1111 of the 2000 possible words.
const Query kQueries[] = {
    {"word", u"wor3", "wor3"},
    {"prefix", u"wor1*", "wor1*"},
    {"and_not", u"wor0,-wor1", "wor0 NOT wor1"},
    {"or_and", u"(wor5+wor7),wor2", "(wor5 OR wor7) AND wor2"},
};

void BM_Build(benchmark::State& State) {
  Engine e;
#ifdef HAVE_SQLITE3
  Lite lite;
#endif
  double engineUs = 0, liteUs = 0;
  Integer entries = 0;
  for (auto _ : State) {
    auto t0 = Clock::now();
    entries = e.Build();
    engineUs += Us(Clock::now() - t0);
#ifdef HAVE_SQLITE3
    if (lite.Ok) {
      t0 = Clock::now();
      lite.Build();
      liteUs += Us(Clock::now() - t0);
    }
#endif
  }
  const double n = double(State.iterations());
  State.counters["entries"] = double(entries);
  State.counters["engine_us"] = engineUs / n;
  // Stays 0 when SQLite is not compiled in or has no FTS5; the counters are then left out, which
  // also avoids dividing by zero.
  if (liteUs > 0) {
    State.counters["sqlite_us"] = liteUs / n;
    State.counters["ratio"] = engineUs / liteUs;
  }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(3));

void BM_Search(benchmark::State& State) {
  const Query& q = kQueries[State.range(0)];
  State.SetLabel(q.Name);
  Engine e;
  // Both indexes are built before the loop, so only searching is timed.
  e.Build();
#ifdef HAVE_SQLITE3
  Lite lite;
  if (lite.Ok) lite.Build();
#endif
  double engineUs = 0, liteUs = 0;
  Integer hits = 0;
  for (auto _ : State) {
    auto t0 = Clock::now();
    hits = e.Search(q.Engine);
    engineUs += Us(Clock::now() - t0);
#ifdef HAVE_SQLITE3
    if (lite.Ok) {
      t0 = Clock::now();
      benchmark::DoNotOptimize(lite.Search(q.Lite));
      liteUs += Us(Clock::now() - t0);
    }
#endif
  }
  const double n = double(State.iterations());
  State.counters["hits"] = double(hits);
  State.counters["engine_us"] = engineUs / n;
  if (liteUs > 0) {
    State.counters["sqlite_us"] = liteUs / n;
    State.counters["ratio"] = engineUs / liteUs;
  }
}
// The range is the indexes of kQueries and must follow its length.
BENCHMARK(BM_Search)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

INOUT_BENCHMARK_MAIN();
