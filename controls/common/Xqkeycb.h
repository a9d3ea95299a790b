// The incremental search box: a one-line edit that moves a data set to the first record whose
// search field begins with the text typed so far. The search runs on a short timer after the last
// key, so fast typing searches once; after a match the box can show the whole found value with the
// untyped rest selected, so that typing on narrows the search.
//
// The search field is the box's SearchField, else the first field of the data set's current index
// (its published IndexName and IndexDefs, read by name), else the first of its IndexFieldNames,
// else its first field: the box works with any data set class without linking to it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/common/xqframe.h"
#include "framework/db/DataSet.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/StdCtrls.h"

using TxqAfterSearchEvent = std::function<void(TObject* Sender, bool MatchFound)>;
// The data set could not move for a search (E says why: a post of the record it would leave was
// refused, the records could not be read). True when the handler has dealt with it; false lets
// E go on to the application's handler.
using TxqSearchFailedEvent = std::function<bool(TObject* Sender, const Exception& E)>;

class TxqIncrementalSearch : public TCustomEdit {
  FW_CLASS(TxqIncrementalSearch, TCustomEdit)
 public:
  explicit TxqIncrementalSearch(TComponent* AOwner);
  ~TxqIncrementalSearch() override;

  TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(TDataSource* Value) { FDataLink->SetDataSource(Value); }
  std::string SearchField;
  bool ShowMatchText = false;
  Integer SearchDelay = 0;
  std::string PictureMask;
  bool PictureMaskAutoFill = true;
  bool PictureMaskFromField = false;
  TxqAfterSearchEvent OnAfterSearch;
  TxqSearchFailedEvent OnSearchFailed;
  TxqEditFrame* Frame() const { return FFrame.get(); }

  // Empties the text and forgets the last searched text (the same text searches again).
  void Clear() override;
  // Searches for the current text (the timer runs it).
  void DoSearch();
  // The field the box searches in.
  std::string GetSearchFieldName();
  virtual void SetEditRect();
  TTimer* SearchTimer() const { return FSearchTimer.get(); }
  const std::string& LastSearchText() const { return FLastSearchText; }

  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void PaintWindow(HDC DC) override;

 private:
  void SearchTimerTick();
  // The search field chosen as DoSearch chooses it (ForSearch) or as GetSearchFieldName does;
  // CaseSensitive tells whether the data set's current index compares with case.
  std::string ResolveSearchField(bool ForSearch, bool& CaseSensitive);
  bool Transparent() const;

  std::unique_ptr<TDataLink> FDataLink;
  std::unique_ptr<TTimer> FSearchTimer;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TControlCanvas> FPaintCanvas;
  Cardinal FDefaultInterval = 200;
  std::string FLastSearchText;
  // A character went into the text since the last search (its key may still be down).
  bool FTypedUnsearched = false;
  bool FFocused = false;
};
