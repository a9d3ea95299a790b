// The holder form of a printed list of the receptionist program: a printed page whose detail band
// prints one row of a data set per record (every record the data set shows, so a filter chooses the
// rows), with a title, the date and the column headings in the page header and the cells between
// ruled lines. The history-log report and the quick list derive from it.
#pragma once

#include <string>
#include <vector>

#include "receptionist/uPrintedPage.h"

namespace receptionist {

class TfrmListReport : public TfrmPrintedPage {
  FW_CLASS(TfrmListReport, TfrmPrintedPage)
 public:
  // One column: its heading, the field it prints, its width in report pixels and the display
  // format of its values (none: the field's own text).
  struct TColumn {
    std::string Heading, Field;
    Integer Width;
    std::string Format = std::string();
  };
  // Landscape lists are 11 by 8.5 inches, portrait ones 8.5 by 11.
  TfrmListReport(TComponent* AOwner, TDataSource* Source, const std::string& Title, bool Landscape,
                 const std::vector<TColumn>& Columns);

  // The printed width of the page's bands.
  Integer BandWidth() const { return FBandWidth; }
  // Runs the report into the preview; the data set's current row is the same afterwards.
  void Preview();

 protected:
  // The page header's layout: the title's top, the headings' top, the header's and a row's height.
  static constexpr Integer TitleTop = 20, HeadingTop = 64, HeaderHeight = 90, RowHeight = 20;

 private:
  TDataSource* FSource;
  Integer FBandWidth;
};

}  // namespace receptionist
