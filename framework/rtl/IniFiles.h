// Ini files with the semantics of the Windows profile functions.
//
// File format (Windows-1252 text, bytes kept as they are):
//   [Section]            a section header; the name is the trimmed text up to the first ']'
//   Key=Value            an entry; key and value are trimmed; a value enclosed in a matching pair
//                        of double or single quotes is read without them
//   ; comment            kept as it is
//   anything else        ignored when reading, kept when the file is rewritten
// Section and key names compare case-insensitively (Windows-1252 letters). When a section or a key
// occurs twice, the first occurrence counts for reading and writing. A write changes the entry in
// place, or adds the key after the section's last entry, or adds the section at the end of the file;
// every other line, and each line's own line break, is kept. Lines before the first section belong
// to no section. A missing or unreadable file reads as empty: every read answers its default.
//
// TIniFile works like the profile functions: every read reads the file and every write rewrites
// it at once. A file name without a folder ("ScreenOptions.ini", or any relative name) resolves to
// the user's configuration folder IniConfigFolder() (created when first written), the way Windows
// puts such files in the Windows folder rather than in the working folder; a name starting with
// "/" (or "\") is used as it is. Writes that fail raise EIniFileException "Unable to write to %s".
//
// TMemIniFile reads the file once when created, works in memory and writes only in UpdateFile;
// its file name is used as given (relative to the working folder), as in the framework.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// The folder for per-user settings files: $XDG_CONFIG_HOME/InOutBoard/ when XDG_CONFIG_HOME is an
// absolute path, else <home>/.config/InOutBoard/ (the home from $HOME, else from the user
// database), else InOutBoard-<uid>/.config/InOutBoard/ in the temporary folder; always with a
// trailing "/".
std::string IniConfigFolder();
// Makes the settings folder, the user's alone (0700; one open to others is closed to them, and one
// of another user is not used): false, with a word on standard error, when it cannot be had.
bool ForceIniConfigFolder();
// The full name a TIniFile uses for FileName (see above).
std::string ResolveIniFileName(const std::string& FileName);

// The parsed lines of one profile file, and the profile rules on them. TIniFile, TMemIniFile and
// the registry replacement share it.
class TProfileFile {
 public:
  // Parses bytes as read from a file (CR LF, LF or CR line breaks; no line break needed at the end).
  void Parse(const std::string& Data);
  // The bytes to write back: untouched lines exactly as read, new lines ending in CR LF.
  std::string Serialize() const;
  bool Empty() const { return FLines.empty(); }

  bool ReadValue(const std::string& Section, const std::string& Key, std::string& Value) const;
  // Answers whether the contents changed.
  bool WriteValue(const std::string& Section, const std::string& Key, const std::string& Value);
  bool DeleteKey(const std::string& Section, const std::string& Key);
  bool EraseSection(const std::string& Section);
  bool SectionExists(const std::string& Section) const;
  // Adds an empty section at the end when missing; answers whether it was added.
  bool AddSection(const std::string& Section);
  // Section names in file order (each name once, as spelled at its first occurrence).
  std::vector<std::string> Sections() const;
  // Keys of the section's first occurrence, in file order, as spelled in the file (each once).
  std::vector<std::string> Keys(const std::string& Section) const;
  // Key and value pairs of the section's first occurrence, in file order (each key once).
  std::vector<std::pair<std::string, std::string>> Entries(const std::string& Section) const;

 private:
  struct TLine {
    std::string Text;       // without the line break
    std::string Break;      // "\r\n", "\n", "\r" or "" (last line without one)
  };
  // [first, last) line range of the section's body (after its header); false when missing.
  bool FindSection(const std::string& Section, size_t& Header, size_t& First, size_t& Last) const;
  // Index of the key's line within the range, or npos.
  size_t FindKey(size_t First, size_t Last, const std::string& Key) const;
  std::vector<TLine> FLines;
};

class TCustomIniFile : public TObject {
  FW_CLASS(TCustomIniFile, TObject)
 public:
  explicit TCustomIniFile(const std::string& AFileName) : FFileName(AFileName) {}
  ~TCustomIniFile() override = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) = 0;
  virtual void WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) = 0;
  // Decimal, or hexadecimal with "$" or "0x"; anything else gives Default.
  Integer ReadInteger(const std::string& Section, const std::string& Ident, Integer Default);
  void WriteInteger(const std::string& Section, const std::string& Ident, Integer Value);
  // A number: 0 is false, any other is true; anything else gives Default.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  // Writes "1" or "0".
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // Locale-bound text (FormatSettings), as the framework writes it; unreadable text gives Default.
  double ReadFloat(const std::string& Section, const std::string& Ident, double Default);
  void WriteFloat(const std::string& Section, const std::string& Ident, double Value);
  TDateTime ReadDate(const std::string& Section, const std::string& Ident, TDateTime Default);
  void WriteDate(const std::string& Section, const std::string& Ident, TDateTime Value);
  TDateTime ReadTime(const std::string& Section, const std::string& Ident, TDateTime Default);
  void WriteTime(const std::string& Section, const std::string& Ident, TDateTime Value);
  TDateTime ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default);
  void WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value);

  bool SectionExists(const std::string& Section);
  virtual bool ValueExists(const std::string& Section, const std::string& Ident);
  // Key names of the section, in file order (Strings is cleared first).
  virtual void ReadSection(const std::string& Section, TStrings* Strings) = 0;
  // Section names in file order (Strings is cleared first).
  virtual void ReadSections(TStrings* Strings) = 0;
  // "Key=Value" lines of the section, in file order (Strings is cleared first).
  virtual void ReadSectionValues(const std::string& Section, TStrings* Strings) = 0;
  virtual void EraseSection(const std::string& Section) = 0;
  virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
  virtual void UpdateFile() = 0;

 protected:
  std::string FFileName;
};

class TIniFile : public TCustomIniFile {
  FW_CLASS(TIniFile, TCustomIniFile)
 public:
  // FileName() answers the name as given; the file used is ResolveIniFileName(AFileName).
  explicit TIniFile(const std::string& AFileName);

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
  // Nothing to do: every write has reached the file already.
  void UpdateFile() override {}
  const std::string& PathName() const { return FPathName; }

 private:
  TProfileFile Load() const;
  void Store(const TProfileFile& Profile);
  std::string FPathName;
};

class TMemIniFile : public TCustomIniFile {
  FW_CLASS(TMemIniFile, TCustomIniFile)
 public:
  explicit TMemIniFile(const std::string& AFileName);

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
  // Writes the contents to the file; raises EIniFileException on failure.
  void UpdateFile() override;
  // Drops the contents (nothing is written).
  void Clear() { FProfile = TProfileFile(); }

 private:
  TProfileFile FProfile;
};

// Reads a whole file into Data (bytes unchanged); false when it cannot be read.
bool ReadProfileBytes(const std::string& PathName, std::string& Data);
// Replaces a file's contents, creating it when missing (folders are not created); false on failure.
bool WriteProfileBytes(const std::string& PathName, const std::string& Data);
