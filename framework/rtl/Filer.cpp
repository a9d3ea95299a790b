/*
 * Stores and restores an object's properties as named, tagged values on a TStream. Writing walks
 * the published property list and then lets the object's DefineProperties add its own entries;
 * reading takes one name at a time and either sets a published property or calls that same
 * DefineProperties, so a single override serves both directions. Collections nest, since each item
 * carries a property list handled by the same methods. For a top-level list TReader first walks
 * everything with the Skip methods, seeks back and only then applies it, so the stream's position
 * must be settable.
 */
#include "framework/rtl/Filer.h"

#include <strings.h>

#include <bit>
#include <cstring>

#include "framework/rtl/Endian.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Four separate characters with no terminating zero, so sizeof Signature is exactly the number of
// bytes stored.
constexpr char Signature[4] = {'I', 'O', 'F', '1'};

constexpr const char* SInvalidFormat = "Invalid stream format";
constexpr const char* SReadError = "Stream read error";

// Value tags (see the format in the header).
enum : Byte {
  // Doubles as a name length of 0: the same zero byte closes a property list and a collection.
  vtEndOfList = 0x00,
  vtItem = 0x01,
  // Shares 0x01 with vtItem without a clash: the item marker is looked for only between a
  // collection's items, a value tag only where a value starts.
  vtNull = 0x01,
  vtEmpty = 0x02,
  vtBoolean = 0x03,
  vtShortInt = 0x04,
  vtByte = 0x05,
  vtSmallInt = 0x06,
  vtWord = 0x07,
  vtInteger = 0x08,
  vtLongWord = 0x09,
  vtInt64 = 0x0A,
  vtSingle = 0x0B,
  vtDouble = 0x0C,
  vtDate = 0x0D,
  vtCurrency = 0x0E,
  vtString = 0x0F,
  vtWideString = 0x10,
  vtCollection = 0x11,
};

[[noreturn]] void InvalidFormat() { throw EReadError(SInvalidFormat); }

// Published properties that hold a plain value: the ones a collection item stores.
bool IsSimpleKind(TTypeKind Kind) { return Kind != tkClass && Kind != tkMethod && Kind != tkUnknown; }

}  // namespace

// ---- TWriter -----------------------------------------------------------------------------------------

void TWriter::WriteByte(Byte Value) { FStream->WriteBuffer(&Value, 1); }

// Bytes must be 1 to 8, the size of the buffer.
void TWriter::WriteLE(UInt64 Value, Integer Bytes) {
  Byte Buf[8];
  PutLE(Buf, Value, Bytes);
  FStream->WriteBuffer(Buf, Bytes);
}

void TWriter::WritePropName(const std::string& Name) {
  // The length has to fit one byte, and a length of 0 would be read back as the end of the list.
  if (Name.empty() || Name.size() > 255) throw EWriteError("Invalid property name \"" + Name + "\"");
  WriteByte(static_cast<Byte>(Name.size()));
  FStream->WriteBuffer(Name.data(), static_cast<Integer>(Name.size()));
}

void TWriter::WriteSignature() { FStream->WriteBuffer(Signature, sizeof Signature); }

void TWriter::DefineProperty(const std::string& Name, const TReaderProc&, const TWriterProc& WriteData, bool HasData) {
  // Name and value are written together or not at all; a name without a value would make the
  // reader take the next entry's bytes for a tag.
  if (!HasData || !WriteData) return;
  WritePropName(Name);
  WriteData(this);
}

void TWriter::WriteDefinedProperties(TPersistent* Instance) {
  Instance->DefineProperties(this);
  WriteByte(vtEndOfList);
}

void TWriter::WriteProperties(TPersistent* Instance) {
  // Object and method properties are passed over here; a class that wants such data stored has to
  // write it from DefineProperties. A property without a Stored function counts as stored.
  for (const TPropInfo* P : GetPropList(Instance->ClassInfo())) {
    if (!IsSimpleKind(P->Kind) || !P->Get) continue;
    if (P->Stored && !P->Stored(Instance)) continue;
    WritePropName(P->Name);
    WriteVariant(P->Get(Instance));
  }
  // The defined properties continue the same list, so one end marker closes both kinds.
  Instance->DefineProperties(this);
  WriteByte(vtEndOfList);
}

void TWriter::WriteVariant(const Variant& Value) {
  const TVarType T = VarType(Value);
  auto Text = [&](Byte Tag, const void* Data, size_t Units, Integer UnitSize) {
    // Keeps the byte count within a positive Integer: at most 2147483647 units of one byte or
    // 1073741823 units of two.
    if (Units > static_cast<size_t>(0x7FFFFFFF / UnitSize)) throw EWriteError("Text too long to write");
    WriteByte(Tag);
    WriteLE(Units, 4);
    if (UnitSize == 1) {
      FStream->WriteBuffer(Data, static_cast<Integer>(Units));
      return;
    }
    const auto* W = static_cast<const char16_t*>(Data);
    for (size_t I = 0; I < Units; ++I) WriteLE(W[I], 2);
  };
  switch (T) {
    case varNull: WriteByte(vtNull); return;
    case varEmpty: WriteByte(vtEmpty); return;
    case varBoolean: WriteByte(vtBoolean); WriteByte(Value.AsBoolean() ? 1 : 0); return;
    case varShortInt: WriteByte(vtShortInt); WriteLE(static_cast<UInt64>(Value.AsInt64()), 1); return;
    case varByte: WriteByte(vtByte); WriteLE(static_cast<UInt64>(Value.AsInt64()), 1); return;
    // Going through Int64 keeps the two's complement bits, of which the low bytes are stored: -2
    // becomes FE FF, and the reader's cast to SmallInt makes it -2 again.
    case varSmallint: WriteByte(vtSmallInt); WriteLE(static_cast<UInt64>(Value.AsInt64()), 2); return;
    case varWord: WriteByte(vtWord); WriteLE(static_cast<UInt64>(Value.AsInt64()), 2); return;
    case varInteger: WriteByte(vtInteger); WriteLE(static_cast<UInt64>(Value.AsInt64()), 4); return;
    case varLongWord: WriteByte(vtLongWord); WriteLE(static_cast<UInt64>(Value.AsInt64()), 4); return;
    case varInt64: WriteByte(vtInt64); WriteLE(static_cast<UInt64>(Value.AsInt64()), 8); return;
    case varSingle:
      WriteByte(vtSingle);
      WriteLE(std::bit_cast<uint32_t>(static_cast<float>(Value.AsDouble())), 4);
      return;
    case varDouble: WriteByte(vtDouble); WriteLE(std::bit_cast<UInt64>(Value.AsDouble()), 8); return;
    case varDate: WriteByte(vtDate); WriteLE(std::bit_cast<UInt64>(Value.AsDateTime()), 8); return;
    case varCurrency: WriteByte(vtCurrency); WriteLE(static_cast<UInt64>(Value.AsCurrency().Raw), 8); return;
    case varString: {
      const std::string S = Value.AsString();
      Text(vtString, S.data(), S.size(), 1);
      return;
    }
    case varOleStr: {
      const std::u16string S = Value.AsWideString();
      Text(vtWideString, S.data(), S.size(), 2);
      return;
    }
    default:
      throw EWriteError("Cannot write a variant of type " + VarTypeAsText(T));
  }
}

void TWriter::WriteCollection(TCollection* Value) {
  WriteByte(vtCollection);
  // Items have no ancestor of their own.
  TPersistent* SavedAncestor = Ancestor;
  Ancestor = nullptr;
  // The caller's ancestor is put back on both ways out, so properties written after this
  // collection are still compared with the right object.
  try {
    for (Integer I = 0; I < Value->Count(); ++I) {
      // Tells the reader that another item follows; without it an item with an empty list would
      // look like the end of the collection.
      WriteByte(vtItem);
      WriteProperties(Value->Items(I));
    }
  } catch (...) {
    Ancestor = SavedAncestor;
    throw;
  }
  Ancestor = SavedAncestor;
  WriteByte(vtEndOfList);
}

void TWriter::WriteComponent(TComponent* Instance) { WriteProperties(Instance); }

// ---- TReader -----------------------------------------------------------------------------------------

Byte TReader::ReadByte() {
  Byte B;
  FStream->ReadBuffer(&B, 1);
  return B;
}

UInt64 TReader::ReadLE(Integer Bytes) {
  Byte Buf[8];
  FStream->ReadBuffer(Buf, Bytes);
  return GetLE(Buf, Bytes);
}

// Returns the count in units, not bytes. The product is formed in 64 bits, so it can't wrap: a
// count of 10 two-byte units with 12 bytes left is refused because 20 exceeds 12.
Integer TReader::ReadCount(Integer UnitSize) {
  const UInt64 Units = ReadLE(4);
  const Int64 Left = FStream->Size() - FStream->Position();
  // A damaged count must not make us allocate or read past the stream.
  if (Units > 0x7FFFFFFF || static_cast<Int64>(Units) * UnitSize > Left) throw EReadError(SReadError);
  return static_cast<Integer>(Units);
}

std::string TReader::ReadPropName() {
  const Byte N = ReadByte();
  std::string Name(N, '\0');
  if (N) FStream->ReadBuffer(Name.data(), N);
  return Name;
}

void TReader::ReadSignature() {
  char Buf[sizeof Signature];
  // Uses Read and checks the count itself, so that a stream too short for a signature is reported
  // as a bad format.
  if (FStream->Read(Buf, sizeof Buf) != static_cast<Integer>(sizeof Buf) ||
      std::memcmp(Buf, Signature, sizeof Buf) != 0)
    InvalidFormat();
}

void TReader::DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
  if (FPropFound || !ReadData || strcasecmp(Name.c_str(), FPropName.c_str()) != 0) return;
  FPropFound = true;
  // ReadData must consume exactly the value after the name, because the next byte is taken as the
  // length of the following name.
  ReadData(this);
}

void TReader::ReadComponent(TComponent* Instance) {
  // A ReadState that wants the properties has to call ReadComponentData; calling ReadComponent
  // again would come straight back to it.
  if (auto* Self = dynamic_cast<IReadState*>(Instance)) Self->ReadState(this);
  else ReadComponentData(Instance);
}

void TReader::ReadComponentData(TComponent* Instance) {
  const Int64 Start = FStream->Position();
  // This pass only checks the layout. Names unknown to Instance and values it refuses show up in
  // the second pass, after earlier properties were set.
  SkipPropertyList();
  FStream->SetPosition(Start);
  ReadProperties(Instance, true, Instance->GetNamePath());
}

void TReader::ReadDefinedProperties(TPersistent* Instance) {
  // The whole list is walked first, so that a stream cut short or with a bad tag is found before
  // any property is handed over.
  const Int64 Start = FStream->Position();
  SkipPropertyList();
  FStream->SetPosition(Start);
  ReadProperties(Instance, false, Instance->GetNamePath());
}

void TReader::SkipPropertyList() {
  while (!ReadPropName().empty()) SkipValue();
}

void TReader::SkipValue() {
  const Byte Tag = ReadByte();
  // Plain values are decoded and dropped, which applies the same checks as a real read.
  // Collections are walked here because ReadTaggedValue refuses their tag.
  if (Tag != vtCollection) {
    ReadTaggedValue(Tag);
    return;
  }
  for (;;) {
    const Byte Marker = ReadByte();
    if (Marker == vtEndOfList) return;
    if (Marker != vtItem) InvalidFormat();
    SkipPropertyList();
  }
}

void TReader::ReadProperties(TPersistent* Instance, bool Published, const std::string& Path) {
  for (;;) {
    const std::string Name = ReadPropName();
    if (Name.empty()) return;
    // With Published false the lookup is skipped and each name goes to DefineProperties. The same
    // happens to a published property that has no setter or isn't of a simple kind.
    const TPropInfo* P = Published ? GetPropInfo(Instance, Name) : nullptr;
    if (P && IsSimpleKind(P->Kind) && P->Set) {
      // Read outside the try block, so stream errors keep their own message and only a refusal by
      // the setter gets the path and name added.
      const Variant Value = ReadVariant();
      try {
        P->Set(Instance, Value);
      } catch (const Exception& E) {
        throw EReadError("Error reading " + Path + "." + Name + ": " + E.Message);
      }
      continue;
    }
    const std::string Saved = FPropName;
    FPropName = Name;
    FPropFound = false;
    Instance->DefineProperties(this);
    const bool Found = FPropFound;
    FPropName = Saved;
    FPropFound = false;
    if (!Found) throw EReadError("Property " + Name + " does not exist");
  }
}

Variant TReader::ReadVariant() { return ReadTaggedValue(ReadByte()); }

Variant TReader::ReadTaggedValue(Byte Tag) {
  switch (Tag) {
    case vtNull: return Null();
    case vtEmpty: return Variant();
    case vtBoolean: {
      const Byte B = ReadByte();
      // Only 0 and 1 are ever written, so any other byte means the stream is out of step or
      // damaged.
      if (B > 1) InvalidFormat();
      return Variant(B == 1);
    }
    case vtShortInt: return Variant(static_cast<ShortInt>(ReadLE(1)));
    case vtByte: return Variant(static_cast<Byte>(ReadLE(1)));
    case vtSmallInt: return Variant(static_cast<SmallInt>(ReadLE(2)));
    case vtWord: return Variant(static_cast<Word>(ReadLE(2)));
    // Narrowed to 32 bits before it becomes signed: four FF bytes give -1, not 4294967295.
    case vtInteger: return Variant(static_cast<int>(static_cast<uint32_t>(ReadLE(4))));
    case vtLongWord: return Variant(static_cast<LongWord>(ReadLE(4)));
    case vtInt64: return Variant(static_cast<long long>(ReadLE(8)));
    case vtSingle: return Variant(std::bit_cast<float>(static_cast<uint32_t>(ReadLE(4))));
    case vtDouble: return Variant(std::bit_cast<double>(ReadLE(8)));
    case vtDate: return VarFromDateTime(std::bit_cast<double>(ReadLE(8)));
    case vtCurrency: return Variant(Currency::FromRaw(static_cast<Int64>(ReadLE(8))));
    case vtString: {
      std::string S(static_cast<size_t>(ReadCount(1)), '\0');
      if (!S.empty()) FStream->ReadBuffer(S.data(), static_cast<Integer>(S.size()));
      return Variant(std::move(S));
    }
    case vtWideString: {
      const Integer N = ReadCount(2);
      std::u16string S(static_cast<size_t>(N), u'\0');
      for (Integer I = 0; I < N; ++I) S[static_cast<size_t>(I)] = static_cast<char16_t>(ReadLE(2));
      return Variant(std::move(S));
    }
    // Also reached by vtCollection, which can't be returned as a Variant and has to be read with
    // ReadCollection.
    default:
      InvalidFormat();
  }
}

void TReader::ReadCollection(TCollection* Collection) {
  // Consumes the collection's tag itself, so a ReadData callback calls this directly, without
  // reading a value first.
  if (ReadByte() != vtCollection) InvalidFormat();
  // The items are read into a collection of their own first: a damaged stream then leaves the
  // old items in place.
  TCollection Read(Collection->ItemClass());
  for (;;) {
    const Byte Marker = ReadByte();
    if (Marker == vtEndOfList) break;
    if (Marker != vtItem) InvalidFormat();
    TCollectionItem* Item = Read.Add();
    ReadProperties(Item, true, Collection->GetNamePath() + "[" + std::to_string(Item->Index()) + "]");
  }
  Collection->BeginUpdate();
  try {
    // The old items go only now that the end marker has been seen. Taking the front item each time
    // hands the new ones over in stream order.
    Collection->Clear();
    while (Read.Count() > 0) Read.Items(0)->SetCollection(Collection);
  } catch (...) {
    Collection->EndUpdate();
    throw;
  }
  Collection->EndUpdate();
}
