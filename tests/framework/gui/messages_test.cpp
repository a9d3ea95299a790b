#include "framework/gui/Messages.h"

#include "GuiTestSupport.h"

namespace {

using MessagesTest = GuiTest;

// The one US layout the date and number editors read their separators and signs from.
TEST(KeyMapTest, VirtualKeysAndCharactersMapBothWays) {
  struct TCase {
    char Ch;
    SmallInt Scan;  // the key, | 0x100 when it needs Shift
    UINT Vk;        // a key whose unshifted character is Ch (0: none to check)
  } cases[] = {{'+', 0x100 | VK_OEM_PLUS, VK_ADD},  {'=', VK_OEM_PLUS, VK_OEM_PLUS}, {'-', VK_OEM_MINUS, VK_OEM_MINUS},
               {'-', VK_OEM_MINUS, VK_SUBTRACT},    {'/', VK_OEM_2, VK_OEM_2},       {'/', VK_OEM_2, VK_DIVIDE},
               {'.', VK_OEM_PERIOD, VK_DECIMAL},    {':', 0x100 | VK_OEM_1, 0},      {';', VK_OEM_1, VK_OEM_1},
               {'a', 'A', 0},                       {'A', 0x100 | 'A', 'A'},         {'7', '7', VK_NUMPAD0 + 7},
               {'&', 0x100 | '7', 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(VkKeyScan(c.Ch), c.Scan) << c.Ch;
    if (c.Vk) {
      EXPECT_EQ(MapVirtualKey(c.Vk, MAPVK_VK_TO_CHAR), static_cast<UINT>(c.Ch)) << c.Ch;
    }
  }
  EXPECT_EQ(VkKeyScan('\xE9'), -1);  // no key on the layout
  EXPECT_EQ(MapVirtualKey(VK_F4, MAPVK_VK_TO_CHAR), 0u);
}

TEST(RegisteredMessageTest, OneStableIdPerNameIgnoringCase) {
  UINT destroy = RegisterWindowMessage("KDDATEPICKERDESTROYCALENDAR");
  UINT expand = RegisterWindowMessage("KDEXPANDBUTTONDROPDOWN");
  EXPECT_GE(destroy, 0xC000u);
  EXPECT_GE(expand, 0xC000u);
  EXPECT_NE(destroy, expand);
  EXPECT_EQ(RegisterWindowMessage("KDDATEPICKERDESTROYCALENDAR"), destroy);
  EXPECT_EQ(RegisterWindowMessage("kdDatePickerDestroyCalendar"), destroy);
}

// A key that waited in the queue is handled with the time it was entered, not the time it is read.
TEST_F(MessagesTest, MessageTimeIsTheTimeOfTheMessageBeingHandled) {
  auto* f = new TForm(Application);
  f->Show();
  DWORD seen = 0;
  f->OnKeyDown = [&](TObject*, Word&, TShiftState) { seen = GetMessageTime(); };
  DWORD queued = GetTickCount();
  EXPECT_EQ(GetMessageTime(), queued);  // outside any message: the clock
  TGuiDriver::QueueKeys('A');
  TGuiDriver::Advance(300);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(seen, queued);
  EXPECT_EQ(GetMessageTime(), queued + 300);
  EXPECT_EQ(GetDoubleClickTime(), 500u);
}

}  // namespace
