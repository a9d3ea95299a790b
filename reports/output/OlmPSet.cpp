/*
 * Holds a page's printer setup and carries it between the printer settings object, the tagged
 * stream record and the fixed byte block. Setters raise changed flags, which decide what
 * PushChanged hands to the settings and which optional entries WriteRecord emits. ApplyToPrinter
 * pushes those changes and then reads the printer back, so with a printer present the values end
 * up as the settings report them. Paper sizes stay in inches here and become tenths of a
 * millimetre at the settings and the record.
 */
#include "reports/output/OlmPSet.h"

#include <cmath>
#include <cstring>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Endian.h"

// A length read from a damaged page file can be any double: it is held to what an Integer can carry
// (not a number counts as 0), so the conversion never overflows.
Integer InchesToTenthsMm(double Inches) {
  // An inch is 254 tenths of a millimetre: 11.0 gives 2794 and 8.5 gives 2159.
  const double V = std::nearbyint(Inches * 254.0);
  // Not a number fails both range tests below and would reach the cast, so it is caught first.
  if (!(V == V)) return 0;
  if (V >= 2147483647.0) return 2147483647;
  if (V <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Integer>(V);
}

namespace {

void PutI16(TStream* S, Integer V) {
  Byte B[2];
  // The low two bytes are kept: -4 goes out as FC FF, and ReadRecord's SmallInt cast makes it -4
  // again.
  PutLE(B, static_cast<UInt64>(V), 2);
  S->WriteBuffer(B, 2);
}
void PutI32(TStream* S, Integer V) {
  Byte B[4];
  PutLE(B, static_cast<UInt64>(static_cast<Cardinal>(V)), 4);
  S->WriteBuffer(B, 4);
}

// Reads N bytes of a record body; false when the body or the stream ends first.
bool Take(TStream* S, Integer& Left, void* Out, Integer N) {
  if (Left < N) return false;
  // A short read may already have moved the stream; ReadRecord repairs that by setting the
  // position to the record's end.
  if (S->Read(Out, N) != N) return false;
  Left -= N;
  return true;
}

}  // namespace

TOlmPrinterSetup::TOlmPrinterSetup() {
  // Written straight into the slots, so no changed flag rises: a fresh setup records just its four
  // unconditional entries, 16 bytes of body.
  FValues[psOrientation] = 1;
  FValues[psPaperSize] = 1;
  FValues[psScale] = 100;
  FValues[psCopies] = 1;
  FValues[psDefaultSource] = 1;
  FValues[psPrintQuality] = -4;
  FValues[psColor] = 2;
  FValues[psDuplex] = 1;
  FValues[psYResolution] = 0;
  FValues[psTTOption] = 2;
  FValues[psCollate] = 1;
}

void TOlmPrinterSetup::Assign(const TOlmPrinterSetup& Source) {
  std::memcpy(FValues, Source.FValues, sizeof FValues);
  FPaperLength = Source.FPaperLength;
  FPaperWidth = Source.FPaperWidth;
  FFormName = Source.FFormName;
  std::memcpy(FChanged, Source.FChanged, sizeof FChanged);
  Settings.Assign(Source.Settings);
}

void TOlmPrinterSetup::SetInt(Integer Slot, Integer V) {
  // An equal value leaves the flag as it was. Copies going from 1 to 2 and back to 1 stays flagged
  // and is still written.
  if (FValues[Slot] == V) return;
  FValues[Slot] = V;
  FChanged[Slot] = true;
}

void TOlmPrinterSetup::SetPaperLength(double V) {
  if (FPaperLength == V) return;
  FPaperLength = V;
  FChanged[psPaperLength] = true;
}

void TOlmPrinterSetup::SetPaperWidth(double V) {
  if (FPaperWidth == V) return;
  FPaperWidth = V;
  FChanged[psPaperWidth] = true;
}

void TOlmPrinterSetup::SetFormName(const std::string& V) {
  if (FFormName == V) return;
  FFormName = V;
  FChanged[psFormName] = true;
}

bool TOlmPrinterSetup::AnyChanged() const {
  for (bool C : FChanged)
    if (C) return true;
  return false;
}

void TOlmPrinterSetup::ClearChanged() { std::memset(FChanged, 0, sizeof FChanged); }

bool TOlmPrinterSetup::SameAs(const TOlmPrinterSetup& O) const {
  // The integer slots of length and width are not maintained, so the two doubles are compared in
  // their place. Flags and margins do not count.
  for (Integer I = 0; I < OlmSetupValueSlots; ++I)
    if (I != psPaperLength && I != psPaperWidth && FValues[I] != O.FValues[I]) return false;
  return FPaperLength == O.FPaperLength && FPaperWidth == O.FPaperWidth && FFormName == O.FFormName;
}

// Looser than SameAs: setups differing in scale, print quality, color, Y resolution or TT option
// still share a page format.
bool TOlmPrinterSetup::SamePageFormat(const TOlmPrinterSetup& O) const {
  return Orientation() == O.Orientation() && PaperSize() == O.PaperSize() && FPaperLength == O.FPaperLength &&
         FPaperWidth == O.FPaperWidth && Copies() == O.Copies() && DefaultSource() == O.DefaultSource() &&
         Duplex() == O.Duplex() && Collate() == O.Collate() && FFormName == O.FFormName;
}

void TOlmPrinterSetup::PushChanged() {
  for (Integer I = 0; I <= psTTOption; ++I) {
    // The flags are left raised, so a later WriteRecord still emits these entries.
    if (!FChanged[I]) continue;
    if (I == psPaperLength) Settings.SetValue(I, InchesToTenthsMm(FPaperLength));
    else if (I == psPaperWidth) Settings.SetValue(I, InchesToTenthsMm(FPaperWidth));
    else Settings.SetValue(I, FValues[I]);
  }
  if (FChanged[psFormName]) Settings.SetFormName(FFormName);
}

void TOlmPrinterSetup::LoadFromSettings() {
  FValues[psOrientation] = Settings.GetValue(psOrientation);
  FValues[psPaperSize] = Settings.GetValue(psPaperSize);
  FPaperLength = Settings.GetValue(psPaperLength) / 254.0;
  FPaperWidth = Settings.GetValue(psPaperWidth) / 254.0;
  // One missing dimension replaces both, so that a default is not paired with a reported size: 0
  // by 2159 becomes 11.0 by 8.5.
  if (!(FPaperLength > 0) || !(FPaperWidth > 0)) {
    FPaperLength = 11.0;
    FPaperWidth = 8.5;
  }
  for (Integer I = psScale; I <= psTTOption; ++I) FValues[I] = Settings.GetValue(I);
  FFormName = Settings.FormName;
}

void TOlmPrinterSetup::ApplyToPrinter() {
  // The push must come first, because reading back overwrites the values. Without a printer the
  // read returns at once and the values stay as set.
  PushChanged();
  if (PrintersAvailable() > 0) Settings.ApplyToPrinter();
  ReadFromPrinter();
}

void TOlmPrinterSetup::ReadFromPrinter() {
  if (PrintersAvailable() == 0) return;
  Settings.ReadFromPrinter();
  LoadFromSettings();
  HDC Dc = Printer()->Handle();
  const double Dx = GetDeviceCaps(Dc, LOGPIXELSX), Dy = GetDeviceCaps(Dc, LOGPIXELSY);
  // Guards the divisions below; the margins then keep their earlier values.
  if (Dx <= 0 || Dy <= 0) return;
  const double Ox = GetDeviceCaps(Dc, PHYSICALOFFSETX), Oy = GetDeviceCaps(Dc, PHYSICALOFFSETY);
  const double Hr = GetDeviceCaps(Dc, HORZRES), Vr = GetDeviceCaps(Dc, VERTRES);
  const double Pw = GetDeviceCaps(Dc, PHYSICALWIDTH), Ph = GetDeviceCaps(Dc, PHYSICALHEIGHT);
  UnprintableLeft = Ox / Dx;
  UnprintableTop = Oy / Dy;
  // What the left offset and the printable width leave of the sheet: at 600 dpi, (5100 - (100 +
  // 4900)) / 600 is 1/6 inch.
  UnprintableRight = (Pw - (Ox + Hr)) / Dx;
  UnprintableBottom = (Ph - (Oy + Vr)) / Dy;
}

void TOlmPrinterSetup::WriteRecord(TStream* S) const {
  PutI16(S, 101);
  const Int64 LPos = S->Position();
  // Holds the place of L until the body's size is known.
  PutI32(S, 0);
  const Int64 Start = S->Position();
  auto Tag16 = [&](Integer Tag, Integer V) {
    PutI16(S, Tag);
    PutI16(S, V);
  };
  Tag16(0, Orientation());
  Tag16(1, PaperSize());
  if (FChanged[psPaperLength]) {
    PutI16(S, 2);
    PutI32(S, InchesToTenthsMm(FPaperLength));
  }
  if (FChanged[psPaperWidth]) {
    PutI16(S, 3);
    PutI32(S, InchesToTenthsMm(FPaperWidth));
  }
  if (FChanged[psScale]) Tag16(4, Scale());
  if (FChanged[psCopies]) Tag16(5, Copies());
  Tag16(6, DefaultSource());
  if (FChanged[psPrintQuality]) Tag16(7, PrintQuality());
  if (FChanged[psColor]) Tag16(8, Color());
  Tag16(9, Duplex());
  if (FChanged[psYResolution]) Tag16(10, YResolution());
  if (FChanged[psTTOption]) Tag16(11, TTOption());
  if (FChanged[psCollate]) {
    PutI16(S, 12);
    const Byte C = Collate() ? 1 : 0;
    S->WriteBuffer(&C, 1);
  }
  if (FChanged[psFormName]) {
    PutI16(S, 13);
    const Integer N = static_cast<Integer>(std::min<size_t>(FFormName.size(), MaxFormNameLength));
    PutI16(S, N);
    if (N > 0) S->WriteBuffer(FFormName.data(), N);
  }
  const Int64 End = S->Position();
  // L excludes its own four bytes. The position then goes to the end of the stream, so the record
  // has to be the last thing in it.
  S->SetPosition(LPos);
  PutI32(S, static_cast<Integer>(End - Start));
  S->Seek(0, soEnd);
}

bool TOlmPrinterSetup::ReadRecord(TStream* S) {
  Byte B[4];
  if (S->Read(B, 4) != 4) return false;
  const Integer L = static_cast<Integer>(GetLE32(B));
  if (L <= 0) return false;
  const Int64 End = S->Position() + L;
  Integer Left = L;
  while (Left > 0) {
    if (!Take(S, Left, B, 2)) break;
    const Integer Tag = static_cast<SmallInt>(GetLE16(B));
    if (Tag == 0 || Tag == 1 || (Tag >= 4 && Tag <= 11)) {
      if (!Take(S, Left, B, 2)) break;
      // The setter raises a flag only where the record differs from the value already held;
      // collate and form name below are flagged regardless.
      SetInt(Tag, static_cast<SmallInt>(GetLE16(B)));
    } else if (Tag == 2 || Tag == 3) {
      if (!Take(S, Left, B, 4)) break;
      const double Inches = static_cast<Integer>(GetLE32(B)) / 254.0;
      Tag == 2 ? SetPaperLength(Inches) : SetPaperWidth(Inches);
    } else if (Tag == 12) {
      if (!Take(S, Left, B, 1)) break;
      FValues[psCollate] = B[0] ? 1 : 0;
      FChanged[psCollate] = true;
    } else if (Tag == 13) {
      if (!Take(S, Left, B, 2)) break;
      const Integer N = static_cast<SmallInt>(GetLE16(B));
      // Checked before the string is made, as a negative N would turn into a huge size.
      if (N < 0 || N > Left) break;
      std::string Name(static_cast<size_t>(N), '\0');
      if (N > 0 && !Take(S, Left, Name.data(), N)) break;
      FFormName = Name;
      FChanged[psFormName] = true;
    } else {
      break;
    }
  }
  // Whatever stopped the reading, the stream continues after the record.
  S->SetPosition(End);
  // A record cut short still counts as read, and the entries before the break are kept.
  return true;
}

void TOlmPrinterSetup::AssignFixedRecord(const Byte* R) {
  FValues[psOrientation] = GetLE16(R);
  FValues[psPaperSize] = GetLE16(R + 2);
  FPaperLength = DoubleFromLE(R + 4);
  FPaperWidth = DoubleFromLE(R + 12);
  FValues[psScale] = GetLE16(R + 20);
  FValues[psCopies] = GetLE16(R + 22);
  FValues[psDefaultSource] = GetLE16(R + 24);
  // Sign-extended because print quality may be negative, as the default -4 is.
  FValues[psPrintQuality] = static_cast<SmallInt>(GetLE16(R + 26));
  FValues[psColor] = GetLE16(R + 28);
  FValues[psDuplex] = GetLE16(R + 30);
  FValues[psYResolution] = GetLE16(R + 32);
  FValues[psTTOption] = GetLE16(R + 34);
  FValues[psCollate] = R[36] ? 1 : 0;
  // A setup loaded this way is afterwards written by WriteRecord with all 14 tags.
  for (bool& C : FChanged) C = true;
}

void TOlmPrinterSetup::WriteFixedRecord(Byte* R) const {
  // The caller provides 37 bytes: two i16, two doubles at 4 and 12, eight i16 from 20 and the
  // collate byte at 36.
  PutLE(R, static_cast<UInt64>(Orientation()), 2);
  PutLE(R + 2, static_cast<UInt64>(PaperSize()), 2);
  DoubleToLE(FPaperLength, R + 4);
  DoubleToLE(FPaperWidth, R + 12);
  PutLE(R + 20, static_cast<UInt64>(Scale()), 2);
  PutLE(R + 22, static_cast<UInt64>(Copies()), 2);
  PutLE(R + 24, static_cast<UInt64>(DefaultSource()), 2);
  PutLE(R + 26, static_cast<UInt64>(PrintQuality()), 2);
  PutLE(R + 28, static_cast<UInt64>(Color()), 2);
  PutLE(R + 30, static_cast<UInt64>(Duplex()), 2);
  PutLE(R + 32, static_cast<UInt64>(YResolution()), 2);
  PutLE(R + 34, static_cast<UInt64>(TTOption()), 2);
  R[36] = Collate() ? 1 : 0;
}
