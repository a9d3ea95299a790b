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

}  // namespace benchsupport
