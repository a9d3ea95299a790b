/*
 * Reads and writes ini-style settings text: bracketed sections, key=value entries and comment
 * lines starting with a semicolon. TProfileFile keeps the text as lines with their original
 * breaks, so an edit touches the lines it concerns and Serialize gives the others back unchanged.
 * Classify decides what a line means, and lookups run it afresh on the stored text. TIniFile loads
 * the file anew for each operation, while TMemIniFile loads it once and writes it in UpdateFile.
 * The typed readers and writers of TCustomIniFile are conversions around ReadString and
 * WriteString.
 */
#include "framework/rtl/IniFiles.h"

#include <unordered_set>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/SysUtils.h"

#include <cstdio>
#include <optional>

namespace {

constexpr size_t npos = std::string::npos;

// How one line of a profile file reads.
enum class LineKind { Other, Section, Comment, Entry };

struct LineInfo {
  LineKind Kind = LineKind::Other;
  std::string Name;   // section name or key
  std::string Value;  // entry value, trimmed and unquoted
};

// Profile lines are trimmed of blanks and tabs only; other control bytes are data.
std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The trimmed text is tested in a fixed order: empty, section, comment, entry. A ';' starts a
// comment only as the first character, so "k=1 ; x" has the value "1 ; x".
LineInfo Classify(const std::string& text) {
  LineInfo info;
  std::string t = TrimBlanks(text);
  if (t.empty()) return info;
  if (t[0] == '[') {
    // Text after the first ']' is ignored, and without a ']' the rest of the line is the name: "[
    // Main ] x" and "[Main" both give "Main".
    size_t close = t.find(']');
    info.Kind = LineKind::Section;
    info.Name = TrimBlanks(std::string_view(t).substr(1, close == npos ? npos : close - 1));
    return info;
  }
  if (t[0] == ';') {
    info.Kind = LineKind::Comment;
    return info;
  }
  // The first '=' splits the line, so "url=a=b" has the key "url" and the value "a=b".
  size_t eq = t.find('=');
  if (eq == npos) return info;
  info.Name = TrimBlanks(std::string_view(t).substr(0, eq));
  if (info.Name.empty()) return info;  // "=value" names nothing that can be asked for
  info.Kind = LineKind::Entry;
  info.Value = TrimBlanks(std::string_view(t).substr(eq + 1));
  const std::string& v = info.Value;
  // One matching pair of quotes is removed after trimming, so blanks inside the quotes survive.
  // The size test keeps a lone quote from matching itself.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    info.Value = v.substr(1, v.size() - 2);
  return info;
}

// Lookups compare names here and listings through TNamesSeen; both must agree on which names are
// equal.
bool SameIniName(const std::string& a, const std::string& b) { return AnsiSameText(a, b); }

constexpr const char* SIniFileWriteError = "Unable to write to %s";

[[noreturn]] void RaiseWriteError(const std::string& name) {
  // Read first, because later calls may change the error code left by the failed write.
  std::string detail = SysErrorMessage(GetLastError());
  std::string msg = Format(SIniFileWriteError, {name});
  if (!detail.empty()) msg += ". " + detail;
  throw EIniFileException(msg);
}

// Another process may be rewriting the file this very moment (it denies writing while it does);
// such a conflict lasts a few milliseconds, so it is waited out briefly.
template <typename Open>
THandle OpenWithRetry(Open open) {
  for (int attempt = 0;; ++attempt) {
    THandle h = open();
    // Errors other than a sharing violation return at once. Attempts 0 to 100 allow 101 opens with
    // 100 pauses of 10 ms, about one second in all.
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || attempt >= 100)
      return h;
    SleepMs(10);
  }
}

}  // namespace

// =============================================================================================
// Folders and files

namespace {
// Without a home folder: the user's own folder in the temporary folder (see UserTempFolder), never
// the temporary folder itself, where every user may plant files and links.
std::string TempConfigBase() { return UserTempFolderName() + ".config"; }
}  // namespace

// The result ends in '/': ResolveIniFileName appends a name directly, and the prefix test in
// WriteProfileBytes needs the slash so that a sibling folder "InOutBoardX" does not match.
std::string IniConfigFolder() {
  std::string base = GetEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules demand; it would depend on the working
  // directory.
  if (base.empty() || base[0] != '/') {
    const std::string home = UserHomeFolder();
    base = home.empty() ? TempConfigBase() : home + "/.config";
  }
  if (base.back() != '/') base += '/';
  return base + "InOutBoard/";
}

// Works from the outside in: the temporary base if that is in use, then the parent folders, then
// the settings folder itself. A failed step skips the later ones.
bool ForceIniConfigFolder() {
  const std::string folder = IniConfigFolder();
  std::string why;
  bool ok = true;
  if (folder.compare(0, TempConfigBase().size(), TempConfigBase()) == 0 && UserTempFolder(why).empty()) ok = false;
  // The folders above are the user's to have as they are; the settings' own is closed to others.
  if (ok) ok = ForceDirectories(folder.substr(0, folder.size() - std::string("InOutBoard/").size()));
  if (ok && !EnsurePrivateFolder(folder, true, why)) ok = false;
  if (!ok && !why.empty()) {
    // Remembers the last reason printed, so that repeated saves failing for the same reason print
    // it once.
    static std::string told;
    if (told != why) std::fprintf(stderr, "%s: the settings are not saved there\n", why.c_str());
    told = why;
    // Set after printing, which could change the error code, so that RaiseWriteError reports this
    // cause.
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return ok;
}

// Relative names land in the settings folder even when they contain subfolders; the working
// directory plays no part.
std::string ResolveIniFileName(const std::string& FileName) {
  if (!FileName.empty() && (FileName[0] == '/' || FileName[0] == '\\')) return FileName;
  // Windows answers an empty profile name with its own "win.ini".
  return IniConfigFolder() + (FileName.empty() ? std::string("win.ini") : FileName);
}

// Returns false with Data empty if opening or any read fails, so a partial file is not taken for a
// whole one. An empty file gives true and empty Data.
bool ReadProfileBytes(const std::string& PathName, std::string& Data) {
  Data.clear();
  THandle h = OpenWithRetry([&] { return FileOpen(PathName, fmOpenRead | fmShareDenyNone); });
  if (h == INVALID_HANDLE_VALUE) return false;
  char buf[16384];
  bool ok = true;
  for (;;) {
    Integer n = FileRead(h, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    Data.append(buf, static_cast<size_t>(n));
  }
  FileClose(h);
  if (!ok) Data.clear();
  return ok;
}

bool WriteProfileBytes(const std::string& PathName, const std::string& Data) {
  // Rewritten in place (not through a new file renamed over it), so the file keeps its owner,
  // permissions and links, and a folder we may not create files in still lets us update it.
  // A settings file made new is the user's alone (0600), whatever the umask.
  // The settings folder is made the user's own first; one that cannot be (another user's, or open to
  // others and not the user's to close) is not written into: what is written there others could read.
  std::optional<TNewFileModeScope> privateFile;
  // The prefix test covers files in the settings folder and below it. privateFile is declared
  // outside this block so that its scope still holds when FileCreate runs.
  if (PathName.compare(0, IniConfigFolder().size(), IniConfigFolder()) == 0) {
    if (!ForceIniConfigFolder()) return false;
    privateFile.emplace(TNewFileModeScope::Private);
  }
  THandle h = OpenWithRetry([&]() {
    // Tested again on each attempt, since the file may appear or vanish during the wait.
    if (FileExists(PathName)) return FileOpen(PathName, fmOpenWrite | fmShareDenyWrite);
    return FileCreate(PathName, fmShareDenyWrite);
  });
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (done < Data.size()) {
    // Pieces of at most 1 MiB keep the count within range; 2.5 MiB takes at least three writes.
    Cardinal chunk = static_cast<Cardinal>(std::min<size_t>(Data.size() - done, 1 << 20));
    Integer n = FileWrite(h, Data.data() + done, chunk);
    // Zero counts as failure too: done would not advance and the loop would not end.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Cuts off the rest of longer old content: 100 bytes written over 150 would otherwise leave 50
  // stale bytes at the end.
  if (ok) ok = SetFileEnd(h, static_cast<Int64>(Data.size()));
  // Saved before FileClose, which may overwrite the code that the caller reports.
  DWORD err = GetLastError();
  FileClose(h);
  if (!ok) SetLastError(err);
  return ok;
}

// =============================================================================================
// TProfileFile

void TProfileFile::Parse(const std::string& Data) {
  FLines.clear();
  size_t p = 0, n = Data.size();
  while (p < n) {
    size_t start = p;
    while (p < n && Data[p] != '\r' && Data[p] != '\n') ++p;
    TLine line;
    line.Text = Data.substr(start, p - start);
    // CR LF, a lone CR and a lone LF each end one line. The break stays empty for a last line
    // without one: "a\r\n\r\nb" gives "a", an empty line and "b" with no break.
    size_t brk = p;
    if (p < n && Data[p] == '\r') ++p;
    if (p < n && Data[p] == '\n') ++p;
    line.Break = Data.substr(brk, p - brk);
    FLines.push_back(std::move(line));
  }
}

// Exact inverse of Parse: without edits the output equals the input, odd spacing and mixed breaks
// included.
std::string TProfileFile::Serialize() const {
  std::string out;
  for (const TLine& l : FLines) {
    out += l.Text;
    out += l.Break;
  }
  return out;
}

// Finds the first section of that name; later ones with the same name are not looked at. The body
// runs from First up to but not including Last: for "[A]", "x=1", "[B]", section A gives Header 0,
// First 1 and Last 2. On false the outputs are not set.
bool TProfileFile::FindSection(const std::string& Section, size_t& Header, size_t& First,
                               size_t& Last) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    LineInfo info = Classify(FLines[i].Text);
    if (info.Kind != LineKind::Section || !SameIniName(info.Name, Section)) continue;
    Header = i;
    First = i + 1;
    Last = First;
    while (Last < FLines.size() && Classify(FLines[Last].Text).Kind != LineKind::Section) ++Last;
    return true;
  }
  return false;
}

// Last is exclusive. Of duplicate keys the topmost counts, and npos means none was found.
size_t TProfileFile::FindKey(size_t First, size_t Last, const std::string& Key) const {
  for (size_t i = First; i < Last; ++i) {
    LineInfo info = Classify(FLines[i].Text);
    if (info.Kind == LineKind::Entry && SameIniName(info.Name, Key)) return i;
  }
  return npos;
}

// On false Value is left alone and the callers use their default. An entry with nothing after '='
// is found, with an empty value.
bool TProfileFile::ReadValue(const std::string& Section, const std::string& Key,
                             std::string& Value) const {
  size_t header, first, last;
  if (!FindSection(Section, header, first, last)) return false;
  size_t i = FindKey(first, last, Key);
  if (i == npos) return false;
  Value = Classify(FLines[i].Text).Value;
  return true;
}

// Returns whether the lines changed. Added lines end in CR LF, while existing breaks stay as they
// are.
bool TProfileFile::WriteValue(const std::string& Section, const std::string& Key,
                              const std::string& Value) {
  TLine entry{Key + "=" + Value, "\r\n"};
  size_t header, first, last;
  if (!FindSection(Section, header, first, last)) {
    // Without a break the old last line would run into the new header, as in "x=1[B]".
    if (!FLines.empty() && FLines.back().Break.empty()) FLines.back().Break = "\r\n";
    FLines.push_back(TLine{"[" + Section + "]", "\r\n"});
    FLines.push_back(std::move(entry));
    return true;
  }
  size_t i = FindKey(first, last, Key);
  // The whole line is replaced, so spacing and quotes around the old value go: "k = 1" becomes
  // "k=1", which counts as a change.
  if (i != npos) {
    if (FLines[i].Text == entry.Text) return false;
    FLines[i].Text = std::move(entry.Text);
    if (FLines[i].Break.empty()) FLines[i].Break = "\r\n";
    return true;
  }
  // A new key goes after the section's last entry (before blank lines and comments that lead
  // into the next section), or right after the header in a section without entries.
  size_t at = first;
  // For "[A]", "x=1", an empty line and "[B]", first is 1 and last is 3; at becomes 2, and the new
  // key goes before the empty line.
  for (size_t j = first; j < last; ++j)
    if (Classify(FLines[j].Text).Kind == LineKind::Entry) at = j + 1;
  // The index is valid because first lies after the header, so at is at least 1.
  if (FLines[at - 1].Break.empty()) FLines[at - 1].Break = "\r\n";
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return true;
}

bool TProfileFile::DeleteKey(const std::string& Section, const std::string& Key) {
  size_t header, first, last;
  if (!FindSection(Section, header, first, last)) return false;
  size_t i = FindKey(first, last, Key);
  if (i == npos) return false;
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

// Removes the header and everything up to the next header, comments and blank lines included. A
// second section of the same name stays and is found from then on.
bool TProfileFile::EraseSection(const std::string& Section) {
  size_t header, first, last;
  if (!FindSection(Section, header, first, last)) return false;
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header),
               FLines.begin() + static_cast<std::ptrdiff_t>(last));
  return true;
}

// True for a header alone, unlike TCustomIniFile::SectionExists, which needs at least one key.
bool TProfileFile::SectionExists(const std::string& Section) const {
  size_t header, first, last;
  return FindSection(Section, header, first, last);
}

bool TProfileFile::AddSection(const std::string& Section) {
  if (SectionExists(Section)) return false;
  if (!FLines.empty() && FLines.back().Break.empty()) FLines.back().Break = "\r\n";
  FLines.push_back(TLine{"[" + Section + "]", "\r\n"});
  return true;
}

// The names met so far are looked up in a hash set, so that a file of many thousands of lines (a
// settings file grown by hand or by another program) is read in time linear in its length.
namespace {
using TNamesSeen = std::unordered_set<std::string, TAnsiTextHash, TAnsiTextEqual>;
}  // namespace

// Names come in file order with the spelling of their first occurrence.
std::vector<std::string> TProfileFile::Sections() const {
  std::vector<std::string> result;
  TNamesSeen seen;
  for (const TLine& l : FLines) {
    LineInfo info = Classify(l.Text);
    if (info.Kind != LineKind::Section) continue;
    if (seen.insert(info.Name).second) result.push_back(info.Name);
  }
  return result;
}

// The first occurrence of a key wins, as in FindKey, so listed values agree with ReadValue.
std::vector<std::pair<std::string, std::string>> TProfileFile::Entries(
    const std::string& Section) const {
  std::vector<std::pair<std::string, std::string>> result;
  size_t header, first, last;
  if (!FindSection(Section, header, first, last)) return result;
  TNamesSeen seen;
  for (size_t i = first; i < last; ++i) {
    LineInfo info = Classify(FLines[i].Text);
    if (info.Kind != LineKind::Entry) continue;
    if (seen.insert(info.Name).second) result.emplace_back(std::move(info.Name), std::move(info.Value));
  }
  return result;
}

std::vector<std::string> TProfileFile::Keys(const std::string& Section) const {
  std::vector<std::string> result;
  for (auto& e : Entries(Section)) result.push_back(std::move(e.first));
  return result;
}

// =============================================================================================
// TCustomIniFile

Integer TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                    Integer Default) {
  // The empty default makes a missing entry fail the conversion, so missing, empty and malformed
  // values all end in Default.
  return StrToIntDef(ReadString(Section, Ident, ""), Default);
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                                  Integer Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  // Any nonzero number is true; text such as "yes" is not a number and gives Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Ident,
                                 double Default) {
  std::string s = ReadString(Section, Ident, "");
  double v;
  // v is read only after a successful conversion. The global FormatSettings apply: with ',' as
  // decimal separator, "1.5" is refused and Default returned.
  return !s.empty() && TryStrToFloat(s, v) ? v : Default;
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Ident,
                                double Value) {
  // FloatToStr keeps 15 significant digits, so the double sum 0.1 + 0.2 is stored as 0.3.
  WriteString(Section, Ident, FloatToStr(Value));
}

TDateTime TCustomIniFile::ReadDate(const std::string& Section, const std::string& Ident,
                                   TDateTime Default) {
  std::string s = ReadString(Section, Ident, "");
  TDateTime v;
  // The text must fit the global date settings, which WriteDate also uses; otherwise Default is
  // returned.
  return !s.empty() && TryStrToDate(s, v) ? v : Default;
}

void TCustomIniFile::WriteDate(const std::string& Section, const std::string& Ident,
                               TDateTime Value) {
  // Stores the date without the time of day; WriteDateTime keeps both.
  WriteString(Section, Ident, DateToStr(Value));
}

TDateTime TCustomIniFile::ReadTime(const std::string& Section, const std::string& Ident,
                                   TDateTime Default) {
  std::string s = ReadString(Section, Ident, "");
  TDateTime v;
  return !s.empty() && TryStrToTime(s, v) ? v : Default;
}

void TCustomIniFile::WriteTime(const std::string& Section, const std::string& Ident,
                               TDateTime Value) {
  WriteString(Section, Ident, TimeToStr(Value));
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& Section, const std::string& Ident,
                                       TDateTime Default) {
  std::string s = ReadString(Section, Ident, "");
  TDateTime v;
  return !s.empty() && TryStrToDateTime(s, v) ? v : Default;
}

void TCustomIniFile::WriteDateTime(const std::string& Section, const std::string& Ident,
                                   TDateTime Value) {
  WriteString(Section, Ident, DateTimeToStr(Value));
}

// Counts keys, so a section with a header but no entries is reported as absent.
bool TCustomIniFile::SectionExists(const std::string& Section) {
  TStringList keys;
  ReadSection(Section, &keys);
  return keys.Count() > 0;
}

// General version that lists the section's keys; TIniFile and TMemIniFile look the key up
// directly.
bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  TStringList keys;
  ReadSection(Section, &keys);
  return keys.IndexOf(Ident) >= 0;
}

namespace {

// Replaces the list's content as one update. EndUpdate must also run when Add throws, or the list
// would stay in its updating state.
void FillStrings(TStrings* Strings, const std::vector<std::string>& items) {
  Strings->BeginUpdate();
  try {
    Strings->Clear();
    for (const std::string& s : items) Strings->Add(s);
  } catch (...) {
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

void FillValues(TStrings* Strings, const std::vector<std::pair<std::string, std::string>>& entries) {
  Strings->BeginUpdate();
  try {
    Strings->Clear();
    // The value is the trimmed and unquoted one, so this text can differ from the line in the
    // file.
    for (const auto& e : entries) Strings->Add(e.first + "=" + e.second);
  } catch (...) {
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

}  // namespace

// =============================================================================================
// TIniFile

TIniFile::TIniFile(const std::string& AFileName)
    : TCustomIniFile(AFileName), FPathName(ResolveIniFileName(AFileName)) {}

// A missing file gives an empty profile, so reads return their defaults and a first write can
// create the file.
TProfileFile TIniFile::Load() const {
  TProfileFile profile;
  std::string data;
  if (ReadProfileBytes(FPathName, data)) profile.Parse(data);
  return profile;
}

void TIniFile::Store(const TProfileFile& Profile) {
  // The configuration folder is ours to create (the write makes it), as the Windows folder always
  // exists; a folder named by the caller must exist already.
  if (!WriteProfileBytes(FPathName, Profile.Serialize())) RaiseWriteError(FPathName);
}

// Reads the file on each call, so changes made by other programs are seen.
std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) {
  std::string v;
  return Load().ReadValue(Section, Ident, v) ? v : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  TProfileFile profile = Load();
  profile.WriteValue(Section, Ident, Value);
  // Written even when nothing changed: a write must fail where the file cannot be written.
  Store(profile);
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  std::string v;
  return Load().ReadValue(Section, Ident, v);
}

void TIniFile::ReadSection(const std::string& Section, TStrings* Strings) {
  FillStrings(Strings, Load().Keys(Section));
}

void TIniFile::ReadSections(TStrings* Strings) { FillStrings(Strings, Load().Sections()); }

void TIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  FillValues(Strings, Load().Entries(Section));
}

void TIniFile::EraseSection(const std::string& Section) {
  TProfileFile profile = Load();
  // Erasing a section that is not there succeeds without touching the file.
  if (profile.EraseSection(Section)) Store(profile);
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  TProfileFile profile = Load();
  // As with EraseSection, the file is written only if something was removed.
  if (profile.DeleteKey(Section, Ident)) Store(profile);
}

// =============================================================================================
// TMemIniFile

TMemIniFile::TMemIniFile(const std::string& AFileName) : TCustomIniFile(AFileName) {
  std::string data;
  // The name is used as given, without ResolveIniFileName, so a relative one refers to the working
  // directory.
  if (ReadProfileBytes(AFileName, data)) FProfile.Parse(data);
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
  std::string v;
  return FProfile.ReadValue(Section, Ident, v) ? v : Default;
}

// Changes the profile in memory; UpdateFile carries it to the file.
void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
  FProfile.WriteValue(Section, Ident, Value);
}

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  std::string v;
  return FProfile.ReadValue(Section, Ident, v);
}

void TMemIniFile::ReadSection(const std::string& Section, TStrings* Strings) {
  FillStrings(Strings, FProfile.Keys(Section));
}

void TMemIniFile::ReadSections(TStrings* Strings) { FillStrings(Strings, FProfile.Sections()); }

void TMemIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  FillValues(Strings, FProfile.Entries(Section));
}

void TMemIniFile::EraseSection(const std::string& Section) { FProfile.EraseSection(Section); }

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  FProfile.DeleteKey(Section, Ident);
}

// Writes the whole profile from memory, replacing changes made to the file since the constructor
// read it. Failure raises EIniFileException and leaves the profile as it was, so the call can be
// repeated.
void TMemIniFile::UpdateFile() {
  if (!WriteProfileBytes(FFileName, FProfile.Serialize())) RaiseWriteError(FFileName);
}
