// The library's stored procedure. Stored procedures have no counterpart in the engine: opening or
// executing one fails with the layer's error "Stored procedures are not supported".
#pragma once

#include "controls/tables/Xqquery.h"

class TxqStoredProc : public TxqDataSetAdditions<TStoredProc> {
  FW_CLASS(TxqStoredProc, TxqDataSetAdditions<TStoredProc>)
 public:
  // Its filter callback only asks OnFilter (no options, hourglass or Escape check).
  explicit TxqStoredProc(TComponent* AOwner) : TxqDataSetAdditions<TStoredProc>(AOwner, fckEventOnly) {}

 protected:
  void FilterRefused() override;
};
