/*
 * Provides the cursor and warning helpers behind the shared filter callback, an index test, and
 * the query's registration. The hourglass and arrow functions work as a pair around a filtered
 * fetch, and both tolerate a missing Screen.
 */
#include "controls/tables/Xqquery.h"

#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/SysUtils.h"

void ShowFilterHourGlass() {
  if (Screen && Screen->Cursor() != crHourGlass) Screen->SetCursor(crHourGlass);
}

bool RestoreFilterArrow() {
  // False tells the caller that nothing was changed.
  if (!Screen || Screen->Cursor() == crArrow) return false;
  Screen->SetCursor(crArrow);
  return true;
}

void WarnLocalFilterOnLiveQuery() {
  MessageDlg(
      "Local filtering is not supported on a Live-Query which contains a Where clause in the SQL string. To "
      "perform a local filter on this query, you will need to set its RequestLive property to False.",
      mtWarning, mbOK, 0);
}

void TxqQuery::FilterRefused() { WarnLocalFilterOnLiveQuery(); }

bool IndexMapsFields(TDataSet* DataSet, const std::string& FieldNames, bool CaseSensitive) {
  auto* Table = dynamic_cast<TTable*>(DataSet);
  std::vector<TField*> Fields;
  // Names are resolved before the table test, so an unknown one raises even for a data set that is
  // no table.
  for (const std::string& Part : SplitString(FieldNames, ';'))
    if (const std::string Name = Trim(Part); !Name.empty()) Fields.push_back(DataSet->FieldByName(Name));
  return Table && Table->MapsToIndex(Fields, !CaseSensitive);
}

static const bool QueryPublished = [] {
  PublishDataSetAdditions<TxqQuery>(true);
  RegisterClass<TxqQuery>();
  return true;
}();
