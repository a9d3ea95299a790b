/*
 * Keeps a list of entered values in memory and mirrors it to a registry value or an ini section.
 * Edits change the in-memory list at once and are also recorded as pending additions and removals.
 * Saving rereads the store, replays those pending changes on it, writes the result and takes it
 * over as the list. Loading goes the other way and drops whatever is pending, so changes worth
 * keeping must be saved before the next load.
 */
#include "controls/edits/xqhistorylist.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqstr.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/IniFiles.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Registry.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

[[maybe_unused]] const bool gxqhistorylistRegistered = [] {
  TPublisher<TxqHistoryList>()
      .Field("MRUEnabled", &TxqHistoryList::MRUEnabled)
      .Field("MRUMaxSize", &TxqHistoryList::MRUMaxSize)
      .Prop("Enabled", tkEnumeration, [](TxqHistoryList& h) { return Variant(h.Enabled()); },
            [](TxqHistoryList& h, const Variant& v) { h.SetEnabled(v.AsBoolean()); })
      .Prop("Section", tkLString, [](TxqHistoryList& h) { return Variant(h.Section()); },
            [](TxqHistoryList& h, const Variant& v) { h.SetSection(v.AsString()); })
      .Prop("FileName", tkLString, [](TxqHistoryList& h) { return Variant(h.FileName()); },
            [](TxqHistoryList& h, const Variant& v) { h.SetFileName(v.AsString()); })
      .Prop("MaxSize", tkInteger, [](TxqHistoryList& h) { return Variant(h.MaxSize()); },
            [](TxqHistoryList& h, const Variant& v) { h.SetMaxSize(v.AsInteger()); });
  return true;
}();

// Removes the entries equal to Value, ignoring case.
void EraseIgnoringCase(std::vector<std::string>& List, const std::string& Value) {
  // Erases in place, so the remaining entries keep their oldest-to-newest order.
  std::erase_if(List, [&](const std::string& S) { return EqualsIgnoreCase(S, Value); });
}

}  // namespace

TxqHistoryList::TxqHistoryList(TComponent* Owner) : FEntries(std::make_unique<TStringList>()), FOwner(Owner) {}

TxqHistoryList::~TxqHistoryList() {
  // Reads the owner's state, so the owner must still exist when the list is destroyed. At design
  // time nothing is written.
  if (!(FOwner && FOwner->ComponentState().Contains(csDesigning))) {
    try {
      Save();
    } catch (const Exception&) {
      // A history that cannot be written is lost with its combo; destruction goes on.
    }
  }
}

std::string TxqHistoryList::FileName() const {
  if (!FFileName.empty()) return FFileName;
  if (!LibraryIntl()->IniFileName.empty()) return LibraryIntl()->IniFileName;
  // Registry storage gets no default name, so without an explicit or library-wide name it counts
  // as having no storage. For ini storage, a program Orders.exe gives Orders.ini.
  if (FStorageType != stIniFile || !FOwner || FOwner->ComponentState().Contains(csDesigning)) return std::string();
  const std::string exe = Application ? Application->ExeName() : std::string();
  std::string name = GetFileNameNoExt(exe);
  // A program file without an extension: its whole name, never a bare ".ini".
  if (name.empty()) name = exe.substr(exe.find_last_of("/\\") == std::string::npos ? 0 : exe.find_last_of("/\\") + 1);
  return name.empty() ? std::string() : name + ".ini";
}

bool TxqHistoryList::HasStorage() const { return !FSection.empty() && !FileName().empty(); }

Integer TxqHistoryList::MRUCount() const {
  // With MRUMaxSize 2, five entries give 2 and a single entry gives 1.
  return FEnabled && MRUEnabled ? std::min(MRUMaxSize, FEntries->Count()) : 0;
}

std::vector<std::string> TxqHistoryList::ReadStored() const {
  std::vector<std::string> entries;
  const std::string file = FileName();
  try {
    if (FStorageType == stRegistry) {
      TRegistry registry;
      registry.SetRootKey(HKEY_CURRENT_USER);
      // Here the file name serves as a key path under the current user, and the section names the
      // value inside it. Passing true creates a missing key, even on a read.
      registry.OpenKey(file, true);
      const Integer size = registry.GetDataSize(FSection);
      // A negative size is clamped to zero, giving an empty block and so no entries.
      std::vector<Byte> block(static_cast<size_t>(std::max<Integer>(size, 0)), 0);
      if (size > 0) registry.ReadBinaryData(FSection, block.data(), size);
      registry.CloseKey();
      // The stream only borrows the block, which must therefore outlive it.
      TPointerStream stream(block.data(), static_cast<Int64>(block.size()));
      TStringList lines;
      lines.LoadFromStream(&stream);
      for (Integer i = 0; i < lines.Count(); ++i) entries.push_back(lines.Strings(i));
    } else {
      TIniFile ini(file);
      TStringList keys;
      ini.ReadSection(FSection, &keys);
      // Key names are used just for lookup. Entries follow the order of the keys, so numbering
      // that starts above 0 does no harm.
      for (Integer i = 0; i < keys.Count(); ++i) entries.push_back(ini.ReadString(FSection, keys.Strings(i), ""));
    }
  } catch (const ERegistryException&) {
    // A value that cannot be read (not binary, damaged) is an empty history; the next save
    // rewrites it.
    entries.clear();
  } catch (const EReadError&) {
    entries.clear();
  }
  return entries;
}

void TxqHistoryList::WriteStored(std::vector<std::string> Entries) {
  const std::string file = FileName();
  // Index of the first entry to keep: with MaxSize 3 and five entries it is 2, dropping the two
  // oldest. Zero or a negative MaxSize, the default, means no limit.
  const size_t first = FMaxSize > 0 && Entries.size() > static_cast<size_t>(FMaxSize) ? Entries.size() - FMaxSize : 0;
  if (FStorageType == stRegistry) {
    // The registry keeps only the newest MaxSize entries, and so does the list from now on.
    Entries.erase(Entries.begin(), Entries.begin() + static_cast<std::ptrdiff_t>(first));
    std::string bytes;
    for (const std::string& e : Entries) bytes += e + "\r\n";
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    registry.OpenKey(file, true);
    registry.WriteBinaryData(FSection, bytes.data(), static_cast<Integer>(bytes.size()));
    registry.CloseKey();
    FEntries->Clear();
    for (const std::string& e : Entries) FEntries->Add(e);
    return;
  }
  // The ini file keeps the newest MaxSize entries under their positions in the list.
  TIniFile ini(file);
  // Positions shift between saves, so without this erase old keys would survive beside the new
  // ones.
  ini.EraseSection(FSection);
  for (size_t i = first; i < Entries.size(); ++i) ini.WriteString(FSection, std::to_string(i), Entries[i]);
  // Unlike the registry branch, the list in memory keeps the older entries that were not written,
  // until the next load.
  FEntries->Clear();
  for (const std::string& e : Entries) FEntries->Add(e);
}

void TxqHistoryList::LoadInto(TStrings* Target) {
  if (HasStorage()) {
    const std::vector<std::string> stored = ReadStored();
    FEntries->Clear();
    for (const std::string& e : stored) FEntries->Add(e);
    FAdded.clear();
    FRemoved.clear();
  }
  // A null target just refreshes the entries.
  if (!Target) return;
  for (Integer i = 0; i < FEntries->Count(); ++i)
    if (Target->IndexOf(FEntries->Strings(i)) < 0) Target->Add(FEntries->Strings(i));
}

void TxqHistoryList::Save() {
  // Without storage the pending changes stay recorded, and a later save applies them once a
  // section and file name are set.
  if (!HasStorage()) return;
  std::vector<std::string> entries = ReadStored();
  for (const std::string& r : FRemoved) EraseIgnoringCase(entries, r);
  for (const std::string& a : FAdded) {
    // Erasing before appending moves a re-entered value to the newest place. Stored A, B, C with B
    // removed and "a" added becomes C, a.
    EraseIgnoringCase(entries, a);
    entries.push_back(a);
  }
  WriteStored(std::move(entries));
  // Cleared only after the write, so if it throws, the changes remain pending for another save.
  FAdded.clear();
  FRemoved.clear();
}

void TxqHistoryList::AddItem(const std::string& Value, bool SaveNow) {
  // Runs backwards because each deletion shifts the later entries down.
  for (Integer i = FEntries->Count() - 1; i >= 0; --i)
    if (EqualsIgnoreCase(FEntries->Strings(i), Value)) FEntries->Delete(i);
  FEntries->Add(Value);
  EraseIgnoringCase(FAdded, Value);
  // A value is never pending as both added and removed; the latest call wins. RemoveItem does the
  // reverse.
  EraseIgnoringCase(FRemoved, Value);
  FAdded.push_back(Value);
  if (SaveNow) Save();
}

void TxqHistoryList::RemoveItem(const std::string& Value) {
  for (Integer i = FEntries->Count() - 1; i >= 0; --i)
    if (EqualsIgnoreCase(FEntries->Strings(i), Value)) FEntries->Delete(i);
  EraseIgnoringCase(FAdded, Value);
  // Recorded even if the list lacks the value, since the store may hold it. Nothing is written
  // until the next save.
  FRemoved.push_back(Value);
}

void TxqHistoryList::Clear() {
  FEntries->Clear();
  FAdded.clear();
  FRemoved.clear();
  // Writes directly instead of merging, so entries that another combo stored in the same section
  // go too.
  if (HasStorage()) WriteStored({});
}
