/*
 * Registers the stored procedure component at start-up and answers refused filters with the
 * live-query warning.
 */
#include "controls/tables/xqstorep.h"

void TxqStoredProc::FilterRefused() { WarnLocalFilterOnLiveQuery(); }

static const bool StoredProcPublished = [] {
  PublishDataSetAdditions<TxqStoredProc>(true);
  RegisterClass<TxqStoredProc>();
  return true;
}();
