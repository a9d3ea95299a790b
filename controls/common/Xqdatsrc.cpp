#include "controls/common/Xqdatsrc.h"

#include "framework/rtl/TypInfo.h"

TxqDataSource::TxqDataSource(TComponent* AOwner) : TDataSource(AOwner) {}

namespace {
// Stored form descriptions name the class (linked with the constructor above).
const bool kRegistered = [] {
  RegisterClass<TxqDataSource>();
  return true;
}();
}  // namespace
