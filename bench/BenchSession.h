// An engine session with its language on a fresh temporary folder, as the benchmarks that work
// through sessions open one.
#pragma once

#include <filesystem>
#include <string>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationLanguage.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxSession.h"
#include "framework/os/System.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace benchsupport {

// Dir := an empty folder "<temporary folder><Prefix><process id>/"; a new session (SessionNo) with
// its database open there and its compiler, interpreter and table access installed; the session.
inline TVmxSession* OpenBenchSession(const std::string& Prefix, std::string& Dir, SmallInt& SessionNo) {
  InstallVmxVariablesFactory();
  SetRelationLanguage(&LanguageForRelations());
  Dir = GetTempPath() + Prefix + std::to_string(GetCurrentProcessId()) + "/";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  SessionNo = SessionList().NewSession();
  TVmxSession* S = SessionByNumber(SessionNo);
  S->SetLocation(Dir);
  S->OpenDatabase(SessionNo);
  if (S->Services->Coder == nullptr) InstallLanguage(*S->Services);
  EnsureSessionTables(SessionNo);
  S->Services->SetPrivateDir(Dir);
  return S;
}

// A session on a fresh temporary folder (see OpenBenchSession) and, where SQLite is there, the
// SQLite database the benchmark compares with; at the end both are closed and the folder goes.
struct TSessionBesideSqlite {
  explicit TSessionBesideSqlite(const std::string& Prefix) { S = OpenBenchSession(Prefix, Dir, SessionNo); }
  ~TSessionBesideSqlite() {
#ifdef HAVE_SQLITE3
    sqlite3_close(Sql);
#endif
    SessionList().FreeSession(SessionNo);
    std::filesystem::remove_all(Dir);
  }
  TSessionBesideSqlite(const TSessionBesideSqlite&) = delete;
  TSessionBesideSqlite& operator=(const TSessionBesideSqlite&) = delete;

  // Appends Rows records to the open table R under one write lock, Fill(I) setting the fields of
  // record I in R's record buffer.
  template <class F>
  static void AppendRows(TVmxRelation& R, int Rows, F Fill) {
    R.LockWrite();
    for (int i = 0; i < Rows; ++i) {
      R.DataFile->ClearRecord();
      Fill(i);
      R.AppendRecord(false, 0);
    }
    R.FlushChanges(true);
    R.UnlockWrite();
  }

  std::string Dir;
  SmallInt SessionNo = 0;
  TVmxSession* S = nullptr;
#ifdef HAVE_SQLITE3
  sqlite3* Sql = nullptr;
#endif
};

}  // namespace benchsupport
