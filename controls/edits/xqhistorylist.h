// The history list of a combo box: the values the user entered, oldest first and newest last, kept
// per combo in the user's registry (a binary value of CR LF-terminated lines) or in an ini file
// (one key per position), merged into the drop-down list and optionally shown as a most-recently-
// used block at its top.
//
// A save merges: it reads what is stored and applies the additions and removals made since this
// list last loaded, so two combos sharing a section keep each other's entries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/rtl/Components.h"
#include "framework/rtl/Streams.h"

class TStringList;
class TStrings;

enum TxqStorageType { stRegistry, stIniFile };

// A read-only stream over a memory block it neither copies nor owns.
class TPointerStream : public TCustomMemoryStream {
  FW_CLASS(TPointerStream, TCustomMemoryStream)
 public:
  TPointerStream(void* Ptr, Int64 Size) { SetPointer(Ptr, Size); }
};

class TxqHistoryList : public TPersistent {
  FW_CLASS(TxqHistoryList, TPersistent)
 public:
  // Owner: the combo box the list belongs to (not owned; may be nil).
  explicit TxqHistoryList(TComponent* Owner = nullptr);
  ~TxqHistoryList() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  const std::string& Section() const { return FSection; }
  void SetSection(const std::string& Value) { FSection = Value; }
  // The stored name; else the library's IniFileName; else, for ini storage of a combo that is not
  // being designed, the program's name without its extension (the whole name when it has none)
  // followed by ".ini".
  std::string FileName() const;
  void SetFileName(const std::string& Value) { FFileName = Value; }
  Integer MaxSize() const { return FMaxSize; }
  void SetMaxSize(Integer Value) { FMaxSize = Value; }
  TxqStorageType StorageType() const { return FStorageType; }
  void SetStorageType(TxqStorageType Value) { FStorageType = Value; }
  bool MRUEnabled = false;
  Integer MRUMaxSize = 2;
  TComponent* Owner() const { return FOwner; }
  void SetOwner(TComponent* Value) { FOwner = Value; }

  // The entries, oldest first.
  TStringList* Entries() const { return FEntries.get(); }
  // How many of the newest entries head the drop-down list.
  Integer MRUCount() const;
  // Section and a file name are both set.
  bool HasStorage() const;
  // Replaces the entries by the stored ones (when there is storage) and appends to Target every
  // entry it lacks (ignoring case).
  void LoadInto(TStrings* Target);
  // Writes the entries, merged with what is stored; nothing without storage.
  void Save();
  // Moves Value (ignoring case) to the end, spelled as given; saves at once when asked and stored.
  void AddItem(const std::string& Value, bool SaveNow);
  // Removes Value (ignoring case).
  void RemoveItem(const std::string& Value);
  // Empties the list and its storage.
  void Clear();

 private:
  // The stored entries; an unreadable value gives none.
  std::vector<std::string> ReadStored() const;
  void WriteStored(std::vector<std::string> Entries);

  bool FEnabled = false;
  std::string FSection;
  std::string FFileName;
  Integer FMaxSize = -1;
  TxqStorageType FStorageType = stIniFile;
  std::unique_ptr<TStringList> FEntries;
  TComponent* FOwner;
  // Changes since the last load, applied to the stored entries by the next save.
  std::vector<std::string> FAdded, FRemoved;
};
