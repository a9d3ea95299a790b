/*
 * Emulates the Windows registry on ini files, one file per root key. A key is a section named by
 * its full escaped path, and a value is an entry whose text starts with a type tag (sz, dword or
 * hex). TRegistry keeps only the root, the current path and the open flags; operations that touch
 * data load the whole file, change it in memory and write it back, so nothing is cached between
 * calls. TRegIniFile maps ini sections to subkeys of the key named by FFileName, using a
 * short-lived TRegistry for each operation.
 */
#include "framework/rtl/Registry.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "framework/os/Files.h"
#include "framework/rtl/SysUtils.h"

namespace {

constexpr const char* SRegGetDataFailed = "Failed to get data for '%s'";
constexpr const char* SRegSetDataFailed = "Failed to set data for '%s'";
constexpr const char* SInvalidRegType = "Invalid data type for '%s'";
constexpr const char* SRegCreateFailed = "Failed to create key %s";

// Being noreturn, it lets value-returning callers such as ReadString end on it without a return
// statement.
[[noreturn]] void RaiseRegistry(const char* fmt, const std::string& name) {
  throw ERegistryException(Format(fmt, {name}));
}

const char* HexDigits = "0123456789ABCDEF";

std::string HexByte(unsigned char c) { return std::string{'%', HexDigits[c >> 4], HexDigits[c & 15]}; }

// Answers -1 for a character that is not a hex digit; Unescape and DecodeValue rely on that to
// detect malformed input.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%HH" escaping of the bytes the ini format cannot carry at a place: control bytes and "%" always,
// the characters of `special` anywhere, blanks at either end (the ini reader trims them).
std::string Escape(const std::string& s, const char* special) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool edge = i == 0 || i + 1 == s.size();
    if (c < 0x20 || c == 0x7F || c == '%' || (c != 0 && std::strchr(special, c)) ||
        (c == ' ' && edge))
      out += HexByte(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// A "%" not followed by two hex digits is kept literally, so "50%" stays "50%" while "%5B" becomes
// "[".
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The bound i + 2 < size still accepts an escape at the very end: in "%41", i is 0 and 2 < 3.
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Components of a key path, escaped for use in a section name.
std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= key.size()) {
    size_t q = key.find('\\', p);
    if (q == std::string::npos) q = key.size();
    // Empty components are dropped, so leading, trailing and doubled backslashes make no
    // difference: "\A\\B\" gives A and B.
    if (q > p) parts.push_back(Escape(key.substr(p, q - p), "[]"));
    p = q + 1;
  }
  return parts;
}

std::string JoinKey(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// The section holding a key ("" is the root).
std::string SectionOf(const std::string& path) { return path.empty() ? std::string("\\") : path; }

// The unnamed default value is stored under "@". A value really named "@" is therefore written as
// "%40", which ValueName turns back into "@" without taking it for the default.
std::string ValueKey(const std::string& name) {
  if (name.empty()) return "@";
  if (name == "@") return "%40";
  std::string e = Escape(name, "=");
  // At the start of a line "[" would read as a section header and ";" as a comment, so just the
  // first character is escaped here; elsewhere in the name both are harmless.
  if (e[0] == '[' || e[0] == ';') e = HexByte(static_cast<unsigned char>(e[0])) + e.substr(1);
  return e;
}

std::string ValueName(const std::string& key) { return key == "@" ? std::string() : Unescape(key); }

// True when section is a strict descendant of path (compared case-insensitively).
bool IsBelow(const std::string& section, const std::string& path) {
  if (section == "\\") return false;
  if (path.empty()) return true;
  // The backslash test keeps siblings with a common prefix apart: "AB\C" is not below "A", but
  // "A\B" is (3 > 2 and a backslash at index 1).
  return section.size() > path.size() + 1 && section[path.size()] == '\\' &&
         AnsiSameText(section.substr(0, path.size()), path);
}

struct TValue {
  TRegDataType Type = rdUnknown;
  std::string Data;  // string bytes, 4 little-endian bytes, or binary bytes
};

// Splits raw at the first colon into type tag and body, so colons inside a string survive. On
// false, v may already hold a type and part of the data, so callers must not use it as it stands.
bool DecodeValue(const std::string& raw, TValue& v) {
  size_t colon = raw.find(':');
  std::string kind = raw.substr(0, colon == std::string::npos ? 0 : colon);
  std::string body = colon == std::string::npos ? raw : raw.substr(colon + 1);
  if (kind == "sz") {
    v.Type = rdString;
    v.Data = Unescape(body);
  } else if (kind == "dword") {
    v.Type = rdInteger;
    UInt64 n = 0;
    // Eight hex digits are exactly 32 bits, so the accumulated number always fits the four bytes
    // stored below.
    if (body.empty() || body.size() > 8) return false;
    for (char c : body) {
      int h = HexValue(c);
      if (h < 0) return false;
      n = n * 16 + static_cast<unsigned>(h);
    }
    v.Data.clear();
    // Lowest byte first: "dword:0000002a" becomes 2A 00 00 00.
    for (int i = 0; i < 4; ++i) v.Data += static_cast<char>((n >> (8 * i)) & 0xFF);
  } else if (kind == "hex") {
    v.Type = rdBinary;
    v.Data.clear();
    size_t i = 0;
    while (i < body.size()) {
      // A single digit left over makes the value malformed. An empty body never enters the loop
      // and decodes as zero bytes.
      if (i + 1 >= body.size()) return false;
      int a = HexValue(body[i]), b = HexValue(body[i + 1]);
      if (a < 0 || b < 0) return false;
      v.Data += static_cast<char>(a * 16 + b);
      i += 2;
      if (i < body.size()) {
        if (body[i] != ',') return false;
        ++i;
      }
    }
  } else {
    return false;
  }
  return true;
}

std::string EncodeString(const std::string& s) { return "sz:" + Escape(s, ""); }

// The unsigned cast writes the two's complement pattern, so -1 becomes "dword:ffffffff";
// ReadInteger reverses it.
std::string EncodeInteger(Integer n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(n));
  return buf;
}

// The bytes 0A FF become "hex:0a,ff". A size of 0 gives just "hex:" and never touches data.
std::string EncodeBinary(const void* data, Integer size) {
  std::string out = "hex:";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (Integer i = 0; i < size; ++i) {
    if (i) out += ',';
    out += static_cast<char>(std::tolower(HexDigits[p[i] >> 4]));
    out += static_cast<char>(std::tolower(HexDigits[p[i] & 15]));
  }
  return out;
}

TProfileFile LoadRoot(const std::string& file) {
  TProfileFile profile;
  std::string data;
  // A file that cannot be read leaves the profile empty, so a root not yet stored looks like a
  // root without keys.
  if (ReadProfileBytes(file, data)) profile.Parse(data);
  return profile;
}

bool StoreRoot(const std::string& file, const TProfileFile& profile) {
  return WriteProfileBytes(file, profile.Serialize());
}

// A key also counts as present when only a descendant has a section: with just "A\B" in the file,
// "A" exists too. The root always exists.
bool KeyPresent(const TProfileFile& profile, const std::string& path) {
  if (path.empty() || profile.SectionExists(path)) return true;
  for (const std::string& s : profile.Sections())
    if (IsBelow(s, path)) return true;
  return false;
}

}  // namespace

std::string RegistryFileName(HKEY Root) {
  const char* name = nullptr;
  switch (Root) {
    case HKEY_CLASSES_ROOT: name = "HKEY_CLASSES_ROOT"; break;
    case HKEY_CURRENT_USER: name = "HKEY_CURRENT_USER"; break;
    case HKEY_LOCAL_MACHINE: name = "HKEY_LOCAL_MACHINE"; break;
    case HKEY_USERS: name = "HKEY_USERS"; break;
    case HKEY_CURRENT_CONFIG: name = "HKEY_CURRENT_CONFIG"; break;
    default: break;
  }
  // A root outside the predefined ones gets its handle value as hex digits in the file name, so it
  // still has a file of its own.
  std::string root = name ? name : "HKEY_" + IntToHex(static_cast<unsigned long long>(Root), 8);
  return IniConfigFolder() + "Registry-" + root + ".ini";
}

// =============================================================================================
// TRegistry

void TRegistry::SetRootKey(HKEY Value) {
  if (Value == FRootKey) return;
  // The current path belongs to the old root's file, so it must not carry over to the new one.
  // Setting the same root again keeps the open key.
  CloseKey();
  FRootKey = Value;
}

// A leading backslash makes Key absolute; otherwise it is relative to the current key, and an
// empty Key means the current key itself. FCurrentPath is already escaped and is joined as it is,
// since escaping it again would double each "%".
std::string TRegistry::FullPath(const std::string& Key) const {
  std::string base = (Key.empty() || Key[0] != '\\') ? FCurrentPath : std::string();
  std::vector<std::string> rel = SplitKey(Key);
  std::string joined = JoinKey(rel, rel.size());
  if (base.empty()) return joined;
  if (joined.empty()) return base;
  return base + "\\" + joined;
}

// On failure the previously open key and its flags stay as they were, because the members are
// assigned only at the end.
bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::string path = FullPath(Key);
  TProfileFile profile = LoadRoot(FileName());
  if (!KeyPresent(profile, path)) {
    if (!CanCreate) return false;
    // Create the key and every missing parent (as the registry does).
    std::vector<std::string> all;
    size_t p = 0;
    while (p <= path.size()) {
      size_t q = path.find('\\', p);
      if (q == std::string::npos) q = path.size();
      // Collects each prefix, parents first: "A\B\C" yields "A", "A\B" and "A\B\C".
      all.push_back(path.substr(0, q));
      p = q + 1;
    }
    bool changed = false;
    for (const std::string& s : all) changed |= profile.AddSection(s);
    if (changed && !StoreRoot(FileName(), profile)) return false;
  }
  FCurrentPath = path;
  FOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  if (!OpenKey(Key, false)) return false;
  // Must follow OpenKey, which resets FReadOnly on success.
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentPath.clear();
  FOpen = false;
  FReadOnly = false;
}

// Borrows OpenKey to do the creating, then restores the path and flags, so the caller's current
// key is unchanged even when the creation fails and raises.
bool TRegistry::CreateKey(const std::string& Key) {
  std::string savePath = FCurrentPath;
  bool saveOpen = FOpen, saveReadOnly = FReadOnly;
  bool ok = OpenKey(Key, true);
  FCurrentPath = savePath;
  FOpen = saveOpen;
  FReadOnly = saveReadOnly;
  if (!ok) RaiseRegistry(SRegCreateFailed, Key);
  return true;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  std::string path = FullPath(Key);
  if (path.empty()) return false;  // the root cannot be deleted
  TProfileFile profile = LoadRoot(FileName());
  // Subkeys are sections of their own, so each one below path has to be erased as well. A key
  // present only through its descendants is deleted by the loop alone.
  bool changed = profile.EraseSection(path);
  for (const std::string& s : profile.Sections())
    if (IsBelow(s, path)) changed |= profile.EraseSection(s);
  if (!changed) return false;
  return StoreRoot(FileName(), profile);
}

bool TRegistry::KeyExists(const std::string& Key) {
  return KeyPresent(LoadRoot(FileName()), FullPath(Key));
}

void TRegistry::GetKeyNames(TStrings* Strings) {
  TProfileFile profile = LoadRoot(FileName());
  TStringList names;  // case-insensitive IndexOf drops the same name spelt differently
  for (const std::string& s : profile.Sections()) {
    if (!IsBelow(s, FCurrentPath)) continue;
    // Strips the current path and its backslash; the next line keeps the first component. With "A"
    // current, section "A\B\C" leaves "B\C" and reports "B", even if "A\B" has no section.
    std::string rest = FCurrentPath.empty() ? s : s.substr(FCurrentPath.size() + 1);
    std::string child = Unescape(rest.substr(0, rest.find('\\')));
    if (!child.empty() && names.IndexOf(child) < 0) names.Add(child);
  }
  Strings->Assign(&names);
}

bool TRegistry::HasSubKeys() {
  TStringList names;
  GetKeyNames(&names);
  return names.Count() > 0;
}

void TRegistry::GetValueNames(TStrings* Strings) {
  TStringList names;
  for (const std::string& k : LoadRoot(FileName()).Keys(SectionOf(FCurrentPath)))
    names.Add(ValueName(k));
  Strings->Assign(&names);
}

// Answers false when the value is missing. An empty FCurrentPath, as after CloseKey, addresses the
// values of the root itself.
bool TRegistry::ReadRaw(const std::string& Name, std::string& Raw) {
  return LoadRoot(FileName()).ReadValue(SectionOf(FCurrentPath), ValueKey(Name), Raw);
}

void TRegistry::WriteRaw(const std::string& Name, const std::string& Raw) {
  // Checked before anything is loaded, so all the typed Write methods raise on a read-only key and
  // leave the file alone.
  if (FReadOnly) RaiseRegistry(SRegSetDataFailed, Name);
  TProfileFile profile = LoadRoot(FileName());
  profile.WriteValue(SectionOf(FCurrentPath), ValueKey(Name), Raw);
  if (!StoreRoot(FileName(), profile)) RaiseRegistry(SRegSetDataFailed, Name);
}

bool TRegistry::ValueExists(const std::string& Name) {
  std::string raw;
  return ReadRaw(Name, raw);
}

// False covers a read-only key, a missing value and a failed write alike; unlike WriteRaw, it does
// not raise.
bool TRegistry::DeleteValue(const std::string& Name) {
  if (FReadOnly) return false;
  TProfileFile profile = LoadRoot(FileName());
  if (!profile.DeleteKey(SectionOf(FCurrentPath), ValueKey(Name))) return false;
  return StoreRoot(FileName(), profile);
}

bool TRegistry::GetDataInfo(const std::string& Name, TRegDataInfo& Value) {
  std::string raw;
  Value = TRegDataInfo();
  if (!ReadRaw(Name, raw)) return false;
  TValue v;
  if (!DecodeValue(raw, v)) {
    // The value exists but its text does not decode, so the answer is still true, with the size of
    // the raw text.
    Value.RegData = rdUnknown;
    Value.DataSize = static_cast<Integer>(raw.size());
    return true;
  }
  Value.RegData = v.Type;
  // A string's size counts its terminating zero, as the registry reports it.
  Value.DataSize = static_cast<Integer>(v.Data.size()) + (v.Type == rdString ? 1 : 0);
  return true;
}

// A missing value gives -1, which keeps it distinct from an empty binary value of size 0.
Integer TRegistry::GetDataSize(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

// A missing value reads as "", whereas ReadInteger raises for one. A dword always decodes to four
// bytes, so it raises here; "hex:" with no bytes reads as "".
std::string TRegistry::ReadString(const std::string& Name) {
  std::string raw;
  if (!ReadRaw(Name, raw)) return std::string();
  TValue v;
  bool decoded = DecodeValue(raw, v);
  // The registry hands back the text up to its first zero byte.
  if (decoded && (v.Type == rdString || v.Type == rdExpandString))
    return v.Data.substr(0, v.Data.find('\0'));
  // An empty value of another type reads as "" too: the framework asks the size first.
  if (decoded && v.Data.empty()) return std::string();
  RaiseRegistry(SInvalidRegType, Name);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  WriteRaw(Name, EncodeString(Value));
}

Integer TRegistry::ReadInteger(const std::string& Name) {
  std::string raw;
  if (!ReadRaw(Name, raw)) RaiseRegistry(SRegGetDataFailed, Name);
  TValue v;
  if (!DecodeValue(raw, v) || v.Type != rdInteger) RaiseRegistry(SInvalidRegType, Name);
  UInt64 n = 0;
  // Rebuilds the number from the highest byte down, so 2A 00 00 00 gives 42. The cast through
  // uint32_t below then turns FFFFFFFF back into -1.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.Data[i]);
  return static_cast<Integer>(static_cast<uint32_t>(n));
}

void TRegistry::WriteInteger(const std::string& Name, Integer Value) {
  WriteRaw(Name, EncodeInteger(Value));
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

// Answers the number of bytes copied, 0 for a missing value. Data larger than the buffer raises
// instead of being cut short.
Integer TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, Integer BufSize) {
  std::string raw;
  if (!ReadRaw(Name, raw)) return 0;
  TValue v;
  bool decoded = DecodeValue(raw, v);
  if (!decoded) {
    // A failed decode can leave a type and partial bytes behind, as "hex:0a,zz" does, so both are
    // replaced and the raw text is handed out whole.
    v.Type = rdUnknown;
    v.Data = raw;
  }
  // The Int64 cast keeps the comparison signed, so a negative BufSize raises even for empty data.
  if ((v.Type != rdBinary && v.Type != rdUnknown) || static_cast<Int64>(v.Data.size()) > BufSize)
    RaiseRegistry(SInvalidRegType, Name);
  if (!v.Data.empty()) std::memcpy(Buffer, v.Data.data(), v.Data.size());
  return static_cast<Integer>(v.Data.size());
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, Integer BufSize) {
  if (BufSize < 0) RaiseRegistry(SRegSetDataFailed, Name);
  WriteRaw(Name, EncodeBinary(Buffer, BufSize));
}

// =============================================================================================
// TRegIniFile

TRegIniFile::TRegIniFile(const std::string& AFileName) : TCustomIniFile(AFileName) {
  FRegistry.SetRootKey(HKEY_CURRENT_USER);
  // Creates the key for FFileName if it is missing, so constructing the object can already write
  // to the registry file.
  FRegistry.OpenKey(SectionKey(""), true);
}

// The leading backslash makes the path absolute for FullPath. With FFileName "Software\App",
// section "Window" gives "\Software\App\Window", and an empty section gives the base key.
std::string TRegIniFile::SectionKey(const std::string& Section) const {
  std::string key = "\\" + FFileName;
  if (!Section.empty()) key += "\\" + Section;
  return key;
}

// Default is used only when the key or value is missing. A stored empty string is returned as "",
// and a non-empty value of another type raises.
std::string TRegIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(SectionKey(Section)) || !reg.ValueExists(Ident)) return Default;
  return reg.ReadString(Ident);
}

void TRegIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
  TRegistry reg;
  if (!reg.OpenKey(SectionKey(Section), true)) RaiseRegistry(SRegCreateFailed, SectionKey(Section));
  reg.WriteString(Ident, Value);
}

bool TRegIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  TRegistry reg;
  return reg.OpenKeyReadOnly(SectionKey(Section)) && reg.ValueExists(Ident);
}

// A missing section clears Strings, so the caller never keeps names from an earlier call.
void TRegIniFile::ReadSection(const std::string& Section, TStrings* Strings) {
  TRegistry reg;
  if (reg.OpenKeyReadOnly(SectionKey(Section)))
    reg.GetValueNames(Strings);
  else
    Strings->Clear();
}

// Reports only direct subkeys: a section "A\B" shows up as "A".
void TRegIniFile::ReadSections(TStrings* Strings) {
  TRegistry reg;
  if (reg.OpenKeyReadOnly(SectionKey("")))
    reg.GetKeyNames(Strings);
  else
    Strings->Clear();
}

void TRegIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  TStringList names, lines;
  TRegistry reg;
  if (reg.OpenKeyReadOnly(SectionKey(Section))) {
    reg.GetValueNames(&names);
    for (Integer i = 0; i < names.Count(); ++i) {
      // Values of another type than text are left out rather than failing the whole section.
      if (reg.GetDataType(names[i]) != rdString) continue;
      // The unnamed default value has an empty name and so gives a line starting with "=".
      lines.Add(names[i] + "=" + reg.ReadString(names[i]));
    }
  }
  Strings->Assign(&lines);
}

// Takes the section's subkeys with it, and an empty Section erases the whole key of FFileName. A
// missing section is ignored.
void TRegIniFile::EraseSection(const std::string& Section) {
  TRegistry reg;
  reg.DeleteKey(SectionKey(Section));
}

// Removes one value, not a registry key. OpenKey is called without permission to create, so
// deleting from a missing section does not bring it into being.
void TRegIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  TRegistry reg;
  if (reg.OpenKey(SectionKey(Section), false)) reg.DeleteValue(Ident);
}
