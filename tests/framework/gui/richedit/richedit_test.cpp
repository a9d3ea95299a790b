/*
 * Drives a TRichEdit by window messages, simulated keys and mouse, streams, the clipboard and
 * device contexts, and compares text, selection, formats and pixels with expected values. The
 * fixture builds a shown form with one edit for each test, and its helpers wrap the selection and
 * format messages. Stream tests pass a TSource as the cookie of EM_STREAMIN and EM_STREAMOUT; its
 * callbacks feed or collect its Data. Two ways of counting meet here: Text() holds CR LF, while
 * selections, ranges and positions count one for a paragraph break. The stream chunk size outlives
 * a single edit, so TearDown resets it.
 */
#include "framework/gui/richedit/RichEdit.h"

#include <QGuiApplication>
#include <cstring>

#include "framework/gui/Clipbrd.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/Streams.h"
#include <fstream>
#include <sstream>
#include "framework/gui/GuiTestSupport.h"

namespace {

// The form is owned by Application and the edit by the form, which is why the fixture keeps plain
// pointers and deletes neither.
class RichEditTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetClientWidth(500);
    Form->SetClientHeight(400);
    Edit = new TRichEdit(Form);
    Edit->SetName("rich");
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 300, 200);
    Form->Show();
  }
  void TearDown() override {
    // Zero brings back the built-in size of 4096. Tests set sizes such as 7 and may end early on a
    // failed assertion, so the reset belongs here and not at the end of each test.
    SetRichEditStreamChunkSize(0);
    GuiTest::TearDown();
  }
  // The ends are positions, not indexes into Text(). In "first\r\nsecond" the "s" of "second" is
  // position 6 but string index 7, and each further paragraph break adds one more to the
  // difference.
  CHARRANGE Sel() {
    CHARRANGE r;
    Edit->Perform(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // Both numbers go to EM_SETSEL as they are, so its special values work here too: 0 and -1 select
  // everything, and -1 as the start drops the selection.
  void Select(Integer A, Integer B) { Edit->Perform(EM_SETSEL, A, B); }
  // cbSize isn't set here, so the record has to bring its own: the control tells the short and the
  // long record apart by that size and refuses others.
  CHARFORMAT2A CharFormat(WPARAM Scope = SCF_SELECTION) {
    CHARFORMAT2A f;
    Edit->Perform(EM_GETCHARFORMAT, Scope, reinterpret_cast<LPARAM>(&f));
    return f;
  }
  // Just the attributes named in Mask are touched, so an effect is switched off by naming its bit
  // in Mask and leaving it out of Effects. More runs last and fills in values that are not
  // effects, such as a colour or height. A failed ASSERT_EQ in here leaves this helper but not the
  // test that called it.
  void SetCharFormat(DWORD Mask, DWORD Effects, const std::function<void(CHARFORMAT2A&)>& More = nullptr) {
    CHARFORMAT2A f;
    f.dwMask = Mask;
    f.dwEffects = Effects;
    if (More) More(f);
    ASSERT_EQ(Edit->Perform(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f)), 1);
  }
  TForm* Form = nullptr;
  TRichEdit* Edit = nullptr;
};

// ---- A stream source and sink for EM_STREAMIN / EM_STREAMOUT -----------------------------------
struct TSource {
  // In reads this from Pos onwards, Out appends to it. Neither clears it or resets the counters,
  // so each transfer needs a fresh TSource.
  std::string Data;
  size_t Pos = 0;
  Integer MaxChunk = 1 << 30;  // bytes handed over per call at most
  // Counted from 0: a value of 3 lets three calls through and fails the fourth, while -1 matches
  // no call.
  Integer FailAtCall = -1;     // this call answers an error
  Integer Calls = 0;
  // Hands over the smallest of what is left, what the control asks for and MaxChunk: with 10 bytes
  // left, Count 7 and MaxChunk 5 it gives 5. When Data is used up it reports 0 bytes and still
  // answers 0, which is how the end of the stream is told.
  static DWORD In(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done) {
    auto* s = reinterpret_cast<TSource*>(Cookie);
    // A nonzero answer ends the transfer and turns up in dwError. The value differs from the 9 of
    // Out, so a test can tell which callback failed.
    if (s->Calls++ == s->FailAtCall) return 7;
    Integer n = static_cast<Integer>(std::min<size_t>({s->Data.size() - s->Pos, static_cast<size_t>(Count),
                                                        static_cast<size_t>(s->MaxChunk)}));
    std::memcpy(Buffer, s->Data.data() + s->Pos, static_cast<size_t>(n));
    s->Pos += static_cast<size_t>(n);
    *Done = n;
    return 0;
  }
  // Takes everything offered and pays no heed to MaxChunk, so the number of calls depends on the
  // control's chunk size alone.
  static DWORD Out(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done) {
    auto* s = reinterpret_cast<TSource*>(Cookie);
    if (s->Calls++ == s->FailAtCall) return 9;
    s->Data.append(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(Count));
    *Done = Count;
    return 0;
  }
};

// The callback finds S again through dwCookie, and the whole transfer runs inside Perform, so a
// local TSource lives long enough. Kind is SF_TEXT or SF_RTF; adding SFF_SELECTION replaces the
// selection instead of the whole text. A callback's error doesn't show in the result as such, so a
// test that cares passes Error.
LRESULT StreamIn(TCustomRichEdit* E, UINT Kind, TSource& S, DWORD* Error = nullptr) {
  EDITSTREAM es;
  es.dwCookie = reinterpret_cast<uintptr_t>(&S);
  es.pfnCallback = &TSource::In;
  LRESULT r = E->Perform(EM_STREAMIN, Kind, reinterpret_cast<LPARAM>(&es));
  if (Error) *Error = es.dwError;
  return r;
}

// The counterpart of StreamIn: the text ends up in S.Data. For plain text the result is the number
// of bytes written, with CR LF counted as two.
LRESULT StreamOut(TCustomRichEdit* E, UINT Kind, TSource& S, DWORD* Error = nullptr) {
  EDITSTREAM es;
  es.dwCookie = reinterpret_cast<uintptr_t>(&S);
  es.pfnCallback = &TSource::Out;
  LRESULT r = E->Perform(EM_STREAMOUT, Kind, reinterpret_cast<LPARAM>(&es));
  if (Error) *Error = es.dwError;
  return r;
}

}  // namespace

// ---- Typing and the keyboard ---------------------------------------------------------------------------
TEST_F(RichEditTest, TypingMovesTheCaretAndWordKeysJumpWholeWords) {
  Edit->SetFocus();
  Integer changes = 0, selChanges = 0;
  Edit->OnChange = [&](TObject*) { ++changes; };
  Edit->OnSelectionChange = [&](TObject*) { ++selChanges; };
  TGuiDriver::TypeText("one two, three\rfour");
  // Text gives CR LF; positions count one per paragraph break.
  EXPECT_EQ(Edit->Text(), "one two, three\r\nfour");
  // The string above has 20 bytes but the length is 19: 14 characters, one for the paragraph break
  // and 4 for "four".
  EXPECT_EQ(Edit->GetTextLen(), 19);
  EXPECT_EQ(Sel().cpMin, 19);
  // How many events a key press causes is left open; the test asks just that they arrive.
  EXPECT_GT(changes, 0);
  EXPECT_GT(selChanges, 0);
  EXPECT_TRUE(Edit->Modified());

  // Each row puts the caret at From, presses one key and expects the selection Min to Max. In the
  // text "two" starts at 4, the comma is 7, "three" starts at 9, the paragraph break is 14 and
  // "four" runs from 15 to 19. So VK_DOWN from 1 lands on 16, which is column 1 of the second
  // line.
  struct {
    Word Key;
    TShiftState Shift;
    Integer From, Min, Max;
  } const cases[] = {
      {VK_LEFT, {ssCtrl}, 19, 15, 15},            // to the start of "four"
      {VK_LEFT, {ssCtrl}, 15, 9, 9},              // over the paragraph break to "three"
      {VK_LEFT, {ssCtrl}, 9, 7, 7},               // the comma is a word of its own
      {VK_RIGHT, {ssCtrl}, 0, 4, 4},              // "one " to "two"
      {VK_RIGHT, {ssCtrl}, 4, 7, 7},              // "two" stops at the comma
      {VK_RIGHT, {ssCtrl}, 14, 15, 15},           // the paragraph end
      {VK_LEFT, {ssCtrl, ssShift}, 7, 4, 7},      // selects "two"
      {VK_HOME, {}, 12, 0, 0},
      {VK_END, {}, 2, 14, 14},
      {VK_END, {ssCtrl}, 2, 19, 19},
      {VK_HOME, {ssCtrl, ssShift}, 16, 0, 16},
      {VK_DOWN, {}, 1, 16, 16},                   // keeps the column
      {VK_UP, {}, 15, 0, 0},
      {VK_RIGHT, {ssShift}, 3, 3, 4},
  };
  for (const auto& c : cases) {
    Select(c.From, c.From);
    TGuiDriver::PressKey(c.Key, c.Shift);
    EXPECT_EQ(Sel().cpMin, c.Min) << "key " << c.Key << " from " << c.From;
    EXPECT_EQ(Sel().cpMax, c.Max) << "key " << c.Key << " from " << c.From;
  }

  // Backspace and Delete, also over the paragraph break; Ctrl+Backspace takes a word.
  Select(15, 15);
  // Position 15 is the start of "four", so one Backspace takes the break, both CR and LF of
  // Text(), and leaves the caret at 14, where Delete then takes the "f".
  TGuiDriver::TypeText("\b");
  EXPECT_EQ(Edit->Text(), "one two, threefour");
  TGuiDriver::PressKey(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "one two, threeour");
  Select(4, 8);
  // The selection 4 to 8 is "two,", and the typed character replaces it as a whole.
  TGuiDriver::TypeText("2");
  EXPECT_EQ(Edit->Text(), "one 2 threeour");

  // Without WantReturns a Return types nothing; Ctrl+Return still breaks the paragraph.
  Edit->WantReturns = false;
  Select(3, 3);
  // Sent straight to the edit, so that it's the control itself that turns the character down and
  // not something ahead of it that took the key.
  Edit->Perform(WM_CHAR, VK_RETURN);
  EXPECT_EQ(Edit->Text(), "one 2 threeour");
  // Tabs only with WantTabs.
  Edit->Perform(WM_CHAR, VK_TAB);
  EXPECT_EQ(Edit->Text(), "one 2 threeour");
  Edit->WantTabs = true;
  // Neither refused character moved the caret from 3, so the tab now lands right behind "one".
  Edit->Perform(WM_CHAR, VK_TAB);
  EXPECT_EQ(Edit->Text(), "one\t 2 threeour");

  // Read-only refuses typing with a beep; MaxLength limits typing.
  Edit->SetReadOnly(true);
  // The count runs on through the test, so later checks compare with this starting value.
  Integer beeps = Dialogs->BeepCount();
  TGuiDriver::TypeText("x");
  EXPECT_EQ(Edit->Text(), "one\t 2 threeour");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
  Edit->SetReadOnly(false);
  Edit->SetMaxLength(16);
  // The text has 15 characters and the limit is 16: "x" fits, "y" and "z" are refused with a beep
  // each. With the beep for read-only that makes three.
  TGuiDriver::TypeText("xyz");
  EXPECT_EQ(Edit->Text(), "one\tx 2 threeour");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 3);
}

// Points come from EM_POSFROMCHAR and not from fixed pixels, so the test doesn't depend on the
// font's widths. The small offsets added to them put the mouse inside a character instead of on
// its edge.
TEST_F(RichEditTest, MouseSetsTheCaretDragSelectsAndDoubleClickTakesTheWord) {
  Edit->SetText("alpha beta gamma");
  TPoint p;
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 6);
  TPoint q = p;
  // If the way back from point to position were off, the clicks below would aim at the wrong
  // character.
  EXPECT_EQ(Edit->Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&q)), 6);
  TGuiDriver::MouseDown(Edit, mbLeft, p.X + 1, p.Y + 3);
  EXPECT_TRUE(Edit->Focused());
  EXPECT_EQ(Sel().cpMin, 6);
  TPoint e;
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&e), 10);
  TGuiDriver::MouseMove(Edit, e.X + 1, e.Y + 3);
  TGuiDriver::MouseUp(Edit, mbLeft, e.X + 1, e.Y + 3);
  EXPECT_EQ(Sel().cpMin, 6);
  EXPECT_EQ(Sel().cpMax, 10);
  TPoint g;
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&g), 13);
  // Position 13 is in the middle of "gamma", so the selection has to grow in both directions, to
  // 11 and 16.
  TGuiDriver::DoubleClick(Edit, g.X, g.Y + 3);
  EXPECT_EQ(Edit->SelText(), "gamma");
  // A word followed by a space takes that space along, hence "beta "; "gamma" above had none
  // because it ends the text.
  Edit->Perform(WM_LBUTTONDBLCLK, 0, MakeLParam(p.X + 2, p.Y + 3));
  EXPECT_EQ(Edit->SelText(), "beta ");
}

TEST_F(RichEditTest, ClipboardCarriesTextAndRichTextAndUndoRedoStepBack) {
  Edit->SetFocus();
  TGuiDriver::TypeText("first\rsecond");
  // From 3 to 9 are "st", the break at 5 and "sec". The break counts one here but reaches the
  // clipboard as CR LF.
  Select(3, 9);
  TGuiDriver::TypeText("\x03");  // Ctrl+C
  EXPECT_EQ(Clipboard()->AsText(), "st\r\nsec");
  UINT rtf = RegisterClipboardFormat("Rich Text Format");
  ASSERT_TRUE(Clipboard()->HasFormat(static_cast<Word>(rtf)));
  EXPECT_EQ(Edit->Perform(EM_CANPASTE, 0), 1);
  // A format of 0, as above, asks whether there is anything to paste; a given format is answered
  // for itself alone.
  EXPECT_EQ(Edit->Perform(EM_CANPASTE, rtf), 1);
  EXPECT_EQ(Edit->Perform(EM_CANPASTE, CF_BITMAP), 0);
  {
    HGLOBAL h = Clipboard()->GetAsHandle(static_cast<Word>(rtf));
    ASSERT_NE(h, nullptr);
    std::string bytes(static_cast<const char*>(GlobalLock(h)));
    // The handle is unlocked but not freed, because it still belongs to the clipboard.
    GlobalUnlock(h);
    EXPECT_EQ(bytes.rfind("{\\rtf", 0), 0u) << bytes;
  }
  TGuiDriver::TypeText("\x18");  // Ctrl+X
  EXPECT_EQ(Edit->Text(), "firond");
  EXPECT_TRUE(Edit->Perform(EM_CANUNDO));
  TGuiDriver::TypeText("\x1A");  // Ctrl+Z
  EXPECT_EQ(Edit->Text(), "first\r\nsecond");
  EXPECT_TRUE(Edit->Perform(EM_CANREDO));
  Edit->Perform(EM_REDO);
  EXPECT_EQ(Edit->Text(), "firond");
  Select(0, 0);
  TGuiDriver::TypeText("\x16");  // Ctrl+V: the rich text
  EXPECT_EQ(Edit->Text(), "st\r\nsecfirond");
  // The caret stands behind the pasted text: 2 for "st", 1 for the break and 3 for "sec".
  EXPECT_EQ(Sel().cpMin, 6);

  // Pasting stops at MaxLength (a paragraph break counts one); a full control refuses with a beep.
  Edit->SetMaxLength(16);
  Integer beeps = Dialogs->BeepCount();
  // The text holds 12 positions and the limit is 16, so four more fit: "st", the break and "s".
  // Cutting the text short makes no beep; the next paste finds no room at all and does.
  Edit->Perform(WM_PASTE);
  EXPECT_EQ(Edit->Text(), "st\r\nsecst\r\nsfirond");
  EXPECT_EQ(Dialogs->BeepCount(), beeps);
  Edit->Perform(WM_PASTE);
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
  // Nothing selected: copying leaves the clipboard alone.
  Clipboard()->SetAsText("kept");
  Edit->Perform(WM_COPY);
  EXPECT_EQ(Clipboard()->AsText(), "kept");
}

// ---- The messages -----------------------------------------------------------------------------------
TEST_F(RichEditTest, SelectionRangeAndFindMessagesAnswerAsTheVersionTwoControl) {
  // Positions used below: "world" starts at 6, the break is 11, the second "hello" starts at 12,
  // "World" at 18, the last "hello" at 25, and the text ends at 30.
  Edit->SetText("Hello world\r\nhello World, hello");
  // Selections.
  Select(0, -1);
  EXPECT_EQ(Sel().cpMax, 30);
  Select(2, 5);
  Select(-1, 0);  // deselects at the caret
  EXPECT_EQ(Sel().cpMin, 5);
  EXPECT_EQ(Sel().cpMax, 5);
  // An end beyond the text is brought back to 30, which is also what the message answers.
  CHARRANGE r{6, 100};
  EXPECT_EQ(Edit->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r)), 30);
  DWORD s = 0, e = 0;
  // Both ends come back twice, through the pointers and packed into the result with the start in
  // the low word.
  EXPECT_EQ(Edit->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e)), MakeLParam(6, 30));
  EXPECT_EQ(s, 6u);
  EXPECT_EQ(e, 30u);
  // Selected text: CR LF through SelText, a lone CR through the messages.
  EXPECT_EQ(Edit->SelText(), "world\r\nhello World, hello");
  char buf[64] = {};
  // 5 for "world", 1 for the lone CR and 18 for the rest make 24; the same text through SelText
  // has one byte more.
  EXPECT_EQ(Edit->Perform(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buf)), 24);
  EXPECT_STREQ(buf, "world\rhello World, hello");
  TEXTRANGEA tr;
  // Positions 9 to 14 are "l", "d", the break, "h" and "e". The answer of 5 leaves out the
  // terminating zero.
  tr.chrg = {9, 14};
  tr.lpstrText = buf;
  EXPECT_EQ(Edit->Perform(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)), 5);
  EXPECT_STREQ(buf, "ld\rhe");
  tr.chrg = {25, -1};
  EXPECT_EQ(Edit->Perform(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(Edit->Perform(EM_SELECTIONTYPE), SEL_TEXT | SEL_MULTICHAR);
  Select(3, 4);
  EXPECT_EQ(Edit->Perform(EM_SELECTIONTYPE), SEL_TEXT);
  Select(3, 3);
  EXPECT_EQ(Edit->Perform(EM_SELECTIONTYPE), SEL_EMPTY);

  // Finding: forward inside the range, with case and whole-word rules.
  struct {
    const char* Text;
    // A Max of -1 means the end of the text. The "hello" at 25 ends at 30, so a Max of 29 rules it
    // out. A Min of 7 lies one past the start of the first "world", so the search goes on to the
    // one at 18.
    Integer Min, Max;
    WPARAM Flags;
    // Start of the match, or -1 for none; an empty search text also counts as not found.
    LRESULT Found;
  } const finds[] = {
      {"hello", 0, -1, 0, 0},
      {"hello", 0, -1, FR_MATCHCASE, 12},
      {"hello", 13, -1, 0, 25},
      {"hello", 13, 29, 0, -1},  // the match must end inside the range
      {"World", 0, -1, FR_MATCHCASE, 18},
      {"worl", 0, -1, FR_WHOLEWORD, -1},
      {"world", 7, -1, FR_WHOLEWORD, 18},
      {"d\rh", 0, -1, 0, 10},  // across the paragraph break
      {"", 0, -1, 0, -1},
      {"absent", 0, -1, 0, -1},
  };
  for (const auto& f : finds) {
    FINDTEXTA ft;
    ft.chrg = {f.Min, f.Max};
    ft.lpstrText = f.Text;
    EXPECT_EQ(Edit->Perform(EM_FINDTEXT, f.Flags, reinterpret_cast<LPARAM>(&ft)), f.Found) << f.Text << " " << f.Min;
  }
  // The framework's option set has to reach the message as flags: without stMatchCase "WORLD"
  // would match at 6.
  EXPECT_EQ(Edit->FindText("WORLD", 0, 30, {stMatchCase}), -1);
  EXPECT_EQ(Edit->FindText("world", 0, 30, {stWholeWord}), 6);

  // EM_REPLACESEL replaces and leaves the caret behind the new text.
  Select(0, 5);
  // The caret ends at 3 for "Bye", 1 for the break and 3 for "now", which makes 7.
  Edit->Perform(EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("Bye\r\nnow"));
  EXPECT_EQ(Edit->Text(), "Bye\r\nnow world\r\nhello World, hello");
  EXPECT_EQ(Sel().cpMin, 7);
}

TEST_F(RichEditTest, SmallMessagesOfTheControlTable) {
  Edit->SetText("abc");
  // Event mask: the window's creation asks for change, selection, resize and protection.
  EXPECT_EQ(static_cast<DWORD>(Edit->Perform(EM_GETEVENTMASK)),
            ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED);
  // Setting a mask answers the one it replaces, which is why the four flags from the window's
  // creation show up once more.
  EXPECT_EQ(static_cast<DWORD>(Edit->Perform(EM_SETEVENTMASK, 0, ENM_NONE)),
            ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED);
  Integer changes = 0;
  Edit->OnChange = [&](TObject*) { ++changes; };
  // With ENM_NONE the text changes but the handler stays silent; after ENM_CHANGE is set the same
  // call reaches it once.
  Edit->SetText("abcd");
  EXPECT_EQ(changes, 0);
  Edit->Perform(EM_SETEVENTMASK, 0, ENM_CHANGE);
  Edit->SetText("abcde");
  EXPECT_EQ(changes, 1);
  // Background colour answers the previous one.
  EXPECT_EQ(static_cast<COLORREF>(Edit->Perform(EM_SETBKGNDCOLOR, 0, 0x00FFFF)), ColorToRGB(clWindow));
  // A first parameter of 1 goes back to the system's window colour and makes the second
  // meaningless. The answer is the yellow set by the call before.
  EXPECT_EQ(static_cast<COLORREF>(Edit->Perform(EM_SETBKGNDCOLOR, 1, 0)), 0x00FFFFu);
  // Accepted and without effect; refused without OLE.
  EXPECT_EQ(Edit->Perform(EM_SETTYPOGRAPHYOPTIONS, TO_ADVANCEDTYPOGRAPHY, TO_ADVANCEDTYPOGRAPHY), 1);
  EXPECT_EQ(Edit->Text(), "abcde");
  EXPECT_EQ(Edit->Perform(EM_GETOLEINTERFACE, 0, 0), 0);
  // Modify flag and read-only.
  EXPECT_EQ(Edit->Perform(EM_GETMODIFY), 0);
  Edit->Perform(EM_SETMODIFY, 1);
  EXPECT_TRUE(Edit->Modified());
  Edit->Perform(EM_SETREADONLY, 1);
  EXPECT_TRUE(Edit->ReadOnly());
  // The limit travels in the second parameter of this message, and the property has to show it
  // too.
  Edit->Perform(EM_EXLIMITTEXT, 0, 40);
  EXPECT_EQ(Edit->MaxLength(), 40);
  // Formatting rectangle.
  TRect fr = Rect(5, 6, 200, 150), got;
  Edit->Perform(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&fr));
  Edit->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got, fr);
  // Positions and points agree, inside the formatting rectangle.
  TPoint p;
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 0);
  // Character 0 stands exactly in the rectangle's corner because nothing is scrolled or indented.
  EXPECT_EQ(p, (TPoint{5, 6}));
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 3);
  EXPECT_GT(p.X, 5);
  EXPECT_EQ(Edit->Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)), 3);
  // The text survives a new window; a new parent empties the control.
  Edit->RecreateWnd();
  // RecreateWnd gives up the window and HandleNeeded makes the next one right away, so the text
  // has to be carried from one to the other.
  Edit->HandleNeeded();
  EXPECT_EQ(Edit->Text(), "abcde");
  auto* panel = new TForm(Application);
  panel->Show();
  Edit->SetParent(panel);
  EXPECT_EQ(Edit->Text(), "");
}

// In a record that was read, a mask bit says that the whole selection agrees on that attribute.
// Where the bit is absent the attribute varies, and its field must not be relied on.
TEST_F(RichEditTest, CharacterFormatsLeaveOutOfTheMaskWhatVariesAcrossTheSelection) {
  Edit->SetText("plain bold red");
  Select(6, 10);
  SetCharFormat(CFM_BOLD, CFE_BOLD);
  Select(11, 14);
  // The Effects of 0 matter together with CFM_COLOR: with CFE_AUTOCOLOR set there, the text would
  // keep the default colour and crTextColor would go unused.
  SetCharFormat(CFM_COLOR | CFM_SIZE | CFM_FACE, 0, [](CHARFORMAT2A& f) {
    f.crTextColor = 0x0000FF;
    // Heights are in twips, 20 to a point, so 280 is 14 points.
    f.yHeight = 280;
    std::strcpy(f.szFaceName, "Courier New");
  });
  Select(11, 14);
  CHARFORMAT2A f = CharFormat();
  EXPECT_EQ(f.dwMask, CFM_ALL | CFM_BACKCOLOR | CFM_WEIGHT);
  EXPECT_EQ(f.crTextColor, 0x0000FFu);
  EXPECT_EQ(f.dwEffects & CFE_AUTOCOLOR, 0u);
  // No back colour was given to this run, so the automatic one still holds although its mask bit
  // is set.
  EXPECT_EQ(f.dwEffects & CFE_AUTOBACKCOLOR, CFE_AUTOBACKCOLOR);
  EXPECT_EQ(f.yHeight, 280);
  EXPECT_STREQ(f.szFaceName, "Courier New");  // as set, not as substituted

  // Over mixed runs: what differs is left out, the rest stays.
  struct {
    Integer A, B;
    // Bits expected to be absent. The range 0 to 10 joins plain and bold text, so bold differs and
    // the weight with it. The range 6 to 14 also reaches the red run with its own colour, size and
    // face. The last two rows each stay inside one run.
    DWORD Varies;
  } const mixed[] = {
      {0, 10, CFM_BOLD | CFM_WEIGHT},
      {6, 14, CFM_BOLD | CFM_WEIGHT | CFM_COLOR | CFM_SIZE | CFM_FACE},
      {0, 5, 0},
      {7, 9, 0},
  };
  for (const auto& m : mixed) {
    Select(m.A, m.B);
    EXPECT_EQ(CharFormat().dwMask, (CFM_ALL | CFM_BACKCOLOR | CFM_WEIGHT) & ~m.Varies) << m.A << ".." << m.B;
  }
  // The short record: no back colour or weight in the mask, nothing written past its 60 bytes.
  struct {
    CHARFORMATA F;
    Byte Guard[24];
  } shortForm;
  // The guard lies right behind the short record and covers the 24 bytes that a CHARFORMAT2A has
  // more. It's filled with a pattern first, so a control that wrote the long record would leave
  // its mark.
  std::memset(shortForm.Guard, 0xAB, sizeof(shortForm.Guard));
  Select(0, 14);
  EXPECT_EQ(static_cast<DWORD>(Edit->Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&shortForm.F))),
            CFM_ALL & ~(CFM_BOLD | CFM_COLOR | CFM_SIZE | CFM_FACE));
  for (Byte b : shortForm.Guard) EXPECT_EQ(b, 0xAB);
  // A record of another size is refused.
  CHARFORMAT2A bad;
  // cbSize is how the control knows which record it was given, so a size that fits neither makes
  // both messages answer 0 instead of writing into memory of unknown length.
  bad.cbSize = 70;
  EXPECT_EQ(Edit->Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bad)), 0);
  EXPECT_EQ(Edit->Perform(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bad)), 0);

  // The framework's attribute objects over the same messages.
  Select(6, 10);
  EXPECT_TRUE(Edit->SelAttributes()->Style().Contains(fsBold));
  // clWindowText isn't stored as a fixed colour but switches the automatic colour back on.
  Edit->SelAttributes()->SetColor(clWindowText);
  EXPECT_EQ(CharFormat().dwEffects & CFE_AUTOCOLOR, CFE_AUTOCOLOR);
  Select(0, 14);
  // ConsistentAttributes is the mask in the framework's terms: bold varies over the whole text,
  // italic is the same throughout.
  EXPECT_FALSE(Edit->SelAttributes()->ConsistentAttributes().Contains(caBold));
  EXPECT_TRUE(Edit->SelAttributes()->ConsistentAttributes().Contains(caItalic));
  // Sizes are kept within 1 to 1638 points.
  Select(0, 5);
  SetCharFormat(CFM_SIZE, 0, [](CHARFORMAT2A& f) { f.yHeight = 5000000; });
  // 5000000 twips are cut to 1638 points, which are 32760 twips.
  EXPECT_EQ(CharFormat().yHeight, 1638 * 20);

  // Typing with nothing selected takes the pending format.
  Select(14, 14);
  // There is no text in an empty selection to change, so the format waits at the caret for the
  // next character typed.
  SetCharFormat(CFM_ITALIC, CFE_ITALIC);
  Edit->Perform(WM_CHAR, 'x');
  Select(14, 15);
  EXPECT_EQ(CharFormat().dwEffects & CFE_ITALIC, CFE_ITALIC);

  // The defaults follow the control's font; text that had the old default follows too.
  Edit->Font()->SetName("Times New Roman");
  CHARFORMAT2A d = CharFormat(SCF_DEFAULT);
  EXPECT_STREQ(d.szFaceName, "Times New Roman");
  Select(0, 5);
  // This text was given a size of its own above but no face, and so it still follows the face of
  // the font. The range 11 to 14 had its face set and keeps it.
  EXPECT_STREQ(CharFormat().szFaceName, "Times New Roman");
  Select(11, 14);
  EXPECT_STREQ(CharFormat().szFaceName, "Courier New");
}

TEST_F(RichEditTest, ProtectedTextAsksBeforeAChange) {
  Edit->SetText("keep this safe");
  Select(5, 9);
  SetCharFormat(CFM_PROTECTED, CFE_PROTECTED);
  std::vector<std::pair<Integer, Integer>> asked;
  bool allow = false;
  // Allow is the event's answer, allow the test's own switch. The switch is captured by reference,
  // so flipping it further down changes what this same handler answers.
  Edit->OnProtectChange = [&](TObject*, Integer A, Integer B, bool& Allow) {
    asked.emplace_back(A, B);
    Allow = allow;
  };
  Edit->SetFocus();
  // A caret strictly inside the protected word: even an insertion that removes nothing has to ask.
  Select(6, 6);
  TGuiDriver::TypeText("x");
  EXPECT_EQ(Edit->Text(), "keep this safe");
  Select(0, 7);
  TGuiDriver::PressKey(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "keep this safe");
  ASSERT_EQ(asked.size(), 2u);
  // The event gets the whole range about to change, 0 to 7, and not just its protected part from 5
  // to 7.
  EXPECT_EQ(asked[1], (std::pair<Integer, Integer>{0, 7}));
  // Unprotected text around it changes without asking.
  Select(0, 4);
  TGuiDriver::TypeText("K");
  EXPECT_EQ(Edit->Text(), "K this safe");
  EXPECT_EQ(asked.size(), 2u);
  allow = true;
  // Cutting "keep" down to "K" moved the protected word from 5..9 to 2..6, and its protection
  // moved with it.
  Select(2, 6);
  TGuiDriver::TypeText("that");
  EXPECT_EQ(Edit->Text(), "K that safe");
  // Without EN_PROTECTED in the mask the change is refused.
  Edit->SetText("abc");
  Select(0, 3);
  SetCharFormat(CFM_PROTECTED, CFE_PROTECTED);
  Edit->Perform(EM_SETEVENTMASK, 0, ENM_CHANGE);
  // allow is still true here, yet the change fails: with the bit gone from the mask the handler
  // isn't asked at all.
  Edit->SetSelText("z");
  EXPECT_EQ(Edit->Text(), "abc");
}

// The text has three paragraphs, starting at 0, 4 and 8. A caret alone is enough to pick its
// paragraph, so the first part changes the first paragraph and leaves the others at their
// defaults.
TEST_F(RichEditTest, ParagraphFormatsReadBackAndMixedParagraphsClearTheirBits) {
  Edit->SetText("one\r\ntwo\r\nthree");
  Select(0, 0);
  PARAFORMAT2 p;
  p.dwMask = PFM_STARTINDENT | PFM_OFFSET | PFM_RIGHTINDENT | PFM_ALIGNMENT | PFM_NUMBERING | PFM_TABSTOPS |
             PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING;
  p.dxStartIndent = 720;
  // The offset applies to the lines after the first one, counted from the start indent, so those
  // begin at 720 - 360 = 360 twips.
  p.dxOffset = -360;
  p.dxRightIndent = 144;
  p.wAlignment = PFA_CENTER;
  p.wNumbering = PFN_BULLET;
  p.cTabCount = 40;  // at most 32 are kept
  // Fills the 32 places there are. The count above claims 40, so the control has to limit it by
  // itself, and the last stop kept is 360 * 32.
  for (Integer i = 0; i < MAX_TAB_STOPS; ++i) p.rgxTabs[i] = 360 * (i + 1);
  p.dySpaceBefore = 120;
  p.dySpaceAfter = 240;
  p.bLineSpacingRule = 4;
  p.dyLineSpacing = 300;
  EXPECT_EQ(Edit->Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p)), 1);
  PARAFORMAT2 g;
  Edit->Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&g));
  // PFM_OFFSETINDENT is a way to set an indent, relative to the present one, and so isn't among
  // the bits read back.
  EXPECT_EQ(g.dwMask, (PFM_ALL & ~PFM_OFFSETINDENT) | PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING);
  EXPECT_EQ(g.dxStartIndent, 720);
  EXPECT_EQ(g.dxOffset, -360);
  EXPECT_EQ(g.dxRightIndent, 144);
  EXPECT_EQ(g.wAlignment, PFA_CENTER);
  EXPECT_EQ(g.wNumbering, PFN_BULLET);
  EXPECT_EQ(g.cTabCount, 32);
  EXPECT_EQ(g.rgxTabs[31], 360 * 32);
  EXPECT_EQ(g.dySpaceBefore, 120);
  EXPECT_EQ(g.dySpaceAfter, 240);
  EXPECT_EQ(g.bLineSpacingRule, 4);
  EXPECT_EQ(g.dyLineSpacing, 300);
  // The six line-spacing rules read back as set.
  for (Byte rule = 0; rule <= 5; ++rule) {
    PARAFORMAT2 s;
    s.dwMask = PFM_LINESPACING;
    s.bLineSpacingRule = rule;
    // Rule 5 counts in twentieths of a line, so 40 means double spacing, while 280 is a height in
    // twips. The value has to read back even under the rules that make no use of it.
    s.dyLineSpacing = rule == 5 ? 40 : 280;
    Edit->Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&s));
    PARAFORMAT2 r;
    Edit->Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.bLineSpacingRule, rule);
    EXPECT_EQ(r.dyLineSpacing, s.dyLineSpacing);
  }
  // Relative start indent.
  PARAFORMAT2 rel;
  // With this bit the 100 is added to the 720 already there. Paragraph() answers in points, and
  // 820 / 20 is 41.
  rel.dwMask = PFM_OFFSETINDENT;
  rel.dxStartIndent = 100;
  Edit->Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&rel));
  EXPECT_EQ(Edit->Paragraph()->FirstIndent(), 41);  // 820 twips
  // Over the first two paragraphs only the common values stay in the mask.
  Select(1, 5);
  // The selection 1 to 5 reaches from the first paragraph into the second, which has none of the
  // formats set above.
  PARAFORMAT2 m;
  Edit->Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&m));
  EXPECT_EQ(m.dwMask & (PFM_STARTINDENT | PFM_ALIGNMENT | PFM_NUMBERING | PFM_TABSTOPS), 0u);
  EXPECT_EQ(m.dwMask & PFM_RIGHTINDENT, 0u);
  // The short record has no spacing and nothing is written past its 156 bytes.
  struct {
    PARAFORMAT F;
    Byte Guard[32];
  } shortForm;
  std::memset(shortForm.Guard, 0xCD, sizeof(shortForm.Guard));
  // Positions 10 to 12 lie in the third paragraph alone, so every bit the short record can hold is
  // set. The guard behind it covers the 32 bytes that a PARAFORMAT2 has more.
  Select(10, 12);
  Edit->Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&shortForm.F));
  EXPECT_EQ(shortForm.F.dwMask, PFM_ALL & ~PFM_OFFSETINDENT);
  for (Byte b : shortForm.Guard) EXPECT_EQ(b, 0xCD);
  // The framework's paragraph object.
  Edit->Paragraph()->SetAlignment(taRightJustify);
  Edit->Paragraph()->SetNumbering(nsBullet);
  EXPECT_EQ(Edit->Paragraph()->Alignment(), taRightJustify);
  EXPECT_EQ(Edit->Paragraph()->Numbering(), nsBullet);
  Edit->Paragraph()->SetTabCount(2);
  // The count is set first so that index 1, the second stop, exists when its position is given.
  Edit->Paragraph()->SetTab(1, 72);
  EXPECT_EQ(Edit->Paragraph()->Tab(1), 72);
  EXPECT_EQ(Edit->Paragraph()->TabCount(), 2);
}

// ---- The line view ------------------------------------------------------------------------------------
TEST_F(RichEditTest, LinesAreTheLaidOutLinesWithSoftWraps) {
  // Narrow enough for the paragraph to wrap. Where it wraps depends on the font, so the test asks
  // for more than two lines and then checks that the messages agree with each other.
  Edit->SetBounds(10, 10, 120, 200);
  const std::string para = "one two three four five six seven eight nine ten eleven";
  Edit->SetText(para + "\r\nx");
  Integer count = static_cast<Integer>(Edit->Perform(EM_GETLINECOUNT));
  ASSERT_GT(count, 2);
  TStrings* lines = Edit->Lines();
  EXPECT_EQ(lines->Count(), count);
  std::string joined;
  // A soft wrap adds no character, so the length of the lines joined so far is also the position
  // where the next line starts. The last line is left out of the loop because a real paragraph
  // break comes before it.
  for (Integer i = 0; i + 1 < count; ++i) {
    EXPECT_EQ(Edit->Perform(EM_LINEINDEX, i), static_cast<LRESULT>(joined.size()));
    // EM_LINELENGTH takes a character position, not a line's index, hence the EM_LINEINDEX inside.
    EXPECT_EQ(Edit->Perform(EM_LINELENGTH, Edit->Perform(EM_LINEINDEX, i)), static_cast<LRESULT>(lines->Get(i).size()));
    joined += lines->Get(i);
  }
  EXPECT_EQ(joined, para);
  EXPECT_EQ(lines->Get(count - 1), "x");
  EXPECT_EQ(Edit->Perform(EM_LINEINDEX, count), -1);
  Select(3, 3);
  // An index of -1 asks for the line with the caret, which stands at 3 in the first line.
  EXPECT_EQ(Edit->Perform(EM_LINEINDEX, -1), 0);
  // The break counts one, so "x" is at para.size() + 1.
  EXPECT_EQ(Edit->Perform(EM_EXLINEFROMCHAR, 0, static_cast<LPARAM>(para.size() + 1)), count - 1);
  // Without word wrap a paragraph is one line.
  Edit->SetWordWrap(false);
  EXPECT_EQ(Edit->Perform(EM_GETLINECOUNT), 2);
}

TEST_F(RichEditTest, LineViewInsertsPutsAndDeletesLikeTheFramework) {
  TStrings* lines = Edit->Lines();
  EXPECT_EQ(lines->Count(), 0);
  lines->Add("a");
  lines->Add("b");
  // Add puts a break behind each line, so the text ends in an empty line that the next Add fills.
  EXPECT_EQ(Edit->Text(), "a\r\nb\r\n");
  EXPECT_EQ(lines->Count(), 2);  // the empty last line is not counted
  lines->Insert(1, "mid");
  EXPECT_EQ(Edit->Text(), "a\r\nmid\r\nb\r\n");
  // Just past an empty last line nothing is inserted.
  lines->Insert(4, "never");
  EXPECT_EQ(Edit->Text(), "a\r\nmid\r\nb\r\n");
  // Past a last line with text the line is appended behind it.
  Edit->SetText("a\r\nb");
  // Here the last line has text, so the break goes in front of the new line and the text doesn't
  // end with one.
  lines->Insert(2, "c");
  EXPECT_EQ(Edit->Text(), "a\r\nb\r\nc");
  // Indexes out of range are passed over without an exception, here and in the Put(7) below.
  lines->Insert(-1, "no");
  lines->Put(1, "B");
  EXPECT_EQ(Edit->Text(), "a\r\nB\r\nc");
  lines->Put(7, "no");
  lines->Delete(0);
  EXPECT_EQ(Edit->Text(), "B\r\nc");
  // The last line has no break of its own to take along, so the one before it stays and the text
  // ends in "\r\n".
  lines->Delete(1);
  EXPECT_EQ(Edit->Text(), "B\r\n");
  // A line longer than the framework's 4096-byte buffer comes back cut to what fits.
  Edit->SetWordWrap(false);
  // Word wrap is off so that all 5000 characters stay on one line; 4095 of them come back, one
  // less than the buffer's size.
  Edit->SetText(std::string(5000, 'w'));
  EXPECT_EQ(lines->Get(0).size(), 4095u);
  // EM_GETLINE learns the buffer's size from its first Word, so that has to be written before the
  // call. With 16 bytes the control gives 15 characters.
  char buf[16];
  *reinterpret_cast<Word*>(buf) = sizeof(buf);
  EXPECT_EQ(Edit->Perform(EM_GETLINE, 0, reinterpret_cast<LPARAM>(buf)), 15);
  EXPECT_EQ(Edit->Perform(EM_GETLINE, 3, reinterpret_cast<LPARAM>(buf)), 0);
}

// ---- Streams --------------------------------------------------------------------------------------------
TEST_F(RichEditTest, StreamsGiveTheSameTextWhateverTheChunkSize) {
  std::string text;
  // Every third line ends in a lone LF and the others in CR LF, so the reader has to tell the two
  // apart even when a chunk ends between CR and LF.
  for (Integer i = 0; i < 600; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  text += "end";
  std::string expected;
  for (char c : text) {
    // Works out the result apart from the control: a CR goes before an LF that has none, and an
    // existing CR LF stays as it is.
    if (c == '\n' && (expected.empty() || expected.back() != '\r')) expected += '\r';
    expected += c;
  }
  for (Integer chunk : {1, 7, 4096}) {
    SetRichEditStreamChunkSize(chunk);
    // The outer size is what the control asks for per call, the inner one what the callback gives
    // at most. Small values of either split the CR LF pairs across calls.
    for (Integer handOver : {1, 5, 4096}) {
      TSource src;
      src.Data = text;
      src.MaxChunk = handOver;
      DWORD err = 1;
      StreamIn(Edit, SF_TEXT, src, &err);
      EXPECT_EQ(err, 0u);
      ASSERT_EQ(Edit->Text(), expected) << chunk << "/" << handOver;
      TSource out;
      EXPECT_EQ(StreamOut(Edit, SF_TEXT, out, &err), static_cast<LRESULT>(expected.size()));
      EXPECT_EQ(err, 0u);
      EXPECT_EQ(out.Data, expected);
      // Full chunks plus one for the rest: the control has to fill its chunks and may not, say,
      // call once for each paragraph.
      EXPECT_LE(out.Calls, static_cast<Integer>(expected.size()) / chunk + 1);
    }
  }
  SetRichEditStreamChunkSize(0);
  EXPECT_EQ(RichEditStreamChunkSize(), 4096);
  // A load is never cut at MaxLength, which limits typing and pasting only.
  Edit->SetMaxLength(10);
  TSource longer;
  longer.Data = std::string(50, 'L');
  StreamIn(Edit, SF_TEXT, longer);
  EXPECT_EQ(Edit->GetTextLen(), 50);
  Edit->SetText(std::string(30, 'T'));
  EXPECT_EQ(Edit->GetTextLen(), 30);
  Edit->SetMaxLength(0);
  // Into the selection, and the selection out.
  Edit->SetText("ab");
  Select(1, 1);
  TSource mid;
  mid.Data = "XY";
  StreamIn(Edit, SF_TEXT | SFF_SELECTION, mid);
  EXPECT_EQ(Edit->Text(), "aXYb");
  Select(1, 3);
  TSource sel;
  // After the insertion "XY" stands at 1 to 3, and just these two bytes go out.
  StreamOut(Edit, SF_TEXT | SFF_SELECTION, sel);
  EXPECT_EQ(sel.Data, "XY");
}

TEST_F(RichEditTest, RichTextStreamsOutAndBackInWithItsFormats) {
  // Braces, the backslash and the byte 0xE9 have a special form in RTF, so both the writer's
  // escaping and the reader's way back are put to the test.
  Edit->SetText("plain bold red\r\nindented {brace} \\ caf\xE9");
  Select(6, 14);
  SetCharFormat(CFM_BOLD | CFM_COLOR, CFE_BOLD, [](CHARFORMAT2A& f) { f.crTextColor = 0x0000FF; });
  // The second paragraph starts at 15, so a caret at 16 picks it and leaves the first one without
  // bullet or indent.
  Select(16, 16);
  PARAFORMAT2 p;
  p.dwMask = PFM_STARTINDENT | PFM_NUMBERING | PFM_ALIGNMENT;
  p.dxStartIndent = 720;
  p.wNumbering = PFN_BULLET;
  p.wAlignment = PFA_CENTER;
  Edit->Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
  const std::string text = Edit->Text();

  SetRichEditStreamChunkSize(7);
  TSource out;
  DWORD err = 1;
  StreamOut(Edit, SF_RTF, out, &err);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(out.Data.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0", 0), 0u) << out.Data;

  auto* copy = new TRichEdit(Form);
  copy->SetParent(Form);
  copy->SetBounds(10, 220, 300, 100);
  for (Integer chunk : {1, 7, 4096}) {
    SetRichEditStreamChunkSize(chunk);
    TSource in;
    in.Data = out.Data;
    in.MaxChunk = chunk == 1 ? 3 : 4096;
    StreamIn(copy, SF_RTF, in, &err);
    EXPECT_EQ(err, 0u);
    ASSERT_EQ(copy->Text(), text) << chunk;
    copy->Perform(EM_SETSEL, 6, 14);
    CHARFORMAT2A f;
    copy->Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    EXPECT_TRUE(f.dwMask & CFM_BOLD);
    // CFE_AUTOCOLOR has to be off as well, or the red would be stored in the record without being
    // the colour shown.
    EXPECT_EQ(f.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR), CFE_BOLD);
    EXPECT_EQ(f.crTextColor, 0x0000FFu);
    copy->Perform(EM_SETSEL, 0, 5);
    copy->Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    EXPECT_EQ(f.dwEffects & CFE_BOLD, 0u);
    copy->Perform(EM_SETSEL, 17, 17);
    PARAFORMAT2 g;
    copy->Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&g));
    EXPECT_EQ(g.dxStartIndent, 720);
    EXPECT_EQ(g.wNumbering, PFN_BULLET);
    EXPECT_EQ(g.wAlignment, PFA_CENTER);
    // What was read writes the same bytes again.
    TSource again;
    StreamOut(copy, SF_RTF, again);
    // The first output was written 7 bytes at a time and this one in the present chunk size, so
    // equal bytes also show that the size has no influence on what is written.
    EXPECT_EQ(again.Data, out.Data);
  }
  // A selection goes out alone and comes in at the caret with its formats.
  Select(6, 10);
  TSource sel;
  StreamOut(Edit, SF_RTF | SFF_SELECTION, sel);
  // The brackets show where the text lands: with the caret between them, nothing outside may
  // change and no paragraph break may come along.
  copy->SetText("[]");
  copy->Perform(EM_SETSEL, 1, 1);
  TSource in;
  in.Data = sel.Data;
  StreamIn(copy, SF_RTF | SFF_SELECTION, in, &err);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(copy->Text(), "[bold]");
  copy->Perform(EM_SETSEL, 1, 5);
  EXPECT_TRUE(copy->SelAttributes()->Style().Contains(fsBold));
  // The line view saves and loads rich text, and plain text with PlainText.
  TMemoryStream ms;
  Edit->Lines()->SaveToStream(&ms);
  // Writing leaves the stream at its end, so loading needs it put back to the start.
  ms.SetPosition(0);
  copy->Lines()->LoadFromStream(&ms);
  EXPECT_EQ(copy->Text(), text);
  copy->PlainText = true;
  TMemoryStream plain;
  copy->Lines()->SaveToStream(&plain);
  EXPECT_EQ(plain.Size(), static_cast<Int64>(text.size()));
  // Cut short, rich text still loads what it holds.
  TSource cut;
  // The 8 is the length of "bold red", so the data ends right behind the word, with its groups
  // still open.
  cut.Data = out.Data.substr(0, out.Data.find("bold red") + 8);
  StreamIn(copy, SF_RTF, cut, &err);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(copy->Text().rfind("plain bold red", 0), 0u) << copy->Text() << "\n" << cut.Data;
}

TEST_F(RichEditTest, AFailingCallbackStopsTheTransferAndLosesNothing) {
  Edit->SetText("before");
  Edit->SetModified(true);
  SetRichEditStreamChunkSize(7);
  TSource src;
  src.Data = std::string(100, 'n');
  // Three calls succeed and bring up to 7 bytes each before the fourth fails. None of them may
  // show in the text, so the old text has to stay until a load is complete.
  src.FailAtCall = 3;
  DWORD err = 0;
  EXPECT_EQ(StreamIn(Edit, SF_TEXT, src, &err), 0);
  EXPECT_EQ(err, 7u);
  EXPECT_EQ(Edit->Text(), "before");
  EXPECT_TRUE(Edit->Modified());
  TSource out;
  // The very first call fails, so nothing has been collected by then.
  out.FailAtCall = 0;
  StreamOut(Edit, SF_TEXT, out, &err);
  EXPECT_EQ(err, 9u);
  EXPECT_EQ(out.Data, "");
  // RTF that is not RTF is an error; the line view then reads it as text.
  TSource notRtf;
  notRtf.Data = "just text";
  StreamIn(Edit, SF_RTF, notRtf, &err);
  EXPECT_NE(err, 0u);
  EXPECT_EQ(Edit->Text(), "before");
  TMemoryStream ms;
  ms.WriteBuffer("just text", 9);
  ms.SetPosition(0);
  // The attempt to read RTF has already used up part of the stream, so the second attempt has to
  // begin where the first did for all nine bytes to arrive.
  Edit->Lines()->LoadFromStream(&ms);
  EXPECT_EQ(Edit->Text(), "just text");
  EXPECT_FALSE(Edit->Modified());
}

namespace {
// A stream whose reads fail.
class TBrokenStream : public TMemoryStream {
 public:
  // Throwing is needed here: an answer of 0 would look like the end of an empty stream and not
  // like a failure.
  Integer Read(void*, Integer) override { throw EReadError("Stream read error"); }
};
}  // namespace

TEST_F(RichEditTest, ALoadThatFailsAsRtfAndAsTextRaisesFailedToLoadStream) {
  Edit->SetText("kept");
  TBrokenStream s;
  try {
    // The caller sees EOutOfResources with a fixed text, not the EReadError thrown by the stream.
    Edit->Lines()->LoadFromStream(&s);
    ADD_FAILURE() << "no exception";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to Load Stream");
  }
  EXPECT_EQ(Edit->Text(), "kept");
}

// ---- Pages ----------------------------------------------------------------------------------------------
namespace {
// Pages EM_FORMATRANGE cuts the text into on a recording DC: the first character of each page
// and the texts drawn on it.
struct TPages {
  std::vector<Integer> Starts;
  std::vector<std::string> Drawn;
};
// Renders page after page, each starting at the position the call before answered, until the end
// of the text is reached. The loop tests its condition last, so an empty text still gives one
// page. Twips is the rectangle in 1440ths of an inch.
TPages Paginate(TCustomRichEdit* E, const TRect& Twips) {
  TPages out;
  TDcRecorder rec;
  HDC dc = CreateRecordingDc(&rec, 816, 1056);
  FORMATRANGE r;
  r.hdc = r.hdcTarget = dc;
  r.rc = Twips;
  r.rcPage = Twips;
  r.chrg.cpMin = 0;
  r.chrg.cpMax = -1;
  Integer last = E->GetTextLen();
  do {
    out.Starts.push_back(r.chrg.cpMin);
    // Emptied for each page so that Drawn gets that page's texts alone.
    rec.Clear();
    Integer next = static_cast<Integer>(E->Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(r.rc, Twips) << "the rectangle given is left as it was";
    std::string drawn;
    for (const TDrawRecord& t : rec.Texts()) drawn += t.Text;
    out.Drawn.push_back(drawn);
    // An answer that doesn't move forward would keep the loop running for ever. For an empty text
    // an answer of 0 is right, hence the test on last.
    if (next <= r.chrg.cpMin && last > 0) {
      ADD_FAILURE() << "no progress at " << next;
      break;
    }
    r.chrg.cpMin = next;
  } while (r.chrg.cpMin < last);
  // A null range tells the control to drop what it keeps between pages. That comes before the DC
  // it was working with is deleted.
  E->Perform(EM_FORMATRANGE, 0, 0);
  DeleteDC(dc);
  return out;
}
}  // namespace

TEST_F(RichEditTest, FormatRangePagesAddUpToEveryCharacterWithoutAnEmptyLastPage) {
  std::string text, all;
  for (Integer i = 0; i < 120; ++i) {
    std::string line = "Paragraph " + std::to_string(i) + " of the long text, with words enough to wrap once or twice";
    text += line + "\r\n";
    // Spaces are left out of both sides of the comparison, so it doesn't matter whether a space at
    // a soft wrap is drawn.
    for (char c : line)
      if (c != ' ') all += c;
  }
  Edit->SetText(text);  // ends with a paragraph break: no empty page for it
  TPages pages = Paginate(Edit, Rect(1440, 1440, 1440 * 5, 1440 * 8));
  ASSERT_GT(pages.Starts.size(), 3u);
  std::string drawn;
  for (const std::string& d : pages.Drawn) {
    EXPECT_FALSE(d.empty());
    for (char c : d)
      if (c != ' ') drawn += c;
  }
  EXPECT_EQ(drawn, all);
  // Measuring gives the same pages as rendering.
  TDcRecorder rec;
  HDC dc = CreateRecordingDc(&rec, 816, 1056);
  FORMATRANGE r;
  r.hdc = r.hdcTarget = dc;
  r.rc = r.rcPage = Rect(1440, 1440, 1440 * 5, 1440 * 8);
  r.chrg = {pages.Starts[1], -1};
  // A first parameter of 0 measures without drawing: started at the second page, it has to stop
  // where the third began, and the recorder stays empty.
  EXPECT_EQ(Edit->Perform(EM_FORMATRANGE, 0, reinterpret_cast<LPARAM>(&r)), pages.Starts[2]);
  EXPECT_TRUE(rec.Texts().empty());
  // Only the range asked for is drawn, also when it starts inside a line.
  r.chrg = {0, 9};
  EXPECT_EQ(Edit->Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&r)), 9);
  ASSERT_FALSE(rec.Texts().empty());
  EXPECT_EQ(rec.Texts()[0].Text, "Paragraph");
  rec.Clear();
  // Positions 4 to 9 of "Paragraph 0" are "graph"; the range starts inside a word as well as
  // inside a line.
  r.chrg = {4, 9};
  EXPECT_EQ(Edit->Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&r)), 9);
  ASSERT_FALSE(rec.Texts().empty());
  EXPECT_EQ(rec.Texts()[0].Text, "graph");
  Edit->Perform(EM_FORMATRANGE, 0, 0);
  DeleteDC(dc);

  // An empty text is one page.
  Edit->SetText("");
  TPages empty = Paginate(Edit, Rect(0, 0, 1440 * 8, 1440 * 10));
  EXPECT_EQ(empty.Starts.size(), 1u);
}

// ---- Painting and links ---------------------------------------------------------------------------------
TEST_F(RichEditTest, PaintsRunsInTheirColoursAndFontsThroughTheDc) {
  Edit->SetText("plain bold");
  Select(6, 10);
  SetCharFormat(CFM_BOLD | CFM_COLOR | CFM_BACKCOLOR, CFE_BOLD, [](CHARFORMAT2A& f) {
    f.crTextColor = 0x0000FF;
    f.crBackColor = 0x00FFFF;
  });
  // The selection is dropped before painting so that the runs appear in their own colours.
  Select(0, 0);
  TDcRecorder rec;
  HDC dc = CreateRecordingDc(&rec, 300, 200);
  // Given a DC in its first parameter, WM_PAINT draws on that one, which here records the calls.
  Edit->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  std::vector<TDrawRecord> texts = rec.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "plain ");
  EXPECT_EQ(texts[0].FontWeight, 400);
  EXPECT_EQ(texts[1].Text, "bold");
  EXPECT_EQ(texts[1].FontWeight, 700);
  EXPECT_EQ(texts[1].TextColor, 0x0000FFu);
  EXPECT_GT(texts[1].Rect.Left, texts[0].Rect.Left);
  // Two pixels inside the bold run's corner, so the fill found there is the run's back colour.
  const TDrawRecord* back = rec.FillAt(TPoint{texts[1].Rect.Left + 2, texts[1].Rect.Top + 2});
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Color, 0x00FFFFu);
  DeleteDC(dc);
}

namespace {
// Keeps each link notification together with the link's text. EN_LINK brings just a range, so the
// text is fetched on the spot, before a later change could move it. Other notifications go on to
// the base class.
class TLinkEdit : public TRichEdit {
 public:
  explicit TLinkEdit(TComponent* Owner) : TRichEdit(Owner) {}
  std::vector<std::pair<UINT, std::string>> Seen;
  void CNNotify(TMessage& M) override {
    auto* h = reinterpret_cast<NMHDR*>(M.LParam);
    if (h && h->code == EN_LINK) {
      auto* l = reinterpret_cast<ENLINK*>(h);
      char buf[256];
      TEXTRANGEA r;
      r.chrg = l->chrg;
      r.lpstrText = buf;
      Perform(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&r));
      Seen.emplace_back(l->msg, buf);
      return;
    }
    TRichEdit::CNNotify(M);
  }
};
}  // namespace

TEST_F(RichEditTest, DetectedLinksReportClicksAndShowAsLinks) {
  auto* e = new TLinkEdit(Form);
  e->SetParent(Form);
  e->SetBounds(10, 220, 400, 60);
  e->SetText("see www.example.com/a, mail mailto:x@y.z or file:c:/x and http is no link");
  // Switched on after the text was set, so the text already there has to be searched.
  e->Perform(EM_AUTOURLDETECT, 1);
  // ENM_LINK is added to the present mask and doesn't replace it; without it the control would
  // find links but not report them.
  e->Perform(EM_SETEVENTMASK, 0, e->Perform(EM_GETEVENTMASK) | ENM_LINK);
  TPoint p;
  e->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 6);
  TGuiDriver::Click(e, p.X + 1, p.Y + 3);
  // One click gives two notifications, the press and the release. The comma behind the address
  // isn't part of the link.
  ASSERT_EQ(e->Seen.size(), 2u);
  EXPECT_EQ(e->Seen[0], (std::pair<UINT, std::string>{WM_LBUTTONDOWN, "www.example.com/a"}));
  EXPECT_EQ(e->Seen[1].first, static_cast<UINT>(WM_LBUTTONUP));
  // The link effect over each kind; plain words are not links.
  struct {
    Integer A, B;
    bool Link;
  } const cases[] = {{4, 21, true}, {28, 40, true}, {44, 53, true}, {58, 62, false}, {0, 3, false}};
  for (const auto& c : cases) {
    e->Perform(EM_SETSEL, c.A, c.B);
    CHARFORMAT2A f;
    e->Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    EXPECT_EQ((f.dwEffects & CFE_LINK) != 0, c.Link) << c.A;
    // The bit says that the range agrees throughout, so the link reaches exactly from A to B and
    // doesn't merely touch it.
    EXPECT_TRUE(f.dwMask & CFM_LINK) << c.A;
  }
  // Without detection no click is reported.
  e->Perform(EM_AUTOURLDETECT, 0);
  e->Seen.clear();
  TGuiDriver::Click(e, p.X + 1, p.Y + 3);
  EXPECT_TRUE(e->Seen.empty());
}

TEST_F(RichEditTest, ScrollingKeepsTheCaretInViewAndResizeRequestsFollowTheText) {
  std::vector<TRect> requests;
  Edit->OnResizeRequest = [&](TObject*, TRect R) { requests.push_back(R); };
  std::string text;
  for (Integer i = 0; i < 60; ++i) text += "row " + std::to_string(i) + "\r\n";
  Edit->SetText(text);
  ASSERT_FALSE(requests.empty());
  TRect fr = Edit->FormattingRect();
  EXPECT_EQ(requests.back().Top, fr.Top);
  // Sixty rows are taller than the edit, so the size asked for has to exceed the present
  // rectangle.
  EXPECT_GT(requests.back().Height(), fr.Height());
  size_t before = requests.size();
  Edit->Perform(EM_REQUESTRESIZE);
  EXPECT_EQ(requests.size(), before + 1);

  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 0);
  Select(static_cast<Integer>(Edit->Perform(EM_LINEINDEX, 50)), static_cast<Integer>(Edit->Perform(EM_LINEINDEX, 50)));
  Edit->Perform(EM_SCROLLCARET);
  Integer first = static_cast<Integer>(Edit->Perform(EM_GETFIRSTVISIBLELINE));
  EXPECT_GT(first, 30);
  EXPECT_LE(first, 50);
  TPoint p;
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Edit->Perform(EM_LINEINDEX, 50));
  EXPECT_GE(p.Y, fr.Top);
  EXPECT_LT(p.Y, fr.Bottom);
  Edit->Perform(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 0);
  Edit->Perform(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 1);
  Edit->Perform(EM_LINESCROLL, 0, 10);
  // The message counts from where the text stands: 1 + 10 is 11.
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 11);
  Edit->Perform(WM_VSCROLL, SB_BOTTOM);
  Integer last = static_cast<Integer>(Edit->Perform(EM_GETFIRSTVISIBLELINE));
  // At the bottom one more line down has to change nothing.
  Edit->Perform(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), last);
  // The painted text starts at the first visible line.
  TDcRecorder rec;
  HDC dc = CreateRecordingDc(&rec, 300, 200);
  Edit->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  ASSERT_FALSE(rec.Texts().empty());
  // Each row fits on one line, so the index of the first visible line is also the number in its
  // text.
  EXPECT_EQ(rec.Texts()[0].Text, "row " + std::to_string(last));
  DeleteDC(dc);
}

TEST_F(RichEditTest, PicturesTakeTheirShownSizeAndPaintThroughTheDc) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/rtf_fuzz/picture.rtf", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  TSource src;
  src.Data = ss.str();
  ASSERT_FALSE(src.Data.empty());
  DWORD err = 1;
  StreamIn(Edit, SF_RTF, src, &err);
  ASSERT_EQ(err, 0u);
  std::string text = Edit->Text();
  // The 4 steps over the marker and its space to the picture, which takes up one position. String
  // indexes serve as positions here, which holds as long as no paragraph break comes before them.
  size_t png = text.find("png ") + 4, dib = text.find("dib ") + 4;
  ASSERT_LT(dib, text.size());
  auto x = [&](size_t p) {
    TPoint pt;
    Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pt), static_cast<LPARAM>(p));
    return pt;
  };
  // 300 twips at half scale: 10 pixels; the DIB at its goal of 30 x 15 twips: 2 pixels.
  EXPECT_EQ(x(png + 1).X - x(png).X, 10);
  // The distance to the next position is the picture's width. At 15 twips to a pixel, 150 twips
  // give the 10 and 30 twips the 2.
  EXPECT_EQ(x(dib + 1).X - x(dib).X, 2);
  Select(static_cast<Integer>(png), static_cast<Integer>(png + 1));
  EXPECT_EQ(Edit->Perform(EM_SELECTIONTYPE), SEL_OBJECT);
  Select(0, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP hb = CreateCompatibleBitmap(dc, Edit->ClientWidth(), Edit->ClientHeight());
  HGDIOBJ old = SelectObject(dc, hb);
  Edit->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  // The DIB's two pixels: red, then blue, one pixel above the baseline.
  TPoint d = x(dib);
  // Find the red pixel in the item's column.
  bool red = false;
  // The picture stands on the baseline, whose height depends on the font, so a column of 30 pixels
  // is searched instead of one fixed spot.
  for (Integer y = d.Y; y < d.Y + 30 && !red; ++y) red = GetPixel(dc, d.X, y) == 0x0000FFu;
  // Builds a list of the column's colours; as part of the failure message it runs just when the
  // check fails.
  EXPECT_TRUE(red) << [&] {
    std::string o;
    for (Integer y = d.Y; y < d.Y + 30; ++y) {
      char b[32];
      std::snprintf(b, sizeof b, "%06x ", static_cast<unsigned>(GetPixel(dc, d.X, y)));
      o += b;
    }
    return o + " at " + std::to_string(d.X) + "," + std::to_string(d.Y);
  }();
  // GDI won't delete a bitmap that is still selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(hb);
  DeleteDC(dc);
  // Written back, the pictures keep their bytes.
  TSource out;
  StreamOut(Edit, SF_RTF, out);
  EXPECT_NE(out.Data.find("89504e470d0a1a0a"), std::string::npos);
}

TEST_F(RichEditTest, DraggingTheSelectionMovesItAndCtrlCopiesIt) {
  Edit->SetText("one two three");
  // A point one pixel into the character and a little below the line's top, so that it counts as
  // on the character.
  auto pos = [&](Integer P) {
    TPoint pt;
    Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pt), P);
    return TPoint{pt.X + 1, pt.Y + 3};
  };
  // The press has to fall inside the selection; elsewhere it would begin a new one. Keys carries
  // MK_CONTROL through all three messages, while MK_LBUTTON is gone at the release because the
  // button is then up.
  auto drag = [&](Integer From, Integer To, Integer Keys) {
    TPoint f = pos(From), t = pos(To);
    Edit->Perform(WM_LBUTTONDOWN, MK_LBUTTON | Keys, MakeLParam(f.X, f.Y));
    Edit->Perform(WM_MOUSEMOVE, MK_LBUTTON | Keys, MakeLParam(t.X, t.Y));
    Edit->Perform(WM_LBUTTONUP, Keys, MakeLParam(t.X, t.Y));
  };
  Select(0, 4);  // "one "
  // The target 13 counts in the old text. With the four characters gone from the front, they go in
  // at 9.
  drag(1, 13, 0);
  EXPECT_EQ(Edit->Text(), "two threeone ");
  EXPECT_EQ(Edit->SelText(), "one ");
  Select(0, 4);  // "two "
  // Position 9 lies behind "two three", and since a copy takes nothing away, the new text starts
  // and is selected right there.
  drag(2, 9, MK_CONTROL);
  EXPECT_EQ(Edit->Text(), "two threetwo one ");
  EXPECT_EQ(Sel().cpMin, 9);
  // Dropped inside itself nothing moves; a press without a move just places the caret.
  Select(0, 3);
  drag(1, 2, 0);
  EXPECT_EQ(Edit->Text(), "two threetwo one ");
  Select(4, 9);
  TPoint p = pos(6);
  Edit->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.X, p.Y));
  Edit->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y));
  // A press inside the selection could have been the start of a drag, so the selection is checked
  // after the release, when it has to be gone.
  EXPECT_EQ(Sel().cpMin, 6);
  EXPECT_EQ(Sel().cpMax, 6);
  // Formats travel with the text.
  Edit->SetText("ab cd");
  Select(0, 2);
  SetCharFormat(CFM_BOLD, CFE_BOLD);
  drag(1, 5, 0);
  EXPECT_EQ(Edit->Text(), " cdab");
  // Two characters moved from the front to the end of five, so they now stand at 3 to 5.
  Select(3, 5);
  EXPECT_TRUE(Edit->SelAttributes()->Style().Contains(fsBold));
}

TEST_F(RichEditTest, AVerticalScrollBarShowsForTallTextAndScrollsIt) {
  std::string text;
  for (Integer i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\r\n";
  Edit->SetText(text);
  Integer wide = Edit->ClientWidth();
  Edit->SetScrollBars(ssVertical);
  EXPECT_LT(Edit->ClientWidth(), wide);
  TScrollInfo si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(Edit->WindowScrollBars()->GetInfo(SB_VERT, si));
  EXPECT_EQ(si.nPos, 0);
  // The bar counts in pixels and not in lines: its page is the height of the formatting rectangle.
  // That's why the step of one line below is checked as a position greater than 0.
  EXPECT_EQ(si.nPage, static_cast<UINT>(Edit->FormattingRect().Height()));
  // A press on the lower arrow scrolls one line.
  TRect w = TRect{0, 0, Edit->ClientWidth() + TWindowScrollBars::Thickness(), Edit->ClientHeight()};
  // The bar lies outside the client area, so its thickness is added to the client width to find
  // the corner with the arrow.
  TGuiDriver::Click(Edit, w.Right - 3, w.Bottom - 3);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 1);
  Edit->WindowScrollBars()->GetInfo(SB_VERT, si);
  EXPECT_GT(si.nPos, 0);
  // Short text needs no bar.
  Edit->SetText("short");
  EXPECT_EQ(Edit->ClientWidth(), wide);
}

// Right to left the vertical bar stands at the left edge and the text right of it, in the window
// and under the mouse; the direction changes while the edit shows. The formatting rectangle asked
// for keeps the coordinates it was set in.
TEST_F(RichEditTest, RightToLeftTheVerticalBarStandsAtTheLeft) {
  // The direction belongs to the application and would carry over into later tests. A destructor
  // puts it back even when a failed assertion leaves the test early.
  struct LayoutBack {
    ~LayoutBack() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } back;
  std::string text;
  for (Integer i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\r\n";
  Edit->SetText(text);
  Edit->SetScrollBars(ssVertical);
  // Taken after the bar has appeared, so cw is the width without it, and the same width has to
  // hold when the bar changes sides.
  const Integer bar = TWindowScrollBars::Thickness(), cw = Edit->ClientWidth(), ch = Edit->ClientHeight();
  auto charAt = [&](Integer X, Integer Y) {
    TPoint q{X, Y};
    return static_cast<Integer>(Edit->Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&q)));
  };
  TRect asked;
  Edit->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&asked));
  const TRect left = Edit->FormattingRect();
  EXPECT_EQ(Edit->ClientAreaInWindow(), Rect(0, 0, cw, ch));

  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  // Lets the work set off by the new direction finish before anything is measured.
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Edit->ClientWidth(), cw);
  EXPECT_EQ(Edit->ClientAreaInWindow(), Rect(bar, 0, bar + cw, ch));
  EXPECT_EQ(Edit->FormattingRect(), Rect(left.Left + bar, left.Top, left.Right + bar, left.Bottom));
  TRect got;
  Edit->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got, asked);
  // The first row is drawn right of the bar: the bar's face at the left, ink just right of it.
  const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Edit);
  EXPECT_GT(CountNear(p, Rect(2, 20, bar - 2, 40), ColorToRGB(clBtnFace), 8), 20);
  EXPECT_GT(CountNear(p, Rect(bar + 1, 1, bar + 30, 14), ColorToRGB(clWindowText), 0x60), 0);
  // A click just right of the bar is on the text's first character; the lower arrow, now at the
  // left, scrolls one line.
  EXPECT_EQ(charAt(bar + 2, 3), 0);
  TGuiDriver::Click(Edit, bar + 2, 3);
  EXPECT_EQ(Sel().cpMin, 0);
  // Three pixels from the left and bottom edges, the mirror image of where the arrow is from left
  // to right.
  TGuiDriver::Click(Edit, 3, ch - 3);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 1);

  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  TGuiDriver::WaitIdle();
  // Both rectangles have to return exactly, so no shift may be left behind by the change there and
  // back.
  EXPECT_EQ(Edit->FormattingRect(), left);
  EXPECT_EQ(Edit->ClientAreaInWindow(), Rect(0, 0, cw, ch));
}

// ---- Sideways scrolling, disabled bars, the wheel and justified lines -----------------------------
TEST_F(RichEditTest, LinesThatDoNotWrapScrollSidewaysAndKeepTheCaretInView) {
  std::string wide;
  for (Integer i = 0; i < 60; ++i) wide += "word" + std::to_string(i) + " ";
  Edit->SetWordWrap(false);
  Edit->SetScrollBars(ssBoth);
  // Measured while the edit is empty, so there is nothing yet to need a horizontal bar.
  Integer tall = Edit->ClientHeight();
  Edit->SetText(wide + "\r\nshort");
  const TRect fr = Edit->FormattingRect();
  EXPECT_LT(Edit->ClientHeight(), tall);  // the horizontal bar took its room
  EXPECT_EQ(Edit->Perform(EM_GETLINECOUNT), 2);
  auto x = [&](Integer P) {
    TPoint pt;
    Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pt), P);
    return pt.X;
  };
  auto hpos = [&] {
    TScrollInfo si;
    si.fMask = SIF_ALL;
    Edit->WindowScrollBars()->GetInfo(SB_HORZ, si);
    return si.nPos;
  };
  // The position behind the last space, still on the first line, since the break comes right after
  // it.
  const Integer end = static_cast<Integer>(wide.size());
  // The caret at the end of the wide line brings it into view.
  Select(end, end);
  Edit->Perform(EM_SCROLLCARET);
  EXPECT_GT(hpos(), 0);
  EXPECT_GE(x(end), fr.Left);
  EXPECT_LT(x(end), fr.Right);
  // Character 0 has to be out of view: it's the text that moved and not just the bar's number.
  EXPECT_LT(x(0), fr.Left);
  // Positions and points agree while scrolled.
  for (Integer p : {end - 3, end - 12, end - 30}) {
    TPoint pt{x(p) + 1, fr.Top + 3};
    EXPECT_EQ(Edit->Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&pt)), p);
  }
  // The painted text starts left of the rectangle.
  {
    TDcRecorder rec;
    HDC dc = CreateRecordingDc(&rec, 300, 200);
    Edit->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    ASSERT_FALSE(rec.Texts().empty());
    EXPECT_LT(rec.Texts()[0].Rect.Left, fr.Left);
    DeleteDC(dc);
  }
  // The bar's messages move the text; the ends stop it.
  struct {
    Integer Code;
    Integer ExpectX0;  // where character 0 then is, relative to the rectangle's left (-1: left of it)
  } const cases[] = {{SB_LEFT, 0}, {SB_LINELEFT, 0}, {SB_LINERIGHT, -1}, {SB_RIGHT, -1}, {SB_LEFT, 0}};
  // The rows build on each other: SB_LINELEFT comes straight after SB_LEFT to show that the text
  // doesn't go past its left end.
  for (const auto& c : cases) {
    Edit->Perform(WM_HSCROLL, MakeWParam(c.Code, 0), 0);
    if (c.ExpectX0 == 0) {
      EXPECT_EQ(x(0), fr.Left) << c.Code;
    } else {
      EXPECT_LT(x(0), fr.Left) << c.Code;
    }
  }
  // The caret back at the start scrolls back.
  Select(end, end);
  Edit->Perform(EM_SCROLLCARET);
  Select(0, 0);
  Edit->Perform(EM_SCROLLCARET);
  EXPECT_EQ(hpos(), 0);
  EXPECT_EQ(x(0), fr.Left);
  // With word wrap nothing scrolls sideways and no horizontal bar shows.
  Edit->SetWordWrap(true);
  Edit->Perform(WM_HSCROLL, MakeWParam(SB_RIGHT, 0), 0);
  EXPECT_EQ(x(0), Edit->FormattingRect().Left);
  EXPECT_EQ(Edit->WindowScrollBars()->HorzHeight(), 0);
}

TEST_F(RichEditTest, HideScrollBarsOffKeepsTheBarsShownAndDisabledWhenNothingScrolls) {
  for (bool hide : {true, false}) {
    auto* e = new TRichEdit(Form);
    e->SetParent(Form);
    e->SetBounds(10, 220, 200, 100);
    e->HideScrollBars = hide;
    e->SetScrollBars(ssBoth);
    e->SetText("short");
    TWindowScrollBars* bars = e->WindowScrollBars();
    // The short text needs no scrolling, so both bars are disabled in either round; what
    // HideScrollBars decides is whether they still show and take their room.
    EXPECT_EQ(bars->Visible(SB_VERT), !hide);
    EXPECT_EQ(bars->Visible(SB_HORZ), !hide);
    EXPECT_FALSE(bars->Enabled(SB_VERT));
    EXPECT_EQ(e->ClientWidth(), e->Width() - 4 - (hide ? 0 : TWindowScrollBars::Thickness())) << hide;
    // Text taller than the window enables the vertical bar; a press on a disabled bar does nothing.
    std::string text;
    for (Integer i = 0; i < 30; ++i) text += "row\r\n";
    e->SetText(text);
    EXPECT_TRUE(bars->Visible(SB_VERT));
    EXPECT_TRUE(bars->Enabled(SB_VERT));
    if (!hide) {
      TGuiDriver::Click(e, 5, e->Height() - 8);  // the disabled horizontal bar's left arrow
      EXPECT_EQ(e->Perform(EM_GETFIRSTVISIBLELINE), 0);
    }
    // Deleted here and not left to the form, because the next round puts another edit in the same
    // place.
    delete e;
  }
}

TEST_F(RichEditTest, TheWheelScrollsThreeLinesANotchUnlessTheEventTakesIt) {
  std::string text;
  for (Integer i = 0; i < 60; ++i) text += "row " + std::to_string(i) + "\r\n";
  Edit->SetText(text);
  Edit->SetFocus();
  TGuiDriver::Wheel(Edit, -WHEEL_DELTA);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 3);
  // Three thirds of a notch together scroll as far as a whole one, from 3 to 6, so parts of a
  // notch may not get lost.
  for (Integer i = 0; i < 3; ++i) TGuiDriver::Wheel(Edit, -WHEEL_DELTA / 3);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 6);
  // Four notches would be 12 lines up, but the text stands at 6 and stops at 0.
  TGuiDriver::Wheel(Edit, 4 * WHEEL_DELTA);
  EXPECT_EQ(Edit->Perform(EM_GETFIRSTVISIBLELINE), 0);
  // A control that handles the wheel itself keeps the edit from scrolling.
  struct TWheelEdit : TRichEdit {
    using TRichEdit::TRichEdit;
    Integer Events = 0;
    // Counts the call and answers true each time, which tells the caller that the wheel has been
    // dealt with.
    bool DoMouseWheelDown(TShiftState, TPoint) override { return ++Events > 0; }
  };
  auto* e = new TWheelEdit(Form);
  e->SetParent(Form);
  e->SetBounds(10, 220, 200, 60);
  e->SetText(text);
  e->SetFocus();
  TGuiDriver::Wheel(e, -WHEEL_DELTA);
  EXPECT_EQ(e->Events, 1);
  EXPECT_EQ(e->Perform(EM_GETFIRSTVISIBLELINE), 0);
}

TEST_F(RichEditTest, AJustifiedLineEndsAtTheRightMarginWithWidenedGaps) {
  Edit->SetText("Justified text spreads its words so that every line but the last one of the paragraph "
                "ends exactly at the right margin of the formatting rectangle.");
  Select(0, 0);
  PARAFORMAT2 pf;
  pf.dwMask = PFM_ALIGNMENT;
  pf.wAlignment = PFA_JUSTIFY;
  ASSERT_EQ(Edit->Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)), 1);
  ASSERT_GT(Edit->Perform(EM_GETLINECOUNT), 2);
  const TRect fr = Edit->FormattingRect();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP hb = CreateCompatibleBitmap(dc, Edit->ClientWidth(), Edit->ClientHeight());
  HGDIOBJ old = SelectObject(dc, hb);
  Edit->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  // The rightmost inked pixel of each of the first two lines.
  auto rightmost = [&](Integer Line) {
    // The starts of this line and the next give the rows of pixels to search, so the helper needs
    // a line to follow the one asked for.
    TPoint a, b;
    Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&a), Edit->Perform(EM_LINEINDEX, Line));
    Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&b), Edit->Perform(EM_LINEINDEX, Line + 1));
    Integer right = -1;
    // Searches 3 pixels beyond the rectangle too, so ink that runs over the margin is found and
    // fails the test. A pixel counts as ink when its red part, the low byte, is under 0x80;
    // without any, the answer is -1.
    for (Integer y = a.Y; y < b.Y; ++y)
      for (Integer px = fr.Left; px < fr.Right + 3; ++px)
        if ((GetPixel(dc, px, y) & 0xFF) < 0x80) right = std::max(right, px);
    return right;
  };
  // The last line of a paragraph isn't stretched; with more than two lines made sure of above, 0
  // and 1 both are.
  for (Integer line : {0, 1}) {
    Integer r = rightmost(line);
    // Within a glyph's side bearing of the margin (unjustified, these lines end 40 pixels short).
    EXPECT_GE(r, fr.Right - 6) << line;
    EXPECT_LT(r, fr.Right) << line;
  }
  SelectObject(dc, old);
  DeleteObject(hb);
  DeleteDC(dc);
}

// ---- Drops from other programs ---------------------------------------------------------------------------
namespace {
// Drops D from outside the program onto the character P of E.
DWORD DropAt(TCustomRichEdit* E, Integer P, const TDataObject& D, TShiftState Shift = {},
             DWORD Allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK) {
  TPoint pt;
  E->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pt), P);
  // Allowed is what the source permits; the answer is the one effect the edit settled on, by which
  // a source knows whether to remove its text.
  return TGuiDriver::DropData(E, pt.X + 1, pt.Y + 3, D, Shift, Allowed);
}
}  // namespace

TEST_F(RichEditTest, TextDroppedFromOtherProgramsGoesWhereItFallsWithTheEffectTheKeysChoose) {
  const UINT rtf = RegisterClipboardFormat("Rich Text Format");
  TDataObject text;
  text.SetData(CF_TEXT, "XY ");
  TDataObject onlyRtf;
  onlyRtf.SetData(rtf, "{\\rtf1\\ansi XY }");
  TDataObject other;
  // The same bytes as the plain text but under a format the edit doesn't know, so the refusal
  // rests on the format alone.
  other.SetData(RegisterClipboardFormat("Some Other Format"), "XY ");
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  struct {
    const char* Name;
    const TDataObject* Data;
    TShiftState Shift;
    DWORD Allowed;
    bool ReadOnly, Plain;
    // Without keys the edit moves when the source permits it and copies otherwise; a refused drop
    // answers DROPEFFECT_NONE and leaves the text alone.
    DWORD Effect;
    const char* Text;
  } const cases[] = {
      {"move", &text, {}, all, false, false, DROPEFFECT_MOVE, "one XY two three"},
      {"ctrl copies", &text, {ssCtrl}, all, false, false, DROPEFFECT_COPY, "one XY two three"},
      {"ctrl shift links, which copies", &text, {ssCtrl, ssShift}, all, false, false, DROPEFFECT_COPY,
       "one XY two three"},
      {"move not allowed", &text, {}, DROPEFFECT_COPY, false, false, DROPEFFECT_COPY, "one XY two three"},
      {"rich text", &onlyRtf, {}, all, false, false, DROPEFFECT_MOVE, "one XY two three"},
      {"read-only", &text, {}, all, true, false, DROPEFFECT_NONE, "one two three"},
      {"plain takes no rich text", &onlyRtf, {}, all, false, true, DROPEFFECT_NONE, "one two three"},
      {"no text offered", &other, {}, all, false, false, DROPEFFECT_NONE, "one two three"},
  };
  for (const auto& c : cases) {
    Edit->PlainText = c.Plain;
    // The row before may have left the edit read-only, so that comes off before the text is set
    // again and goes back on just for the drop.
    Edit->SetReadOnly(false);
    Edit->SetText("one two three");
    Edit->SetReadOnly(c.ReadOnly);
    EXPECT_EQ(DropAt(Edit, 4, *c.Data, c.Shift, c.Allowed), c.Effect) << c.Name;
    EXPECT_EQ(Edit->Text(), c.Text) << c.Name;
    if (c.Effect != DROPEFFECT_NONE) {
      EXPECT_EQ(Edit->SelText(), "XY ") << c.Name;
    }
  }
  Edit->PlainText = false;
  Edit->SetReadOnly(false);
}

TEST_F(RichEditTest, DroppedRichTextKeepsItsFormatsButNoEmbeddedObjects) {
  const UINT rtf = RegisterClipboardFormat("Rich Text Format");
  Edit->SetText("one two");
  TDataObject d;
  // The object's group also holds a result "x" to show in its place. The text expected below has
  // no "x", so the whole group is dropped and not just its data.
  d.SetData(rtf, "{\\rtf1\\ansi {\\b bold}{\\object\\objemb{\\*\\objdata 0102}{\\result x}} end }");
  EXPECT_EQ(DropAt(Edit, 4, d), DROPEFFECT_MOVE);
  EXPECT_EQ(Edit->Text(), "one bold end two");
  Select(0, Edit->GetTextLen());
  EXPECT_EQ(Edit->Perform(EM_SELECTIONTYPE) & SEL_OBJECT, 0);
  Select(4, 8);
  EXPECT_TRUE(Edit->SelAttributes()->Style().Contains(fsBold));
  // "end" stands behind the bold group, so the bold has to stop where the group closes.
  Select(9, 12);
  EXPECT_FALSE(Edit->SelAttributes()->Style().Contains(fsBold));
}

TEST_F(RichEditTest, ADropCutShortByTheLengthLimitIsACopySoTheSourceKeepsItsText) {
  Edit->SetText("one two three");
  Edit->SetMaxLength(15);
  TDataObject d;
  d.SetData(CF_TEXT, "ABCDE");
  // With 13 of 15 places taken, "AB" is all that goes in. Answering a move would let the source
  // delete "CDE" as well, which arrived nowhere.
  EXPECT_EQ(DropAt(Edit, 4, d), DROPEFFECT_COPY);
  EXPECT_EQ(Edit->Text(), "one ABtwo three");
}

TEST_F(RichEditTest, DestroyedWhileTheClipboardHoldsItsCopyItAsksWhetherTheCopyStays) {
  struct {
    bool Save;       // the event's answer
    bool Replaced;   // another copy replaced it before the control went
    // Kept asks whether any text is on the clipboard afterwards. In the last row that is "other",
    // which the edit leaves alone without asking, although Save is false.
    bool Asked, Kept;
  } const cases[] = {{true, false, true, true}, {false, false, true, false}, {false, true, false, true}};
  for (const auto& c : cases) {
    auto* e = new TRichEdit(Form);
    e->SetParent(Form);
    e->SetText("abc def");
    e->Perform(EM_SETSEL, 0, 3);
    e->Perform(WM_COPY);
    if (c.Replaced) Clipboard()->SetAsText("other");
    bool asked = false;
    Integer objects = -1, chars = -1;
    e->OnSaveClipboard = [&](TObject*, Integer O, Integer N, bool& Save) {
      asked = true;
      objects = O;
      chars = N;
      Save = c.Save;
    };
    // The event comes from inside the destructor, so what the handler captured by reference has to
    // be alive at this point.
    delete e;
    EXPECT_EQ(asked, c.Asked) << c.Save << c.Replaced;
    if (asked) {
      EXPECT_EQ(objects, 0);
      EXPECT_EQ(chars, 3);
    }
    EXPECT_EQ(IsClipboardFormatAvailable(CF_TEXT), c.Kept) << c.Save << c.Replaced;
  }
}

TEST_F(RichEditTest, RichTextInAnotherCodePageGoesOutInItAgain) {
  // A Cyrillic document whose font names no character set: its bytes are read in the document's
  // page. Saving keeps the page; the font goes out as an ANSI one, so its letters go out as \u.
  TSource in;
  // The byte 0xC6 is the letter U+0416 in code page 1251, which is 1046 in decimal, the first
  // number looked for in the output.
  in.Data = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 \\'c6\\'e8\\'e7\\'ed\\'fc\\par}";
  DWORD err = 0;
  StreamIn(Edit, SF_RTF, in, &err);
  EXPECT_EQ(err, 0u);
  // Five letters with one position each; the closing \par adds no empty paragraph.
  EXPECT_EQ(Edit->Perform(WM_GETTEXTLENGTH, 0, 0), 5);
  TSource out;
  StreamOut(Edit, SF_RTF, out, &err);
  EXPECT_NE(out.Data.find("\\ansicpg1251"), std::string::npos) << out.Data;
  EXPECT_NE(out.Data.find("\\u1046?\\u1080?\\u1079?\\u1085?\\u1100?"), std::string::npos) << out.Data;
}

TEST_F(RichEditTest, AMetafilePictureIsDrawnAndWrittenBackAsItCame) {
  // A Windows metafile (no placeable header) whose window of 100 units is filled red, shown at
  // 300 x 300 twips (20 pixels).
  const std::string Pict =
      "{\\pict\\wmetafile8\\picw2646\\pich2646\\picwgoal300\\pichgoal300 "
      "0100090000032700000001000700000000000400000003010800050000000c026400640007000000fc020000ff00000000"
      "00040000002d010000070000001b046400640000000000030000000000}";
  TSource src;
  // With "ab" in front the picture is at position 2, so the distance from 2 to 3 is its width: 300
  // twips at 15 to a pixel are 20.
  src.Data = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ab" + Pict + "cd\\par}";
  DWORD err = 1;
  StreamIn(Edit, SF_RTF, src, &err);
  ASSERT_EQ(err, 0u);
  TPoint a, b;
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&a), 2);
  Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&b), 3);
  EXPECT_EQ(b.X - a.X, 20);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP hb = CreateCompatibleBitmap(dc, Edit->ClientWidth(), Edit->ClientHeight());
  HGDIOBJ old = SelectObject(dc, hb);
  Edit->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  Integer red = 0;
  // The columns are exactly the picture's 20. The 40 rows leave room for a line that is taller
  // than the picture.
  for (Integer y = a.Y; y < a.Y + 40; ++y)
    for (Integer x = a.X; x < a.X + 20; ++x) red += GetPixel(dc, x, y) == 0x0000FFu ? 1 : 0;
  EXPECT_GE(red, 18 * 18);  // the picture's square, less its one-pixel black outline
  SelectObject(dc, old);
  DeleteObject(hb);
  DeleteDC(dc);
  TSource out;
  StreamOut(Edit, SF_RTF, out);
  // Searching with the letters on both sides shows that the picture went out in its place, with
  // the same header words and the same unbroken digits.
  EXPECT_NE(out.Data.find("b" + Pict + "cd"), std::string::npos) << out.Data;
}
