/*
 * Holds the settings a grid's export works with and publishes them by name, so that they can be
 * read and written as Variant values. Plain settings are public fields; the delimiter and the file
 * name go through setters, and an unset file name is computed from the program's name when it is
 * read.
 */
#include "controls/xqexport.h"

#include "controls/Xqdbgrid.h"
#include "controls/Xqstr.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The lambda runs during static initialization, so no call is needed to register the properties.
// ExportType travels as its ordinal (xqgetHTML is 1), so reordering the enum changes what a number
// selects.
const bool kExportPublished = [] {
  TPublisher<TxqExportOptions>()
      .Prop("ExportType", tkEnumeration, [](TxqExportOptions& o) { return Variant(static_cast<Integer>(o.ExportType)); },
            [](TxqExportOptions& o, const Variant& v) { o.ExportType = static_cast<TxqGridExportType>(v.AsInteger()); })
      .Prop("Delimiter", tkLString, [](TxqExportOptions& o) { return Variant(o.Delimiter()); },
            [](TxqExportOptions& o, const Variant& v) { o.SetDelimiter(v.AsString()); },
            [](TxqExportOptions& o) { return o.Delimiter() != ","; })
      .Prop("FileName", tkLString, [](TxqExportOptions& o) { return Variant(o.FileName()); },
            [](TxqExportOptions& o, const Variant& v) { o.SetFileName(v.AsString()); })
      .Prop("Options", tkSet, [](TxqExportOptions& o) { return Variant(static_cast<Integer>(o.Options.Bits)); },
            [](TxqExportOptions& o, const Variant& v) { o.Options.Bits = static_cast<unsigned>(v.AsInteger()); })
      .Field("TitleName", &TxqExportOptions::TitleName)
      .Field("OutputWidthinTwips", &TxqExportOptions::OutputWidthinTwips)
      .Field("HTMLBorderWidth", &TxqExportOptions::HTMLBorderWidth);
  return true;
}();

}  // namespace

TxqExportOptions::TxqExportOptions(TxqDBGrid* AGrid) : FGrid(AGrid) {}

void TxqExportOptions::SetDelimiter(const std::string& Value) { FDelimiter = Value; }
void TxqExportOptions::SetFileName(const std::string& Value) { FFileName = Value; }

std::string TxqExportOptions::FileName() const {
  if (!FFileName.empty()) return FFileName;
  // At design time an unset name reads as empty, which keeps it apart from a name really set.
  if (FGrid && FGrid->ComponentState().Contains(csDesigning)) return "";
  // Orders.exe gives Orders.txt.
  return GetFileNameNoExt(Application->ExeName()) + ".txt";
}
