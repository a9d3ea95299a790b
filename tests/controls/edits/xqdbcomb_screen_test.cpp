// The combo box's drop-down list as a real window system shows it (run under Xvfb with Qt's xcb
// platform by the test_controls_edits/xvfb test; offscreen it checks the placement only): a separate
// top-level window below the combo, or above it near the bottom of the screen, stacked over the form,
// while the form keeps the focus window and the combo the keyboard focus.
#include <filesystem>
#include <string>

#include "controls/edits/Xqdbcomb.h"
#include "framework/gui/GuiTestSupport.h"

namespace {

class ComboOnScreenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(40, 40, 940, 700);
    Middle = NewCombo(400, 250);
    Corner = NewCombo(Form->ClientWidth() - 130, Form->ClientHeight() - 40);
    Form->Show();
    TGuiDriver::WaitIdle();
    WaitForFocusWindow(Form);
  }
  void TearDown() override {
    delete Form;
    GuiTest::TearDown();
  }
  TxqDBComboBox* NewCombo(Integer X, Integer Y) {
    auto* c = new TxqDBComboBox(Form);
    c->SetParent(Form);
    c->SetBounds(X, Y, 120, 21);
    c->ItemHeight = 16;
    for (const char* s : {"In", "Out", "Lunch", "Meeting", "Holiday"}) c->Items()->Add(s);
    c->SetText("Lunch");
    return c;
  }
  TForm* Form = nullptr;
  TxqDBComboBox* Middle = nullptr;
  TxqDBComboBox* Corner = nullptr;
};

TEST_F(ComboOnScreenTest, ListsOpenAtTheirPlacesOverTheForm) {
  const bool xcb = TGuiDriver::PlatformName() == "xcb";
  for (TxqDBComboBox* c : {Middle, Corner}) {
    const bool corner = c == Corner;
    SCOPED_TRACE(corner ? "near the bottom-right corner" : "in the middle");
    TxqComboDlgButton* b = c->Button();
    TGuiDriver::Click(b, b->Width() / 2, b->Height() / 2);
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(c->ListVisible());
    TxqPopupListbox* list = c->ListBox();
    TRect r;
    GetWindowRect(list->Handle(), &r);
    const TPoint o = Form->ClientToScreen({c->Left(), c->Top()});
    const Integer height = 5 * 16 + 4;
    EXPECT_EQ(r.Height(), height);
    EXPECT_EQ(r.Left, o.X);
    if (!corner)
      EXPECT_EQ(r.Top, o.Y + c->Height() - 1);  // below
    else
      EXPECT_EQ(r.Top, o.Y - height);  // above, near the bottom
    EXPECT_EQ(list->ItemIndex(), 2);
    EXPECT_TRUE(c->Focused());
    EXPECT_EQ(Screen->ActiveForm(), Form);
    if (xcb) {
      EXPECT_TRUE(TGuiDriver::IsFocusWindow(Form));
      // What the X server shows at the list's place, once the list is exposed and painted: its
      // window colour over the form's face, and its highlighted line "Lunch".
      const TGuiDriver::TPixels shown = TGuiDriver::GrabScreenPixels(list);
      ASSERT_GT(shown.Width, 0);
      const TRect line = list->ItemRect(2);
      Integer window = 0, marked = 0, samples = 0;
      for (Integer x = 4; x < list->ClientWidth() - 4; x += 6) {
        ++samples;
        if (shown.At(x, list->ItemRect(4).Bottom - 2) == ColorToRGB(clWindow)) ++window;
        if (shown.At(x, line.Top + 1) == ColorToRGB(clHighlight)) ++marked;
      }
      EXPECT_GT(window, samples / 2);
      const std::string png =
          (std::filesystem::current_path() / (corner ? "combo_list_corner.png" : "combo_list_middle.png")).string();
      EXPECT_EQ(TGuiDriver::GrabWholeScreen(png).Width, 1024);
      EXPECT_GT(marked, samples / 2);
    }
    // A press outside closes it.
    TGuiDriver::Click(Form, 10, 10);
    TGuiDriver::WaitIdle();
    EXPECT_FALSE(c->ListVisible());
  }
}

}  // namespace
