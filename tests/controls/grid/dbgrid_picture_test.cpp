// Picture and check-box cells of the data grid at pixels: "Bitmap" cells in each stretch mode and
// copy mode (from the field, from a lookup field's table, a damaged blob drawing nothing), the
// check-box styles, and the selection column showing the record selection.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "controls/common/Xqintl.h"
#include "framework/db/Fields.h"
#include "framework/db/MemDataSet.h"
#include "framework/rtl/Streams.h"
#include "tests/controls/DbGridFixture.h"

namespace {

using gridtest::DbGridTest;

// A grid whose record selection is a set of names (the published grid keeps bookmarks).
class TSelectingGrid : public gridtest::TTestDBGrid {
  FW_CLASS(TSelectingGrid, gridtest::TTestDBGrid)
 public:
  explicit TSelectingGrid(TComponent* AOwner) : TTestDBGrid(AOwner) {}
  std::set<std::string> SelectedNames;

 protected:
  bool IsCurrentRecordSelected() override {
    TDataSet* ds = DataLink()->DataSet();
    return SelectedNames.count(ds->FieldByName("Name")->AsString()) > 0;
  }
};

// A bitmap file of W x H whose columns left of Split are red and the others blue.
std::string PictureBytes(Integer W, Integer H, Integer Split, bool BlobHeader = false) {
  TBitmap b;
  b.SetSize(W, H);
  b.Canvas()->Brush()->SetColor(clBlue);
  b.Canvas()->FillRect(TRect{0, 0, W, H});
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(TRect{0, 0, Split, H});
  TMemoryStream s;
  b.SaveToStream(&s);
  std::string bytes(static_cast<size_t>(s.Size()), '\0');
  std::memcpy(bytes.data(), s.Memory(), bytes.size());
  if (!BlobHeader) return bytes;
  // The header a picture blob may carry: 1, 256 and the length that follows.
  std::string header(8, '\0');
  header[0] = 1;
  header[3] = 1;
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  std::memcpy(header.data() + 4, &n, 4);
  return header + bytes;
}

class GridPictureTest : public DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    Pictures = ReplaceGrid<TSelectingGrid>();
    Grid->SetOptions(TxqDBGridOptions{dgTitles, dgIndicator, dgColLines, dgRowLines, dgEditing});
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("Name", ftString, 10);
    Data->FieldDefs()->Add("Photo", ftBlob);
    Data->FieldDefs()->Add("Flag", ftString, 10);
    Data->FieldDefs()->Add("PhotoId", ftInteger);
    Photos = std::make_unique<TMemDataSet>();
    Photos->FieldDefs()->Add("Id", ftInteger);
    Photos->FieldDefs()->Add("Pic", ftBlob);
    MemSource = new TDataSource(Owner.get());
    MemSource->SetDataSet(Data.get());
  }
  void TearDown() override {
    delete Form;
    Form = nullptr;
    MemSource->SetDataSet(nullptr);
    Data.reset();
    Photos.reset();
    LibraryIntl()->SetCheckBoxInGridStyle(cbStyleAuto);
    DbGridTest::TearDown();
  }
  // The data set's own fields and a calculated "selected" and a lookup "Looked" field.
  void MakeFields() {
    for (const char* name : {"Name", "Photo", "Flag", "PhotoId"}) {
      TField* f = Data->FieldDefs()->Find(name)->CreateField(Data.get());
      f->SetDisplayWidth(12);
    }
    auto* sel = new TStringField(Data.get());
    sel->SetFieldName("selected");
    sel->SetSize(1);
    sel->SetFieldKind(fkCalculated);
    sel->SetDisplayWidth(12);
    sel->SetDataSet(Data.get());
    auto* looked = new TIntegerField(Data.get());
    looked->SetFieldName("Looked");
    looked->SetFieldKind(fkLookup);
    looked->SetDisplayWidth(12);
    looked->SetLookupDataSet(Photos.get());
    looked->KeyFields = "PhotoId";
    looked->LookupKeyFields = "Id";
    looked->LookupResultField = "Id";
    looked->SetDataSet(Data.get());
  }
  void Open() {
    MakeFields();
    Photos->Open();
    Grid->SetDataSource(MemSource);
    ShowForm();
    Data->Open();
    TGuiDriver::WaitIdle();
  }
  // Grid column of a field (indicator first).
  Integer ColOf(const std::string& Name) { return Data->FieldByName(Name)->Index() + 1; }
  TRect Cell(const std::string& Name, Integer Row) { return Grid->CellRect(ColOf(Name), Row); }
  static COLORREF Rgb(TColor C) { return ColorToRGB(C); }

  TSelectingGrid* Pictures = nullptr;
  std::unique_ptr<TMemDataSet> Data, Photos;
  TDataSource* MemSource = nullptr;
};

TEST_F(GridPictureTest, BitmapCellsDrawTheirPictureByStretchAndCopyMode) {
  Data->AddRow({Variant("plain"), Variant(PictureBytes(6, 4, 3))});
  Data->AddRow({Variant("header"), Variant(PictureBytes(6, 4, 3, true))});
  Data->AddRow({Variant("damaged"), Variant(std::string("BM not a picture"))});
  Data->AddRow({Variant("empty"), Null()});
  Grid->ControlType()->Add("Photo;Bitmap;Original Size");
  Open();
  auto px = TGuiDriver::GrabPixels(Grid);
  // Original size at (left + 1, top + 1), with or without the picture-blob header.
  for (Integer row : {1, 2}) {
    SCOPED_TRACE(row);
    const TRect r = Cell("Photo", row);
    EXPECT_EQ(px.At(r.Left + 1, r.Top + 1), Rgb(clRed));
    EXPECT_EQ(px.At(r.Left + 3, r.Top + 4), Rgb(clRed));
    EXPECT_EQ(px.At(r.Left + 4, r.Top + 1), Rgb(clBlue));
    EXPECT_EQ(px.At(r.Left + 6, r.Top + 4), Rgb(clBlue));
    EXPECT_EQ(px.At(r.Left + 7, r.Top + 1), Rgb(clWindow));
    EXPECT_EQ(px.At(r.Left + 1, r.Top + 5), Rgb(clWindow));
  }
  // A blob that is no picture, and an empty one: the background only.
  for (Integer row : {3, 4}) {
    const TRect r = Cell("Photo", row);
    for (Integer y = r.Top; y < r.Bottom; ++y)
      for (Integer x = r.Left; x < r.Right; ++x) ASSERT_EQ(px.At(x, y), Rgb(clWindow)) << x << "," << y;
  }

  // Stretched over the cell, through the inverting copy mode (red turns cyan, blue yellow).
  Grid->ControlType()->Clear();
  Grid->ControlType()->Add("Photo;Bitmap;Stretch To Fit;Not Source Copy");
  Grid->LayoutChanged();
  TGuiDriver::WaitIdle();
  px = TGuiDriver::GrabPixels(Grid);
  const TRect r = Cell("Photo", 2);
  EXPECT_EQ(px.At(r.Left, r.Top), Rgb(clAqua));
  EXPECT_EQ(px.At(r.Left + 2, r.Bottom - 1), Rgb(clAqua));
  EXPECT_EQ(px.At(r.Right - 1, r.Top), Rgb(clYellow));
  EXPECT_EQ(px.At(r.Right - 3, r.Bottom - 1), Rgb(clYellow));
}

TEST_F(GridPictureTest, FitHeightHalvesATallPictureAndCutsAWideOne) {
  Open();
  const Integer H = Cell("Photo", 1).Height(), W = Cell("Photo", 1).Width();
  ASSERT_GT(H, 8);
  Data->Close();
  // Twice as high as the cell and 20 wide: drawn 10 wide, its red half first.
  Data->AddRow({Variant("tall"), Variant(PictureBytes(20, 2 * H, 10))});
  // Ten cells wide, one high, red for the first 40 columns: its left part, unscaled.
  Data->AddRow({Variant("wide"), Variant(PictureBytes(10 * W, H, 40))});
  Grid->ControlType()->Add("Photo;Bitmap;Fit Height");
  Data->Open();
  Grid->LayoutChanged();
  TGuiDriver::WaitIdle();
  const auto px = TGuiDriver::GrabPixels(Grid);
  const TRect t = Cell("Photo", 1);
  EXPECT_EQ(px.At(t.Left + 1, t.Top + 2), Rgb(clRed));
  EXPECT_EQ(px.At(t.Left + 4, t.Top + 2), Rgb(clRed));
  EXPECT_EQ(px.At(t.Left + 8, t.Top + 2), Rgb(clBlue));
  EXPECT_EQ(px.At(t.Left + 11, t.Top + 2), Rgb(clWindow));
  const TRect w = Cell("Photo", 2);
  EXPECT_EQ(px.At(w.Left + 2, w.Top + 2), Rgb(clRed));
  EXPECT_EQ(px.At(w.Left + 38, w.Top + 2), Rgb(clRed));
  EXPECT_EQ(px.At(w.Left + 43, w.Top + 2), Rgb(clBlue));
  EXPECT_EQ(px.At(w.Right - 2, w.Top + 2), Rgb(clBlue));
}

TEST_F(GridPictureTest, ALookupFieldShowsThePictureOfTheLookedUpRecord) {
  Photos->AddRow({Variant(7), Variant(PictureBytes(6, 4, 6))});
  Photos->AddRow({Variant(8), Variant(PictureBytes(6, 4, 0))});
  Data->AddRow({Variant("seven"), Null(), Null(), Variant(7)});
  Data->AddRow({Variant("eight"), Null(), Null(), Variant(8)});
  Data->AddRow({Variant("none"), Null(), Null(), Variant(99)});
  Grid->ControlType()->Add("Looked;Bitmap;Original Size");
  Open();
  // The lookup field reads Id; the picture comes from the record's Pic.
  Data->FieldByName("Looked")->LookupResultField = "Pic";
  Grid->Invalidate();
  TGuiDriver::WaitIdle();
  const auto px = TGuiDriver::GrabPixels(Grid);
  EXPECT_EQ(px.At(Cell("Looked", 1).Left + 2, Cell("Looked", 1).Top + 2), Rgb(clRed));
  EXPECT_EQ(px.At(Cell("Looked", 2).Left + 2, Cell("Looked", 2).Top + 2), Rgb(clBlue));
  EXPECT_EQ(px.At(Cell("Looked", 3).Left + 2, Cell("Looked", 3).Top + 2), Rgb(clWindow));
}

// The black pixels of a check box drawn in the 10 x 10 box centred in a cell: its top-left corner
// (the X mark's end), and its middle (the check mark and the X mark cross it).
struct TBoxMarks {
  bool Corner, Middle;
};
TBoxMarks MarksIn(const TGuiDriver::TPixels& Px, const TRect& Cell) {
  const Integer left = (Cell.Left + Cell.Right - 10) / 2, top = (Cell.Top + Cell.Bottom - 10) / 2;
  const auto dark = [&](Integer x, Integer y) {
    const COLORREF c = Px.At(x, y);
    return GetRValue(c) + GetGValue(c) + GetBValue(c) < 150;
  };
  // The check mark's middle column runs at left + 4 from top + 6 down; the X crosses at the centre.
  bool middle = false;
  for (Integer y = top + 3; y < top + 8; ++y) middle = middle || dark(left + 4, y) || dark(left + 5, y);
  return {dark(left + 1, top + 1) && dark(left + 8, top + 1), middle};
}

TEST_F(GridPictureTest, CheckBoxStylesAndTheSelectionColumn) {
  Data->AddRow({Variant("Ann"), Null(), Variant("y")});
  Data->AddRow({Variant("Bob"), Null(), Variant("N")});
  Data->AddRow({Variant("Cy"), Null(), Variant("Y")});
  Grid->ControlType()->Add("Flag;CheckBox;Y;N");
  Grid->ControlType()->Add("selected;CheckBox;T;F");
  Pictures->SelectedNames = {"Bob"};
  Open();
  struct TCase {
    TxqCheckBoxInGridStyle Style;
    TBoxMarks Checked, Unchecked;
  };
  const TCase cases[] = {{cbStyleAuto, {false, true}, {false, false}},
                         {cbStyleCheckmark, {false, true}, {false, false}},
                         {cbStyleCheckmarkFlat, {false, true}, {false, false}},
                         {cbStyleXmark, {true, true}, {false, false}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    LibraryIntl()->SetCheckBoxInGridStyle(c.Style);
    Grid->Invalidate();
    TGuiDriver::WaitIdle();
    const auto px = TGuiDriver::GrabPixels(Grid);
    // "y" matches the checked value ignoring case.
    for (Integer row : {1, 3}) {
      const TBoxMarks m = MarksIn(px, Cell("Flag", row));
      EXPECT_EQ(m.Corner, c.Checked.Corner) << row;
      EXPECT_EQ(m.Middle, c.Checked.Middle) << row;
    }
    const TBoxMarks off = MarksIn(px, Cell("Flag", 2));
    EXPECT_EQ(off.Corner, c.Unchecked.Corner);
    EXPECT_EQ(off.Middle, c.Unchecked.Middle);
    // The selection column is checked exactly for the selected record.
    for (Integer row : {1, 2, 3}) EXPECT_EQ(MarksIn(px, Cell("selected", row)).Middle, row == 2) << row;
  }
}

}  // namespace
