// The data source the library's forms place: a TDataSource with no behaviour of its own.
#pragma once

#include "framework/db/DataSet.h"

class TxqDataSource : public TDataSource {
  FW_CLASS(TxqDataSource, TDataSource)
 public:
  explicit TxqDataSource(TComponent* AOwner);
};
