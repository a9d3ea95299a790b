/*
 * Serves SQL commands by passing table work to Session and column or index work to the relation
 * that a slot holds. Methods that need a relation look it up with RelationOfSlot on each call and
 * keep no pointer afterwards. When a slot has no relation, the getters answer with a neutral
 * value, while adding or deleting an index reports an error through Session.Fail.
 */
#include "engine/session/VmxSqlSession.h"

bool TVmxSqlSession::FindColumnType(std::string_view Table, std::string_view Column, Byte& DataType) {
  const Byte slot = Session.FindRelation(std::string(Table));
  TVmxRelation* r = Session.RelationOfSlot(slot);
  // Slot 0 counts as "not found" whatever the lookup returned for it, so both tests must pass
  // before r is used.
  if (slot == 0 || r == nullptr) return false;
  const int column = r->ColumnByName(std::string(Column));
  // Column numbers start at 1 here, so 0 and negative results both mean an unknown name.
  if (column < 1) return false;
  const int type = r->GetColumnType(column);  // char columns come back as strings
  // The type stays an int until this test, because a negative code cast to Byte would look like a
  // real type: -1 would become 255. DataType is written only on success.
  if (type < 0) return false;
  DataType = Byte(type);
  return true;
}

Byte TVmxSqlSession::FindRelation(const std::string& FileName) { return Session.FindRelation(FileName); }

SmallInt TVmxSqlSession::CreateTable(const std::string& FileName, const TFieldSpecList& Specs, Integer Level,
                                     Integer Flags, Integer Key, const std::string& Password,
                                     const std::string& LanguageDriver) {
  return Session.CreateTable(FileName, Specs, nullptr, SmallInt(Level), Byte(Flags), Key, Password,
                             LanguageDriver);
}

SmallInt TVmxSqlSession::RestructureTable(Byte Slot, const std::string& LanguageDriver,
                                          const TFieldSpecList& Specs, SmallInt Level, Integer Key,
                                          const std::string& Password) {
  // Session takes the language driver last, right after the password. Both are strings, so
  // swapping them would still compile.
  return Session.RestructureTable(Slot, nullptr, Specs, Level, Key, Password, LanguageDriver);
}

// The session answers a positive code when a clone of the table is still open and nothing was
// closed; to the SQL commands that is a failure (-7), never a success.
SmallInt TVmxSqlSession::CloseRelation(Byte Slot, bool Cascade) {
  const SmallInt r = Session.CloseRelation(Slot, Cascade);
  // Zero and negative codes pass through unchanged: 2 becomes -7, but -3 stays -3.
  return r > 0 ? SmallInt(-7) : r;
}

// The session deletes a table by its name alone; the short name and flag add nothing to it.
Integer TVmxSqlSession::DeleteTable(const std::string& FileName, const std::string& Password, Integer,
                                    const std::string&, Integer, Integer Key) {
  return Session.DeleteTable(FileName, Password, Key);
}

Integer TVmxSqlSession::OpenRelation(const std::string& FileName, const std::string& Password, bool KeepMode,
                                     bool CheckOpen, bool OpenLinked, Word Rights, Integer Key) {
  return Session.OpenRelation(FileName, Password, KeepMode, CheckOpen, OpenLinked, SmallInt(Rights), Key);
}

void TVmxSqlSession::SetError(Integer Code, const std::string& Arg) {
  // Without Services the error is dropped silently, so callers must not rely on it having been
  // recorded.
  if (Session.Services) Session.Services->SetError(Code, Arg);
}

Integer TVmxSqlSession::ColumnCount(Byte Slot) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  return r != nullptr ? r->ColumnCount() : 0;
}

void TVmxSqlSession::GetFieldSpec(Byte Slot, Integer Column, TFieldSpec& Spec) {
  // For an empty slot Spec keeps whatever the caller put in it, and nothing signals that.
  if (TVmxRelation* r = Session.RelationOfSlot(Slot)) r->GetFieldSpec(Column, Spec);
}

SmallInt TVmxSqlSession::AddIndex(Byte Slot, const std::string& IndexName, const std::string& KeyExpression,
                                  bool Unique) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  if (r == nullptr) return Session.Fail(1, "");
  return r->AddIndex(IndexName, KeyExpression, Unique);
}

Integer TVmxSqlSession::FindIndexByName(Byte Slot, const std::string& IndexName) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  // An empty slot gives -1 here, not the 0 that ColumnCount and GetKey use.
  return r != nullptr ? r->FindIndexByName(IndexName) : -1;
}

Integer TVmxSqlSession::DeleteIndex(Byte Slot, Integer Index) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  if (r == nullptr) return Session.Fail(1, "");
  return r->DeleteIndex(Index);
}

std::string TVmxSqlSession::GetFullName(Byte Slot) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  return r != nullptr ? r->DataFile->GetFullName() : std::string();
}

std::string TVmxSqlSession::GetPassword(Byte Slot) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  // An empty result can mean an empty slot or an empty password; the caller cannot tell which.
  return r != nullptr ? r->DataFile->Password : std::string();
}

Integer TVmxSqlSession::GetKey(Byte Slot) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  return r != nullptr ? Integer(r->DataFile->TableKey) : 0;
}

Word TVmxSqlSession::GetRights(Byte Slot) {
  TVmxRelation* r = Session.RelationOfSlot(Slot);
  return r != nullptr ? r->Rights : Word(0);
}
