// Filers: TWriter and TReader store and restore what an object keeps besides its published
// properties, and collections item by item.
//
// A class that stores extra data overrides TPersistent::DefineProperties and calls
// Filer->DefineProperty(Name, ReadData, WriteData, HasData) once per such property. A TWriter
// writes the name and calls WriteData for each property whose HasData is true (a class usually
// compares its value with Filer->Ancestor, the object it was derived from, and writes only what
// differs); a TReader finds the name in the stream and calls ReadData of that property. A
// collection is written as its items, each with its stored published properties (framework/rtl/
// TypInfo.h) and its own defined properties; a component as one such list of its own.
//
// This is not a form streaming system: it writes the defined properties of one object and the
// collections they hold, nothing else.
//
// Stream format (our own; every number little-endian):
//   signature      4 bytes "IOF1" (WriteSignature / ReadSignature)
//   property list  entries of: name length (1 byte, 1..255), the name's bytes, a value;
//                  a name length of 0 ends the list
//   value          a tag byte, then:
//     0x01 Null, 0x02 Empty       nothing
//     0x03 Boolean                1 byte, 0 or 1
//     0x04 ShortInt, 0x05 Byte    1 byte
//     0x06 SmallInt, 0x07 Word    2 bytes
//     0x08 Integer, 0x09 LongWord 4 bytes
//     0x0A Int64                  8 bytes
//     0x0B Single                 4 bytes, the IEEE single's bits
//     0x0C Double, 0x0D Date      8 bytes, the IEEE double's bits (a date: days since 30.12.1899)
//     0x0E Currency               8 bytes, the value times 10000
//     0x0F String                 4-byte byte count, then the 8-bit text
//     0x10 WideString             4-byte count of UTF-16 units, then 2 bytes per unit
//     0x11 Collection             its items, each the byte 0x01 and the item's property list;
//                                 the byte 0x00 ends the collection
//
// Reading fails with EReadError: "Stream read error" when the stream ends early (or a count runs
// past its end), "Invalid stream format" for a bad signature, tag or value, "Property %s does not
// exist" for a name the object does not know, and "Error reading %s.%s: %s" (the item's name path,
// the property, the object's message) when an object refuses a value. ReadDefinedProperties walks
// the whole list before it hands anything over, so a stream cut short or with a bad tag changes
// nothing; a name or value refused fails after the properties before it were set. A collection is
// read whole, into a stand-alone collection of its item class (so the item class must not need its
// own collection class), before its items move over and replace the old ones: a failure leaves
// the collection as it was.
#pragma once

#include <functional>
#include <string>

#include "framework/rtl/Components.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/Variants.h"

class TReader;
class TWriter;

using TReaderProc = std::function<void(TReader* Reader)>;
using TWriterProc = std::function<void(TWriter* Writer)>;

class TFiler : public TObject {
  FW_CLASS(TFiler, TObject)
 public:
  explicit TFiler(TStream* Stream) : FStream(Stream) {}
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;

  TStream* Stream() const { return FStream; }
  // The object the one being written was derived from, or nullptr: a property equal to the
  // ancestor's is not written. Readers leave it nullptr.
  TPersistent* Ancestor = nullptr;

  // Called from DefineProperties for each property the object stores itself.
  virtual void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                              bool HasData) = 0;

 protected:
  TStream* FStream;
};

class TWriter : public TFiler {
  FW_CLASS(TWriter, TFiler)
 public:
  using TFiler::TFiler;

  // Writes the name and calls WriteData when HasData (and WriteData is given).
  void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;

  void WriteSignature();
  // Instance's defined properties as a property list.
  void WriteDefinedProperties(TPersistent* Instance);
  // One value. Arrays and the variant types without a tag raise EWriteError
  // "Cannot write a variant of type %s".
  void WriteVariant(const Variant& Value);
  // The collection's items: each item's stored published properties of simple kinds (object
  // properties are left out), then its defined properties.
  void WriteCollection(TCollection* Value);
  // A component's stored published properties of simple kinds, then its defined properties, as
  // one property list (what TReader::ReadComponent reads back).
  void WriteComponent(TComponent* Instance);

 private:
  void WriteProperties(TPersistent* Instance);
  void WritePropName(const std::string& Name);
  void WriteByte(Byte Value);
  void WriteLE(UInt64 Value, Integer Bytes);
};

// A component that reads its stored properties itself: it holds back work that depends on them
// while they arrive one by one (ReadComponentData) and does it once after.
class IReadState {
 public:
  virtual void ReadState(TReader* Reader) = 0;

 protected:
  ~IReadState() = default;
};

class TReader : public TFiler {
  FW_CLASS(TReader, TFiler)
 public:
  using TFiler::TFiler;

  // Calls ReadData when Name is the property being read (case-insensitive).
  void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;

  // Raises EReadError "Invalid stream format" unless the stream continues with the signature.
  void ReadSignature();
  // A property list into Instance's defined properties.
  void ReadDefinedProperties(TPersistent* Instance);
  // One value (a collection here is "Invalid stream format").
  Variant ReadVariant();
  // A collection's items; they replace Collection's items once all of them were read.
  void ReadCollection(TCollection* Collection);
  // A property list written by WriteComponent into Instance: through its ReadState when it
  // reads itself (IReadState), else straight into its properties (ReadComponentData).
  void ReadComponent(TComponent* Instance);
  // The property list into Instance's published and defined properties. Checked whole first, as
  // ReadDefinedProperties does.
  void ReadComponentData(TComponent* Instance);

 private:
  // Path names the object in messages ("Query1.Params[2]").
  void ReadProperties(TPersistent* Instance, bool Published, const std::string& Path);
  // Walks over a property list or a value, checking its layout.
  void SkipPropertyList();
  void SkipValue();
  std::string ReadPropName();
  Byte ReadByte();
  UInt64 ReadLE(Integer Bytes);
  // The byte count of a string value, checked against what is left in the stream.
  Integer ReadCount(Integer UnitSize);
  Variant ReadTaggedValue(Byte Tag);

  std::string FPropName;
  bool FPropFound = false;
};
