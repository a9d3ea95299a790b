// A replacement for the Windows registry classes TRegistry and TRegIniFile, kept in ini files.
//
// Each root key is one file in the configuration folder (IniConfigFolder()):
// "Registry-HKEY_CURRENT_USER.ini", "Registry-HKEY_LOCAL_MACHINE.ini", ... A key is a section named by
// its full path without leading backslash ("Software\Vendor\Program"; the root itself is the
// section "\"). A key exists when its section exists; creating a key creates its parents too.
// Each value is an entry of its key's section:
//   name=sz:text          a string
//   name=dword:0000002a   an integer (REG_DWORD, hexadecimal)
//   name=hex:0a,ff,00     binary data
// The unnamed (default) value is stored under the name "@". Bytes the ini format cannot carry at
// their place (control bytes, "%", "=" in a value name, "[" "]" in a key name, a leading "[" or ";"
// of a value name, blanks at either end) are written as %HH. Key and value names compare
// case-insensitively, as in the registry. Every write reaches the file at once.
//
// Errors follow the framework's registry class: reading a missing or mistyped integer raises
// ERegistryException "Failed to get data for '%s'" or "Invalid data type for '%s'"; ReadString of a
// missing value answers "" and ReadBinaryData 0; a value of another type raises "Invalid data type
// for '%s'"; writing through a key opened read-only, or when the file cannot be written, raises
// "Failed to set data for '%s'"; CreateKey that fails raises "Failed to create key %s". Without an
// open key, values are those of the root key itself.
#pragma once

#include <string>
#include <vector>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/IniFiles.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

using HKEY = UInt64;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  Integer DataSize = 0;
};

// The file a root key is kept in.
std::string RegistryFileName(HKEY Root);

class TRegistry : public TObject {
  FW_CLASS(TRegistry, TObject)
 public:
  TRegistry() = default;
  ~TRegistry() override = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  // Closes the open key.
  void SetRootKey(HKEY Value);
  // The open key's path ("" when none is open).
  const std::string& CurrentPath() const { return FCurrentPath; }
  bool HasOpenKey() const { return FOpen; }

  // A key starting with "\" is absolute; otherwise it is relative to the open key. Answers false
  // when the key is missing and CanCreate is false (or creating fails).
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool CreateKey(const std::string& Key);
  // Deletes the key with all its sub-keys and values.
  bool DeleteKey(const std::string& Key);
  bool KeyExists(const std::string& Key);
  bool HasSubKeys();
  // Names of the open key's direct sub-keys / values (Strings is cleared first).
  void GetKeyNames(TStrings* Strings);
  void GetValueNames(TStrings* Strings);

  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);
  // False when the value does not exist.
  bool GetDataInfo(const std::string& Name, TRegDataInfo& Value);
  // -1 when the value does not exist.
  Integer GetDataSize(const std::string& Name);
  TRegDataType GetDataType(const std::string& Name);

  std::string ReadString(const std::string& Name);
  void WriteString(const std::string& Name, const std::string& Value);
  Integer ReadInteger(const std::string& Name);
  void WriteInteger(const std::string& Name, Integer Value);
  bool ReadBool(const std::string& Name);
  void WriteBool(const std::string& Name, bool Value);
  // Copies the binary value into Buffer and answers its size; 0 when the value does not exist.
  // A value of another type, or one larger than BufSize, raises "Invalid data type for '%s'".
  Integer ReadBinaryData(const std::string& Name, void* Buffer, Integer BufSize);
  void WriteBinaryData(const std::string& Name, const void* Buffer, Integer BufSize);

 private:
  std::string FullPath(const std::string& Key) const;
  std::string FileName() const { return RegistryFileName(FRootKey); }
  bool ReadRaw(const std::string& Name, std::string& Raw);
  void WriteRaw(const std::string& Name, const std::string& Raw);
  HKEY FRootKey = HKEY_CURRENT_USER;
  std::string FCurrentPath;
  bool FOpen = false;
  bool FReadOnly = false;
};

// The framework's registry-backed ini class: the key FileName under HKEY_CURRENT_USER plays the
// file, its sub-keys the sections and their string values the entries.
class TRegIniFile : public TCustomIniFile {
  FW_CLASS(TRegIniFile, TCustomIniFile)
 public:
  explicit TRegIniFile(const std::string& AFileName);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  bool ValueExists(const std::string& Section, const std::string& Ident) override;
  void ReadSection(const std::string& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const std::string& Section, TStrings* Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override {}

 private:
  std::string SectionKey(const std::string& Section) const;
  TRegistry FRegistry;
};
