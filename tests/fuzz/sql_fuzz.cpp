// Feeds arbitrary text to the SQL reader: every statement is parsed, its types are resolved against
// made-up column types, parameters are set and cleared, and everything that renders is rendered
// (native and SQL text of columns, conditions, joins, keys, field descriptions). The only failures
// allowed are the reader's own syntax and command errors, and they must carry a position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/sql/VmxSqlParser.h"
#include "framework/os/CodePage.h"

namespace {
// Column types from the first letter of the column's name, so every coercion rule is reached.
class TLetterTypes : public TVmxSqlColumnSource {
 public:
  bool FindColumnType(std::string_view, std::string_view Column, Byte& DataType) override {
    static const Byte kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
    if (Column.empty()) return false;
    const Byte t = kTypes[static_cast<unsigned char>(Column[0]) % sizeof kTypes];
    if (t == 0) return false;
    DataType = t;
    return true;
  }
};

void RenderCondition(const TVmxSqlSearchCondition* C) {
  if (!C) return;
  (void)C->GetSqlText();
  try {
    (void)C->GetNativeText();
  } catch (const ESqlCommand&) {  // a comparison of an unset parameter with <, >, ...
  }
}

void Exercise(TVmxSqlCommand& Cmd, TLetterTypes& Types) {
  Cmd.ColumnSource = &Types;
  Cmd.Normalize();
  (void)Cmd.GetTableList();
  for (int round = 0; round < 2; ++round) {
    Cmd.ClearParams();
    if (round == 1) {
      Cmd.SetParam("p", u"12", 3, -1);
      Cmd.SetParam("s", u"a'b\"c%_", 1, -1);
      Cmd.SetParam("m", u"xyz", 11, 5);
    }
    try {
      Cmd.ResolveTypes();
    } catch (const ESqlCommand&) {
      continue;  // a literal that does not fit its column
    }
    if (auto* s = dynamic_cast<TVmxSqlSelectCommand*>(&Cmd)) {
      for (auto& c : s->Columns) {
        (void)c->GetNativeText();
        (void)c->GetSqlText();
        (void)c->GetTableNames();
      }
      RenderCondition(s->Where.get());
      RenderCondition(s->Having.get());
      for (auto& t : s->Tables) {
        try {
          (void)t->GetJoinText();
        } catch (const ESqlCommand&) {
        }
      }
      for (auto& o : s->OrderBy) (void)o->GetKeyText();
      for (auto& f : s->FullText) (void)f->GetNativeText();
      for (Integer i = 0; s->GetLeaf(i); ++i) {
      }
    } else if (auto* i = dynamic_cast<TVmxSqlInsertCommand*>(&Cmd)) {
      for (auto& v : i->Values) (void)v->GetNativeText();
    } else if (auto* u = dynamic_cast<TVmxSqlUpdateCommand*>(&Cmd)) {
      for (auto& v : u->Values) (void)v->GetNativeText();
      RenderCondition(u->Where.get());
    } else if (auto* d = dynamic_cast<TVmxSqlDeleteCommand*>(&Cmd)) {
      RenderCondition(d->Where.get());
    }
  }
  if (auto* s = dynamic_cast<TVmxSqlSelectCommand*>(&Cmd)) {
    s->ReplaceAliases();
    RenderCondition(s->Where.get());
    // Removing the predicates one by one ends with no condition at all.
    for (int guard = 0; s->Where && guard < 10000; ++guard)
      s->RemoveWhereFactor(s->Where->Term ? s->Where->Term->Factor.get() : nullptr);
  } else if (auto* t = dynamic_cast<TVmxSqlCreateTableCommand*>(&Cmd)) {
    TFieldSpec spec;
    for (Integer i = 1; t->GetFieldSpec(i, spec); ++i) {
    }
    (void)t->GetFileName("/data/");
  } else if (auto* a = dynamic_cast<TVmxSqlAlterTableCommand*>(&Cmd)) {
    TFieldSpecList fields(3);
    SetSpecText(fields[0].Name, sizeof fields[0].Name, "a");
    SetSpecText(fields[1].Name, sizeof fields[1].Name, "b");
    SetSpecText(fields[2].Name, sizeof fields[2].Name, "Id");
    SetSpecText(fields[2].Spec, sizeof fields[2].Spec, "$a + $b");
    fields[2].FieldType = vftAutoInc;
    std::string unknown;
    (void)a->ApplyActions(fields, unknown);
  } else if (auto* ix = dynamic_cast<TVmxSqlCreateIndexCommand*>(&Cmd)) {
    (void)ix->GetKeyExpression();
  } else if (auto* dr = dynamic_cast<TVmxSqlDropCommand*>(&Cmd)) {
    (void)dr->GetIndexFileName();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static TLetterTypes types;
  for (bool local : {false, true}) {
    TSqlParser p;
    p.LocalFormats = local;
    p.Text = Cp1252ToUtf16(text);
    try {
      for (auto c = p.ParseFirst(nullptr); c; c = p.ParseNext(nullptr)) {
        if (p.CurrentCommand) std::abort();  // no command stays bound after its statement
        Exercise(*c, types);
      }
    } catch (const ESqlParser& e) {
      if (e.Row < 1 || e.Column < 1 || e.Message.empty()) std::abort();
      if (p.CurrentCommand) std::abort();
    }
  }
  return 0;
}
