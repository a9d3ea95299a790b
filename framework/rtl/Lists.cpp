/*
 * Implements a pointer list, an owning object list, and string lists built on a small set of
 * primitive operations. Changes to the pointer list pass through a notification hook, which the
 * object list uses to free what it owns. The general string code handles names and values, line
 * text, delimited text and streams by calling the primitives, and brackets bulk changes with an
 * update counter. The string list stores text and object pairs, adds sorted storage with binary
 * search, and turns the update counter into one pair of change events per batch. Both list kinds
 * sort through the same index merge sort.
 */
#include "framework/rtl/Lists.h"

#include <algorithm>
#include <cstdio>

#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"

namespace {

// A merge sort of the index range [0, n) by a compare function on indexes. Merge sort only ever
// compares elements inside the range, so a compare function that contradicts itself gives some
// order but never a read outside the list.
template <typename Less>
void MergeSortIndexes(std::vector<Integer>& idx, Less less) {
  // Works bottom-up: each pass merges neighbouring runs of the current width from idx into this
  // buffer. An element of the right run goes first only when it is strictly less, so equal
  // elements keep their order.
  std::vector<Integer> tmp(idx.size());
  // With 5 elements the passes use widths 1, 2 and 4; lists of 0 or 1 elements need no pass.
  for (size_t width = 1; width < idx.size(); width *= 2) {
    for (size_t lo = 0; lo < idx.size(); lo += 2 * width) {
      // Both bounds are clamped to the end, so a leftover run without a partner is simply copied.
      // With 5 elements and width 1, the last run has mid and hi both at 5.
      size_t mid = std::min(lo + width, idx.size());
      size_t hi = std::min(lo + 2 * width, idx.size());
      size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) tmp[o++] = less(idx[b], idx[a]) ? idx[b++] : idx[a++];
      while (a < mid) tmp[o++] = idx[a++];
      while (b < hi) tmp[o++] = idx[b++];
    }
    // Each pass fills every slot of tmp, so after the swap idx holds the longer runs and the old
    // contents can be overwritten.
    idx.swap(tmp);
  }
}

// The text is cut to 127 characters if it would not fit. The format must take exactly one int.
std::string FormatIndexMessage(const char* fmt, Integer data) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, static_cast<int>(data));
  return buf;
}

constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* SListCountError = "List count out of bounds (%d)";
constexpr const char* SSortedListError = "Operation not allowed on sorted list";
constexpr const char* SDuplicateString = "String list does not allow duplicates";

// The largest list the framework can index: 2^31 / sizeof(pointer).
constexpr Integer MaxListSize = 0x7FFFFFFF / 16;

}  // namespace

// =============================================================================================
// TList

TList::~TList() { Clear(); }

// Never returns, and the checks rely on that: the code after a failed check is not reached.
void TList::Error(const char* Fmt, Integer Data) { throw EListError(FormatIndexMessage(Fmt, Data)); }

void TList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
}

Integer TList::Add(void* Item) {
  Integer result = Count();
  // Grows by 4 up to a capacity of 8, by 16 up to 64 and by a quarter above that: 0, 4, 8, 12, 28,
  // 44, 60, 76, 95. SetCapacity raises at the size limit before the item is stored.
  if (result == FCapacity) SetCapacity(FCapacity > 64 ? FCapacity + FCapacity / 4 : FCapacity > 8 ? FCapacity + 16 : FCapacity + 4);
  FList.push_back(Item);
  // Nil items are allowed in the list but are not announced.
  if (Item) Notify(Item, lnAdded);
  return result;
}

void TList::Insert(Integer Index, void* Item) {
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
  if (Count() == FCapacity) SetCapacity(FCapacity > 64 ? FCapacity + FCapacity / 4 : FCapacity > 8 ? FCapacity + 16 : FCapacity + 4);
  FList.insert(FList.begin() + Index, Item);
  if (Item) Notify(Item, lnAdded);
}

void TList::Delete(Integer Index) {
  CheckIndex(Index);
  // The item leaves the list before the notification, so a handler sees the list without it. In an
  // owning list the pointer is dead once Notify returns.
  void* item = FList[Index];
  FList.erase(FList.begin() + Index);
  if (item) Notify(item, lnDeleted);
}

Integer TList::Remove(void* Item) {
  // Only the first occurrence is removed; the result is its former index, or -1 when the item is
  // absent.
  Integer result = IndexOf(Item);
  if (result >= 0) Delete(result);
  return result;
}

Integer TList::IndexOf(void* Item) const {
  auto it = std::find(FList.begin(), FList.end(), Item);
  return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

// Takes an item out without freeing it: the notification is lnExtracted rather than lnDeleted, so
// an owning list hands the object over to the caller.
void* TList::Extract(void* Item) {
  Integer i = IndexOf(Item);
  if (i < 0) return nullptr;
  void* result = FList[i];
  FList.erase(FList.begin() + i);
  Notify(result, lnExtracted);
  return result;
}

void TList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[Index1], FList[Index2]);
}

void TList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  // Both indexes are checked before anything is removed, so a bad one leaves the list as it was.
  CheckIndex(NewIndex);
  CheckIndex(CurIndex);
  void* item = FList[CurIndex];
  FList.erase(FList.begin() + CurIndex);
  // NewIndex counts positions after the removal: in A B C D, moving 0 to 2 gives B C A D. No
  // notification is sent, because the item never really leaves the list.
  FList.insert(FList.begin() + NewIndex, item);
}

void TList::Clear() {
  // Deleting one by one lets Notify (and so TObjectList) see every item; from the end, so a
  // notification that looks at the list sees the items still present in order.
  while (!FList.empty()) {
    void* item = FList.back();
    FList.pop_back();
    if (item) Notify(item, lnDeleted);
  }
  FList.shrink_to_fit();
  // The next Add starts the growth steps again from 0.
  FCapacity = 0;
}

// Removes the nil slots and closes the gaps, keeping the order of the rest. Nil items are never
// announced, so no notification is due, and the capacity stays as it is.
void TList::Pack() { FList.erase(std::remove(FList.begin(), FList.end(), nullptr), FList.end()); }

// Sorts indexes first and rearranges the pointers once at the end, so the list is unchanged while
// Compare runs and stays unchanged if it throws. Nil items are handed to Compare too.
void TList::Sort(const TListSortCompare& Compare) {
  if (FList.size() < 2 || !Compare) return;
  std::vector<Integer> idx(FList.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<Integer>(i);
  MergeSortIndexes(idx, [&](Integer a, Integer b) { return Compare(FList[a], FList[b]) < 0; });
  std::vector<void*> sorted(FList.size());
  for (size_t i = 0; i < idx.size(); ++i) sorted[i] = FList[idx[i]];
  FList.swap(sorted);
}

void TList::Assign(const TList* Source) {
  Clear();
  if (!Source) return;
  SetCapacity(Source->Capacity());
  // Adding one by one announces each non-nil item to this list's Notify. Only the pointers are
  // copied, not the objects.
  for (void* p : Source->FList) Add(p);
}

void TList::SetCount(Integer NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) Error(SListCountError, NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  if (NewCount > Count()) {
    // New slots are nil and therefore cause no notification.
    FList.resize(NewCount, nullptr);
  } else {
    // Deleting from the end sends a notification for each dropped item, which lets an owning list
    // free them.
    for (Integer i = Count() - 1; i >= NewCount; --i) Delete(i);
  }
}

void TList::SetCapacity(Integer NewCapacity) {
  // The capacity can't fall below the number of items held; to drop items, use SetCount or Clear.
  if (NewCapacity < Count() || NewCapacity > MaxListSize) Error(SListCapacityError, NewCapacity);
  FCapacity = NewCapacity;
  // Reserving never shrinks the vector, so a lower capacity changes only the recorded number and
  // the point of the next growth step.
  FList.reserve(static_cast<size_t>(NewCapacity));
}

void* TList::Items(Integer Index) const {
  CheckIndex(Index);
  return FList[Index];
}

void TList::SetItems(Integer Index, void* Item) {
  CheckIndex(Index);
  void* old = FList[Index];
  // Storing the same pointer again must do nothing: otherwise an owning list would free the object
  // it is about to keep.
  if (old == Item) return;
  // The new item is in place before the old one is announced as deleted, so a handler never finds
  // the old pointer in this slot.
  FList[Index] = Item;
  if (old) Notify(old, lnDeleted);
  if (Item) Notify(Item, lnAdded);
}

// On an empty list both First and Last raise the index error, for index 0 and -1 respectively.
void* TList::First() const { return Items(0); }
void* TList::Last() const { return Items(Count() - 1); }

void TList::Notify(void*, TListNotification) {}

// =============================================================================================
// TObjectList

TObjectList::~TObjectList() {
  // Clear here, while Notify still dispatches to this class.
  Clear();
}

void TObjectList::SetItems(Integer Index, TObject* AObject) { TList::SetItems(Index, AObject); }

Integer TObjectList::FindInstanceOf(const TClassInfo* AClass, bool AExact, Integer AStartAt) const {
  // A negative start counts as 0. To find the next match, pass the previous result plus 1.
  for (Integer i = std::max(AStartAt, 0); i < Count(); ++i) {
    TObject* o = Items(i);
    if (!o) continue;
    // An exact search compares the class itself; otherwise descendants of AClass match as well.
    if (AExact ? o->ClassInfo() == AClass : o->InheritsFrom(AClass)) return i;
  }
  return -1;
}

void TObjectList::Notify(void* Ptr, TListNotification Action) {
  // Only lnDeleted frees the object; added and extracted items are left alone. This is the one
  // place where ownership takes effect, so any new way of removing items must send the right
  // action.
  if (FOwnsObjects && Action == lnDeleted) delete static_cast<TObject*>(Ptr);
  TList::Notify(Ptr, Action);
}

// =============================================================================================
// TStrings

void TStrings::Error(const char* Fmt, Integer Data) {
  throw EStringListError(FormatIndexMessage(Fmt, Data));
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
  return AnsiCompareText(S1, S2);
}

// The general way to replace a line is to delete and reinsert it, so the attached object is
// fetched first and put back with the new text.
void TStrings::Put(Integer Index, const std::string& S) {
  TObject* obj = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, obj);
}

// Without storage for objects in a descendant, every object reads as nil and writes are dropped.
TObject* TStrings::GetObject(Integer) const { return nullptr; }
void TStrings::PutObject(Integer, TObject*) {}

void TStrings::InsertObject(Integer Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

Integer TStrings::Add(const std::string& S) {
  Integer result = Count();
  Insert(result, S);
  return result;
}

Integer TStrings::AddObject(const std::string& S, TObject* AObject) {
  Integer result = Add(S);
  // Uses the index that Add returned, since a list that keeps its own order may not have put the
  // string at the end.
  PutObject(result, AObject);
  return result;
}

void TStrings::AddStrings(const TStrings* Strings) {
  if (!Strings) return;
  // The catch block below ends the update before passing the exception on; otherwise the counter
  // would stay raised and the change events silent. The other bulk operations follow the same
  // pattern.
  BeginUpdate();
  try {
    // Count is read once: adding a list to itself adds its original lines once.
    Integer n = Strings->Count();
    for (Integer i = 0; i < n; ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings* Source) {
  // Without this test, assigning a list to itself would clear the source before it was copied.
  if (Source == this) return;
  BeginUpdate();
  try {
    // A nil Source therefore leaves the list empty. Strings and objects are copied, but not
    // settings such as the delimiter.
    Clear();
    AddStrings(Source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

Integer TStrings::IndexOf(const std::string& S) const {
  for (Integer i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

Integer TStrings::IndexOfName(const std::string& Name) const {
  for (Integer i = 0, n = Count(); i < n; ++i) {
    std::string s = Get(i);
    size_t p = s.find(FNameValueSeparator);
    // The name is the text before the first separator, so "a=b=c" has the name "a". Lines without
    // a separator never match.
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(const TObject* AObject) const {
  for (Integer i = 0, n = Count(); i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

void TStrings::Exchange(Integer Index1, Integer Index2) {
  BeginUpdate();
  try {
    // Text and object of the first line are saved, because the next writes overwrite them before
    // they reach the second line.
    std::string s = Get(Index1);
    TObject* o = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s);
    PutObject(Index2, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  BeginUpdate();
  try {
    std::string s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    Delete(CurIndex);
    // As in TList, NewIndex counts positions after the deletion.
    InsertObject(NewIndex, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Compares the exact text, unlike IndexOf, which goes through CompareStrings. Attached objects
// play no part.
bool TStrings::Equals(const TStrings* Strings) const {
  if (!Strings || Strings->Count() != Count()) return false;
  for (Integer i = 0, n = Count(); i < n; ++i)
    if (Get(i) != Strings->Get(i)) return false;
  return true;
}

std::string TStrings::Names(Integer Index) const {
  std::string s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::Values(const std::string& Name) const {
  Integer i = IndexOfName(Name);
  // A missing name and a name with an empty value both give an empty string; IndexOfName tells
  // them apart.
  if (i < 0) return std::string();
  std::string s = Get(i);
  // IndexOfName matches only lines that have a separator, so find succeeds here.
  return s.substr(s.find(FNameValueSeparator) + 1);
}

// An empty value deletes the line of that name, so "Name=" can't be stored this way. A new name is
// added as an empty line, which Put then fills.
void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  Integer i = IndexOfName(Name);
  if (!Value.empty()) {
    if (i < 0) i = Add(std::string());
    Put(i, Name + FNameValueSeparator + Value);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::ValueFromIndex(Integer Index) const {
  std::string s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  // A line without a separator has no value (rather than its text less the first character).
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(Integer Index, const std::string& Value) {
  if (!Value.empty()) {
    // A negative index appends a line. Its name is empty, so the value "x" is stored as "=x".
    if (Index < 0) Index = Add(std::string());
    Put(Index, Names(Index) + FNameValueSeparator + Value);
  } else if (Index >= 0) {
    Delete(Index);
  }
}

// Every line gets a break, the last included: an empty list gives an empty text, while one empty
// line gives a single CR LF.
std::string TStrings::Text() const {
  std::string result;
  for (Integer i = 0, n = Count(); i < n; ++i) {
    result += Get(i);
    result += "\r\n";
  }
  return result;
}

void TStrings::SetText(const std::string& Value) {
  BeginUpdate();
  try {
    Clear();
    size_t p = 0, n = Value.size();
    while (p < n) {
      size_t start = p;
      while (p < n && Value[p] != '\r' && Value[p] != '\n') ++p;
      // A line is added even when empty, but a break at the very end starts no further line. "a",
      // CR LF, LF, "b" gives "a", "" and "b".
      Add(Value.substr(start, p - start));
      // CR, LF and CR LF each count as one break, since the CR is skipped first and then a
      // directly following LF.
      if (p < n && Value[p] == '\r') ++p;
      if (p < n && Value[p] == '\n') ++p;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  Integer n = Count();
  // A single empty string is written as a pair of quotes; as plain empty text it would read back
  // as an empty list.
  if (n == 1 && Get(0).empty()) return std::string(2, FQuoteChar);
  std::string result;
  for (Integer i = 0; i < n; ++i) {
    std::string s = Get(i);
    bool quote = false;
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      // A string is quoted when reading it back would otherwise split or alter it. With comma and
      // double quote, the items a b and c give "a b",c. In strict mode blanks don't separate
      // items, so they need no quotes.
      if (c == FQuoteChar || c == FDelimiter || (!FStrictDelimiter && u <= ' ') ||
          (FStrictDelimiter && u == 0)) {
        quote = true;
        break;
      }
    }
    if (quote) s = AnsiQuotedStr(s, FQuoteChar);
    if (i > 0) result += FDelimiter;
    result += s;
  }
  return result;
}

void TStrings::SetDelimitedText(const std::string& Value) {
  // The text ends at a NUL byte, as the framework's character-pointer scan does.
  const std::string v = Value.substr(0, Value.find('\0'));
  const size_t n = v.size();
  // A blank is any character from 1 to 32, so tabs and line breaks count as well.
  auto isBlank = [&](size_t i) {
    unsigned char u = static_cast<unsigned char>(v[i]);
    return u >= 1 && u <= ' ';
  };
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    if (!FStrictDelimiter)
      while (p < n && isBlank(p)) ++p;
    while (p < n) {
      std::string s;
      // Quotes count only at the start of an item; inside an unquoted item they are ordinary
      // characters.
      if (v[p] == FQuoteChar) {
        // A quoted item: doubled quotes stand for one; an unclosed quote takes the rest.
        ++p;
        while (p < n) {
          if (v[p] == FQuoteChar) {
            if (p + 1 < n && v[p + 1] == FQuoteChar) {
              s += FQuoteChar;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += v[p++];
        }
      } else {
        size_t start = p;
        // Strict mode splits at delimiters alone. Otherwise a blank ends an item too, so a b,c
        // gives the three items a, b and c.
        if (FStrictDelimiter) {
          while (p < n && v[p] != FDelimiter) ++p;
        } else {
          while (p < n && static_cast<unsigned char>(v[p]) > ' ' && v[p] != FDelimiter) ++p;
        }
        s = v.substr(start, p - start);
      }
      Add(s);
      if (!FStrictDelimiter)
        while (p < n && isBlank(p)) ++p;
      // Only one delimiter is consumed for each item, so a,,b yields an empty item in the middle.
      if (p < n && v[p] == FDelimiter) {
        if (p + 1 == n) Add(std::string());  // a final delimiter ends with an empty item
        ++p;
        if (!FStrictDelimiter)
          while (p < n && isBlank(p)) ++p;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  // DelimitedText reads its settings from the fields, so a const list is changed for the length of
  // the call. Both exits put the caller's settings back.
  auto* self = const_cast<TStrings*>(this);
  char d = FDelimiter, q = FQuoteChar;
  bool strict = FStrictDelimiter;
  self->FDelimiter = ',';
  self->FQuoteChar = '"';
  self->FStrictDelimiter = false;
  std::string result;
  try {
    result = DelimitedText();
  } catch (...) {
    self->FDelimiter = d;
    self->FQuoteChar = q;
    self->FStrictDelimiter = strict;
    throw;
  }
  self->FDelimiter = d;
  self->FQuoteChar = q;
  self->FStrictDelimiter = strict;
  return result;
}

void TStrings::SetCommaText(const std::string& Value) {
  char d = FDelimiter, q = FQuoteChar;
  bool strict = FStrictDelimiter;
  // Comma text has fixed settings; the caller's own are restored below, also when parsing raises.
  FDelimiter = ',';
  FQuoteChar = '"';
  FStrictDelimiter = false;
  try {
    SetDelimitedText(Value);
  } catch (...) {
    FDelimiter = d;
    FQuoteChar = q;
    FStrictDelimiter = strict;
    throw;
  }
  FDelimiter = d;
  FQuoteChar = q;
  FStrictDelimiter = strict;
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

void TStrings::LoadFromStream(TStream* Stream) {
  BeginUpdate();
  try {
    // Reads from the current position to the end, not the whole stream. With nothing left, SetText
    // receives an empty text and the list is cleared.
    Int64 size = Stream->Size() - Stream->Position();
    std::string data;
    if (size > 0) {
      // ReadBuffer takes a 32-bit count, so longer data is refused instead of being cut by the
      // cast.
      if (size > 0x7FFFFFFF) throw EReadError("Stream read error");
      data.resize(static_cast<size_t>(size));
      Stream->ReadBuffer(data.data(), static_cast<Integer>(size));
    }
    SetText(data);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::SaveToStream(TStream* Stream) const {
  std::string s = Text();
  if (s.size() > 0x7FFFFFFF) throw EWriteError("Stream write error");
  Stream->WriteBuffer(s.data(), static_cast<Integer>(s.size()));
}

void TStrings::BeginUpdate() {
  // The state change is announced before the counter rises, because TStringList fires events only
  // while it is 0. Nested calls just count.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the counter can't go negative.
  if (FUpdateCount <= 0) return;
  // The counter drops first, so that the last call finds it at 0 and the change event can fire.
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// =============================================================================================
// TStringList

TStringList::~TStringList() {
  // No events from a dying list.
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TStringList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
}

void TStringList::Changed() {
  // Silent during a batch; the outermost EndUpdate reports the change instead.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  // Called while the update count is 0: the first BeginUpdate announces the change to come and
  // the last EndUpdate reports it, so a batch fires each event once.
  if (Updating)
    Changing();
  else
    Changed();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

std::string TStringList::Get(Integer Index) const {
  CheckIndex(Index);
  return FList[Index].FString;
}

const std::string& TStringList::operator[](Integer Index) const {
  CheckIndex(Index);
  return FList[Index].FString;
}

void TStringList::Put(Integer Index, const std::string& S) {
  // New text could break the order that Find depends on, so a sorted list refuses it. Delete the
  // line and add the new one instead.
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(Index);
  Changing();
  FList[Index].FString = S;
  Changed();
}

TObject* TStringList::GetObject(Integer Index) const {
  CheckIndex(Index);
  return FList[Index].FObject;
}

void TStringList::PutObject(Integer Index, TObject* AObject) {
  CheckIndex(Index);
  // Allowed on a sorted list, since objects don't affect the order.
  Changing();
  FList[Index].FObject = AObject;
  Changed();
}

void TStringList::Insert(Integer Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(Integer Index, const std::string& S, TObject* AObject) {
  // A sorted list chooses the positions itself; strings enter it through Add or AddObject.
  if (FSorted) throw EStringListError(SSortedListError);
  if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

// Checks neither the index nor the sorted state: callers must pass a position from 0 to Count that
// keeps a sorted list in order.
void TStringList::InsertItem(Integer Index, const std::string& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Delete(Integer Index) {
  CheckIndex(Index);
  Changing();
  FList.erase(FList.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (FList.empty()) return;
  Changing();
  FList.clear();
  Changed();
}

Integer TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

Integer TStringList::AddObject(const std::string& S, TObject* AObject) {
  Integer result;
  if (!FSorted) {
    // An unsorted list appends without looking for duplicates; FDuplicates matters only when
    // sorted.
    result = Count();
  } else if (Find(S, result)) {
    switch (FDuplicates) {
      case dupIgnore:
        // The index of the string already present is returned. AObject is not stored, and the
        // existing entry keeps its own object.
        return result;
      case dupError:
        throw EStringListError(SDuplicateString);
      case dupAccept:
        break;
    }
  }
  // In a sorted list, result is the position Find worked out, even when it found nothing.
  InsertItem(result, S, AObject);
  return result;
}

Integer TStringList::IndexOf(const std::string& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  Integer result;
  return Find(S, result) ? result : -1;
}

// Binary search, valid only on a list sorted by CompareStrings. When S is missing, Index is where
// it belongs: looking for "d" in a, c, e gives 2.
bool TStringList::Find(const std::string& S, Integer& Index) const {
  bool result = false;
  Integer lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    Integer i = lo + (hi - lo) / 2;
    int c = CompareStrings(FList[i].FString, S);
    if (c < 0) {
      lo = i + 1;
    } else {
      hi = i - 1;
      if (c == 0) {
        result = true;
        // Without duplicates the first hit ends the loop, as lo then exceeds hi. With dupAccept
        // the search goes on to the left, so Index is the first of several equal strings.
        if (FDuplicates != dupAccept) lo = i;
      }
    }
  }
  Index = lo;
  return result;
}

void TStringList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[Index1], FList[Index2]);
  Changed();
}

void TStringList::SortWith(const TStringListSortCompare& Compare) {
  if (FList.size() < 2 || !Compare) return;
  Changing();
  std::vector<Integer> idx(FList.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<Integer>(i);
  // The compare function looks items up by index, so the list stays untouched while sorting and
  // is rearranged once afterwards.
  MergeSortIndexes(idx, [&](Integer a, Integer b) { return Compare(this, a, b) < 0; });
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  // Text and object move together. The entries left in FList are emptied by the move and discarded
  // after the swap.
  for (Integer i : idx) sorted.push_back(std::move(FList[i]));
  FList.swap(sorted);
  Changed();
}

void TStringList::Sort() {
  // A sorted list is in order already. Code that needs a real re-sort must clear FSorted first, as
  // SetCaseSensitive does.
  if (FSorted) return;
  SortWith([](TStringList* list, Integer a, Integer b) {
    return list->CompareStrings(list->FList[a].FString, list->FList[b].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // Any other order would break the binary search, so the call does nothing on a sorted list.
  if (FSorted) return;
  SortWith(Compare);
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sorting comes before the flag is set, because Sort returns at once on a list marked as sorted.
  // Duplicates already present stay, and switching the flag off keeps the current order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // The order depends on the comparison: a sorted list is sorted again, or Find would miss.
  if (FSorted) {
    // Cleared only so that Sort does its work; the new comparison is already in force at this
    // point.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}
