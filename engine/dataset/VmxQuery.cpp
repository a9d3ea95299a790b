/*
 * Runs SQL text through the engine's statement handles and presents the resulting cursor as a data
 * set. A change to the text list reaches QueryChanged, which outside loading closes the query and,
 * with ParamCheck on or at design time, rebuilds the parameters; the engine parses the wide copy,
 * FSQLText. OpenEngineCursor and ExecSQL prepare a statement if there is none, send the
 * parameters, execute, and release only what they prepared themselves. A data link reopens an
 * active query when its master moves, and unbound parameters then take the values of the master's
 * fields of the same name.
 */
#include "engine/dataset/VmxQuery.h"

#include <cmath>
#include <cstring>
#include <cstdio>

#include "engine/session/VmxEng.h"
#include "engine/storage/qzUtils.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/TypInfo.h"
#include "engine/dataset/VmxDataSetText.h"

using VmxDataSetText::ToWide;
using VmxDataSetText::FromWide;
using VmxDataSetText::FloatText;

// ---- Data link -----------------------------------------------------------------------------------------

TDataSet* TQueryDataLink::GetDetailDataSet() { return FQuery; }

void TQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

// A null Field means the record as a whole changed. Edits to a single master field do not reopen
// the query.
void TQueryDataLink::RecordChanged(TField* Field) {
  if (!Field && FQuery->Active()) FQuery->RefreshParams();
}

void TQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// ---- Life ----------------------------------------------------------------------------------------------

TVmxQuery::TVmxQuery(TComponent* AOwner)
    : TVmxDataSet(AOwner), FSQL(new TStringList), FParams(new TParams(this)), FDataLink(new TQueryDataLink(this)) {
  // Callers can edit the lines of the list directly, so this hook, not SetSQL, is what catches a
  // text change.
  FSQL->OnChange = [this](TObject*) { QueryChanged(); };
  FParams->PropName = "Params";
}

TVmxQuery::~TVmxQuery() {
  try {
    Disconnect();
  } catch (...) {
    // Only engine handles are released here; the component goes either way.
  }
  FDataLink->SetDataSource(nullptr);
  // The handler captures this; it is unhooked before the members go, so a late change cannot call
  // into a half-destroyed query.
  FSQL->OnChange = nullptr;
}

void TVmxQuery::DefineProperties(TFiler* Filer) {
  TVmxDataSet::DefineProperties(Filer);
  // Parameters are streamed only when there are some or, on an inherited form, when they differ
  // from the ancestor's.
  bool HasData = FParams->Count() > 0;
  if (auto* Ancestor = dynamic_cast<TVmxQuery*>(Filer->Ancestor)) HasData = !FParams->IsEqual(Ancestor->Params());
  Filer->DefineProperty(
      "ParamData", [this](TReader* Reader) { Reader->ReadCollection(FParams.get()); },
      [this](TWriter* Writer) { Writer->WriteCollection(FParams.get()); }, HasData);
}

void TVmxQuery::Notification(TComponent* AComponent, TOperation Operation) {
  TVmxDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->DataSource()) FDataLink->SetDataSource(nullptr);
}

void TVmxQuery::SetDataSource(TDataSource* Value) {
  // A query that is its own master, directly or through a chain, would reopen itself without end.
  if (Value && IsLinkedTo(Value))
    DatabaseErrorFmt("DataSource property of query %s refers to a data source that is itself linked to %s",
                     {Name(), Name()});
  FDataLink->SetDataSource(Value);
  // Makes the source announce its destruction, upon which Notification drops the link.
  if (Value) Value->FreeNotification(this);
}

// ---- SQL text ------------------------------------------------------------------------------------------

void TVmxQuery::SetSQL(TStrings* Value) {
  if (FSQL->Text() == Value->Text()) return;
  Disconnect();
  // Groups the replacement into one change, so QueryChanged does not run for each line.
  FSQL->BeginUpdate();
  try {
    FSQL->Assign(Value);
  } catch (...) {
    FSQL->EndUpdate();
    throw;
  }
  FSQL->EndUpdate();
}

void TVmxQuery::QueryChanged() {
  const bool Reading = ComponentState().Contains(csLoading) || ComponentState().Contains(csReading);
  if (Reading) {
    // While the component is being loaded the parameters come from its stored ParamData, so the
    // list is not rebuilt and nothing is disconnected.
    FParams->ParseSQL(FSQL->Text(), false);
  } else {
    Disconnect();
    if (ParamCheck || ComponentState().Contains(csDesigning)) {
      const std::string Text = FSQL->Text();
      if (Text.find(':') == std::string::npos) {
        // A parameter is named after a colon: a text without one has none (the program's
        // lookups rewrite their text line by line, each line a change).
        FParams->Clear();
      } else {
        TParams Fresh(this);
        Fresh.ParseSQL(Text, true);
        // Values are carried over by name: going from ":id" to ":id and :n" keeps the value of id
        // and leaves n without one.
        Fresh.AssignValues(FParams.get());
        FParams->Clear();
        FParams->Assign(&Fresh);
      }
    }
    DataEvent(dePropertyChange, 0);
  }
  // Skipped while SetSQLText is at work: FSQLText then already holds the exact wide text, and a
  // trip through the list could alter it, as a string list ends its text with a line break.
  if (!FSettingText) FSQLText = ToWide(FSQL->Text());
}

void TVmxQuery::SetSQLText(const std::u16string& Value) {
  if (Value == FSQLText) return;
  Disconnect();
  FSQLText = Value;
  FSettingText = true;
  try {
    FSQL->SetText(FromWide(Value));
  } catch (...) {
    FSettingText = false;
    throw;
  }
  FSettingText = false;
}

// ---- Statements ----------------------------------------------------------------------------------------

void TVmxQuery::RaiseSQLError() {
  // Needs FStatement still allocated, because the error position is read from it; Prepare frees
  // the statement only afterwards. Always ends in a throw.
  std::string Text = VmxErrorText(VmxCode::SqlSyntaxError);
  SmallInt ErrorNo = 0;
  char Detail[256] = {};
  VmxGetLastError(GetDatabase()->Session(), ErrorNo, Detail, 255);
  Integer Row = 0, Column = 0;
  VmxGetErrorPosition(FStatement, Row, Column);
  const std::string Source = FromWide(FSQLText);
  std::string Part;
  const Integer LineStart = LineColToPos(Source, Row, 1);
  if (LineStart > 0) {
    const Integer ErrorPos = LineColToPos(Source, Row, Column);
    Integer End = ErrorPos > 0 ? ErrorPos : LineStart;
    if (ErrorPos <= 0) {
      // A column past the end of the line: the whole line.
      End = LineStart;
      while (End <= static_cast<Integer>(Source.size()) && Source[static_cast<size_t>(End - 1)] != '\r' &&
             Source[static_cast<size_t>(End - 1)] != '\n')
        ++End;
    }
    // Positions count from 1. The quoted part runs from the start of the line to just before the
    // error: a line start of 10 and an error position of 17 give 7 characters.
    Part = Source.substr(static_cast<size_t>(LineStart - 1), static_cast<size_t>(End - LineStart));
  }
  // Text has to contain the placeholders for Row and Column itself, since the part added here only
  // takes Part and Detail.
  throw EVexmarSQLError(Format(Text + ": \r\n%s\r\n%s.", {Row, Column, Part, std::string(Detail)}), Row, Column);
}

void TVmxQuery::Prepare() {
  if (FPrepared) Unprepare();
  TVmxDatabase* D = GetDatabase();
  const SmallInt S = VmxNewStatement(D->Session());
  // Checked before the handle is stored, so FStatement never holds an error code.
  RaiseIfError(S, "Preparing SQL statement");
  FStatement = S;
  // A statement that fails to parse or prepare is released at once: the query never keeps a
  // handle it will not use.
  auto Fail = [this](Integer R) {
    try {
      if (R == VmxCode::SqlSyntaxError) RaiseSQLError();
      RaiseIfError(R, "Preparing SQL statement");
    } catch (...) {
      VmxFreeStatement(FStatement);
      // Zeroed so that a later Unprepare does not free the handle a second time.
      FStatement = 0;
      throw;
    }
  };
  Integer R = VmxParseStatement(FStatement, FSQLText.c_str());
  if (R < 0) Fail(R);
  const std::string Dir = Directory();
  R = VmxPrepare(FStatement, Dir.c_str());
  if (R < 0) Fail(R);
  FPrepared = true;
}

void TVmxQuery::Unprepare() {
  FPrepared = false;
  if (FStatement > 0) VmxFreeStatement(FStatement);
  FStatement = 0;
}

void TVmxQuery::SetParamsInEngine() {
  // A prepared statement can be executed repeatedly; values from the previous run must not linger.
  VmxClearParams(FStatement);
  for (Integer I = 0; I < FParams->Count(); ++I) {
    TParam* P = FParams->Items(I);
    const Variant V = P->Value();
    std::u16string Text;
    Integer Length = 0;
    SmallInt Type = 0;
    const TVarType VT = static_cast<TVarType>(V.VType() & varTypeMask);
    auto Raw = [&](const std::string& Bytes) {
      // Two bytes to a wide character; Length is the byte count.
      Text.assign((Bytes.size() + 1) / 2, u'\0');
      std::memcpy(Text.data(), Bytes.data(), Bytes.size());
      Length = static_cast<Integer>(Bytes.size());
      Type = 11;
    };
    if (VarIsClear(V)) {
      Type = -1;
    } else {
      switch (VT) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
          Text = ToWide(IntToStr(static_cast<long long>(V.AsInteger())));
          Type = 16;
          break;
        case varSingle: case varDouble: case varCurrency:
          Text = ToWide(FloatText(V.AsDouble()));
          Type = 3;
          break;
        case varDate: {
          const double D = V.AsDouble();
          const double Whole = std::trunc(D);
          // The value decides the form: 45000.5 has a day and a time and goes as type 17, 45000.0
          // as a plain date of type 6, and 0.5 as the time 12:00 of type 13. Zero counts as a
          // time, 00:00.
          if (Whole != 0 && D != Whole) {
            Text = ToWide(FormatDateTime("d.m.yyyy_hh:nn:ss.zzz", D));
            Type = 17;
          } else if (Whole != 0) {
            Text = ToWide(FormatDateTime("dd.mm.yyyy", D));
            Type = 6;
          } else {
            Text = ToWide(FormatDateTime("hh:nn", D));
            Type = 13;
          }
          break;
        }
        case varOleStr:
          if (P->DataType() == ftBlob) {
            const std::u16string W = V.AsWideString();
            Raw(std::string(reinterpret_cast<const char*>(W.data()), W.size() * 2));
          } else {
            Text = V.AsWideString();
            Type = 18;
          }
          break;
        case varBoolean:
          Text = V.AsBoolean() ? u"true" : u"false";
          Type = 5;
          break;
        // varLongWord goes with the 64-bit values because its upper half does not fit a signed
        // 32-bit integer.
        case varInt64: case varLongWord:
          Text = ToWide(IntToStr(static_cast<long long>(V.AsInt64())));
          Type = 20;
          break;
        case varString:
          if (P->DataType() == ftBlob)
            Raw(V.AsString());
          else {
            Text = ToWide(V.AsString());
            Type = 1;
          }
          break;
        default:
          throw EDatabaseError("Unknown SQL parameter type.");
      }
      if (Type != 11) Length = static_cast<Integer>(Text.size());
    }
    const std::u16string Name = ToWide(P->Name());
    if (VmxSetParam(FStatement, Name.c_str(), Text.c_str(), Length, Type) < 0)
      DatabaseErrorFmt("Invalid value for parameter \"%s\": %s", {P->Name(), FromWide(Text)});
  }
}

void TVmxQuery::OpenEngineCursor() {
  if (FSQLText.empty()) DatabaseError("The SQL statement contains no text", this);
  GetDatabase();
  const bool PreparedHere = !FPrepared;
  if (PreparedHere) Prepare();
  Integer Result = 0;
  try {
    if (TDataSource* Source = DataSource(); Source && Source->DataSet()) {
      for (Integer I = 0; I < FParams->Count(); ++I) {
        TParam* P = FParams->Items(I);
        if (P->Bound()) continue;
        if (TField* F = Source->DataSet()->FindField(P->Name())) {
          P->AssignField(F);
          // Left unbound so that the next open takes the master's current value again; a bound
          // parameter is skipped above and keeps the value the program gave it.
          P->SetBound(false);
        }
      }
    }
    SetParamsInEngine();
    const Integer R = VmxExecute(FStatement, RequestLive);
    if (R < 0) {
      FRowsAffected = -1;
      Result = R;
    } else {
      FRowsAffected = R;
      Result = VmxGetResultCursor(FStatement);
    }
  } catch (...) {
    if (PreparedHere) Unprepare();
    throw;
  }
  if (Result < 0) {
    // The engine's error is read before the statement goes: it is kept in the session.
    try {
      RaiseIfError(Result, "Opening VexmarDB query");
    } catch (...) {
      if (PreparedHere) Unprepare();
      throw;
    }
  }
  // The result cursor stays in use after its statement is released, so a statement prepared only
  // for this call can go now.
  if (PreparedHere) Unprepare();
  // By now the statement has run: opening one without a result set still carries it out and sets
  // FRowsAffected before this is thrown.
  if (Result == 0) throw ENoResultSet(FromWide(FSQLText));
  FCursor = static_cast<SmallInt>(Result);
  FCrack = 1;
}

void TVmxQuery::ExecSQL() {
  CheckInactive();
  if (FSQLText.empty()) DatabaseError("The SQL statement contains no text", this);
  GetDatabase();
  const bool PreparedHere = !FPrepared;
  if (PreparedHere) Prepare();
  try {
    SetParamsInEngine();
    const Integer R = VmxExecute(FStatement, false);
    FRowsAffected = R < 0 ? -1 : R;
    if (R < 0) RaiseIfError(R, "Executing SQL statement");
  } catch (...) {
    if (PreparedHere) Unprepare();
    throw;
  }
  if (PreparedHere) Unprepare();
}

void TVmxQuery::InternalClose() {
  // Closing also drops a statement the program prepared itself; the next open prepares it afresh.
  if (FPrepared) Unprepare();
  TVmxDataSet::InternalClose();
}

void TVmxQuery::Disconnect() {
  Close();
  // Close releases the statement only of an open query; this covers one that was prepared but
  // never opened.
  Unprepare();
}

void TVmxQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* Master = FDataLink->DataSet();
    // Parameters are read only on opening, hence the close and reopen. A master in dsSetKey holds
    // search values in its fields, not a record, so it is ignored.
    if (Master && Master->Active() && Master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

Integer TVmxQuery::PSExecuteStatement(const std::string& ASQL, TParams* AParams) {
  const bool WasActive = Active();
  const std::u16string OldText = FSQLText;
  std::unique_ptr<TParams> OldParams(new TParams(this));
  OldParams->Assign(FParams.get());
  // The text goes back first, because changing it makes QueryChanged rebuild the parameters; the
  // saved ones then replace them, and only then is the query reopened.
  auto Restore = [&] {
    SetSQLText(OldText);
    FParams->Clear();
    FParams->Assign(OldParams.get());
    if (WasActive) Open();
  };
  Integer Result = 0;
  try {
    FParams->Clear();
    std::string Text;
    Integer N = 0;
    for (char C : ASQL) {
      // Markers become named parameters in order: "a=? and b=?" with two parameters turns into
      // "a=:P0 and b=:P1". Markers beyond the supplied parameters stay as they are.
      if (C == '?' && AParams && N < AParams->Count())
        Text += Format(":%s", {Format("P%d", {N++})});
      else
        Text += C;
    }
    SetSQLText(ToWide(Text));
    for (Integer I = 0; AParams && I < AParams->Count() && I < FParams->Count(); ++I) {
      TParam* From = AParams->Items(I);
      TParam* To = FParams->Items(I);
      To->SetDataType(From->DataType());
      To->SetParamType(From->ParamType());
      To->SetValue(From->Value());
    }
    ExecSQL();
    // Taken before Restore, since reopening the old query overwrites FRowsAffected.
    Result = FRowsAffected;
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
  return Result;
}

// ---- Published properties ---------------------------------------------------------------------------
namespace {
// The constant exists for its initializer, which registers the properties during static
// initialization. SQL and DataSource go through their setters, so a streamed value gets the same
// checks as one set by code.
const bool kVmxQueryPublished = [] {
  TPublisher<TVmxQuery>()
      .Object("SQL", [](TVmxQuery& q) -> TObject* { return q.SQL(); },
              [](TVmxQuery& q, TObject* o) { q.SetSQL(dynamic_cast<TStrings*>(o)); })
      .Object("DataSource", [](TVmxQuery& q) -> TObject* { return q.DataSource(); },
              [](TVmxQuery& q, TObject* o) { q.SetDataSource(dynamic_cast<TDataSource*>(o)); })
      .Field("RequestLive", &TVmxQuery::RequestLive);
  return true;
}();
}  // namespace
