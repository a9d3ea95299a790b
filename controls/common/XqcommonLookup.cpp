// Lookup fields of the library's framework data sets, searches on a framework table's current
// index, and the alias, query-by-example and text-joining helpers. Data sets that are no framework
// data sets (the engine's) publish none of the lookup lists: for them everything here finds nothing
// or does nothing.
#include <cctype>
#include <cstring>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqstr.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Controls.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Variants.h"

namespace {

// The parts of a configuration line between ";" (an empty line has none).
std::vector<std::string> SplitParts(const std::string& Line) {
  std::vector<std::string> parts;
  // Empty parts are kept, because the meaning of a part depends on its position: "a;;b" gives
  // three parts and "a;" gives two.
  if (Line.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t at = Line.find(';', start);
    parts.push_back(Line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string JoinParts(const std::vector<std::string>& Parts, size_t From, size_t To) {
  std::string s;
  // To is exclusive and may lie beyond the end. The parts a, b, c from 1 to 3 give "b;c".
  for (size_t i = From; i < To && i < Parts.size(); ++i) s += (i > From ? ";" : "") + Parts[i];
  return s;
}

// The table name a lookup line names: with six parts or more and the flag "N", only up to its
// first ".".
std::string LookupLineTableName(const std::vector<std::string>& Parts) {
  if (Parts.size() < 3) return {};
  // The added "." gives TextBeforeChar a delimiter to find even in a name without an extension:
  // both "orders.db" and "orders" give "orders".
  if (Parts.size() >= 6 && Parts.back() == "N") return TextBeforeChar(Parts[2] + ".", '.');
  return Parts[2];
}

// The index fields a line of six parts or more lists (a six-part line uses its sixth part).
std::string LookupLineIndexFields(const std::vector<std::string>& Parts) {
  if (Parts.size() == 6) return Parts[5];
  // From seven parts on, the last part is the flag and not an index field. The eight parts
  // "f;db;t;lf;ix;A;B;N" give "A;B".
  return JoinParts(Parts, 5, Parts.size() - 1);
}

std::string LineAt(TStrings* List, Integer Index) {
  // A null list or an index out of range gives an empty line, so the -1 of FindLookupLine can be
  // passed straight in.
  return List && Index >= 0 && Index < List->Count() ? List->Get(Index) : std::string();
}

// The index of the first LookupFields line whose first part is FieldName.
Integer FindLookupLine(TStrings* LookupFields, const std::string& FieldName, bool IgnoreCase, size_t MinParts = 0) {
  if (!LookupFields) return -1;
  for (Integer i = 0; i < LookupFields->Count(); ++i) {
    const std::vector<std::string> parts = SplitParts(LookupFields->Get(i));
    // Lines that are too short are passed over and do not end the search, so a later, complete
    // line for the same field can still match.
    if (parts.empty() || parts.size() < MinParts) continue;
    if (IgnoreCase ? SameText(parts[0], FieldName) : parts[0] == FieldName) return i;
  }
  return -1;
}

// Whether the data set has every master field of a link (parts 1, 3, ...).
bool HasMasterFields(TDataSet* DataSet, const std::vector<std::string>& LinkParts) {
  // A link lists pairs of a master field and a lookup field, hence the step of two. An empty link
  // has nothing missing and passes.
  for (size_t i = 0; i < LinkParts.size(); i += 2)
    if (!DataSet->FindField(LinkParts[i])) return false;
  return true;
}

void HideField(TDataSet* DataSet, const std::string& FieldName) {
  if (TField* f = DataSet->FindField(FieldName)) f->SetVisible(false);
}

// Text-like index fields take any typed text; others must suit their type.
bool IsTextLikeType(TFieldType t) {
  switch (t) {
    case ftUnknown: case ftString: case ftBoolean: case ftBytes: case ftVarBytes:
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

// Hourglass cursor and disabled controls for the length of one search.
class TSearchScope {
 public:
  // The destructor undoes both steps on each way out of the search, exceptions included. DataSet
  // must outlive the scope.
  explicit TSearchScope(TDataSet* DataSet) : FDataSet(DataSet) {
    if (Screen) Screen->SetCursor(crHourGlass);
    FDataSet->DisableControls();
  }
  ~TSearchScope() {
    FDataSet->EnableControls();
    if (Screen) Screen->SetCursor(crDefault);
  }
  // A copy would call EnableControls a second time for a single DisableControls.
  TSearchScope(const TSearchScope&) = delete;
  TSearchScope& operator=(const TSearchScope&) = delete;

 private:
  TDataSet* FDataSet;
};

// The current texts of the index fields before FieldIndex, then Value (up to the fourth field).
std::vector<std::string> KeyWithEarlierFields(IxqFrameworkTable* Table, Integer FieldIndex, const std::string& Value) {
  std::vector<std::string> key;
  // Builds the leading values of a compound key. For FieldIndex 2 with the texts "A" and "B" and
  // the value "x" it is A, B, x. From FieldIndex 4 on, just the first three texts are returned,
  // without Value.
  for (Integer i = 0; i < FieldIndex && i < 3; ++i) key.push_back(Table->IndexField(i)->Text());
  if (FieldIndex < 4) key.push_back(Value);
  return key;
}

}  // namespace

TxqFrameworkTableFactory& FrameworkTableFactory() {
  // Created on first use and returned by reference, so the program installs its factory by
  // assigning to the result. While it is empty, CalcLookupFields skips lines whose table is not in
  // the list yet.
  static TxqFrameworkTableFactory factory;
  return factory;
}

IxqDatabaseEngine*& DatabaseEngine() {
  // Null until the program assigns an engine through the returned reference. The helpers below
  // test for that, and nothing here deletes the engine.
  static IxqDatabaseEngine* engine = nullptr;
  return engine;
}

TxqLookupTableList* GetLookupTableList(TDataSet* DataSet) {
  // The cast yields null for a data set that keeps no such list, and also for a null DataSet.
  auto* owner = dynamic_cast<IxqLookupTableOwner*>(DataSet);
  return owner ? owner->LookupTableList() : nullptr;
}

std::string GetLookupLinkOfField(TDataSet* DataSet, const std::string& FieldName) {
  TStrings* links = GetLookupLinksList(DataSet);
  if (!links) return {};
  // The two lists run in parallel: the link of a field stands at the same index as its line in the
  // lookup fields list.
  return LineAt(links, FindLookupLine(GetLookupFieldsList(DataSet), FieldName, false));
}

std::string GetLookupFieldOfField(TDataSet* DataSet, const std::string& FieldName) {
  TStrings* fields = GetLookupFieldsList(DataSet);
  const std::vector<std::string> parts = SplitParts(LineAt(fields, FindLookupLine(fields, FieldName, false)));
  return parts.size() > 3 ? parts[3] : std::string();
}

void GetLookupDefinition(TField* Field, std::string& DatabaseName, std::string& TableName, std::string& LinkText,
                         std::string& LookupFieldName) {
  TDataSet* ds = Field->DataSet();
  TStrings* fields = GetLookupFieldsList(ds);
  // Just lines of five parts or more count here, which makes the fixed subscripts below valid.
  // Without such a line the database name falls back to that of the data set and the other results
  // are cleared.
  const Integer line = FindLookupLine(fields, Field->FieldName(), false, 5);
  if (line < 0) {
    DatabaseName = GetDatabaseNameProp(ds);
    TableName.clear();
    LinkText.clear();
    LookupFieldName.clear();
    return;
  }
  const std::vector<std::string> parts = SplitParts(fields->Get(line));
  DatabaseName = parts[1];
  TableName = parts[2];
  LookupFieldName = parts[3];
  LinkText = LineAt(GetLookupLinksList(ds), line);
}

bool FindLookupRecordForField(TField* Field, std::string& LinkValue, TField*& LookupField) {
  // Set before anything can fail, so the caller gets a usable field back even when the result is
  // false.
  LookupField = Field;
  TDataSet* ds = Field->DataSet();
  TxqLookupTableList* list = GetLookupTableList(ds);
  if (!list) return false;
  std::string database, tableName, link, lookupName;
  GetLookupDefinition(Field, database, tableName, link, lookupName);
  for (TDataSet* t : *list) {
    IxqFrameworkTable* table = AsFrameworkTable(t);
    // The link text is part of the match, because one table may be in the list several times, once
    // for each link, each standing on its own record.
    if (!table || table->DatabaseName() != database || table->TableName() != tableName ||
        !SameText(table->LookupMarks().LinkText, link))
      continue;
    if (TField* f = t->FindField(lookupName)) LookupField = f;
    const std::vector<std::string> linkParts = SplitParts(link);
    // Just the first master field of the link forms the key here, and a missing one searches for
    // an empty text. The first matching table decides the result, and none is opened or created.
    TField* master = linkParts.empty() ? nullptr : ds->FindField(linkParts[0]);
    LinkValue = master ? master->Text() : std::string();
    return table->FindKey({LinkValue});
  }
  return false;
}

bool FindLookupRecord(TDataSet* LookupTable, TDataSet* MasterDataSet, const std::vector<std::string>& LinkParts) {
  IxqFrameworkTable* table = AsFrameworkTable(LookupTable);
  if (!table || LinkParts.empty()) return false;
  auto masterText = [&](size_t i) {
    TField* f = MasterDataSet->FindField(LinkParts[i]);
    return f ? f->Text() : std::string();
  };
  // Without index fields there is no key to search, so the first pair of the link is looked up by
  // value instead.
  if (table->IndexFieldCount() == 0) {
    if (LinkParts.size() < 2) return false;
    table->ChangeFindCounter(1);
    // The destructor runs after the return value has been worked out, and also when the search
    // throws, so the counter gets back to its former value either way.
    struct Restore {
      IxqFrameworkTable* T;
      ~Restore() { T->ChangeFindCounter(-1); }
    } restore{table};
    return LocateIfDifferent(LookupTable, masterText(0), LinkParts[1], 0, false);
  }
  const size_t n = LinkParts.size();
  // The link must consist of whole pairs, at most six. "CustNo;No;Site;Place" searches with the
  // texts of the master fields CustNo and Site, in that order, so the pairs must follow the order
  // of the index fields.
  if (n % 2 != 0 || n > 12) return false;
  std::vector<std::string> values;
  for (size_t i = 0; i < n; i += 2) values.push_back(masterText(i));
  return table->FindKey(values);
}

bool IsLookupTableFor(TDataSet* Table, const std::vector<std::string>& Parts) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  if (!table || Parts.size() < 3) return false;
  // The link is not compared here. CalcLookupFields checks it in addition, to tell apart tables
  // that differ in nothing else.
  return table->DatabaseName() == Parts[1] && table->TableName() == LookupLineTableName(Parts);
}

void CalcLookupFields(TDataSet* DataSet, TStrings* LookupFields, TStrings* LookupLinks, TxqLookupTableList* TableList) {
  if (!DataSet || !LookupFields || !TableList) return;
  // The master record may have changed since the last pass, so each table has to be searched
  // again. Within one pass the mark then spares a second search for fields that share a table and
  // a link.
  for (TDataSet* t : *TableList)
    if (IxqFrameworkTable* table = AsFrameworkTable(t)) table->LookupMarks().Positioned = false;
  for (Integer line = 0; line < LookupFields->Count(); ++line) {
    const std::vector<std::string> parts = SplitParts(LookupFields->Get(line));
    if (parts.size() < 4) continue;
    const std::string linkText = LineAt(LookupLinks, line);
    TDataSet* lookup = nullptr;
    for (TDataSet* t : *TableList)
      if (IsLookupTableFor(t, parts) && SameText(AsFrameworkTable(t)->LookupMarks().LinkText, linkText)) {
        lookup = t;
        break;
      }
    if (!lookup) {
      // A table that cannot be made or opened skips its line.
      const TxqFrameworkTableFactory& factory = FrameworkTableFactory();
      if (!factory) continue;
      // Declared outside the try block so that the handler can delete a table that was made but
      // not opened. It is still null when the factory itself throws, and deleting null does
      // nothing.
      TDataSet* made = nullptr;
      try {
        made = factory(DataSet);
        IxqFrameworkTable* table = AsFrameworkTable(made);
        if (!table) throw EDatabaseError("not a framework table");
        table->SetDatabaseName(parts[1]);
        table->SetTableName(LookupLineTableName(parts));
        // The index is chosen before opening: by its fields for lines of six parts or more, by its
        // name for five. A four-part line sets no index.
        if (parts.size() >= 6)
          table->ChooseIndexForFields(LookupLineIndexFields(parts));
        else if (parts.size() == 5)
          table->SetIndexName(parts[4]);
        table->SetReadOnly(true);
        made->Open();
      } catch (const std::exception&) {
        delete made;
        continue;
      }
      // A table joins the list once it is open. Later lines and passes then find it there, while a
      // line that failed is tried anew on the next pass.
      TableList->push_back(made);
      lookup = made;
      TxqLookupTableMarks& marks = AsFrameworkTable(made)->LookupMarks();
      marks.Positioned = false;
      marks.LinkText = linkText;
    } else if (!lookup->Active()) {
      lookup->Open();
    }
    IxqFrameworkTable* table = AsFrameworkTable(lookup);
    const std::vector<std::string> linkParts = SplitParts(linkText);
    if (!HasMasterFields(DataSet, linkParts)) {
      HideField(DataSet, parts[0]);
      return;
    }
    TxqLookupTableMarks& marks = table->LookupMarks();
    if (!marks.Positioned) {
      // Raised just for the search and lowered on both ways out, so an exception cannot leave the
      // table marked as being positioned.
      marks.PositioningLink = true;
      try {
        marks.Found = FindLookupRecord(lookup, DataSet, linkParts);
      } catch (...) {
        marks.PositioningLink = false;
        throw;
      }
      marks.PositioningLink = false;
    }
    if (TField* calc = DataSet->FindField(parts[0])) {
      TField* source = marks.Found ? lookup->FindField(parts[3]) : nullptr;
      // Without a match the field is emptied, so it cannot go on showing the value of another
      // master record.
      if (!source)
        calc->SetAsString(std::string());
      else
        calc->SetAsString(source->IsBlob() ? source->AsString() : source->Text());
    }
    // A following line with the same table and link now reuses Found and the record the table
    // stands on.
    marks.Positioned = true;
  }
}

bool PositionLookupTable(TDataSet* DataSet, TDataSet* LookupTable, const std::string& FieldName,
                         std::string& MasterFieldName) {
  TStrings* fields = GetLookupFieldsList(DataSet);
  TStrings* links = GetLookupLinksList(DataSet);
  // Done before any line is looked up, because removing entries shifts the indexes that join
  // fields and links.
  RemoveMissingFieldEntries(DataSet, fields, links, GetControlTypeList(DataSet));
  IxqFrameworkTable* table = AsFrameworkTable(LookupTable);
  const Integer line = FindLookupLine(fields, FieldName, true);
  if (line >= 0 && table) {
    const std::vector<std::string> parts = SplitParts(fields->Get(line));
    // Extensions and case are ignored, so "ORDERS.DB" fits a line that names "orders". If the
    // names differ, the present index stays and the search still goes ahead.
    if (parts.size() >= 3 && SameText(TextBeforeChar(table->TableName() + ".", '.'),
                                      TextBeforeChar(parts[2] + ".", '.'))) {
      if (parts.size() < 6) {
        if (parts.size() >= 5 && table->IndexName() != parts[4]) table->SetIndexName(parts[4]);
      } else {
        // The flag covers just the choice of the index and is cleared on the normal way as well as
        // when the choice throws.
        table->SetIgnoreMasterLink(true);
        try {
          table->ChooseIndexForFields(LookupLineIndexFields(parts));
        } catch (...) {
          table->SetIgnoreMasterLink(false);
          throw;
        }
        table->SetIgnoreMasterLink(false);
      }
    }
  }
  // If the field has no line, the index is -1 and the link is empty. That passes the check for
  // master fields, and FindLookupRecord then returns false.
  const std::vector<std::string> linkParts = SplitParts(LineAt(links, line));
  if (!HasMasterFields(DataSet, linkParts)) {
    HideField(DataSet, FieldName);
    return false;
  }
  const bool found = FindLookupRecord(LookupTable, DataSet, linkParts);
  // Reached just when all master fields exist. On the early return above, MasterFieldName keeps
  // the value the caller gave it.
  MasterFieldName = linkParts.empty() ? std::string() : linkParts[0];
  return found;
}

void RemoveMissingFieldEntries(TDataSet* DataSet, TStrings* LookupFields, TStrings* PairedList, TStrings* OtherList) {
  auto names = [&](const std::string& Line) {
    const std::vector<std::string> parts = SplitParts(Line);
    // True means that the line stays: its field exists, or the line is empty and names no field.
    return parts.empty() || DataSet->FindField(parts[0]);
  };
  if (LookupFields)
    for (Integer i = LookupFields->Count() - 1; i >= 0; --i) {
      if (names(LookupFields->Get(i))) continue;
      LookupFields->Delete(i);
      // Deleting the same index keeps the lists paired. If B is missing from A, B, C, entry 1
      // leaves both lists and C still meets its own partner.
      if (PairedList && i < PairedList->Count()) PairedList->Delete(i);
    }
  if (OtherList)
    for (Integer i = OtherList->Count() - 1; i >= 0; --i)
      if (!names(OtherList->Get(i))) OtherList->Delete(i);
}

std::string ExpressionIndexSearchField(TDataSet* Table, const std::string& SearchField) {
  IxqFrameworkTable* ft = Table ? AsFrameworkTable(Table) : nullptr;
  if (!ft || !ft->IndexDefs()) return std::string();
  const std::string file = UpperCase(ft->TableName());
  // The length is checked first, since the subtraction would wrap around for a name shorter than
  // four characters.
  if (file.size() < 4 || file.compare(file.size() - 4, 4, ".DBF") != 0) return std::string();
  const std::string index = ft->IndexName();
  const Integer at = index.empty() ? -1 : ft->IndexDefs()->IndexOf(index);
  TIndexDef* def = at < 0 ? nullptr : ft->IndexDefs()->Items(at);
  if (!def || !def->Options.Contains(ixExpression)) return std::string();
  // A field given by the caller is returned as it is, but not before the table has proved to use
  // an expression index.
  if (!SearchField.empty()) return SearchField;
  // The words of the expression, split at anything that cannot be part of a field name.
  const std::string expr = UpperCase(def->Expression);
  std::string word;
  // The loop runs one step past the end, where a blank closes the last word.
  // "UPPER(LASTNAME)+CITY" gives UPPER, then LASTNAME; if there is a field for the second but not
  // the first, it is returned with the spelling of the field.
  for (size_t i = 0; i <= expr.size(); ++i) {
    const char c = i < expr.size() ? expr[i] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    for (Integer f = 0; !word.empty() && f < Table->Fields()->Count(); ++f)
      if (SameText(Table->Fields()->Fields(f)->FieldName(), word)) return Table->Fields()->Fields(f)->FieldName();
    word.clear();
  }
  return std::string();
}

bool FindNearestOnExpressionIndex(TDataSet* Table, const std::string& FieldName, const std::string& Text,
                                  bool& TextAccepted) {
  TField* f = Table->FindField(FieldName);
  IxqFrameworkTable* ft = AsFrameworkTable(Table);
  // Lets the caller tell text that does not suit the field, where no search is made, from a search
  // that ended on a record that does not match.
  TextAccepted = f && ft && IsValidTextForField(f, Text);
  if (!TextAccepted) return false;
  ft->FindNearest({Text});
  // Searching from position 0 backwards can match just at the start, so this is a prefix test that
  // ignores case: "smi" accepts "Smith". An empty text accepts any record.
  return AnsiUpperCase(f->AsString()).rfind(AnsiUpperCase(Text), 0) == 0;
}

bool FindValueOnIndex(TDataSet* Table, const std::string& Value, Integer FieldIndex) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  if (!table) return false;
  if (table->IndexFieldCount() == 0) {
    MessageDlg("Table " + table->TableName() + ": Table index not found", mtWarning, mbOK, 0);
    return false;
  }
  if (FieldIndex < 0 || FieldIndex >= table->IndexFieldCount()) return false;
  TField* field = table->IndexField(FieldIndex);
  const TFieldType type = field->DataType();
  // Refused before any search, so half-typed text for a number or date field leaves the table
  // where it is.
  if (!IsTextLikeType(type) && !IsValidTextForType(type, Value)) return false;

  if (table->NarrowSearch()) {
    TSearchScope scope(Table);
    if (!IsTextLikeType(type)) {
      table->FindNearest({Value});
    } else if (Value.empty()) {
      // An empty text lifts the range and shows all records again.
      table->CancelRange();
    } else {
      // The upper bound is the typed text filled up to the field size. With "AB", a size of 5 and
      // "z" as the fill character, the range runs from "AB" to "ABzzz" and so takes in the values
      // starting with "AB".
      std::string upper = Value;
      const Integer size = table->IndexField(0)->Size();
      if (static_cast<Integer>(upper.size()) < size)
        upper.append(static_cast<size_t>(size) - upper.size(), table->NarrowSearchUpperChar());
      // A descending index runs from high to low, so the bounds change places.
      if (table->CurrentIndexDescending())
        table->SetRange({upper}, {Value});
      else
        table->SetRange({Value}, {upper});
    }
  } else if (table->SyncSQLByRange() && table->IsSQLBased() && !GetMasterSourceProp(Table)) {
    TSearchScope scope(Table);
    if (Value.empty())
      table->CancelRange();
    else
      table->FindNearest(KeyWithEarlierFields(table, FieldIndex, Value));
  } else if (LibraryIntl()->UseLocateMethodForSearch) {
    TLocateOptions options;
    // Partial keys let the first typed letters match a longer value, which a search during typing
    // depends on.
    options.Include(loPartialKey);
    if (table->CurrentIndexCaseInsensitive()) options.Include(loCaseInsensitive);
    if (Value.empty()) {
      Table->First();
    } else if (FieldIndex == 0) {
      Table->Locate(field->FieldName(), Variant(Value), options);
    } else {
      std::string names;
      std::vector<Variant> values;
      // For FieldIndex 2 the names become "A;B;C", with the current values of A and B before the
      // typed one. If one of the earlier fields is null, no search is made and the table stays on
      // its record.
      bool anyNull = false;
      for (Integer i = 0; i < FieldIndex; ++i) {
        TField* f = table->IndexField(i);
        anyNull = anyNull || f->IsNull();
        names += f->FieldName() + ";";
        values.push_back(f->Value());
      }
      names += field->FieldName();
      values.push_back(Variant(Value));
      if (!anyNull) Table->Locate(names, VarArrayOf(values), options);
    }
  } else {
    table->FindNearest(KeyWithEarlierFields(table, FieldIndex, Value));
  }

  // Whichever way was taken, the result is judged by the record the table now stands on, since a
  // search for the nearest value also stops on records that do not match.
  switch (type) {
    case ftFloat: case ftCurrency: case ftBCD: {
      if (Value.empty()) return field->Text().empty();
      double number = 0;
      // Compared as numbers, so "1.50" matches a field holding 1.5 whatever its display format.
      return !field->IsNull() && TryStrToFloat(Value, number) && field->AsFloat() == number;
    }
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      // The whole text must agree: typing "1" is not found on a record with 12.
      return field->Text() == Value;
    default:
      return AnsiUpperCase(field->Text()).compare(0, Value.size(), AnsiUpperCase(Value)) == 0;
  }
}

void SwitchIndexKeepingPosition(TDataSet* Table, TIndexDef* IndexDef) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  if (!table || !IndexDef) return;
  // For these tables, and when the index is already the current one, setting the name is enough.
  // The rest closes and reopens the table and must restore the position itself.
  if (!table->IsSQLBased() || !table->SyncSQLByRange() || SameText(table->IndexName(), IndexDef->Name)) {
    table->SetIndexName(IndexDef->Name);
    return;
  }
  // The texts of the new index's fields have to be read while the table is still open on the old
  // record. A field that is missing adds an empty text, so the later values keep their places in
  // the key.
  std::vector<std::string> kept;
  {
    const std::vector<std::string> names = SplitParts(IndexDef->Fields);
    for (const std::string& n : names) {
      TField* f = Table->FindField(n);
      kept.push_back(f ? f->Text() : std::string());
    }
  }
  TSearchScope scope(Table);
  Table->Close();
  table->SetIndexName(IndexDef->Name);
  Table->Open();
  table->FindNearest(kept);
}

void SetIndexForFields(TDataSet* Table, const std::string& Fields) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  if (!table) return;
  table->UpdateIndexDefs();
  TIndexDefs* defs = table->IndexDefs();
  if (!defs) return;
  TIndexDef* found = nullptr;
  // An exact match is preferred over one that differs in case, hence the two passes. If neither
  // finds an index, the table keeps its present one.
  for (Integer i = 0; i < defs->Count() && !found; ++i)
    if (defs->Items(i)->Fields == Fields) found = defs->Items(i);
  for (Integer i = 0; i < defs->Count() && !found; ++i)
    if (SameText(defs->Items(i)->Fields, Fields)) found = defs->Items(i);
  if (found) SwitchIndexKeepingPosition(Table, found);
}

bool IsIndexedTxqTable(TDataSet* Table) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  return table && table->IndexFieldCount() > 0;
}

bool HasQueryText(TDataSet* Table) {
  IxqFrameworkTable* table = AsFrameworkTable(Table);
  return table && table->HasQueryText();
}

std::string GetAliasPath(const std::string& Alias) {
  IxqDatabaseEngine* engine = DatabaseEngine();
  std::string path;
  // No engine, or an entry that cannot be read, gives an empty path, which PrepareQBEAnswerTable
  // treats as an invalid alias.
  if (!engine || !engine->ReadConfigEntry("\\Databases\\" + Alias + "\\db info", "path", path)) return {};
  return path;
}

bool PrepareQBEAnswerTable(TDataSet* DataSet, TxqStatementHandle Statement, const std::string& AnswerName) {
  if (AnswerName.empty()) return false;
  std::string name = AnswerName;
  if (name[0] == ':') {
    const size_t second = name.find(':', 1);
    // For ":DATA:ans" the second colon is at 5, so four characters from position 1 give the alias
    // "DATA". Without a second colon the path stays empty and the function returns before second +
    // 1 is used.
    const std::string path = second == std::string::npos ? std::string() : GetAliasPath(name.substr(1, second - 1));
    if (path.empty()) {
      MessageDlg("Invalid Alias in QBE", mtError, mbOK, 0);
      return false;
    }
    std::string rest = name.substr(second + 1);
    // Path and rest are joined by one backslash: the doubled one is dropped here and a missing one
    // is added below. "C:\T" and "ans" give "C:\T\ans".
    if (path.back() == '\\' && !rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    name = path + (path.back() == '\\' || (!rest.empty() && rest[0] == '\\') ? "" : "\\") + rest;
  }
  IxqDatabaseEngine* engine = DatabaseEngine();
  if (!engine) {
    MessageDlg("Unable to create answer table " + name, mtWarning, mbOK, 0);
    return false;
  }
  try {
    const bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    const std::string privateDir = engine->PrivateDirectory();
    // An answer on another drive than the private directory, or with no private directory known,
    // is created explicitly at its place. Otherwise the engine is just told the name. The drive
    // letters are compared without regard to case.
    if (drive && (privateDir.empty() || std::toupper(static_cast<unsigned char>(privateDir[0])) !=
                                            std::toupper(static_cast<unsigned char>(name[0])))) {
      engine->PrepareAnswer(Statement);
      const Integer result = engine->DeleteTable(DataSet, name);
      // The code 10024 is let through like 0. Others raise an error, which the handler below turns
      // into a message and a false result.
      if (result != 0 && result != 10024) DatabaseError(engine->ResultText(result));
      engine->CreateAnswer(Statement, DataSet, name);
      return true;
    }
    const Integer code = engine->SetAnswerName(Statement, name);
    if (code != 0) {
      MessageDlg(engine->ResultText(code) + "(" + name + ")", mtError, mbOK, 0);
      return false;
    }
    return engine->AnswerReady(Statement);
  } catch (const std::exception&) {
    MessageDlg("Unable to create answer table " + name, mtWarning, mbOK, 0);
    return false;
  }
}

// The caller owns the buffer. Separators stand between the lines and not after the last one, so
// "a" and "b" give "a\r\nb". A null or empty list gives just the terminating zero.
std::unique_ptr<char[]> StringsToPChar(TStrings* List, bool SpaceSeparated) {
  std::string joined;
  const char* separator = SpaceSeparated ? " " : "\r\n";
  for (Integer i = 0; List && i < List->Count(); ++i) joined += (i > 0 ? separator : "") + List->Get(i);
  auto buffer = std::make_unique<char[]>(joined.size() + 1);
  // The extra byte copies the terminating zero of c_str, so the buffer is a complete C string.
  std::memcpy(buffer.get(), joined.c_str(), joined.size() + 1);
  return buffer;
}
