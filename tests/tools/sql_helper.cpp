// A program that runs SQL statements on a shared folder for the multi-process statement tests.
// Arguments: DIR NAME COUNT. It opens its own engine session on DIR and, COUNT times, inserts the
// row (NAME, i) into Counter and adds 1 to the single row of Totals, each through a statement. It
// prints "ready" before the first statement and, at the end, "done <rows written> <failures>".
#include <iostream>
#include <string>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationLanguage.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/sql/VmxStatement.h"
#include "engine/storage/VmxNet.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  NoLockerThread = true;
  InstallVmxVariablesFactory();
  SetRelationLanguage(&LanguageForRelations());
  const std::string dir = argv[1], name = argv[2];
  const int count = std::atoi(argv[3]);
  const SmallInt n = SessionList().NewSession();
  TVmxSession* session = SessionByNumber(n);
  session->SetLocation(dir);
  if (session->OpenDatabase(n) != 0) return 3;
  if (session->Services->Coder == nullptr) InstallLanguage(*session->Services);
  EnsureSessionTables(n);
  TVmxStatement insert(session), update(session);
  if (insert.Parse(u"INSERT INTO Counter (Who, N) VALUES (:who, :n)") != 0 || insert.Prepare(dir) != 0) return 4;
  if (update.Parse(u"UPDATE Totals SET Total = Total + 1") != 0 || update.Prepare(dir) != 0) return 5;
  std::cout << "ready" << std::endl;
  long written = 0, failures = 0;
  for (int i = 1; i <= count; ++i) {
    insert.ClearParams();
    insert.SetParam("who", SqlWide(name), vftString, -1);
    insert.SetParam("n", SqlWide(std::to_string(i)), vftInteger, -1);
    // A statement that finds the table locked by the other program is tried again.
    Integer r = -47;
    for (int attempt = 0; attempt < 200 && r == -47; ++attempt) r = insert.Execute(false, false);
    if (r == 1) ++written;
    else ++failures;
    r = -47;
    for (int attempt = 0; attempt < 200 && r == -47; ++attempt) r = update.Execute(false, false);
    if (r != 1) ++failures;
  }
  std::cout << "done " << written << " " << failures << std::endl;
  SessionList().FreeSession(n);
  return 0;
}
