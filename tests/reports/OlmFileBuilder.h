// Builds page files byte by byte from the format's tables, so tests compare the writer and the reader
// with files made independently of them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "framework/rtl/Types.h"

namespace olmtest {

class Bytes {
 public:
  Bytes& U8(Integer V) { B.push_back(static_cast<Byte>(V)); return *this; }
  Bytes& I16(Integer V) { return Le(static_cast<UInt64>(V), 2); }
  Bytes& I32(Integer V) { return Le(static_cast<UInt64>(static_cast<Cardinal>(V)), 4); }
  Bytes& F32(float F) { Cardinal C; std::memcpy(&C, &F, 4); return Le(C, 4); }
  Bytes& F64(double D) { UInt64 C; std::memcpy(&C, &D, 8); return Le(C, 8); }
  Bytes& Raw(const std::string& S) { B.insert(B.end(), S.begin(), S.end()); return *this; }
  Bytes& Raw(const std::vector<Byte>& S) { B.insert(B.end(), S.begin(), S.end()); return *this; }
  Bytes& Zeros(size_t N) { B.insert(B.end(), N, 0); return *this; }
  // A string as files of the version hold it: i32 length from 4.0, i16 before.
  Bytes& Str(const std::string& S, bool Wide) { Wide ? I32(static_cast<Integer>(S.size())) : I16(static_cast<Integer>(S.size())); return Raw(S); }
  Bytes& Rect(Integer L, Integer T, Integer R, Integer Bo) { return I16(L).I16(T).I16(R).I16(Bo); }
  size_t Size() const { return B.size(); }
  std::vector<Byte> B;

 private:
  Bytes& Le(UInt64 V, int N) {
    for (int I = 0; I < N; ++I) B.push_back(static_cast<Byte>(V >> (8 * I)));
    return *this;
  }
};

// The 116-byte header: magic, mark, version, record-stream offset, description.
inline Bytes Header(float Version, Integer RecordsAt, const std::string& Description) {
  Bytes H;
  H.Raw("OLM").I32(101071).F32(Version).I32(RecordsAt);
  std::string D = Description.substr(0, 100);
  H.Raw(D).Zeros(101 - D.size());
  return H;
}

// The tagged setup record of a fresh setup: tags 0, 1, 6 and 9 with their defaults.
inline Bytes DefaultSetupRecord() {
  Bytes S;
  S.I16(101).I32(16).I16(0).I16(1).I16(1).I16(1).I16(6).I16(1).I16(9).I16(1);
  return S;
}

// The fixed setup block of old files (36 bytes below 3.0, 37 from 3.0).
inline Bytes FixedSetup(bool WithCollate, Integer Orientation = 2, Integer Copies = 3) {
  Bytes S;
  S.I16(Orientation).I16(9).F64(11.69).F64(8.27).I16(100).I16(Copies).I16(1).I16(-4).I16(2).I16(1).I16(0).I16(2);
  if (WithCollate) S.U8(0);
  return S;
}

// A pen entry (file kind 2) and a brush entry (file kind 3).
inline Bytes PenEntry(Integer Color, Integer Style, Integer Width, Integer Mode) {
  Bytes E;
  E.I16(2).I32(Color).U8(Style).I16(Width).U8(Mode);
  return E;
}
inline Bytes BrushEntry(Integer Color, Integer Style) {
  Bytes E;
  E.I16(3).I32(Color).U8(Style);
  return E;
}
inline Bytes FontEntry(Integer Color, Integer Size, Integer Weight, const std::string& Face) {
  Bytes E;
  E.I16(1).I32(Color).I16(Size).U8(0).U8(0).U8(0).I16(0).I16(Weight).U8(1).U8(0).U8(0).U8(0).U8(0);
  E.Raw(Face.substr(0, 31)).Zeros(32 - std::min<size_t>(Face.size(), 31));
  return E;
}

// A whole file: header with the record-stream offset filled in, counts, the setup block as given,
// user data, page offsets, object entries and the record stream.
inline std::vector<Byte> File(float Version, const std::string& Description, const Bytes& Setup,
                              const std::vector<Byte>& UserData, const std::vector<Integer>& Offsets,
                              const std::vector<Bytes>& Objects, const Bytes& Records, Integer Ppi = 96) {
  Bytes Rest;
  Rest.I32(static_cast<Integer>(Offsets.size())).I16(static_cast<Integer>(Objects.size())).I16(Ppi).I16(Ppi);
  Rest.Raw(Setup.B).I32(static_cast<Integer>(UserData.size())).Raw(UserData);
  for (Integer O : Offsets) Rest.I32(O);
  for (const Bytes& O : Objects) Rest.Raw(O.B);
  Bytes All = Header(Version, static_cast<Integer>(116 + Rest.Size()), Description);
  All.Raw(Rest.B).Raw(Records.B);
  return All.B;
}

// A 2 x 2 24-bit bitmap file (red, green / blue, white from the top) at 96 pixels per inch.
inline Bytes SmallBitmap() {
  Bytes Bmp;
  Bmp.Raw("BM").I32(14 + 40 + 16).I32(0).I32(54).I32(40).I32(2).I32(2).I16(1).I16(24).I32(0).I32(16).I32(3780).I32(3780).I32(0).I32(0);
  Bmp.U8(255).U8(0).U8(0).U8(255).U8(255).U8(255).U8(0).U8(0).U8(0).U8(0).U8(255).U8(0).U8(255).U8(0).U8(0).U8(0);
  return Bmp;
}

// One page holding a record of every kind the format defines (fonts, pens and brushes selected).
inline std::vector<Byte> AllRecordsFile() {
    Bytes R = DefaultSetupRecord();
  R.I16(5).I16(4).I16(0).I16(4).I16(1).I16(4).I16(2);
  R.I16(20).I16(0).I16(21).I16(10).I16(10).Str("Hello", true);
  R.I16(23).I16(5).I16(50).I16(24).I16(150).I16(50);
  R.I16(28).Rect(10, 60, 90, 80).I16(29).Rect(10, 90, 90, 110).I16(30).Rect(10, 120, 90, 140).I16(8).I16(8);
  R.I16(31).Rect(100, 10, 150, 40).I16(34).Rect(100, 50, 150, 80).I16(3);
  R.I16(35).I32(0xFF00);
  R.I16(27).Rect(100, 90, 180, 110).I16(100).I16(92).Str("clip", true);
  R.I16(37).Rect(0, 150, 180, 170).I16(0).I16(150).Str("a b c", true).U8(0).Rect(0, 150, 180, 170);
  const Bytes Bmp = SmallBitmap();
  R.I16(38).I16(160).I16(10).I32((Integer)Bmp.Size()).Raw(Bmp.B);
  R.I16(39).Rect(160, 40, 190, 70).I32((Integer)Bmp.Size()).Raw(Bmp.B);
  R.I16(40).I32(0).Rect(0, 180, 180, 200).U8(1).I32(0).I32(-1).Str("{\\rtf1 {\\fonttbl x}Rich\\par text}", true);
  R.I16(41).Rect(0, 200, 20, 220).I16(1).I32(0).I16(2);
  R.I16(42).I16(2).I32(30).I32(80).I32(80).I32(30).I32(200).I32(250).I32(200).I32(250);
  R.I16(43).I16(0).I16(3).I32(100).I32(200).I32(150).I32(250).I32(120).I32(260);
  R.I16(44).I16(10).I16(260).I16(0).I16(20).I16(1).I16(3).U8(0).U8(0).Str("ab1", true);
  R.I16(45).I16(10).I16(290).I16(0).I16(20).I16(1).I16(3).U8(0).U8(0).Str("123", true);
  R.I16(6);
  return File(4.0f, "all", DefaultSetupRecord(), {}, {0},
              {FontEntry(0, 10, 400, "Arial"), PenEntry(0, 0, 2, 4), BrushEntry(0xC0C0C0, 0)}, R);
}

}  // namespace olmtest
