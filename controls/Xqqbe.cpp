/*
 * Implements a query-by-example data set. Opening it goes through OpenEngineCursor, which turns
 * the not-supported code answered by ExecuteQBE into a database error, so no result set is
 * delivered.
 */
#include "controls/Xqqbe.h"

#include "framework/gui/Dialogs.h"

TxqQBE::TxqQBE(TComponent* AOwner)
    : TxqDataSetAdditions<TDBDataSetOn<TVmxQuery>>(AOwner), FQBE(std::make_unique<TStringList>()) {
  ValidateWithMask = false;
}

void TxqQBE::SetQBE(TStrings* Value) {
  const bool WasActive = Active();
  // The set is closed while its text changes; if reopening raises, the new text stays assigned and
  // the set stays closed.
  if (WasActive) Close();
  FQBE->Assign(Value);
  if (WasActive) Open();
}

Integer TxqQBE::ExecuteQBE(SmallInt& Cursor) {
  Cursor = 0;
  return DBIERR::QBENOTSUPPORTED;
}

void TxqQBE::OpenEngineCursor() {
  // Unlike the framework's QBE open, the error is not swallowed: the user learns why no result
  // set came back.
  SmallInt Cursor = 0;
  const Integer Code = ExecuteQBE(Cursor);
  if (Code != 0) DatabaseError(ResultText(Code));
  FCursor = Cursor;
}

void TxqQBE::FilterRefused() { MessageDlg("Local Filtering is not supported on this QBE.", mtWarning, mbOK, 0); }

// The initializer runs during static initialization, which publishes the properties and registers
// the class before they are looked up by name.
static const bool QBEPublished = [] {
  PublishDataSetAdditions<TxqQBE>(false);
  TPublisher<TxqQBE>()
      .Object("QBE", [](TxqQBE& O) -> TObject* { return O.QBE(); },
              [](TxqQBE& O, TObject* V) {
                if (auto* S = dynamic_cast<TStrings*>(V)) O.SetQBE(S);
              })
      .Field("AnswerTable", &TxqQBE::AnswerTable)
      .Field("AuxiliaryTables", &TxqQBE::AuxiliaryTables)
      .Field("BlankAsZero", &TxqQBE::BlankAsZero);
  RegisterClass<TxqQBE>();
  return true;
}();
