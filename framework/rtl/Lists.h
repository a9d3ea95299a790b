// The framework's general lists: TList (untyped pointers), TObjectList (objects, optionally owned)
// and the string lists TStrings (abstract) / TStringList.
//
// Properties follow one pattern throughout the framework layer: a property X reads through X() and
// writes through SetX(...); indexed properties take the index first (Strings(i), SetStrings(i, s)).
// Events are public std::function fields (OnChange, OnChanging), empty when unassigned.
//
// Indexes are 0-based as in the framework. A bad index raises EListError (TList) or
// EStringListError (string lists) with "List index out of bounds (%d)".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TStream;

// ---------------------------------------------------------------------------------------------
// TList

// Answers < 0, 0 or > 0 as Item1 sorts before, equal to or after Item2.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

class TList : public TObject {
  FW_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  Integer Add(void* Item);
  void Insert(Integer Index, void* Item);
  void Delete(Integer Index);
  // Removes the first occurrence; answers its former index or -1.
  Integer Remove(void* Item);
  Integer IndexOf(void* Item) const;
  // Removes the first occurrence without the deleting notification; answers Item or nullptr.
  void* Extract(void* Item);
  void Exchange(Integer Index1, Integer Index2);
  void Move(Integer CurIndex, Integer NewIndex);
  virtual void Clear();
  // Removes every nullptr entry.
  void Pack();
  // Sorts with a merge sort: stable, and safe even with an inconsistent compare function.
  void Sort(const TListSortCompare& Compare);
  void Assign(const TList* Source);

  Integer Count() const { return static_cast<Integer>(FList.size()); }
  // Growing fills with nullptr; shrinking deletes the entries past the new count.
  void SetCount(Integer NewCount);
  Integer Capacity() const { return FCapacity; }
  void SetCapacity(Integer NewCapacity);

  void* Items(Integer Index) const;
  void SetItems(Integer Index, void* Item);
  void* operator[](Integer Index) const { return Items(Index); }
  void* First() const;  // raises on an empty list, as Items(0) does
  void* Last() const;

  // The raw storage, as the framework's List property.
  void* const* List() const { return FList.data(); }

 protected:
  // Called after an item was added, and before an item is extracted or deleted. nullptr items
  // are not reported.
  virtual void Notify(void* Ptr, TListNotification Action);
  [[noreturn]] static void Error(const char* Fmt, Integer Data);

 private:
  void CheckIndex(Integer Index) const;
  std::vector<void*> FList;
  Integer FCapacity = 0;
};

// ---------------------------------------------------------------------------------------------
// TObjectList

class TObjectList : public TList {
  FW_CLASS(TObjectList, TList)
 public:
  explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  ~TObjectList() override;

  Integer Add(TObject* AObject) { return TList::Add(AObject); }
  void Insert(Integer Index, TObject* AObject) { TList::Insert(Index, AObject); }
  Integer Remove(TObject* AObject) { return TList::Remove(AObject); }
  Integer IndexOf(TObject* AObject) const { return TList::IndexOf(AObject); }
  TObject* Extract(TObject* Item) { return static_cast<TObject*>(TList::Extract(Item)); }
  TObject* Items(Integer Index) const { return static_cast<TObject*>(TList::Items(Index)); }
  void SetItems(Integer Index, TObject* AObject);
  TObject* operator[](Integer Index) const { return Items(Index); }
  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
  // Index of the first object at or after AStartAt whose class is AClass (or, unless AExact, a
  // descendant of it); -1 when none.
  Integer FindInstanceOf(const TClassInfo* AClass, bool AExact = true, Integer AStartAt = 0) const;

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

 protected:
  // Deletes a removed object when the list owns its objects.
  void Notify(void* Ptr, TListNotification Action) override;

 private:
  bool FOwnsObjects;
};

// ---------------------------------------------------------------------------------------------
// TStrings

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
  FW_CLASS(TStrings, TObject)
 public:
  TStrings() = default;
  ~TStrings() override = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  // ----- the core every descendant provides
  virtual Integer Count() const = 0;
  virtual std::string Get(Integer Index) const = 0;
  virtual void Put(Integer Index, const std::string& S);
  virtual TObject* GetObject(Integer Index) const;
  virtual void PutObject(Integer Index, TObject* AObject);
  virtual void Insert(Integer Index, const std::string& S) = 0;
  virtual void InsertObject(Integer Index, const std::string& S, TObject* AObject);
  virtual void Delete(Integer Index) = 0;
  virtual void Clear() = 0;

  // ----- adding and finding
  virtual Integer Add(const std::string& S);
  virtual Integer AddObject(const std::string& S, TObject* AObject);
  void Append(const std::string& S) { Add(S); }
  virtual void AddStrings(const TStrings* Strings);
  // Replaces the contents (strings and objects) with those of Source.
  virtual void Assign(const TStrings* Source);
  // Compares with CompareStrings (case-insensitive unless a list says otherwise).
  virtual Integer IndexOf(const std::string& S) const;
  Integer IndexOfName(const std::string& Name) const;
  Integer IndexOfObject(const TObject* AObject) const;
  virtual void Exchange(Integer Index1, Integer Index2);
  virtual void Move(Integer CurIndex, Integer NewIndex);
  // Same strings in the same order, compared exactly.
  bool Equals(const TStrings* Strings) const;

  // ----- indexed properties
  std::string Strings(Integer Index) const { return Get(Index); }
  void SetStrings(Integer Index, const std::string& S) { Put(Index, S); }
  std::string operator[](Integer Index) const { return Get(Index); }
  TObject* Objects(Integer Index) const { return GetObject(Index); }
  void SetObjects(Integer Index, TObject* AObject) { PutObject(Index, AObject); }
  // The part before the first NameValueSeparator; empty for a line without one.
  std::string Names(Integer Index) const;
  // The part after the first separator of the line named Name; empty when there is no such line.
  std::string Values(const std::string& Name) const;
  // Sets Name=Value (adding the line when missing); an empty Value deletes the line.
  void SetValues(const std::string& Name, const std::string& Value);
  // The part after the first separator; empty for a line without one.
  std::string ValueFromIndex(Integer Index) const;
  void SetValueFromIndex(Integer Index, const std::string& Value);

  // ----- text forms
  // Every line followed by CR LF. Setting splits on CR LF, LF or CR; a final line break adds no
  // empty line.
  std::string Text() const;
  void SetText(const std::string& Value);
  // Items joined by Delimiter; an item holding a blank or control character, the delimiter or the
  // quote character is quoted with QuoteChar (quotes inside doubled). A single empty item is
  // written as two quote characters. Reading splits on the delimiter and, unless StrictDelimiter,
  // on blanks outside quotes.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Value);
  // DelimitedText with ',' and '"' (and StrictDelimiter off), whatever the list's own settings.
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);

  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char Value) { FDelimiter = Value; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char Value) { FQuoteChar = Value; }
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }

  // ----- files and streams (bytes unchanged; the text is Windows-1252)
  virtual void LoadFromFile(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName) const;
  // Reads from the stream's position to its end.
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream) const;

  // ----- updating: change notifications are held back while UpdateCount() > 0
  void BeginUpdate();
  void EndUpdate();
  Integer UpdateCount() const { return FUpdateCount; }

 protected:
  // Called with true by the first BeginUpdate and with false by the last EndUpdate.
  virtual void SetUpdateState(bool Updating);
  // The comparison used by IndexOf, IndexOfName, sorting and Find: AnsiCompareText here.
  virtual int CompareStrings(const std::string& S1, const std::string& S2) const;
  [[noreturn]] static void Error(const char* Fmt, Integer Data);

 private:
  Integer FUpdateCount = 0;
  char FDelimiter = ',';
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
  bool FStrictDelimiter = false;
};

// ---------------------------------------------------------------------------------------------
// TStringList

class TStringList;
// Answers < 0, 0 or > 0 as the item at Index1 sorts before, equal to or after the one at Index2.
using TStringListSortCompare = std::function<int(TStringList* List, Integer Index1, Integer Index2)>;

class TStringList : public TStrings {
  FW_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  ~TStringList() override;

  Integer Count() const override { return static_cast<Integer>(FList.size()); }
  std::string Get(Integer Index) const override;
  // Raises EStringListError "Operation not allowed on sorted list" on a sorted list.
  void Put(Integer Index, const std::string& S) override;
  TObject* GetObject(Integer Index) const override;
  void PutObject(Integer Index, TObject* AObject) override;
  // Raises EStringListError "Operation not allowed on sorted list" on a sorted list.
  void Insert(Integer Index, const std::string& S) override;
  void InsertObject(Integer Index, const std::string& S, TObject* AObject) override;
  void Delete(Integer Index) override;
  void Clear() override;

  // On a sorted list, adds at the sorted place; an equal string already present is answered with
  // its index (dupIgnore), raises EStringListError "String list does not allow duplicates"
  // (dupError) or is added after it (dupAccept).
  Integer Add(const std::string& S) override;
  Integer AddObject(const std::string& S, TObject* AObject) override;
  Integer IndexOf(const std::string& S) const override;
  // Binary search of a sorted list: true when found; Index is the match (with dupAccept the first
  // of several equal items, otherwise any of them) or the place where S would be inserted.
  bool Find(const std::string& S, Integer& Index) const;
  void Exchange(Integer Index1, Integer Index2) override;
  // Sorts an unsorted list with CompareStrings (a sorted list is already in order).
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  // Off by default. Changing it re-sorts a sorted list.
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);

  // Direct access to a stored string (no copy).
  const std::string& operator[](Integer Index) const;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Fire OnChanging / OnChange unless the list is being updated.
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool Updating) override;
  // AnsiCompareStr when CaseSensitive, else AnsiCompareText.
  int CompareStrings(const std::string& S1, const std::string& S2) const override;
  void InsertItem(Integer Index, const std::string& S, TObject* AObject);

 private:
  struct TStringItem {
    std::string FString;
    TObject* FObject;
  };
  void CheckIndex(Integer Index) const;
  void SortWith(const TStringListSortCompare& Compare);
  std::vector<TStringItem> FList;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
};
