// The SQL data-definition commands' calls carried out on a real session and its open tables.
#pragma once

#include <string>
#include <string_view>

#include "engine/session/VmxSession.h"
#include "engine/sql/VmxSqlCommands.h"

// Lets the SQL data-definition commands work on a live session while they depend on nothing but
// the abstract call interface. A command first turns a table's file name into a slot with
// FindRelation and then hands that slot to the calls that describe, restructure, index or close
// the table. Creating, deleting and opening go by file name instead, so a command that closes a
// table must fetch its full name, password, key and rights beforehand.
class TVmxSqlSession : public TVmxSqlSessionCalls {
 public:
  explicit TVmxSqlSession(TVmxSession& ASession) : Session(ASession) {}

  bool FindColumnType(std::string_view Table, std::string_view Column, Byte& DataType) override;

  // A result of 0 means that the table is not open, so callers test it before they use it as a
  // slot.
  Byte FindRelation(const std::string& FileName) override;
  SmallInt CreateTable(const std::string& FileName, const TFieldSpecList& Specs, Integer Level,
                       Integer Flags, Integer Key, const std::string& Password,
                       const std::string& LanguageDriver) override;
  SmallInt RestructureTable(Byte Slot, const std::string& LanguageDriver, const TFieldSpecList& Specs,
                            SmallInt Level, Integer Key, const std::string& Password) override;
  SmallInt CloseRelation(Byte Slot, bool Cascade) override;
  Integer DeleteTable(const std::string& FileName, const std::string& Password, Integer Reserved,
                      const std::string& ShortName, Integer Flag, Integer Key) override;
  Integer OpenRelation(const std::string& FileName, const std::string& Password, bool KeepMode,
                       bool CheckOpen, bool OpenLinked, Word Rights, Integer Key) override;
  void SetError(Integer Code, const std::string& Arg) override;

  Integer ColumnCount(Byte Slot) override;
  void GetFieldSpec(Byte Slot, Integer Column, TFieldSpec& Spec) override;
  SmallInt AddIndex(Byte Slot, const std::string& IndexName, const std::string& KeyExpression,
                    bool Unique) override;
  Integer FindIndexByName(Byte Slot, const std::string& IndexName) override;
  Integer DeleteIndex(Byte Slot, Integer Index) override;
  std::string GetFullName(Byte Slot) override;
  std::string GetPassword(Byte Slot) override;
  Integer GetKey(Byte Slot) override;
  Word GetRights(Byte Slot) override;

  // Held by reference and not owned: the session must outlive this object.
  TVmxSession& Session;
};
