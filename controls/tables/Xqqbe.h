// The library's query-by-example data set. Query by example has no counterpart in the engine: a
// QBE text fails to open with the layer's error "Query by example is not supported", which reaches
// the caller.
#pragma once

#include <memory>
#include <string>

#include "controls/tables/Xqquery.h"

class TxqQBE : public TxqDataSetAdditions<TDBDataSetOn<TVmxQuery>> {
  FW_CLASS(TxqQBE, TxqDataSetAdditions<TDBDataSetOn<TVmxQuery>>)
 public:
  explicit TxqQBE(TComponent* AOwner);

  TStrings* QBE() const { return FQBE.get(); }
  // An open data set closes and opens again with the new text.
  void SetQBE(TStrings* Value);
  std::string AnswerTable;
  bool AuxiliaryTables = true;
  bool BlankAsZero = true;

  // Values for "~Name" in the text, by parameter name (the same index in both lists).
  TStringList ParamNames, ParamValues;
  // The text that runs: in lines holding "~", each "~" and parameter name (matched ignoring case,
  // the last parameter first) becomes the parameter's value and any other "~" and name a blank;
  // the lines joined with CR LF.
  std::string QBEText() const;
  // Runs the QBE text: a layer result code (always DBIERR::QBENOTSUPPORTED) and no cursor.
  virtual Integer ExecuteQBE(SmallInt& Cursor);

 protected:
  void OpenEngineCursor() override;
  void FilterRefused() override;

 private:
  std::unique_ptr<TStringList> FQBE;
};
