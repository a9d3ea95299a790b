// Feeds arbitrary source texts through the native language's compiler and interpreter against a
// small in-memory session: every text is compiled, its code evaluated in the three modes, run as a
// condition (with range derivation) and listed back to text; the raw bytes are also run as byte
// code, so damaged code reaches the interpreter too. Positions must stay inside the code and the
// listing inside its 255 characters; nothing may crash, leak or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/language/VmxExpression.h"
#include "framework/os/CodePage.h"
#include "support/TableAccessDouble.h"

namespace {

std::unique_ptr<TTableAccessDouble> MakeSession() {
  auto Db = std::make_unique<TTableAccessDouble>(3);
  TDoubleTable P;
  P.Name = "Persons";
  P.Fields = {{"Name", vftString}, {"Age", vftFloat}, {"Status", vftEnum, {"Absent", "Away", "In"}},
              {"Boss", vftLink, {}, 2}, {"Remark", vftMemo}};
  P.KeyField[0] = 1;
  P.KeyField[1] = 2;
  Db->Tabs[1] = P;
  TDoubleTable D;
  D.Name = "Depts";
  D.Fields = {{"Title", vftWideString}};
  Db->Tabs[2] = D;
  Db->Current = 1;
  Db->SetText(1, 1, "Smith");
  Db->SetReal(1, 2, 40);
  Db->SetReal(1, 3, 2);
  Db->SetReal(1, 4, 7);
  Db->SetText(2, 1, "Sales");
  return Db;
}

void Run(TTableAccessDouble& Db, const std::string& Code) {
  TVmxCoreSolver& S = Db.Solver();
  for (Byte Mode : {ModeAnalysis, ModePreTest, ModeFull}) {
    TVmxVariant V;
    Word Level = 0;
    Integer Pos = 1;
    S.Evaluate(0, Code, Level, V, -1, nullptr, Mode, Pos);
    if (Pos < 1 || Pos > static_cast<Integer>(Code.size()) + 1) std::abort();
    SmallInt E = 0;
    S.SolveCondition(Code, Mode, Level, E, -1, nullptr);
  }
  S.RangeEnabled = true;
  S.ClearRangeKind();
  S.RunCondition(Code, ModeAnalysis);
  if (S.GetRangeKind() > 8) std::abort();
  S.RangeEnabled = false;
  std::string Text;
  SmallInt Mark = 0;
  Db.Coder().Listing(Code, 1, Text, Mark, static_cast<Integer>(Code.size() / 2 + 1));
  if (Text.size() > 255 || Mark < 0 || Mark > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh session per input, so variables created by one text do not pile up.
  auto Db = MakeSession();
  const std::string Text(reinterpret_cast<const char*>(data), size);
  TVmxTableSet Tables = 0;
  std::string Code;
  Integer Pos = 1;
  const SmallInt R = Db->Coder().CompileAt(0, Db->HandleOfSlot(1), Pos, Cp1252ToUtf16(Text), Tables, Code);
  if (R > 0) std::abort();
  if (Pos < 1 || Pos > static_cast<Integer>(Text.size()) + 2) std::abort();
  Run(*Db, Code);
  // Side effects on the in-memory tables are allowed here: they stay inside the double. Texts that
  // could touch files and folders, wait, or loop as long as they say are left to the other passes.
  std::string Lower = Text;
  for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  bool Safe = true;
  for (const char* W : {"loop", "del", "dir", "file", "pause", "para", "compile", "memo", "copy"})
    Safe = Safe && Lower.find(W) == std::string::npos;
  if (Safe) {
    Db->Solver().ExecEnabled = true;
    Run(*Db, Code);
    Db->Solver().ExecEnabled = false;
  }
  // The same bytes as byte code.
  Run(*Db, Text);
  return 0;
}
