// Keys as the window system delivers them (the key, its modifiers and the text it attaches) become
// the key-down and character messages the controls expect: every key X delivers with text is
// checked against what a memo makes of it, and no control character is ever typed into the text.
#include <QApplication>
#include <QKeyEvent>

#include "GuiTestSupport.h"
#include "framework/gui/AppInternal.h"
#include "framework/gui/StdCtrls.h"

namespace {

class KeyTranslationTest : public GuiTest {};

struct TKeyCase {
  const char* What;
  int Key;
  Qt::KeyboardModifiers Mods;
  QString Text;  // as the xcb platform attaches it
  const char* Expected;  // the memo's text after the key, from "abc" with the caret after "a"
};

TEST_F(KeyTranslationTest, EveryKeyWithTextTypesWhatAMemoExpects) {
  const std::vector<TKeyCase> Cases = {
      {"Delete", Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)), "ac"},
      {"keypad Delete", Qt::Key_Delete, Qt::KeypadModifier, QString(QChar(0x7F)), "ac"},
      {"Shift+Delete (cut)", Qt::Key_Delete, Qt::ShiftModifier, QString(QChar(0x7F)), "ac"},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), "bc"},
      {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, QString(QChar(0x7F)), "abc"},
      {"Return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "a\r\nbc"},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "a\r\nbc"},
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"), "abc"},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "abc"},
      {"keypad 5", Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"), "a5bc"},
      {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"), "a+bc"},
      {"keypad point", Qt::Key_Period, Qt::KeypadModifier, QStringLiteral("."), "a.bc"},
      {"AltGr+Q (German @)", Qt::Key_At, Qt::GroupSwitchModifier, QStringLiteral("@"), "a@bc"},
      {"AltGr+E (euro)", 0x20AC, Qt::GroupSwitchModifier, QString(QChar(0x20AC)), "a\x80" "bc"},
      {"composed e acute", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), "a\xE9" "bc"},
      {"dead acute alone", Qt::Key_Dead_Acute, Qt::NoModifier, QString(), "abc"},
      {"a control character with no key", 0, Qt::NoModifier, QString(QChar(0x7F)), "abc"},
      {"Ctrl+A selects, types nothing", Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), "abc"},
  };
  for (const TKeyCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto* Form = new TForm(Application);
    auto* Memo = new TMemo(Form);
    Memo->SetParent(Form);
    Memo->SetBounds(0, 0, 200, 100);
    Form->Show();
    Memo->SetFocus();
    Memo->SetText("abc");
    Memo->SetSelStart(1);
    TGuiDriver::WaitIdle();
    QWidget* W = ControlWidget(Form);
    QKeyEvent Down(QEvent::KeyPress, C.Key, C.Mods, C.Text);
    QApplication::sendEvent(W, &Down);
    QKeyEvent Up(QEvent::KeyRelease, C.Key, C.Mods, C.Text);
    QApplication::sendEvent(W, &Up);
    // The modifiers are let go of last, as the keyboard does (X reports them still held).
    for (const auto& [Key, Mod] : {std::pair{Qt::Key_Control, Qt::ControlModifier}, std::pair{Qt::Key_Shift, Qt::ShiftModifier}})
      if (C.Mods & Mod) {
        QKeyEvent Let(QEvent::KeyRelease, Key, Mod);
        QApplication::sendEvent(W, &Let);
      }
    TGuiDriver::WaitIdle();
    EXPECT_EQ(Memo->Text(), C.Expected);
    delete Form;
  }
}

}  // namespace
