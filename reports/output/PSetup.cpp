/*
 * Keeps a report's page setup in step with a printer setup object and publishes its properties for
 * streaming by name. Values travel two ways: WriteToPrinterSetup pushes the page fields into the
 * owned TOlmPrinterSetup before that goes to the printer, and TakeFromPrinterSetup pulls them back
 * after a read. In both directions most options have a "use current" value that leaves the option
 * out of the exchange. Lengths are held in the page's own unit and pass through the unit
 * converter, because the printer setup works in inches. The tables at the top translate the enums
 * to printer numbers and depend on the order of the enum values.
 */
#include "reports/output/PSetup.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "framework/rtl/Filer.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Indexed by TQelPaperSize, so the entries must follow the order of that enum: psA4 has the value
// 3 and entry 3 is 9. There is one entry for each value before psUseCurrent; a new size needs its
// number at the same position here.
constexpr Integer PaperNumbers[] = {1, 7, 5, 9, 256, 2, 3, 4, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Indexed by TQelPaperSource in the same way, without an entry for ppsUseCurrent: psAuto has the
// value 2 and entry 2 is 7. Callers must rule out ppsUseCurrent before indexing.
constexpr Integer BinNumbers[] = {1, 2, 7, 4, 5, 6, 14, 3, 9, 11, 8, 10};

// Width × height of each paper size, and whether the numbers are millimetres.
struct TPaperDims {
  double W, H;
  bool Mm;
};
// Gives the dimensions for the size's normal position; SetSize turns them for landscape. The
// default case serves psCustom and psUseCurrent, whose zeros must not be used as a page size.
TPaperDims Dims(TQelPaperSize S) {
  switch (S) {
    case psLetter: case psLetterSmall: case psNote: return {8.5, 11, false};
    case psExecutive: return {7.25, 10.5, false};
    case psLegal: return {8.5, 14, false};
    case psTabloid: case ps11x17: return {11, 17, false};
    case psLedger: return {17, 11, false};
    case psStatement: return {5.5, 8.5, false};
    case psFolio: return {8.5, 13, false};
    case ps10x14: return {10, 14, false};
    case psCSheet: return {17, 22, false};
    case psDSheet: return {22, 34, false};
    case psESheet: return {34, 44, false};
    case psA3: return {297, 420, true};
    case psA4: case psA4Small: return {210, 297, true};
    case psA5: return {148, 210, true};
    case psB4: return {250, 354, true};
    case psB5: return {182, 257, true};
    case psQuarto: return {215, 275, true};
    case psEnv_9: return {3.875, 8.875, false};
    case psEnv_10: return {4.125, 9.5, false};
    case psEnv_11: return {4.5, 10.375, false};
    case psEnv_12: return {4.75, 11, false};
    case psEnv_14: return {5, 11.5, false};
    default: return {0, 0, false};
  }
}

}  // namespace

// The comparison keeps psUseCurrent, which lies just past the end of the table, from being used as
// an index.
Integer QelPaperNumber(TQelPaperSize Size) { return Size < psUseCurrent ? PaperNumbers[Size] : 0; }

// Searches the table backwards from number to position, which works because its numbers are all
// different: 9 is found at position 3 and gives psA4.
TQelPaperSize QelPaperSizeOf(Integer Number) {
  for (Integer I = 0; I < psUseCurrent; ++I)
    if (PaperNumbers[I] == Number) return static_cast<TQelPaperSize>(I);
  return psUseCurrent;
}

// ---- TQelUnitMaster --------------------------------------------------------------------------------------

double TQelUnitMaster::ToInches(Byte U, double X) const {
  // The To methods take X in unit U. The arithmetic runs in long double and is rounded to double
  // once, at the end; a value already in the target unit is returned untouched, and a unit outside
  // the three gives 0. With U as millimetres, 254 gives 10 inches.
  const long double V = X;
  return U == unitInches ? X : U == unitMiliMeters ? static_cast<double>(V / 25.4L) : U == unitCentiMeters ? static_cast<double>(V / 2.54L) : 0;
}
double TQelUnitMaster::ToMillimeters(Byte U, double X) const {
  const long double V = X;
  return U == unitInches ? static_cast<double>(V * 25.4L) : U == unitMiliMeters ? X : U == unitCentiMeters ? static_cast<double>(V * 10) : 0;
}
double TQelUnitMaster::ToCentimeters(Byte U, double X) const {
  const long double V = X;
  return U == unitInches ? static_cast<double>(V * 2.54L) : U == unitMiliMeters ? static_cast<double>(V / 10) : U == unitCentiMeters ? X : 0;
}
// The From methods go the other way: X is in the unit of the method's name and the result is in
// unit U. With U as centimetres, FromInches turns 2 into 5.08.
double TQelUnitMaster::FromInches(Byte U, double X) const {
  const long double V = X;
  return U == unitInches ? X : U == unitMiliMeters ? static_cast<double>(V * 25.4L) : U == unitCentiMeters ? static_cast<double>(V * 2.54L) : 0;
}
double TQelUnitMaster::FromMillimeters(Byte U, double X) const {
  const long double V = X;
  return U == unitInches ? static_cast<double>(V / 25.4L) : U == unitMiliMeters ? X : U == unitCentiMeters ? static_cast<double>(V / 10) : 0;
}
double TQelUnitMaster::FromCentimeters(Byte U, double X) const {
  const long double V = X;
  return U == unitInches ? static_cast<double>(V / 2.54L) : U == unitMiliMeters ? static_cast<double>(V * 10) : U == unitCentiMeters ? X : 0;
}

// ---- TQelPreviewSettings ------------------------------------------------------------------------------------

void TQelPreviewSettings::Assign(TPersistent* Source) {
  // A source of another class, or nullptr, fails the cast and is left to the base class.
  if (auto* S = dynamic_cast<TQelPreviewSettings*>(Source)) {
    ModalPreview = S->ModalPreview;
    PreviewOwner = S->PreviewOwner;
    FormStyle = S->FormStyle;
    WindowState = S->WindowState;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TQelPageSetup -------------------------------------------------------------------------------------------

TQelPageSetup::TQelPageSetup()
    : PreviewSettings(std::make_unique<TQelPreviewSettings>()), FPrinterSetup(std::make_unique<TOlmPrinterSetup>()) {
  // Fills only the printer setup object. The page fields keep their defaults, such as 8.5 by 11
  // inches, until TakeFromPrinterSetup runs.
  FPrinterSetup->ReadFromPrinter();
}

TQelPageSetup::~TQelPageSetup() = default;

// Choosing a named size replaces width and height with the table's values in the page's unit.
// psCustom and psUseCurrent have no table values, so for them the dimensions do not come from the
// table.
void TQelPageSetup::SetSize(TQelPaperSize Value) {
  if (Value == FSize) return;
  FSize = Value;
  const TPaperDims D = Dims(Value);
  if (Value != psCustom && Value != psUseCurrent) {
    FWidth = D.Mm ? UnitMaster.FromMillimeters(FUnits, D.W) : UnitMaster.FromInches(FUnits, D.W);
    FHeight = D.Mm ? UnitMaster.FromMillimeters(FUnits, D.H) : UnitMaster.FromInches(FUnits, D.H);
  }
  // The table knows no orientation, so a named size is turned here: A4 in millimetres is set as
  // 210 by 297 and becomes 297 wide and 210 high in landscape.
  if (FOrientation == TQelPaperOrientation::poLandscape) std::swap(FWidth, FHeight);
  FCustomSize = Value == psCustom;
}

// Unless the size is custom, starts again from the printer setup's paper dimensions, so that
// repeated changes do not build on an earlier swap. The printer setup itself is not changed here;
// WriteToPrinterSetup passes the orientation on later.
void TQelPageSetup::SetOrientation(TQelPaperOrientation Value) {
  if (Value == FOrientation) return;
  if (!FCustomSize) {
    FHeight = UnitMaster.FromInches(FUnits, FPrinterSetup->PaperLength());
    FWidth = UnitMaster.FromInches(FUnits, FPrinterSetup->PaperWidth());
  }
  const TQelPaperOrientation PrinterOrientation = FPrinterSetup->Orientation() == 2 ? TQelPaperOrientation::poLandscape : TQelPaperOrientation::poPortrait;
  // The dimensions just read belong to the printer setup's orientation, so they are swapped only
  // when the new one differs. With a portrait setup of 8.5 by 11, landscape gives width 11 and
  // height 8.5, while poUseCurrent keeps the setup's own.
  if (Value != TQelPaperOrientation::poUseCurrent && Value != PrinterOrientation) std::swap(FWidth, FHeight);
  FOrientation = Value;
}

void TQelPageSetup::SetUnits(TQelUnits Value) {
  if (Value == FUnits) return;
  // Without an owner, or while it is loading, only the unit changes and the numbers stay.
  // Converting during loading would scale stored values that are already in the new unit.
  if (OwnerExists && !OwnerLoading) {
    // Reads FUnits as the old unit, so FUnits may be changed only after all the conversions below.
    auto Convert = [&](double X) {
      switch (FUnits) {
        case unitInches: return UnitMaster.FromInches(Value, X);
        case unitMiliMeters: return UnitMaster.FromMillimeters(Value, X);
        default: return UnitMaster.FromCentimeters(Value, X);
      }
    };
    for (double* X : {&FWidth, &FHeight, &FLeftMargin, &FTopMargin, &FBottomMargin, &FRightMargin,
                      &FUnprintableLeft, &FUnprintableTop, &FUnprintableBottom, &FUnprintableRight})
      *X = Convert(*X);
    // The length of one new unit measured in the old one. The resolution counts per unit, so it is
    // multiplied by this and not converted like a length: 300 per inch becomes 300 / 25.4, about
    // 11.8 per millimetre.
    const double OneNew = FUnits == unitInches       ? UnitMaster.ToInches(Value, 1)
                          : FUnits == unitMiliMeters ? UnitMaster.ToMillimeters(Value, 1)
                                                     : UnitMaster.ToCentimeters(Value, 1);
    FResolution *= OneNew;
  }
  FUnits = Value;
}

// Passes on only the options that are set; those at "use current" keep what the printer setup
// already holds. Colour and collation have no such value and are always written.
void TQelPageSetup::WriteToPrinterSetup() {
  TOlmPrinterSetup& P = *FPrinterSetup;
  const bool Printers = PrintersAvailable();
  // Without a printer there is no current paper to refer to, so the page settles on Letter. This
  // changes the page's own size and has to come before the size is tested below.
  if (!Printers && FSize == psUseCurrent) SetSize(psLetter);
  if (FOrientation != TQelPaperOrientation::poUseCurrent) P.SetOrientation(FOrientation == TQelPaperOrientation::poLandscape ? 2 : 1);
  if (FSize != psUseCurrent) {
    P.SetPaperSize(QelPaperNumber(FSize));
    // A named size is passed by its number alone when there are printers. A custom size has no
    // dimensions behind its number, and without printers they are not left to the number either,
    // so both are given in inches.
    if (FSize == psCustom || !Printers) {
      P.SetPaperLength(UnitMaster.ToInches(FUnits, FHeight));
      P.SetPaperWidth(UnitMaster.ToInches(FUnits, FWidth));
    }
  }
  // Zero copies means that the printer setup's own count stays.
  if (FCopies != 0) P.SetCopies(FCopies);
  if (FSource != ppsUseCurrent) P.SetDefaultSource(BinNumbers[FSource]);
  // The enum starts at 0 and the printer's values at 1, so ttBitmap is written as 1 and
  // ttDownLoadOutline as 4. TakeFromPrinterSetup undoes this shift.
  if (FTrueTypeOption != ttUseCurrent) P.SetTTOption(FTrueTypeOption + 1);
  P.SetCollate(CollatedCopies);
  if (!FormName.empty()) P.SetFormName(FormName);
  // The four named qualities become -4 to -1: pqHigh is 0 and gives -4, pqDraft is 3 and gives -1.
  if (FPrintQuality != pqUseCurrent) P.SetPrintQuality(FPrintQuality == pqCustom ? 0 : -4 + FPrintQuality);
  P.SetColor(FColor ? 2 : 1);
  // Shifted by one as well: pdSimplex is written as 1, pdDuplexLongEdge as 2 and pdDuplexShortEdge
  // as 3.
  if (FDuplex != pdUseCurrent) P.SetDuplex(FDuplex + 1);
}

// An option at "use current" stays there instead of being fixed to what the printer has at the
// moment. Dimensions, colour, collation, form name and unprintable margins are not tied to such a
// value.
void TQelPageSetup::TakeFromPrinterSetup() {
  const TOlmPrinterSetup& P = *FPrinterSetup;
  if (!PrintersAvailable() && FSize == psUseCurrent) SetSize(psLetter);
  if (FOrientation != TQelPaperOrientation::poUseCurrent) FOrientation = P.Orientation() == 2 ? TQelPaperOrientation::poLandscape : TQelPaperOrientation::poPortrait;
  if (FSize != psUseCurrent) {
    const TQelPaperSize S = QelPaperSizeOf(P.PaperSize());
    // A paper number missing from the table leaves the page's size as it was.
    if (S != psUseCurrent) {
      FSize = S;
      FCustomSize = S == psCustom;
    }
  }
  // Runs for psUseCurrent too, so the page then has the real dimensions of the printer's paper. A
  // custom page keeps its own.
  if (FSize != psCustom) {
    FHeight = UnitMaster.FromInches(FUnits, P.PaperLength());
    FWidth = UnitMaster.FromInches(FUnits, P.PaperWidth());
  }
  if (FSource != ppsUseCurrent) {
    // Set first as the fallback: if no table entry matches the printer's source, the page ends up
    // at ppsUseCurrent.
    FSource = ppsUseCurrent;
    for (Integer I = 0; I < ppsUseCurrent; ++I)
      if (BinNumbers[I] == P.DefaultSource()) FSource = static_cast<TQelPaperSource>(I);
  }
  if (FDuplex != pdUseCurrent) FDuplex = P.Duplex() == 2 ? pdDuplexLongEdge : P.Duplex() == 3 ? pdDuplexShortEdge : pdSimplex;
  // Reverses the shift of WriteToPrinterSetup: -3 gives 1, pqMedium. A value outside -4 to -1
  // becomes pqCustom.
  if (FPrintQuality != pqUseCurrent)
    FPrintQuality = P.PrintQuality() >= -4 && P.PrintQuality() <= -1 ? static_cast<TQelPrintQuality>(P.PrintQuality() + 4)
                                                                       : pqCustom;
  FColor = P.Color() == 2;
  // The clamp comes before the cast, as a negative or very large count would wrap around in a
  // Word.
  if (FCopies != 0) FCopies = static_cast<Word>(std::clamp(P.Copies(), 0, 9999));
  if (FTrueTypeOption != ttUseCurrent) {
    const Integer T = P.TTOption();
    // The value 2 and any value not named here become ttDownLoad.
    FTrueTypeOption = T == 1 ? ttBitmap : T == 3 ? ttSubDev : T == 4 ? ttDownLoadOutline : ttDownLoad;
  }
  CollatedCopies = P.Collate();
  FormName = P.FormName();
  FUnprintableLeft = UnitMaster.FromInches(FUnits, P.UnprintableLeft);
  FUnprintableTop = UnitMaster.FromInches(FUnits, P.UnprintableTop);
  FUnprintableRight = UnitMaster.FromInches(FUnits, P.UnprintableRight);
  FUnprintableBottom = UnitMaster.FromInches(FUnits, P.UnprintableBottom);
  // Margins are only ever raised, to the edge of the printable area: 0.1 with an unprintable 0.25
  // becomes 0.25, while 0.5 stays. This must follow the four conversions above so that both sides
  // are in the page's unit. The virtual setters let a derived class notice the change.
  if (AdjustMargin && FSize != psCustom) {
    if (FLeftMargin < FUnprintableLeft) SetLeftMargin(FUnprintableLeft);
    if (FTopMargin < FUnprintableTop) SetTopMargin(FUnprintableTop);
    if (FRightMargin < FUnprintableRight) SetRightMargin(FUnprintableRight);
    if (FBottomMargin < FUnprintableBottom) SetBottomMargin(FUnprintableBottom);
  }
}

// The fields must reach the printer setup first, or the printer would get the values of the last
// exchange. Without printers this can also change the page's size to Letter.
void TQelPageSetup::ApplyToPrinter() {
  WriteToPrinterSetup();
  FPrinterSetup->ApplyToPrinter();
}

void TQelPageSetup::ReadFromPrinter() {
  FPrinterSetup->ReadFromPrinter();
  TakeFromPrinterSetup();
}

void TQelPageSetup::Assign(TPersistent* Source) {
  auto* S = dynamic_cast<TQelPageSetup*>(Source);
  if (!S) {
    TPersistent::Assign(Source);
    return;
  }
  // The source's printer setup comes first, since TakeFromPrinterSetup overwrites page fields from
  // it. The source's own fields are then copied over that result.
  FPrinterSetup->Assign(*S->FPrinterSetup);
  TakeFromPrinterSetup();
  // The fields are set directly and not through the setters: SetSize would recalculate the
  // dimensions and SetUnits could convert lengths that are already in the source's unit.
  FOrientation = S->FOrientation;
  FSize = S->FSize;
  FCustomSize = S->FCustomSize;
  FSource = S->FSource;
  FCopies = S->FCopies;
  FDuplex = S->FDuplex;
  FHeight = S->FHeight;
  FWidth = S->FWidth;
  FPrintQuality = S->FPrintQuality;
  FColor = S->FColor;
  FResolution = S->FResolution;
  FLeftMargin = S->FLeftMargin;
  FTopMargin = S->FTopMargin;
  FBottomMargin = S->FBottomMargin;
  FRightMargin = S->FRightMargin;
  FUnits = S->FUnits;
  RangeStart = S->RangeStart;
  RangeEnd = S->RangeEnd;
  Destination = S->Destination;
  CollatedCopies = S->CollatedCopies;
  DirectPrinter = S->DirectPrinter;
  FormName = S->FormName;
  // Copies into the existing preview settings, so each page setup keeps an object of its own.
  PreviewSettings->Assign(S->PreviewSettings.get());
  OwnerExists = S->OwnerExists;
  OwnerLoading = S->OwnerLoading;
}

void TQelPageSetup::DefineProperties(TFiler* Filer) {
  // Reading sets the field directly, without the setter. An entry left out at 0.5 reads back
  // correctly because a new page setup starts with 0.5; the two numbers must stay the same. The
  // test compares the bare number, whatever the unit.
  auto Margin = [&](const char* Name, double& Field) {
    Filer->DefineProperty(
        Name, [&Field](TReader* R) { Field = R->ReadVariant().AsDouble(); },
        [&Field](TWriter* W) { W->WriteVariant(Variant(Field)); }, Field != 0.5);
  };
  Margin("LeftMargin", FLeftMargin);
  Margin("RightMargin", FRightMargin);
  Margin("TopMargin", FTopMargin);
  Margin("BottomMargin", FBottomMargin);
  // The value has to be read even though it is dropped, so that the reader moves on to the next
  // entry. With no writer and false as the stored flag, it is not written again.
  Filer->DefineProperty("PixelsPerUnit", [](TReader* R) { R->ReadVariant(); }, nullptr, false);
}

// ---- Published properties (read and written by name; stored when they differ from the default) ----------
namespace {

// Publishes an enum property through its getter and setter, carried as an integer. Default only
// decides whether the value is stored, so it must match the field's initial value; otherwise a
// skipped property would come back different.
template <class C, class E>
void EnumProp(TPublisher<C>& P, const char* Name, E (C::*Get)() const, void (C::*Set)(E), E Default) {
  P.Prop(
      Name, tkEnumeration, [Get](C& O) { return Variant(static_cast<Integer>((O.*Get)())); },
      [Set](C& O, const Variant& V) { (O.*Set)(static_cast<E>(V.AsInt64())); },
      [Get, Default](C& O) { return (O.*Get)() != Default; });
}

// Publishes a public data member directly, without a setter. T is deduced from both the member and
// Default, so the two must have exactly the same type, which is why FormName passes std::string()
// and not a literal.
template <class C, class T>
void FieldProp(TPublisher<C>& P, const char* Name, TTypeKind Kind, T C::*Member, T Default) {
  P.Prop(
      Name, Kind,
      [Member](C& O) {
        if constexpr (std::is_enum_v<T>) return Variant(static_cast<Integer>(O.*Member));
        else return Variant(O.*Member);
      },
      [Member](C& O, const Variant& V) {
        // Chosen at compile time, so only the conversion that fits T is compiled; the last branch
        // takes the integer types.
        if constexpr (std::is_enum_v<T>) O.*Member = static_cast<T>(V.AsInt64());
        else if constexpr (std::is_same_v<T, bool>) O.*Member = V.AsBoolean();
        else if constexpr (std::is_same_v<T, std::string>) O.*Member = V.AsString();
        else O.*Member = static_cast<T>(V.AsInt64());
      },
      [Member, Default](C& O) { return O.*Member != Default; });
}

// Stored is a fixed answer and not a comparison with a default, as the callers know in advance
// whether a value is to be streamed.
void FloatProp(TPublisher<TQelPageSetup>& P, const char* Name, double (TQelPageSetup::*Get)() const,
               void (TQelPageSetup::*Set)(double), bool Stored) {
  P.Prop(
      Name, tkFloat, [Get](TQelPageSetup& O) { return Variant((O.*Get)()); },
      [Set](TQelPageSetup& O, const Variant& V) { (O.*Set)(V.AsDouble()); },
      [Stored](TQelPageSetup&) { return Stored; });
}

// The initialiser runs the registration during static initialisation, with no call needed from
// elsewhere. The bool exists only to give it something to initialise.
const bool PageSetupPublished = [] {
  TPublisher<TQelPageSetup> P;
  EnumProp(P, "Orientation", &TQelPageSetup::Orientation, &TQelPageSetup::SetOrientation,
           TQelPaperOrientation::poUseCurrent);
  EnumProp(P, "Size", &TQelPageSetup::Size, &TQelPageSetup::SetSize, psUseCurrent);
  EnumProp(P, "Source", &TQelPageSetup::Source, &TQelPageSetup::SetSource, ppsUseCurrent);
  EnumProp(P, "Duplex", &TQelPageSetup::Duplex, &TQelPageSetup::SetDuplex, pdUseCurrent);
  // Written out by hand because the getter and setter use a plain Integer. Setting goes through
  // SetCopies, so 12000 is stored as 9999.
  P.Prop(
      "Copies", tkInteger, [](TQelPageSetup& O) { return Variant(O.Copies()); },
      [](TQelPageSetup& O, const Variant& V) { O.SetCopies(static_cast<Integer>(V.AsInt64())); },
      [](TQelPageSetup& O) { return O.Copies() != 1; });
  // Height and width are set by the constructor: always stored.
  FloatProp(P, "Height", &TQelPageSetup::Height, &TQelPageSetup::SetHeight, true);
  FloatProp(P, "Width", &TQelPageSetup::Width, &TQelPageSetup::SetWidth, true);
  EnumProp(P, "PrintQuality", &TQelPageSetup::PrintQuality, &TQelPageSetup::SetPrintQuality, pqUseCurrent);
  EnumProp(P, "TrueTypeOption", &TQelPageSetup::TrueTypeOption, &TQelPageSetup::SetTrueTypeOption,
           ttUseCurrent);
  // The margins are streamed as defined properties.
  FloatProp(P, "LeftMargin", &TQelPageSetup::LeftMargin, &TQelPageSetup::SetLeftMargin, false);
  FloatProp(P, "RightMargin", &TQelPageSetup::RightMargin, &TQelPageSetup::SetRightMargin, false);
  FloatProp(P, "TopMargin", &TQelPageSetup::TopMargin, &TQelPageSetup::SetTopMargin, false);
  FloatProp(P, "BottomMargin", &TQelPageSetup::BottomMargin, &TQelPageSetup::SetBottomMargin, false);
  P.Prop(
      "Color", tkEnumeration, [](TQelPageSetup& O) { return Variant(O.Color()); },
      [](TQelPageSetup& O, const Variant& V) { O.SetColor(V.AsBoolean()); },
      [](TQelPageSetup& O) { return !O.Color(); });
  // Setting this by name goes through SetUnits, so the lengths are converted when there is an
  // owner that is not loading.
  EnumProp(P, "Units", &TQelPageSetup::Units, &TQelPageSetup::SetUnits, unitInches);
  FieldProp(P, "RangeStart", tkInteger, &TQelPageSetup::RangeStart, 0);
  FieldProp(P, "RangeEnd", tkInteger, &TQelPageSetup::RangeEnd, 0);
  FieldProp(P, "Destination", tkEnumeration, &TQelPageSetup::Destination, destScreen);
  FieldProp(P, "AdjustMargin", tkEnumeration, &TQelPageSetup::AdjustMargin, true);
  // The setter copies the given object's values into the page's own settings and does not take
  // over the object.
  P.Object("PreviewSettings", [](TQelPageSetup& O) -> TObject* { return O.PreviewSettings.get(); },
           [](TQelPageSetup& O, TObject* V) { O.PreviewSettings->Assign(dynamic_cast<TPersistent*>(V)); });
  FieldProp(P, "TextDriverCompatibility", tkEnumeration, &TQelPageSetup::TextDriverCompatibility, false);
  FieldProp(P, "DirectPrinter", tkEnumeration, &TQelPageSetup::DirectPrinter, false);
  FieldProp(P, "CollatedCopies", tkEnumeration, &TQelPageSetup::CollatedCopies, true);
  FieldProp(P, "FormName", tkLString, &TQelPageSetup::FormName, std::string());

  // The preview settings are a class of their own and need their own publisher; the defaults below
  // repeat the initial values of its members.
  TPublisher<TQelPreviewSettings> S;
  FieldProp(S, "ModalPreview", tkEnumeration, &TQelPreviewSettings::ModalPreview, mpDefault);
  FieldProp(S, "PreviewOwner", tkEnumeration, &TQelPreviewSettings::PreviewOwner,
            TQelPreviewOwner::poDefault);
  FieldProp(S, "FormStyle", tkEnumeration, &TQelPreviewSettings::FormStyle, pfsDefault);
  FieldProp(S, "WindowState", tkEnumeration, &TQelPreviewSettings::WindowState, wsMaximized);
  FieldProp(S, "Zoom", tkEnumeration, &TQelPreviewSettings::Zoom, az100);
  return true;
}();

}  // namespace
