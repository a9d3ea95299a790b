/*
 * Holds a query-by-example text, can expand its named parameters, and reports that the engine
 * cannot run it. Opening goes through OpenEngineCursor, which calls ExecuteQBE and turns its
 * result code into a database error. A derived class that overrides ExecuteQBE to return zero and
 * a cursor would open normally.
 */
#include "controls/tables/Xqqbe.h"

#include <cctype>

#include "framework/gui/Dialogs.h"
#include "framework/rtl/SysUtils.h"

TxqQBE::TxqQBE(TComponent* AOwner)
    : TxqDataSetAdditions<TDBDataSetOn<TVmxQuery>>(AOwner), FQBE(std::make_unique<TStringList>()) {
  // Turns off the picture mask check that the shared base makes before posting.
  ValidateWithMask = false;
}

void TxqQBE::SetQBE(TStrings* Value) {
  const bool WasActive = Active();
  if (WasActive) Close();
  FQBE->Assign(Value);
  if (WasActive) Open();
}

namespace {

bool IsParamNameChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) || C == '#' || C == '_';
}

// Replaces, from the first occurrence on, each At..At+Length of Line by Value; the text after a
// replacement is cut to 255 characters.
void ReplaceAt(std::string& Line, size_t At, size_t Length, const std::string& Value) {
  std::string Rest = Line.substr(At + Length);
  if (Rest.size() > 255) Rest.resize(255);
  Line = Line.substr(0, At) + Value + Rest;
}

}  // namespace

std::string TxqQBE::QBEText() const {
  std::string Text;
  for (Integer I = 0; I < FQBE->Count(); ++I) {
    std::string Line = FQBE->Get(I);
    if (Line.find('~') != std::string::npos) {
      // Names match as prefixes, so order counts. With City before CityCode in the list, ~CityCode
      // is replaced first; the other way round, ~City would consume its beginning.
      for (Integer P = ParamNames.Count() - 1; P >= 0; --P) {
        const std::string Name = "~" + LowerCase(ParamNames.Get(P));
        const std::string Value = P < ParamValues.Count() ? ParamValues.Get(P) : std::string();
        // The search resumes behind the inserted value, so a value that contains its own ~name is
        // not expanded again.
        for (size_t At = LowerCase(Line).find(Name); At != std::string::npos;
             At = LowerCase(Line).find(Name, At + Value.size()))
          ReplaceAt(Line, At, Name.size(), Value);
      }
      for (size_t At = Line.find('~'); At != std::string::npos; At = Line.find('~', At + 1)) {
        size_t End = At + 1;
        while (End < Line.size() && IsParamNameChar(Line[End])) ++End;
        // A ~ with no name character after it stays in the text.
        if (End > At + 1) ReplaceAt(Line, At, End - At, " ");
      }
    }
    Text += (I ? "\r\n" : "") + Line;
  }
  return Text;
}

Integer TxqQBE::ExecuteQBE(SmallInt& Cursor) {
  // No engine statement takes a QBE text.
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

static const bool QBEPublished = [] {
  // False leaves ValidateWithMask and OnInvalidValue unpublished.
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
