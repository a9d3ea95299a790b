/*
 * Exercises the places where controls are created through a replaceable factory table or reached
 * through interfaces, with small fakes standing behind them. The fixture empties the shared table
 * before a test and restores it afterwards; one test then checks the fallbacks and another
 * installs lambdas and checks that their objects come back. The remaining tests drive an expand
 * button parented to a fake grid and create a data source from its registered class name.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/common/Xqdatsrc.h"
#include "controls/common/Xqtypes.h"
#include "framework/gui/Controls.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Puts back whatever the edit-control units registered.
class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication();
    // The copy has to be taken before the table is cleared, or TearDown would restore an empty
    // one.
    saved_ = EditControlFactories();
    EditControlFactories() = {};
  }
  // The table outlives the fixture, so without this the lambdas of one test would still be in
  // force in the next.
  void TearDown() override { EditControlFactories() = saved_; }
  TxqEditControlFactories saved_;
};

TEST_F(SeamTest, EmptyFactoryEntriesGivePlainPicturesNoPickerAndNoRichEdit) {
  // The caller owns the returned settings object. With no factory registered, a null edit control
  // is accepted and the defaults below apply.
  std::unique_ptr<IxqPictureSettings> p(CreatePictureSettings(nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PictureMask(), "");
  EXPECT_TRUE(p->AutoFill());
  EXPECT_FALSE(p->AllowInvalidExit());
  p->SetPictureMask("###");
  p->SetAutoFill(false);
  p->SetAllowInvalidExit(true);
  EXPECT_EQ(p->GetPictureMask(), "###");
  EXPECT_FALSE(p->AutoFill());
  EXPECT_TRUE(p->AllowInvalidExit());
  TForm owner(nullptr);
  EXPECT_EQ(CreateCellDateTimePicker(&owner), nullptr);
  EXPECT_EQ(CreateCellRichEdit(&owner), nullptr);
  // The form still owns nothing, so the failed requests left no component behind.
  EXPECT_EQ(owner.ComponentCount(), 0);
}

// A fake picker and rich edit, made through the factory table.
class TFakePicker : public TWinControl, public IxqDateTimePicker {
  FW_CLASS(TFakePicker, TWinControl)
 public:
  explicit TFakePicker(TComponent* AOwner) : TWinControl(AOwner) {}
  void SetReadOnly(bool Value) override { ReadOnly = Value; }
  bool ReadOnly = false;
};

class TFakeRichEdit : public TWinControl, public IxqCellRichEdit {
  FW_CLASS(TFakeRichEdit, TWinControl)
 public:
  explicit TFakeRichEdit(TComponent* AOwner) : TWinControl(AOwner) {}
  TStrings* Lines() override { return &FLines; }
  std::string Text() override { return FLines.Text(); }
  void SetOnProtectChange(TxqProtectChangeEvent Value) override { OnProtect = std::move(Value); }
  // Both loaders ignore the field and leave marker text instead. That lets the test pass a null
  // field and still see which loader ran and with what limit.
  void LoadFromBlobField(TField*) override { FLines.SetText("whole"); }
  void LoadFieldPreview(TField*, Integer ChunkLimit) override { FLines.SetText("chunks " + std::to_string(ChunkLimit)); }
  TxqProtectChangeEvent OnProtect;

 private:
  TStringList FLines;
};

// The two mask getters answer different strings, so a test can tell which one was reached. The
// setters do nothing, which keeps those answers fixed.
class TFakePicture : public IxqPictureSettings {
 public:
  explicit TFakePicture(TComponent* Edit) : Edit(Edit) {}
  std::string PictureMask() const override { return "from data set"; }
  void SetPictureMask(const std::string&) override {}
  bool AutoFill() const override { return false; }
  void SetAutoFill(bool) override {}
  bool AllowInvalidExit() const override { return true; }
  void SetAllowInvalidExit(bool) override {}
  std::string GetPictureMask() const override { return "##"; }
  TComponent* Edit;
};

TEST_F(SeamTest, RegisteredImplementationsAreTheOnesMade) {
  // The picture is handed over to the caller, while the picker and rich edit get the form as owner
  // and are not deleted by the test.
  EditControlFactories().CreatePicture = [](TComponent* Edit) { return new TFakePicture(Edit); };
  EditControlFactories().CreateDateTimePicker = [](TComponent* Owner) { return new TFakePicker(Owner); };
  EditControlFactories().CreateRichEdit = [](TComponent* Owner) { return new TFakeRichEdit(Owner); };
  TForm owner(nullptr);
  std::unique_ptr<IxqPictureSettings> p(CreatePictureSettings(&owner));
  auto* fake = dynamic_cast<TFakePicture*>(p.get());
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->Edit, &owner);
  EXPECT_EQ(p->GetPictureMask(), "##");

  TWinControl* picker = CreateCellDateTimePicker(&owner);
  ASSERT_NE(dynamic_cast<TFakePicker*>(picker), nullptr);
  EXPECT_EQ(picker->Owner(), &owner);
  // TWinControl and the interface are unrelated bases of the fake, so crossing between them needs
  // dynamic_cast. The static_cast below is a plain downcast, and the assertion above has already
  // established the type.
  dynamic_cast<IxqDateTimePicker*>(picker)->SetReadOnly(true);
  EXPECT_TRUE(static_cast<TFakePicker*>(picker)->ReadOnly);
  // Ctl3D is set by name, as the grid does.
  SetOrdProp(picker, "Ctl3D", 0);
  EXPECT_FALSE(picker->Ctl3D);

  auto* rich = dynamic_cast<IxqCellRichEdit*>(CreateCellRichEdit(&owner));
  ASSERT_NE(rich, nullptr);
  rich->LoadFieldPreview(nullptr, 2);
  // The string list ends its single line with a line break, hence the "\r\n" after the marker.
  EXPECT_EQ(rich->Text(), "chunks 2\r\n");
}

class TFakeExpandButton : public TWinControl, public IxqExpandButton {
  FW_CLASS(TFakeExpandButton, TWinControl)
 public:
  explicit TFakeExpandButton(TComponent* AOwner) : TWinControl(AOwner) {}
  TRect GetGlyphRect() override { return TRect{0, 0, 9, 9}; }
  Integer PendingDetailRow() const override { return FRow; }
  void SetPendingDetailRow(Integer Value) override { FRow = Value; }
  TWinControl* DetailControl() const override { return nullptr; }
  bool Busy() const override { return false; }
  bool PaintingCurrentCell() const override { return false; }
  void SetPaintingCurrentCell(bool) override {}
  bool Expanded() const override { return FExpanded; }
  void Toggle() override {
    FExpanded = !FExpanded;
    // Counts real state changes, so a request for the state already held can be shown to do
    // nothing.
    ++Toggles;
  }
  Integer Toggles = 0;

 private:
  Integer FRow = -1;
  bool FExpanded = false;
};

// A stand-in for the library's grid: recognised by class name, it positions its cell control.
class TxqDBGrid : public TWinControl, public IxqCellControlHost {
  FW_CLASS(TxqDBGrid, TWinControl)
 public:
  explicit TxqDBGrid(TComponent* AOwner) : TWinControl(AOwner) {}
  void PositionCellControl() override { ++Positioned; }
  Integer Positioned = 0;
};

TEST_F(SeamTest, ExpandingAButtonPositionsTheGridsCellControlFirst) {
  TForm form(nullptr);
  TxqDBGrid grid(nullptr);
  grid.SetParent(&form);
  TFakeExpandButton button(nullptr);
  button.SetParent(&grid);
  EXPECT_FALSE(IsButtonExpanded(&button));
  // The button is already collapsed, so this must not toggle it.
  SetButtonExpanded(&button, false);
  EXPECT_EQ(button.Toggles, 0);
  SetButtonExpanded(&button, true);
  EXPECT_TRUE(IsButtonExpanded(&button));
  EXPECT_EQ(grid.Positioned, 1);
  SetButtonExpanded(&button, true);
  EXPECT_EQ(button.Toggles, 1);
  // Collapsing toggles the button but leaves the position count at 1: the cell control is
  // positioned for expanding, not for collapsing.
  SetButtonExpanded(&button, false);
  EXPECT_EQ(grid.Positioned, 1);
  EXPECT_FALSE(IsButtonExpanded(&button));
  // These controls are locals with no owner, so the parent links are undone by hand, innermost
  // first, before the destructors run.
  button.SetParent(nullptr);
  grid.SetParent(nullptr);
  // Controls that are no expand buttons or radio groups answer nothing.
  TWinControl other(nullptr);
  SetButtonExpanded(&other, true);
  EXPECT_FALSE(IsButtonExpanded(&other));
  EXPECT_EQ(GetRadioItemValue(&other, 0), "");
  EXPECT_EQ(GetRadioDisplayText(&other, "x"), "");
}

TEST(XqDataSource, IsADataSourceMadeByClassName) {
  TxqDataSource direct(nullptr);
  EXPECT_TRUE(direct.InheritsFrom("TDataSource"));
  // The lookup ignores case: the lower-case name finds the class.
  const TRegisteredClass* cls = GetClass("txqdatasource");
  ASSERT_NE(cls, nullptr);
  // Create returns a plain object pointer that the test must free. The cast then proves the
  // concrete type.
  std::unique_ptr<TObject> made(cls->Create(nullptr));
  EXPECT_NE(dynamic_cast<TxqDataSource*>(made.get()), nullptr);
}

}  // namespace
