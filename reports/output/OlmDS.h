// OlmDS: how a report run opens the data sets it reads and closes again those it opened itself.
// A page owns one manager for its life; the page, its sub-data bands and its data-base variables
// ask it to open their data source, and the page closes what the run opened at the run's end.
#pragma once

#include <memory>
#include <vector>

#include "framework/rtl/Types.h"

class TDataSource;
class TDataSet;
class TObject;
class TComponent;

// One data source a run has named.
class TOlmDataSource {
 public:
  explicit TOlmDataSource(TDataSource* Source) : FDataSource(Source) {}
  ~TOlmDataSource();
  TOlmDataSource(const TOlmDataSource&) = delete;
  TOlmDataSource& operator=(const TOlmDataSource&) = delete;

  // Whether the data set is open afterwards; a failure to open gives False and is not raised.
  bool Open();
  // Closes the data set when this object opened it.
  void Close();

  // The source is going away: nothing is closed through it any more.
  void Detach() {
    FDataSource = nullptr;
    FOpenedByRun = false;
  }
  TDataSource* DataSource() const { return FDataSource; }
  bool OpenedByRun() const { return FOpenedByRun; }
  bool OpenFailed() const { return FOpenFailed; }

 private:
  TDataSource* FDataSource;
  bool FOpenedByRun = false;
  bool FOpenFailed = false;
};

class TOlmDataSourceManager {
 public:
  TOlmDataSourceManager() = default;
  ~TOlmDataSourceManager() { CloseAll(); }
  TOlmDataSourceManager(const TOlmDataSourceManager&) = delete;
  TOlmDataSourceManager& operator=(const TOlmDataSourceManager&) = delete;

  // Opens the source's data set the first time it is named; afterwards only answers whether the
  // data set is open. False for no source.
  bool Open(TDataSource* Source);
  // Closes what was opened, in the order the sources were named, and forgets them all.
  void CloseAll();
  // A source that is being freed is forgotten (its data set is not touched). Taken as a plain
  // component: while it is freed it is no longer a data source.
  void Forget(const TComponent* Source);
  Integer Count() const { return static_cast<Integer>(FList.size()); }

 private:
  std::vector<std::unique_ptr<TOlmDataSource>> FList;
};

// The records a data set reports, or 0 for none, for an object that is not a data set, and for a
// closed query (a class named "TQUERY", or derived from one, whatever the letter case).
Integer RecordCountOf(TObject* DataSet);
