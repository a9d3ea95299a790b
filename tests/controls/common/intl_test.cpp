/*
 * Checks the shared settings object behind LibraryIntl() and the dialog buttons whose look follows
 * it. LibraryIntl() makes the object when there is none, so deleting it gives the next call a new
 * one with defaults, and the fixture relies on this to separate the tests. A second TxqIntl made
 * by a test plays the instance on a form: connecting it, or ending its loading while connected,
 * copies its values into the shared object. Validation errors go through the same object, which
 * supplies the message and the handler that may change or stop it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/common/Xqintl.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Each test sees a fresh global instance with the defaults.
class IntlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication();
    delete LibraryIntl();  // whatever an earlier test made; the next use makes a fresh one
  }
  void TearDown() override { delete LibraryIntl(); }
};

TEST_F(IntlTest, DefaultsWithoutAnyFormInstance) {
  TxqIntl* g = LibraryIntl();
  EXPECT_EQ(g->DefaultEpochYear, 1950);
  EXPECT_EQ(g->FilterMemoSize, 65536);
  EXPECT_EQ(GetFilterMemoSize(), 65536);
  EXPECT_TRUE(g->UseLocateMethodForSearch);
  EXPECT_EQ(g->CheckBoxInGridStyle(), cbStyleAuto);
  EXPECT_EQ(g->IniFileName, "");
  EXPECT_TRUE(g->ReopenSQLTablesOnRefresh);
  EXPECT_TRUE(g->ADO.UseLocateWhenFindingValue);
  EXPECT_EQ(g->UserMessages.PictureValidateError, "Invalid characters. Field : ");
  EXPECT_EQ(g->UserMessages.xqDBGridDiscardChanges, "Discard changes to this record?");
  EXPECT_EQ(g->Navigator.Hints.PriorPageHint, "Move backward %d records");
  EXPECT_EQ(g->RichEdit.MenuLabels.SelectallCaption, "Select A&ll");
  EXPECT_EQ(g->RichEdit.NUMLockCaption, "NUM");
  EXPECT_EQ(g->BtnOKCaption, "&OK");
  // Application owns the shared object, so it needs no owner from the code that first asks for it.
  EXPECT_EQ(g->Owner(), Application);
}

TEST_F(IntlTest, FreeingTheGlobalMakesAFreshOneOnNextUse) {
  // A value other than the default is set first; otherwise the check after the delete could not
  // tell a new object from the old one.
  LibraryIntl()->DefaultEpochYear = 1900;
  delete LibraryIntl();
  EXPECT_EQ(LibraryIntl()->DefaultEpochYear, 1950);
}

TEST_F(IntlTest, ConnectingCopiesIntoTheGlobalWithTheIniName) {
  struct Case {
    const char* Name;
    const char* Expected;
  };
  // ".ini" is appended without looking for an extension already there, so "Grid.ini" gives
  // "Grid.ini.ini". An empty name stays empty, and the bare ".ini" also ends up empty.
  const Case cases[] = {{"Grid", "Grid.ini"}, {"Grid.ini", "Grid.ini.ini"}, {"", ""}, {".ini", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The shared object lives through all passes of the loop. This value shows that an empty
    // result was really written by the copy.
    LibraryIntl()->IniFileName = "stale";
    TxqIntl form(nullptr);
    form.IniFileName = c.Name;
    form.DefaultEpochYear = 1930;
    form.UserMessages.LocateNoMatches = "nothing";
    form.RichEdit.TabDialog.HelpContext = 7;
    form.SetConnected(true);
    EXPECT_EQ(LibraryIntl()->IniFileName, c.Expected);
    EXPECT_EQ(LibraryIntl()->DefaultEpochYear, 1930);
    EXPECT_EQ(LibraryIntl()->UserMessages.LocateNoMatches, "nothing");
    EXPECT_EQ(LibraryIntl()->RichEdit.TabDialog.HelpContext, 7);
    // Connected itself is left out of the copy.
    EXPECT_FALSE(LibraryIntl()->Connected());
  }
}

TEST_F(IntlTest, ConnectedInstanceKeepsOnlyTheCheckBoxStyleInStep) {
  TxqIntl form(nullptr);
  form.SetConnected(true);
  form.SetCheckBoxInGridStyle(cbStyleXmark);
  // A plain field written after connecting reaches nobody: the shared object keeps 65536. The
  // check box style has a setter, and that passes the change on.
  form.FilterMemoSize = 10;
  EXPECT_EQ(LibraryIntl()->CheckBoxInGridStyle(), cbStyleXmark);
  EXPECT_EQ(LibraryIntl()->FilterMemoSize, 65536);
  // Setting Connected on the global itself copies nothing and does not recurse.
  LibraryIntl()->SetConnected(true);
  EXPECT_TRUE(LibraryIntl()->Connected());
}

TEST_F(IntlTest, LoadingAConnectedInstanceCopies) {
  TxqIntl form(nullptr);
  form.BeginLoading();
  // Between BeginLoading and EndLoading, setting Connected copies nothing yet. The caption set
  // after it is therefore still part of the copy made in EndLoading, whatever the order of the
  // stored properties.
  SetOrdProp(&form, "Connected", 1);
  SetStrProp(&form, "BtnCancelCaption", "Abort");
  EXPECT_EQ(LibraryIntl()->BtnCancelCaption, "Cancel");
  form.EndLoading();
  EXPECT_EQ(LibraryIntl()->BtnCancelCaption, "Abort");
}

TEST_F(IntlTest, ValidationErrorBeepsAndRaisesUnlessTheHandlerSaysNo) {
  TScriptedDialogs dialogs;
  TxqIntl* g = LibraryIntl();
  try {
    g->DoValidationError(nullptr, nullptr);
    // Reached only if the call returned without raising, which would otherwise pass unnoticed.
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Invalid input value.  Use escape key to abandon changes");
  }
  EXPECT_EQ(dialogs.BeepCount(), 1);

  // This handler leaves its last argument alone, so the beep and the exception still come, with
  // the new text.
  g->OnValidationErrorUsingMask = [](TObject*, TField*, std::string& Msg, bool&) { Msg = "Bad date"; };
  try {
    g->DoValidationError(nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Bad date");
  }
  EXPECT_EQ(dialogs.BeepCount(), 2);

  // Set through the published event, as a form description would.
  SetMethodProp(g, "OnValidationErrorUsingMask",
                TxqPictureValidationError([](TObject*, TField*, std::string&, bool& DoDefault) { DoDefault = false; }));
  EXPECT_NO_THROW(g->DoValidationError(nullptr, nullptr));
  // The count runs over the whole test: one beep for each of the two raised errors and none for
  // the call the handler stopped.
  EXPECT_EQ(dialogs.BeepCount(), 2);
}

TEST_F(IntlTest, DialogButtonsAtNinetySixPixelsPerInch) {
  TForm form(nullptr);
  struct Case {
    bool Bitmapped;
    Byte Kind;
    const char* Caption;
    Integer Height;
    TModalResult Result;
    bool Cancel;
  };
  const Case cases[] = {
      {true, 1, "&OK", 27, mrOk, false},     {true, 2, "Cancel", 27, mrCancel, true},
      {true, 3, "Help", 27, mrNone, false},  {false, 1, "&OK", 24, mrOk, false},
      {false, 2, "Cancel", 24, mrCancel, true}, {false, 3, "Help", 24, mrNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + (c.Bitmapped ? " glyph" : " plain"));
    LibraryIntl()->OKCancelBitmapped = c.Bitmapped;
    // The form owns the buttons, so the loop must not free them; they go when the form does.
    TButton* b = CreateDialogButton(&form, c.Kind);
    EXPECT_EQ(b->Owner(), &form);
    EXPECT_EQ(b->Parent(), &form);
    EXPECT_FALSE(b->Visible());
    EXPECT_EQ(b->Width(), 77);
    EXPECT_EQ(b->Height(), c.Height);
    EXPECT_EQ(b->Caption(), c.Caption);
    EXPECT_EQ(b->ModalResult, c.Result);
    EXPECT_EQ(b->Cancel, c.Cancel);
    auto* bit = dynamic_cast<TBitBtn*>(b);
    EXPECT_EQ(bit != nullptr, c.Bitmapped);
    if (bit) {
      EXPECT_EQ(bit->Margin, 2);
      EXPECT_EQ(bit->NumGlyphs(), 2);
      EXPECT_EQ(bit->Spacing, -1);
      EXPECT_EQ(bit->Font()->Height(), -11);
      EXPECT_EQ(bit->Font()->Name(), "MS Sans Serif");
      // The cast holds because the kinds 1 to 3 used here have the same numbers as the matching
      // TBitBtnKind values.
      EXPECT_EQ(bit->Kind(), static_cast<TBitBtnKind>(c.Kind));
    }
  }
}

}  // namespace
