/*
 * Remembers which data sets a report run opened itself, so that these are closed at its end and
 * sets that were already open stay open. The manager makes one entry per source and hands the
 * opening to it; CloseAll takes the entries off and closes through them. What ties the two ends
 * together is FOpenedByRun.
 */
#include "reports/output/OlmDS.h"

#include <algorithm>

#include "framework/db/DataSet.h"
#include "framework/rtl/SysUtils.h"

TOlmDataSource::~TOlmDataSource() { Close(); }

bool TOlmDataSource::Open() {
  TDataSet* ds = FDataSource ? FDataSource->DataSet() : nullptr;
  if (!ds) return false;
  if (ds->Active()) return true;
  try {
    ds->SetActive(true);
    // A set that was active before has returned above with the flag still False, so Close leaves
    // it open.
    FOpenedByRun = ds->Active();
    FOpenFailed = !ds->Active();
    return ds->Active();
  } catch (const Exception&) {
    FOpenFailed = true;
    return false;
  }
}

void TOlmDataSource::Close() {
  TDataSet* ds = FDataSource ? FDataSource->DataSet() : nullptr;
  if (FOpenedByRun && ds && ds->Active()) {
    ds->SetActive(false);
    FOpenedByRun = false;
  }
  FOpenFailed = false;
}

bool TOlmDataSourceManager::Open(TDataSource* Source) {
  if (!Source) return false;
  for (const auto& entry : FList)
    if (entry->DataSource() == Source) return Source->DataSet() && Source->DataSet()->Active();
  FList.push_back(std::make_unique<TOlmDataSource>(Source));
  return FList.back()->Open();
}

void TOlmDataSourceManager::CloseAll() {
  // Closing one data set may close others (details of a master); each entry is taken off first.
  while (!FList.empty()) {
    std::unique_ptr<TOlmDataSource> entry = std::move(FList.front());
    FList.erase(FList.begin());
    entry->Close();
  }
}

void TOlmDataSourceManager::Forget(const TComponent* Source) {
  std::erase_if(FList, [&](const std::unique_ptr<TOlmDataSource>& e) {
    if (static_cast<const TComponent*>(e->DataSource()) != Source) return false;
    // Detach comes before the erase: the entry's destructor calls Close, which would otherwise
    // reach through the dying source.
    e->Detach();
    return true;
  });
}

Integer RecordCountOf(TObject* DataSet) {
  auto* ds = dynamic_cast<TDataSet*>(DataSet);
  if (!ds) return 0;
  if (!ds->Active()) {
    for (const TClassInfo* c = ds->ClassInfo(); c; c = c->Parent)
      if (UpperCase(c->Name) == "TQUERY") return 0;
  }
  return ds->RecordCount();
}
