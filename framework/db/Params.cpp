/*
 * Keeps the named parameters of an SQL statement and rewrites the statement for positional
 * markers. ParseSQL turns each named marker into '?' and can add one parameter per marker in the
 * same order; callers then fill the values by name, from a field or from another list. A
 * parameter's data type, value and bound flag work together: the flag tells a null that was given
 * from a value never given, and the type may come from the first value.
 */
#include "framework/db/Params.h"

#include "framework/db/Fields.h"
#include "framework/rtl/TypInfo.h"

using namespace DBConsts;

namespace {

// An enumeration value read by name from a stored description, checked against its range.
template <class E>
E EnumProp(const Variant& V, E Last) {
  // Checked as a 64-bit number before the cast, so a large stored value can't wrap into the valid
  // range; Last itself is accepted.
  const Int64 N = V.AsInt64();
  if (N < 0 || N > static_cast<Int64>(Last)) throw EPropertyError("Invalid property value");
  return static_cast<E>(N);
}

// What a parameter stores when its collection is written (a query's parameters kept with its
// form): name, data type, parameter type and, once a value was given, the value. The data type
// comes before the value, so a value read back keeps the type it was written with.
const bool gParamPropsRegistered = [] {
  TPublisher<TParam>()
      .Prop("Name", tkLString, [](TParam& P) { return Variant(P.Name()); },
            [](TParam& P, const Variant& V) { P.SetName(V.AsString()); })
      .Prop("DataType", tkEnumeration, [](TParam& P) { return Variant(static_cast<int>(P.DataType())); },
            [](TParam& P, const Variant& V) { P.SetDataType(EnumProp(V, ftFMTBcd)); })
      .Prop("ParamType", tkEnumeration, [](TParam& P) { return Variant(static_cast<int>(P.ParamType())); },
            [](TParam& P, const Variant& V) { P.SetParamType(EnumProp(V, ptResult)); })
      .Prop("Value", tkVariant, [](TParam& P) { return P.Value(); },
            [](TParam& P, const Variant& V) { P.SetValue(V); }, [](TParam& P) { return P.Bound(); });
  return true;
}();

}  // namespace

TParam::TParam(TCollection* Owner) : TCollectionItem(Owner) { FData = Null(); }

TParam::TParam(TCollection* Owner, TParamType ParamType) : TParam(Owner) { FParamType = ParamType; }

// Types without a case below, such as ftLargeint or the blobs, take effect but leave the value as
// it was.
void TParam::SetDataType(TFieldType Value) {
  FDataType = Value;
  // A value of another type is converted to the new one, as far as it goes.
  if (!IsNull()) {
    try {
      switch (Value) {
        case ftString: case ftFixedChar: case ftMemo: case ftWideString: FData = Variant(FData.AsString()); break;
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: FData = Variant(FData.AsInteger()); break;
        case ftFloat: FData = Variant(FData.AsDouble()); break;
        case ftCurrency: case ftBCD: FData = Variant(FData.AsCurrency()); break;
        case ftBoolean: FData = Variant(FData.AsBoolean()); break;
        case ftDate: case ftTime: case ftDateTime: FData = VarFromDateTime(FData.AsDateTime()); break;
        default: break;
      }
    } catch (EVariantError&) {
      // The new type stays and the bound flag is untouched, so a bound value that can't be
      // converted becomes a bound null.
      FData = Null();
    }
  }
}

// Stores type and value as given: nothing is converted, and even an Empty value counts as bound.
void TParam::Set(TFieldType Type, Variant Value) {
  FDataType = Type;
  FData = std::move(Value);
  FBound = true;
}

void TParam::SetValue(const Variant& Value) {
  // Only an unknown type follows the value. After an integer made it ftInteger, a later string is
  // stored unconverted and the type stays ftInteger.
  if (FDataType == ftUnknown) FDataType = VarTypeToDataType(VarType(Value));
  // Empty means "no value" and unbinds the parameter; Null is a value and binds it.
  FData = VarIsEmpty(Value) ? Null() : Value;
  FBound = !VarIsEmpty(Value);
}

void TParam::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TParam*>(Source)) {
    FName = p->FName;
    FDataType = p->FDataType;
    FParamType = p->FParamType;
    FData = p->FData;
    FBound = p->FBound;
    return;
  }
  TCollectionItem::Assign(Source);
}

void TParam::AssignFieldValue(TField* Field, const Variant& Value) {
  if (!Field) return;
  TFieldType t = Field->DataType();
  // A fixed-length text field reports ftString and differs only by its flag. The cast relies on
  // every ftString field being a TStringField.
  if (t == ftString && static_cast<TStringField*>(Field)->FixedChar) t = ftFixedChar;
  FDataType = t;
  FData = VarIsClear(Value) ? Null() : Value;
  FBound = true;
}

void TParam::AssignField(TField* Field) {
  if (!Field) return;
  AssignFieldValue(Field, Field->AsVariant());
  SetName(Field->FieldName());
}

TFieldType VarTypeToDataType(TVarType VarType) {
  // The mask drops the flag bits, so an array of doubles maps like a double. Unsigned 16-bit
  // values need ftInteger, as 65535 doesn't fit a smallint; a byte's 255 does.
  switch (VarType & varTypeMask) {
    case varSmallint: case varShortInt: case varByte: return ftSmallint;
    case varInteger: case varWord: case varLongWord: return ftInteger;
    case varSingle: case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varOleStr: return ftWideString;
    case varInt64: return ftLargeint;
    default: return ftUnknown;
  }
}

TParams::TParams(TPersistent* Owner) : TCollection(CollectionItemClass<TParam>()), FOwner(Owner) {}

TParam* TParams::AddParam(TParam* Value) {
  Value->SetCollection(this);
  return Value;
}

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
  auto* p = static_cast<TParam*>(Add());
  p->SetName(ParamName);
  p->SetDataType(FldType);
  p->SetParamType(ParamType);
  return p;
}

// Ignores case; when several parameters share a name, the first in the list is found.
TParam* TParams::FindParam(const std::string& Value) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Value)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& Value) const {
  TParam* p = FindParam(Value);
  if (!p) DatabaseErrorFmt(SParameterNotFound, {Value}, dynamic_cast<TComponent*>(FOwner));
  return p;
}

Variant TParams::ParamValues(const std::string& ParamName) const {
  if (ParamName.find(';') == std::string::npos) return ParamByName(ParamName)->Value();
  std::vector<Variant> values;
  // "A;B" yields an array holding A's value, then B's; an unknown name raises through ParamByName.
  for (const std::string& n : SplitFieldNames(ParamName)) values.push_back(ParamByName(n)->Value());
  return VarArrayOf(values);
}

void TParams::SetParamValues(const std::string& ParamName, const Variant& Value) {
  if (ParamName.find(';') == std::string::npos) {
    ParamByName(ParamName)->SetValue(Value);
    return;
  }
  Integer i = 0;
  // Value must be an array indexed from 0 in the order of the names. An unknown name raises after
  // the parameters before it were already set.
  for (const std::string& n : SplitFieldNames(ParamName)) ParamByName(n)->SetValue(Value[i++]);
}

void TParams::AssignValues(TParams* Value) {
  for (Integer i = 0; i < Value->Count(); ++i) {
    TParam* src = Value->Items(i);
    // Matched by name, not position; parameters without a counterpart keep their values. Assign
    // also copies type, bound flag and the source's spelling of the name.
    if (TParam* p = FindParam(src->Name())) p->Assign(src);
  }
}

bool TParams::IsEqual(TParams* Value) const {
  if (Count() != Value->Count()) return false;
  for (Integer i = 0; i < Count(); ++i) {
    TParam* a = Items(i);
    TParam* b = Value->Items(i);
    // Compared position by position, and names by exact case, unlike FindParam.
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
        a->Bound() != b->Bound() || !VarSameValue(a->Value(), b->Value()))
      return false;
  }
  return true;
}

static bool IsNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count, so a multi-byte UTF-8 letter doesn't end a name. Digits may come
  // first: ":1" is a marker.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

// Example: "a = :X and b = ':Y'" becomes "a = ? and b = ':Y'" with one parameter, X. New
// parameters are appended to those already in the list.
std::string TParams::ParseSQL(const std::string& SQL, bool DoCreate) {
  std::string out;
  out.reserve(SQL.size());
  size_t i = 0;
  const size_t n = SQL.size();
  while (i < n) {
    char c = SQL[i];
    if (c == '\'' || c == '"') {
      // Copy a quoted literal or name as it stands ('' inside is an escaped quote).
      size_t j = i + 1;
      while (j < n) {
        if (SQL[j] == c) {
          if (j + 1 < n && SQL[j + 1] == c) { j += 2; continue; }
          break;
        }
        ++j;
      }
      // Without a closing quote the rest of the text is copied as part of the literal.
      size_t end = j < n ? j + 1 : n;
      out.append(SQL, i, end - i);
      i = end;
      continue;
    }
    if (c == ':') {
      // A doubled colon stands for one plain colon: "x::y" gives "x:y", and y is not taken as a
      // name.
      if (i + 1 < n && SQL[i + 1] == ':') {
        out += ':';
        i += 2;
        continue;
      }
      std::string name;
      size_t j = i + 1;
      if (j < n && (SQL[j] == '"' || SQL[j] == '\'')) {
        char q = SQL[j];
        // A quoted name may hold spaces, as in :"Order No", and ends at the next same quote;
        // without one it runs to the end.
        size_t k = SQL.find(q, j + 1);
        if (k == std::string::npos) k = n;
        name = SQL.substr(j + 1, k - j - 1);
        j = k < n ? k + 1 : n;
      } else {
        while (j < n && IsNameChar(SQL[j])) ++j;
        name = SQL.substr(i + 1, j - i - 1);
      }
      // A colon with no name after it is ordinary text. Only the colon is consumed, so what
      // follows is scanned normally.
      if (name.empty()) {
        out += ':';
        ++i;
        continue;
      }
      // A repeated name gets a parameter each time, which keeps the parameters added here in step
      // with the '?' marks.
      if (DoCreate) {
        auto* p = static_cast<TParam*>(Add());
        p->SetName(name);
      }
      out += '?';
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}
