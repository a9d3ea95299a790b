/*
 * Builds a banded report from its data and sends it to a page file, the printer, a preview window
 * or a rich text file. Bands, groups and guides enlist with their page when their parent is set;
 * ArrangeBands puts the bands in print order and BuildBandGroups turns that order into lists that
 * PrintBandTree walks recursively. TQelReport drives the first page in steps: BeginGeneration and
 * StartReport, then GenerateStep record by record, then EndReport, once per pass, with FinishRun
 * undoing what the run changed. The printing methods share the position FX and FY, the section
 * flags, the open levels and Stop, which is how NewPage can break into one of them, print footers
 * and headers, and let it carry on.
 */
#include "reports/model/QelRep.h"

#include <algorithm>

#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"
#include "reports/output/OlmCtrl.h"
#include "reports/output/OlmOut.h"
#include "reports/output/OlmPrev.h"
#include "reports/output/OlmSetup.h"
#include "reports/output/QelDest.h"
#include "reports/model/QelPublish.h"
#include "reports/model/QelCtrl.h"
#include "reports/model/QelRtf.h"
#include "reports/output/QelUtil.h"

namespace {

// A null parent gives null, as a cast of null does, so the SetParent methods can use the result
// without a separate test when a component is being taken off its page.
TQelPage* PageOf(TWinControl* Parent) { return dynamic_cast<TQelPage*>(Parent); }
TQelGrouppage* GroupPageOf(TWinControl* Parent) { return dynamic_cast<TQelGrouppage*>(Parent); }

// Keeps Field pointing at Value and asks to hear when Value is freed.
template <class T>
void Track(TComponent* Self, T*& Field, T* Value) {
  // Setting the value already held must do nothing: going on would give up the notification and
  // ask for it again on the same object.
  if (Field == Value) return;
  if (Field) Field->RemoveFreeNotification(Self);
  Field = Value;
  if (Value) Value->FreeNotification(Self);
}

Integer RoundPixels(double Value) { return static_cast<Integer>(Round(Value)); }

}  // namespace

// The exception goes to the application's handler and stops here, so the caller carries on as if
// the handler had returned. What the handler assigned before raising stays assigned, because the
// calls in this document capture their variables by reference.
void QelGuarded(TObject* Sender, const std::function<void()>& Call) {
  try {
    Call();
  } catch (const Exception&) {
    Application->HandleException(Sender);
  }
}

bool QelAsk(const std::function<void(bool&)>& Call) {
  bool result = false;
  try {
    Call(result);
  } catch (const Exception&) {
    // A handler that raises counts as a no, even if it had already set the answer to True. For a
    // band's OnPrintWhen that means the band is left out; for OnPromptPrint it means the run is
    // cancelled.
    result = false;
  }
  return result;
}

// ---- reserve space -----------------------------------------------------------------------------

TQelReserveSpace::~TQelReserveSpace() = default;

// The reserve space hears of a freed band through its owner: the request is made in the owner's
// name, and the owner's Notification passes the removal on through Removed.
void TQelReserveSpace::SetBand(TCustomPanel* Value) {
  if (FBand == Value) return;
  if (FBand && FOwner) FBand->RemoveFreeNotification(FOwner);
  FBand = Value;
  if (Value && FOwner) Value->FreeNotification(FOwner);
}

// Pixels to keep free below the current position. With a band of height 20, FBandCount 3 and
// FSpace 10 this is 20 * 3 + 10 = 70; without a band just the 10 count. PrintBandOnPage adds the
// printing band's own height to it.
Integer TQelReserveSpace::Total() const { return FBand ? FBand->Height() * FBandCount + FSpace : FSpace; }

// ---- bands -------------------------------------------------------------------------------------

TQelBand::TQelBand(TComponent* AOwner)
    : TCustomPanel(AOwner), FReserveSpace(std::make_unique<TQelReserveSpace>(this)) {
  SetCaption(" ");
  SetParentColor(true);
}

// A band still on a page leaves its lists before its own parts go.
TQelBand::~TQelBand() {
  if (FPage) FPage->RemoveBand(this);
  FPage = nullptr;
}

// Any page will do for a plain band. Satellite and overlay bands override this to insist on a
// TQelGrouppage.
bool TQelBand::AcceptsPage(TWinControl* AParent) const { return PageOf(AParent) != nullptr; }

void TQelBand::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // The test comes before anything is changed: Abort leaves by exception, and a refused parent
  // must find the band still enlisted on its old page.
  if (AParent && !AcceptsPage(AParent)) Abort();
  if (FPage) FPage->RemoveBand(this);
  FPage = nullptr;
  TCustomPanel::SetParent(AParent);
  if (TQelPage* page = PageOf(AParent)) {
    FPage = page;
    if (dynamic_cast<TQelSatelliteBand*>(this) || dynamic_cast<TQelOverlayBand*>(this)) SetCaption(" ");
    page->AddBand(this);
  }
}

void TQelBand::SetUpdatelevel(TQelLevel* Value) { Track<TQelLevel>(this, FUpdatelevel, Value); }

void TQelBand::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomPanel::Notification(AComponent, Operation);
  // The base class has been told first. After that, references to the freed component are dropped;
  // a label left in FLabels would be a dangling pointer for the print loops, which cast each
  // entry.
  if (Operation != opRemove) return;
  if (AComponent == FUpdatelevel) FUpdatelevel = nullptr;
  FReserveSpace->Removed(AComponent);
  std::erase(FLabels, AComponent);
}

// This stores the link and no more. The band's place among the others changes at the next
// ArrangeBands, which reads the link in PlaceBand.
void TQelSatelliteBand::SetBand(TQelBand* Value) { Track<TQelBand>(this, FBand, Value); }

bool TQelSatelliteBand::AcceptsPage(TWinControl* AParent) const { return GroupPageOf(AParent) != nullptr; }

bool TQelOverlayBand::AcceptsPage(TWinControl* AParent) const { return GroupPageOf(AParent) != nullptr; }

void TQelSatelliteBand::Notification(TComponent* AComponent, TOperation Operation) {
  TQelBand::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FBand) FBand = nullptr;
}

// ---- sub-data bands ----------------------------------------------------------------------------

TQelSubDataBand::TQelSubDataBand(TComponent* AOwner)
    : TQelSatelliteBand(AOwner), FDataLink(std::make_unique<TDataLink>()) {}

TQelSubDataBand::~TQelSubDataBand() { FDataLink->SetDataSource(nullptr); }

// Repeating on a new page is set on the band's satellites instead; the band itself keeps False.
void TQelSubDataBand::SetNewPageRepeat(bool Value) {
  // Just a True set in the designer is dropped. At run time the value goes through, so code can
  // still switch repeating on for the band itself, and False is accepted in both cases.
  if (!Value || !ComponentState().Contains(csDesigning)) TQelBand::SetNewPageRepeat(Value);
}

TDataSource* TQelSubDataBand::DataSource() const { return FDataLink->DataSource(); }

void TQelSubDataBand::SetDataSource(TDataSource* Value) { QelLinkSource(this, FDataLink.get(), Value); }

void TQelSubDataBand::Notification(TComponent* AComponent, TOperation Operation) {
  TQelSatelliteBand::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataLink->DataSource()) FDataLink->SetDataSource(nullptr);
}

// Older stored forms name the band's data set directly; the name is read and ignored.
void TQelSubDataBand::DefineProperties(TFiler* Filer) {
  // The old value must still be read, or the reader would be left standing in front of it and take
  // it for the next item. The null writer and the False keep the name out of newly stored forms.
  TQelSatelliteBand::DefineProperties(Filer);
  Filer->DefineProperty("DataSet", [](TReader* R) { R->ReadVariant(); }, nullptr, false);
}

// A record is accepted without a filter, or when the filter sets its answer (which starts False).
static bool FilterAccepts(TObject* Sender, const TQelDataFilterEvent& Filter) {
  if (!Filter) return true;
  bool result = false;
  // The answer is captured by reference, so a filter that raises before setting it refuses the
  // record, and one that raises afterwards keeps what it had set.
  QelGuarded(Sender, [&] { Filter(Sender, result); });
  return result;
}

bool TQelSubDataBand::Accepted() { return FilterAccepts(this, OnDataFilter); }

void TQelSubDataBand::AfterDataSkip() {
  if (OnAfterDataSkip) QelGuarded(this, [&] { OnAfterDataSkip(this); });
}

// Moves to the first record to print, or sets EndOfData when there is none. An OnDataStart handler
// takes precedence over the data set and must set EndOfData itself if it has nothing. A refused
// first record is passed over by NextRecord: if records 1 and 2 are refused and 3 is accepted,
// First stands on 1, NextRecord steps to 2 and then 3, and AfterDataSkip is called once, for 3.
void TQelSubDataBand::StartData() {
  EndOfData = false;
  try {
    TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    if (OnDataStart) {
      OnDataStart(this);
      if (!EndOfData) {
        if (Accepted()) {
          AfterDataSkip();
        } else {
          NextRecord();
        }
      }
    } else if (ds) {
      // Opening goes through the page, which remembers the source for closing at the end of the
      // run and quiets its data set. It has to come before Eof is asked.
      if (Page()) Page()->OpenDataSource(DataSource());
      if (FDataRange == drAllRecords) {
        ds->First();
        EndOfData = ds->Eof();
        if (!EndOfData) {
          if (Accepted()) {
            AfterDataSkip();
          } else {
            NextRecord();
          }
        }
      } else {
        // With any range but drAllRecords the band takes the record the data set already stands
        // on, without moving it. If the filter refuses that record, no other is looked for and the
        // band has no data.
        EndOfData = ds->Eof();
        if (!EndOfData) {
          EndOfData = !Accepted();
          if (!EndOfData) AfterDataSkip();
        }
      }
    } else {
      EndOfData = true;
    }
  } catch (const Exception&) {
    // A start that failed must look like an empty band, or PrintSubDataTree would enter its record
    // loop.
    EndOfData = true;
    Application->HandleException(this);
  }
}

// Steps on until a record is accepted or the data ends. With an OnDataSkip handler the end is
// whatever the handler puts in EndOfData, and neither the data set nor FDataRange is looked at.
void TQelSubDataBand::NextRecord() {
  try {
    TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    if (OnDataSkip) {
      OnDataSkip(this);
      if (OnDataFilter)
        while (!EndOfData && !Accepted()) OnDataSkip(this);
      if (!EndOfData) AfterDataSkip();
    } else if (ds) {
      if (FDataRange == drSingleRecord) {
        // The one record was printed already, so asking for the next one ends the band; the data
        // set stays where it is.
        EndOfData = true;
      } else {
        ds->Next();
        // Eof is tested ahead of the filter, so the filter is not called once the data set has run
        // past its last record.
        if (OnDataFilter)
          while (!ds->Eof() && !Accepted()) ds->Next();
        EndOfData = ds->Eof();
        if (!EndOfData) AfterDataSkip();
      }
    }
  } catch (const Exception&) {
    Application->HandleException(this);
  }
  // Messages are handled between records so that a Stop button or a closed preview can take
  // effect. Stop may therefore have changed by the time this returns, and PrintSubDataTree tests
  // it again after the call.
  Application->ProcessMessages();
}

void TQelSubDataBand::FinishData() {
  try {
    TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    // A handler replaces the closing: FCloseDataSet counts just when there is no OnDataFinish.
    if (OnDataFinish) {
      OnDataFinish(this);
    } else if (ds && FCloseDataSet) {
      ds->SetActive(false);
    }
  } catch (const Exception&) {
    Application->HandleException(this);
  }
}

// ---- groups ------------------------------------------------------------------------------------

TQelGroup::TQelGroup(TComponent* AOwner) : TControl(AOwner) {
  SetVisible(false);
  TControl::SetBounds(0, 0, 0, 0);
}

TQelGroup::~TQelGroup() {
  if (FPage) FPage->RemoveGroup(this);
}

void TQelGroup::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // Groups live on a TQelGrouppage or on no page. As with bands, the refusal comes before the
  // group has left its old page.
  if (AParent && !GroupPageOf(AParent)) Abort();
  if (FPage) FPage->RemoveGroup(this);
  FPage = nullptr;
  TControl::SetParent(AParent);
  if ((FPage = GroupPageOf(AParent))) FPage->AddGroup(this);
}

// A group is never seen: it stays at the origin without size whatever is asked.
void TQelGroup::SetBounds(Integer, Integer, Integer, Integer) { TControl::SetBounds(0, 0, 0, 0); }

void TQelGroup::SetName(const std::string& NewName) {
  TControl::SetName(NewName);
  Retitle();
}

// Derives the band titles from the group's name: a group named Region gives "Region Header" and
// "Region Footer". A band not set is passed over.
void TQelGroup::Retitle() {
  if (FHeader) FHeader->SetBandName(Name() + " Header");
  if (FFooter) FFooter->SetBandName(Name() + " Footer");
}

void TQelGroup::SetVariable(TQelVar* Value) { Track<TQelVar>(this, FVariable, Value); }
void TQelGroup::SetHeader(TQelBand* Value) { Track<TQelBand>(this, FHeader, Value); }
void TQelGroup::SetFooter(TQelBand* Value) { Track<TQelBand>(this, FFooter, Value); }

void TQelGroup::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FVariable) FVariable = nullptr;
  if (AComponent == FHeader) FHeader = nullptr;
  if (AComponent == FFooter) FFooter = nullptr;
}

// Level is no published property, so it is stored by hand here. ArrangeBands sorts the groups by
// it and renumbers them from 0, the outermost group, so the stored value settles the nesting.
void TQelGroup::DefineProperties(TFiler* Filer) {
  TControl::DefineProperties(Filer);
  Filer->DefineProperty(
      "Level", [this](TReader* R) { FLevel = R->ReadVariant().AsInteger(); },
      [this](TWriter* W) { W->WriteVariant(Variant(FLevel)); }, true);
}

// The flag is worked out afresh at each comparison, so a group that broke once does not count as
// broken at every later record.
bool TQelGroup::IsBroken() {
  // Compares the variable's present text with the text it had before: "North" followed by "South"
  // breaks the group. GenerateStep must therefore ask between UpdateLevelValues and
  // RestoreLevelValues, while the new record's values are in place. Without a variable the answer
  // starts False.
  FBroken = FVariable && FVariable->GetData()->GetAsString() != FVariable->PreviousText();
  // The handler runs after the comparison, so it can overrule the result in either direction by
  // changing the flag.
  if (OnCheckBroken) QelGuarded(this, [&] { OnCheckBroken(this); });
  return FBroken;
}

// ---- data-source guides ------------------------------------------------------------------------

namespace {

// The guide's link; a change of its data set's activity repaints the page's bands in the designer.
class TOlmDataLink : public TDataLink {
 public:
  explicit TOlmDataLink(TQelDSGuide* Guide) : FGuide(Guide) {}

 protected:
  void ActiveChanged() override {
    TDataLink::ActiveChanged();
    // The guide has no page while it is being moved or freed, and a page that is being destroyed
    // must not be asked to paint.
    if (TQelGrouppage* page = FGuide->Page(); page && !page->ComponentState().Contains(csDestroying))
      page->Invalidate();
  }

 private:
  TQelDSGuide* FGuide;
};

}  // namespace

TQelDSGuide::TQelDSGuide(TComponent* AOwner)
    : TControl(AOwner), FDataLink(std::make_unique<TOlmDataLink>(this)) {
  SetVisible(false);
}

TQelDSGuide::~TQelDSGuide() {
  // The page reference is cleared before the link is detached: if detaching reports a change of
  // activity, the link asks the guide for its page and has to find none.
  if (FPage) FPage->RemoveGuide(this);
  FPage = nullptr;
  FDataLink->SetDataSource(nullptr);
}

void TQelDSGuide::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  if (AParent && !GroupPageOf(AParent)) Abort();
  if (FPage) FPage->RemoveGuide(this);
  FPage = nullptr;
  TControl::SetParent(AParent);
  if ((FPage = GroupPageOf(AParent))) FPage->AddGuide(this);
}

void TQelDSGuide::SetCreateVariables(bool Value) { FCreateVariables = Value; }

// Null asks for the default, the level of the page's detail band. It stays null when the guide has
// no page, the page has no detail band, or the page is being destroyed and its bands may be gone.
void TQelDSGuide::SetUpdateLevel(TQelLevel* Value) {
  const bool pageGoing = FPage && FPage->ComponentState().Contains(csDestroying);
  if (!Value && FPage && !pageGoing && FPage->Detail()) Value = FPage->Detail()->Updatelevel();
  Track<TQelLevel>(this, FUpdateLevel, Value);
}

TDataSource* TQelDSGuide::GetDataSource() const { return FDataLink->DataSource(); }

void TQelDSGuide::SetDataSource(TDataSource* Value) { QelLinkSource(this, FDataLink.get(), Value); }

void TQelDSGuide::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FUpdateLevel) {
    // Cleared before the call so that Track finds no old value and does not talk to the level that
    // is being freed.
    FUpdateLevel = nullptr;
    SetUpdateLevel(nullptr);
  }
  if (AComponent == FDataLink->DataSource()) FDataLink->SetDataSource(nullptr);
}

// ---- pages -------------------------------------------------------------------------------------

TQelPage::TQelPage(TComponent* AOwner)
    : TScrollBox(AOwner),
      FPageSetup(std::make_unique<TQelPageSetup>()),
      FDataLink(std::make_unique<TDataLink>()),
      FNoDsgList(std::make_unique<TStringList>()) {
  SetColor(clWhite);
  // Nine inches at the screen's resolution: 9 * 96 = 864 pixels on a 96 dpi screen.
  SetBounds(Left(), Top(), Screen->PixelsPerInch() * 9, 400);
}

// The parts go first while the page still answers them; then what the run opened is closed.
TQelPage::~TQelPage() {
  FDestroying = true;
  // Leaving the report comes first because RemovePage ends a run that is printing this page, and
  // FinishGeneration still needs the page's variables, bands and data sources.
  if (auto* report = dynamic_cast<TQelReport*>(Parent())) report->RemovePage(this);
  FreeBandGroups();
  DestroyComponents();
  FDataLink->SetDataSource(nullptr);
  ReleaseQuietDataSets();
  FDataSources.CloseAll();
}

// Gives each quieted data set the one EnableControls that matches its DisableControls. The list is
// moved out beforehand, since enabling controls can run other code, which should then find the
// list already empty.
void TQelPage::ReleaseQuietDataSets() {
  const std::vector<TDataSet*> Sets = std::move(FQuietDataSets);
  FQuietDataSets.clear();
  for (TDataSet* Set : Sets) Set->EnableControls();
}

void TQelPage::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // A page belongs to a TQelReport or to nothing; the test precedes the removal so that a refusal
  // leaves the page in its report.
  if (AParent && !dynamic_cast<TQelReport*>(AParent)) Abort();
  if (auto* old = dynamic_cast<TQelReport*>(Parent())) old->RemovePage(this);
  TScrollBox::SetParent(AParent);
  if (auto* report = dynamic_cast<TQelReport*>(AParent)) report->AddPage(this);
}

void TQelPage::SetBandRef(TQelBand*& Field, TQelBand* Value) { Track<TQelBand>(this, Field, Value); }

TDataSource* TQelPage::DataSource() const { return FDataLink->DataSource(); }

void TQelPage::SetDataSource(TDataSource* Value) { QelLinkSource(this, FDataLink.get(), Value); }

void TQelPage::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollBox::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  for (TQelBand** band : {&FHead, &FDetail, &FFoot, &FPageHead, &FPageFoot})
    if (*band == AComponent) *band = nullptr;
  if (AComponent == FDataLink->DataSource()) {
    FDataLink->SetDataSource(nullptr);
  }
  // Both lists hold plain pointers. A data set freed during the run has to leave them, or
  // ReleaseQuietDataSets would call EnableControls on it after it is gone.
  FDataSources.Forget(AComponent);
  std::erase(FQuietDataSets, AComponent);
}

bool TQelPage::OpenDataSource(TDataSource* Source) {
  if (Source) Source->FreeNotification(this);
  const bool Open = FDataSources.Open(Source);
  TDataSet* Set = Open ? Source->DataSet() : nullptr;
  // A data set is quieted once however often it is opened. A sub-data band starts its data again
  // for each master record, so 100 records bring 100 calls here but one DisableControls, matching
  // the one EnableControls later. While the page is being destroyed no further sets are quieted.
  if (Set && !FDestroying && std::find(FQuietDataSets.begin(), FQuietDataSets.end(), Set) == FQuietDataSets.end()) {
    Set->FreeNotification(this);
    Set->DisableControls();
    FQuietDataSets.push_back(Set);
  }
  return Open;
}

// Stores the values that are not published. The old DataSet name is read and thrown away to get
// past it, and NoDsgList is written just when it has entries.
void TQelPage::DefineProperties(TFiler* Filer) {
  TScrollBox::DefineProperties(Filer);
  Filer->DefineProperty(
      "Order", [this](TReader* R) { FOrder = R->ReadVariant().AsInteger(); },
      [this](TWriter* W) { W->WriteVariant(Variant(FOrder)); }, true);
  Filer->DefineProperty("DataSet", [](TReader* R) { R->ReadVariant(); }, nullptr, false);
  Filer->DefineProperty(
      "NoDsgList", [this](TReader* R) { FNoDsgList->SetText(R->ReadVariant().AsString()); },
      [this](TWriter* W) { W->WriteVariant(Variant(FNoDsgList->Text())); }, FNoDsgList->Count() > 0);
}

template <class T>
void TQelPage::Enlist(std::vector<T*>& List, TQelBand* Band, bool Add) {
  // A failed cast leaves the list alone, so AddBand can offer the band to all four typed lists and
  // let its class decide. FDataHeadBands takes the data foot bands too, which is why PlaceBand
  // tells the two apart by a second cast.
  if (auto* b = dynamic_cast<T*>(Band)) {
    if (Add) {
      List.push_back(b);
    } else {
      std::erase(List, b);
    }
  }
}

void TQelPage::AddBand(TQelBand* Band) {
  FAddingBand = true;
  FBands.push_back(Band);
  Enlist(FSubBands, Band, true);
  Enlist(FSubDataBands, Band, true);
  Enlist(FDataHeadBands, Band, true);
  Enlist(FOverlayBands, Band, true);
  FAddingBand = false;
}

void TQelPage::RemoveBand(TQelBand* Band) {
  std::erase(FBands, Band);
  Enlist(FSubBands, Band, false);
  Enlist(FSubDataBands, Band, false);
  Enlist(FDataHeadBands, Band, false);
  Enlist(FOverlayBands, Band, false);
  // The band groups hold plain pointers to bands, so they are all dropped when one band leaves.
  // BandGroup then answers null, and the printing methods print nothing until the groups are built
  // again.
  if (!FBandGroups.empty()) FreeBandGroups();
}

void TQelPage::AddGroup(TQelGroup* Group) { FGroups.push_back(Group); }
void TQelPage::RemoveGroup(TQelGroup* Group) { std::erase(FGroups, Group); }

void TQelPage::AddVariable(TQelVar* Variable) {
  FVariables.push_back(Variable);
  // Totals are kept in a second list as well, for the level marking and snapshots that concern
  // them alone.
  if (auto* total = dynamic_cast<TQelTotalvar*>(Variable)) FTotals.push_back(total);
}

void TQelPage::RemoveVariable(TQelVar* Variable) {
  std::erase(FVariables, Variable);
  std::erase(FTotals, Variable);
}

// Picks the level by kind of variable: date and time follow the report head, page numbers the page
// head, the others the detail band. The result is null when that band is missing or this is not a
// group page.
TQelLevel* TQelPage::DefaultUpdateLevel(TQelVar* Variable) {
  if (!dynamic_cast<TQelGrouppage*>(this)) return nullptr;
  TQelBand* band = dynamic_cast<TQelDateTimeVar*>(Variable) ? FHead
                   : dynamic_cast<TQelPageVar*>(Variable)   ? FPageHead
                                                            : FDetail;
  return band ? band->Updatelevel() : nullptr;
}

// ---- data ------------------------------------------------------------------------------------

bool TQelPage::Accepted() { return FilterAccepts(this, OnDataFilter); }

void TQelPage::AfterDataSkip() {
  // The event's argument is a TQelGrouppage, so it is raised for pages of that class alone.
  if (OnAfterDataSkip)
    if (auto* page = dynamic_cast<TQelGrouppage*>(this)) QelGuarded(this, [&] { OnAfterDataSkip(page); });
}

// Resets the counters and finds the first record to print, or sets NoData. An OnDataStart handler
// replaces the opening and positioning of the data set and must set NoData itself when it has
// nothing. Any exception, the handler's included, is shown and leaves the page with no data.
void TQelPage::StartData() {
  FRecordNumber = 0;
  FRecordCount = 0;
  NoData = false;
  try {
    TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    if (FDataRange == drAllRecords && !ds && !OnDataStart) {
      NoData = true;
      // Caught at the end of this same method: the text is shown through the application and the
      // page counts as empty, so BeginGeneration takes its no-data path instead of failing.
      throw Exception(
          "The DataSource property on the TQelGroupPage component is not filled in.  You need to set this "
          "property to let the report know what database to skip thru.  Right click the glasses button, this "
          "selects the TQelGroupPage component.");
    }
    if (OnDataStart) OnDataStart(this);
    const bool hasData = ds || OnDataStart;
    if (ds && !OnDataStart) {
      OpenDataSource(DataSource());
      if (FDataRange == drAllRecords) {
        // With FNoRecordCount the count stays 0, and NextRecord then leaves the percentage alone.
        // This is for data sets where counting is costly or impossible.
        if (!FNoRecordCount) FRecordCount = RecordCountOf(ds);
        ds->First();
        NoData = ds->Eof();
      }
    }
    // The record the data set stands on is used as it is; nothing moves to the first one. Number
    // and count are both 1, and a refusal by the filter means no data at all.
    if (FDataRange == drSingleRecord && hasData) {
      FRecordNumber = 1;
      FRecordCount = 1;
      NoData = !Accepted();
      if (!NoData) AfterDataSkip();
    } else if (FDataRange == drAllRecords && hasData && !NoData) {
      if (Accepted()) {
        AfterDataSkip();
      } else {
        NextRecord();
      }
    }
  } catch (const Exception&) {
    NoData = true;
    Application->HandleException(this);
  }
}

// One step forward without filtering. With neither a handler nor a data set there can be no
// further record, so NoData is set. Refused records are counted too, because the percentage
// measures the way through the data and not what was printed.
void TQelPage::SkipRecord() {
  if (OnDataSkip) {
    OnDataSkip(this);
  } else if (TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr) {
    ds->Next();
    NoData = ds->Eof();
  } else {
    NoData = true;
  }
  ++FRecordNumber;
}

// Steps until a record passes the filter or the data ends, then calls AfterDataSkip for the record
// found. A single-record page simply ends.
void TQelPage::NextRecord() {
  if (FDataRange == drSingleRecord) {
    NoData = true;
  } else {
    try {
      SkipRecord();
      while (!NoData && !Accepted()) SkipRecord();
      if (!NoData) AfterDataSkip();
    } catch (const Exception&) {
      Application->HandleException(this);
    }
  }
  Application->ProcessMessages();
  if (FRecordCount > 0) {
    // After 50 of 200 records this gives 25. After the last one it would give 100, which is held
    // at 99: the footers are still to come, and FinishOutput sets 100 when the pass is complete.
    FPercentDone = static_cast<float>(FRecordNumber) / static_cast<float>(FRecordCount) * 100.0f;
    if (FPercentDone >= 100.0f) FPercentDone = 99.0f;
  }
}

void TQelPage::FinishData() {
  FRecordNumber = FRecordCount;
  try {
    if (OnDataFinish) {
      OnDataFinish(this);
    } else if (TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr; ds && FCloseDataSet) {
      ds->SetActive(false);
    }
  } catch (const Exception&) {
    Application->HandleException(this);
  }
}

// ---- arrangement -------------------------------------------------------------------------------

namespace {

// Sorts by Order, ties kept in list order or reversed, and renumbers 0, 1, 2 ...
template <class T>
std::vector<T*> ByOrder(std::vector<T*> List, bool LaterFirst) {
  // Reversing before a stable sort puts the later of two equals first. A and B with order 0 and C
  // with order 1 become C, B, A, then B, A, C, numbered 0, 1, 2. The list came by value, so the
  // page's own list keeps its order.
  if (LaterFirst) std::reverse(List.begin(), List.end());
  std::stable_sort(List.begin(), List.end(), [](T* a, T* b) { return a->Order() < b->Order(); });
  for (size_t i = 0; i < List.size(); ++i) List[i]->SetOrder(static_cast<Integer>(i));
  return List;
}

}  // namespace

// Appends the band with all that hangs on it: data heads, sub bands above, the band itself, its
// sub-data bands, sub bands below, data feet. Each satellite is placed by the same method and so
// brings its own satellites. The recursion relies on the Band links forming a tree.
void TQelPage::PlaceBand(TQelBand* Band, std::vector<TQelBand*>& Out) {
  auto* data = dynamic_cast<TQelSubDataBand*>(Band);
  if (data)
    for (TQelDataHeadBand* head : FDataHeadBands)
      if (head->Band() == Band && !dynamic_cast<TQelDataFootBand*>(head)) PlaceBand(head, Out);
  std::vector<TQelSubBand*> above, below;
  for (TQelSubBand* sub : FSubBands)
    if (sub->Band() == Band) (sub->Above() ? above : below).push_back(sub);
  for (TQelSubBand* sub : ByOrder(above, true)) PlaceBand(sub, Out);
  Out.push_back(Band);
  std::vector<TQelSubDataBand*> subData;
  for (TQelSubDataBand* sd : FSubDataBands)
    if (sd->Band() == Band) subData.push_back(sd);
  for (TQelSubDataBand* sd : ByOrder(subData, false)) PlaceBand(sd, Out);
  for (TQelSubBand* sub : ByOrder(below, true)) PlaceBand(sub, Out);
  if (data)
    for (TQelDataHeadBand* foot : FDataHeadBands)
      if (foot->Band() == Band && dynamic_cast<TQelDataFootBand*>(foot)) PlaceBand(foot, Out);
}

void TQelPage::ArrangeBands() {
  // While the form is loading, the links between bands are not all in place, and while a band is
  // being added, the lists are half filled. Sorting would then work from incomplete data.
  if (ComponentState().Contains(csLoading) || FAddingBand) return;
  // The order is built around these five bands. Until all are set, the bands keep the order they
  // have.
  if (!FHead || !FDetail || !FFoot || !FPageHead || !FPageFoot) return;
  // Sorted by level and renumbered without gaps, so that a group's Level equals its index in
  // FGroups.
  std::stable_sort(FGroups.begin(), FGroups.end(), [](TQelGroup* a, TQelGroup* b) { return a->Level() < b->Level(); });
  for (size_t i = 0; i < FGroups.size(); ++i) FGroups[i]->SetLevel(static_cast<Integer>(i));
  std::vector<TQelBand*> out;
  PlaceBand(FHead, out);
  PlaceBand(FPageHead, out);
  for (TQelGroup* g : FGroups)
    if (g->Header()) PlaceBand(g->Header(), out);
  PlaceBand(FDetail, out);
  // Footers run backwards so that they mirror the headers. Levels 0, 1 and 2 give headers 0, 1, 2,
  // then the detail band, then footers 2, 1, 0.
  for (auto g = FGroups.rbegin(); g != FGroups.rend(); ++g)
    if ((*g)->Footer()) PlaceBand((*g)->Footer(), out);
  PlaceBand(FPageFoot, out);
  PlaceBand(FFoot, out);
  std::vector<TQelOverlayBand*> first, last;
  for (TQelOverlayBand* o : FOverlayBands) (o->First() ? first : last).push_back(o);
  for (TQelOverlayBand* o : ByOrder(first, true)) PlaceBand(o, out);
  for (TQelOverlayBand* o : ByOrder(last, true)) PlaceBand(o, out);
  // Bands that belong nowhere (a sub band without its band) keep their place after the others,
  // so they stay known to the page but never print.
  for (TQelBand* b : FBands)
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  FBands = std::move(out);
}

// Collects the band and the bands that name it as their owner, in the order of FBands. The band
// thus stands between its satellites from above and those from below, and printing just walks the
// list. The recursion does the same for each satellite.
void TQelPage::GroupMembers(TQelBand* Band) {
  // A null band, such as the header of a group without one, is skipped. An index already set means
  // the band has its list, so no band gets two.
  if (!Band || Band->BandGroupIndex() >= 0) return;
  auto group = std::make_unique<std::vector<TQelBand*>>();
  for (TQelBand* b : FBands)
    if (b == Band || b->OwnerBand() == Band) group->push_back(b);
  // The index is the place the list is about to take at the end of FBandGroups, so it must be read
  // before the push.
  Band->SetBandGroupIndex(static_cast<Integer>(FBandGroups.size()));
  std::vector<TQelBand*> members = *group;
  FBandGroups.push_back(std::move(group));
  for (TQelBand* m : members)
    if (m != Band) GroupMembers(m);
}

// Needs ArrangeBands first, since the lists copy the order of FBands. Groups that still exist are
// kept, which lets the second pass use those of the first. A band not reached from one of the
// heads gets no list, and PrintBandTree passes over it.
void TQelPage::BuildBandGroups() {
  if (!FBandGroups.empty()) return;
  for (TQelBand* b : FBands) b->SetBandGroupIndex(-1);
  std::vector<TQelBand*> heads{FHead, FPageHead};
  for (TQelGroup* g : FGroups) heads.push_back(g->Header());
  heads.push_back(FDetail);
  for (auto g = FGroups.rbegin(); g != FGroups.rend(); ++g) heads.push_back((*g)->Footer());
  heads.push_back(FPageFoot);
  heads.push_back(FFoot);
  for (TQelOverlayBand* o : FOverlayBands) heads.push_back(o);
  for (TQelBand* b : heads) GroupMembers(b);
}

void TQelPage::FreeBandGroups() {
  FBandGroups.clear();
  for (TQelBand* b : FBands) b->SetBandGroupIndex(-1);
}

// Null for a band without a list; callers take that as nothing to print.
const std::vector<TQelBand*>* TQelPage::BandGroup(const TQelBand* Band) const {
  if (!Band) return nullptr;
  const Integer i = Band->BandGroupIndex();
  return i >= 0 && i < static_cast<Integer>(FBandGroups.size()) ? FBandGroups[static_cast<size_t>(i)].get()
                                                                 : nullptr;
}

// Height to keep free at the foot of the page: a visible footer of 40 with a visible sub band of
// 20 gives 60. PrintPageFooter walks the same list with the same test for Visible, and the two
// must agree or the footer would not end at the bottom margin.
Integer TQelPage::ComputeFooterReserve() const {
  Integer sum = 0;
  if (const auto* group = BandGroup(FPageFoot))
    for (TQelBand* b : *group)
      if (b->Visible()) sum += b->Height();
  return sum;
}

// ---- geometry ----------------------------------------------------------------------------------

Integer TQelPage::PixelsPerInch() const {
  if (auto* report = dynamic_cast<TQelReport*>(Parent())) return report->PixelsPerInch();
  return Screen->PixelsPerInch();
}

namespace {

// Lengths are in the page setup's unit; 25.4 millimetres or 2.54 centimetres give 1. Any other
// unit is taken as inches.
double Inches(const TQelPageSetup* Setup, double Value) {
  switch (Setup->Units()) {
    case unitMiliMeters: return Value / 25.4;
    case unitCentiMeters: return Value / 2.54;
    default: return Value;
  }
}

}  // namespace

// Paper width less both margins, in pixels. For 8.5 inches with margins of 0.5 at 96 pixels per
// inch: (8.5 - 0.5 - 0.5) * 96 = 720.
Integer TQelPage::PrintableWidth() const {
  const TQelPageSetup* s = FPageSetup.get();
  return RoundPixels(PixelsPerInch() * Inches(s, s->Width() - s->LeftMargin() - s->RightMargin()));
}

Integer TQelPage::PrintableHeight() const {
  const TQelPageSetup* s = FPageSetup.get();
  return RoundPixels(PixelsPerInch() * Inches(s, s->Height() - s->TopMargin() - s->BottomMargin()));
}

Integer TQelPage::LeftMarginPixels() const {
  return RoundPixels(PixelsPerInch() * Inches(FPageSetup.get(), FPageSetup->LeftMargin()));
}

Integer TQelPage::TopMarginPixels() const {
  return RoundPixels(PixelsPerInch() * Inches(FPageSetup.get(), FPageSetup->TopMargin()));
}

// The offsets count from the corner inside the margins, so SetOrigin(0, 0) is the top left of the
// printable area and not of the paper.
void TQelPage::SetOrigin(Integer DX, Integer DY) {
  FX = DX + LeftMarginPixels();
  FY = DY + TopMarginPixels();
}

// ---- levels and variables ----------------------------------------------------------------------

void TQelPage::NumberLevels() {
  for (size_t i = 0; i < FLevels.size(); ++i) FLevels[i]->SetIndex(static_cast<Integer>(i));
}

// Levels are compared by pointer. A null level therefore picks the variables that have none.
void TQelPage::SaveLevelValues(TQelLevel* Level) {
  for (TQelVar* v : FVariables)
    if (v->UpdateLevel() == Level) v->SaveValue();
}

// Saves the level's variables, marks them all to be computed, then computes (or resets) each in
// list order: a variable read by another is computed at its first read.
void TQelPage::RecomputeLevel(TQelLevel* Level, bool Reset) {
  SaveLevelValues(Level);
  // All variables are marked before the first is computed. With a single loop, a variable computed
  // early could read a later one that still holds its old value and is not yet marked for
  // computing.
  for (TQelVar* v : FVariables)
    if (v->UpdateLevel() == Level) v->SetState(vsCompute);
  for (TQelVar* v : FVariables)
    if (v->UpdateLevel() == Level) {
      if (Reset) {
        v->ResetValue();
      } else {
        v->UpdateValue();
      }
    }
}

void TQelPage::UpdateLevelValues(TQelLevel* Level) { RecomputeLevel(Level, false); }
void TQelPage::ResetLevelValues(TQelLevel* Level) { RecomputeLevel(Level, true); }

// Takes back the last RecomputeLevel for this level. It lets the caller look at the next record's
// values and then return to those of the record last printed.
void TQelPage::RestoreLevelValues(TQelLevel* Level) {
  for (TQelVar* v : FVariables)
    if (v->UpdateLevel() == Level) v->RestoreValue();
}

// Two loops, so that every total has been marked before the first takes its snapshot.
void TQelPage::MarkTotalsReset(TQelLevel* Level) {
  for (TQelTotalvar* t : FTotals) t->MarkLevelReset(Level);
  for (TQelTotalvar* t : FTotals) t->SnapshotLevel(Level);
}

// ---- automatic variables -----------------------------------------------------------------------

TQelDSGuide* TQelPage::AddDataSourceGuide(TDataSource* Source) {
  auto* guide = new TQelDataSourceGuide(Owner());
  SetUniqueName(guide, "QelDataSourceGuide", false);
  guide->SetParent(this);
  guide->SetDataSource(Source);
  // Null asks for the detail band's level, which the guide finds through its page, so the parent
  // has to be set before this.
  guide->SetUpdateLevel(nullptr);
  return guide;
}

// Can be called again without making doubles: date, page and field variables are created only
// where none exists yet. The level is given after the parent.
void TQelPage::CreateDefaultVariables() {
  auto hasId = [this](TQelVarId Id) {
    return std::any_of(FVariables.begin(), FVariables.end(), [Id](TQelVar* v) { return v->ID() == Id; });
  };
  auto make = [this](TQelVar* v, const std::string& Name, TQelLevel* Level) {
    SetUniqueName(v, Name, false);
    v->SetAutoVar(true);
    v->SetParent(this);
    v->SetUpdateLevel(Level);
  };
  if (!hasId(vidDateTimeVar))
    make(new TQelDateTimeVar(Owner()), "svarDateTime", FHead ? FHead->Updatelevel() : nullptr);
  if (!hasId(vidPageVar)) make(new TQelPageVar(Owner()), "svarPage", FPageHead ? FPageHead->Updatelevel() : nullptr);
  // Automatic data-base variables whose data source or data set is gone are freed.
  std::vector<TQelVar*> gone;
  // Collected first and deleted afterwards, because freeing a variable can change FVariables while
  // the loop is running over it.
  for (TQelVar* v : FVariables)
    if (auto* db = dynamic_cast<TQelDBVar*>(v); db && db->ID() == vidAutoDataVar)
      if (!db->DataSource() || !db->DataSource()->DataSet()) gone.push_back(v);
  for (TQelVar* v : gone) delete v;
  for (TQelDSGuide* guide : std::vector<TQelDSGuide*>(FGuides)) {
    TDataSource* source = guide->GetDataSource();
    if (!guide->CreateVariables() || !source || !source->DataSet()) continue;
    TDataSet* ds = source->DataSet();
    std::vector<std::string> fields;
    // A data set that is not open may have no field objects yet; its field definitions then supply
    // the names.
    if (ds->Fields()->Count() > 0) {
      for (Integer i = 0; i < ds->Fields()->Count(); ++i) fields.push_back(ds->Fields()->Fields(i)->FieldName());
    } else {
      for (Integer i = 0; i < ds->FieldDefs()->Count(); ++i) fields.push_back(ds->FieldDefs()->Items(i)->Name());
    }
    for (const std::string& field : fields) {
      // Any TQelDBVar on the same source and field counts, whether it was made here or by hand,
      // and the case of the field name does not matter.
      const bool exists = std::any_of(FVariables.begin(), FVariables.end(), [&](TQelVar* v) {
        auto* db = dynamic_cast<TQelDBVar*>(v);
        return db && db->DataSource() == source && SameText(db->DataField(), field);
      });
      if (exists) continue;
      auto* var = new TQelDBVar(Owner());
      var->SetID(vidAutoDataVar);
      var->SetDataSource(source);
      var->SetDataField(field);
      // Data set Orders with field Total gives ordersTotalVar as the base name.
      make(var, LowerCase(ds->Name()) + field + "Var", guide->UpdateLevel());
    }
  }
}

namespace {

// The constant exists for its initialiser, which registers the properties during static
// initialisation. The names in quotes, and those the macros make from their third argument, are
// the ones found in stored forms; changing one makes existing forms unreadable in that property.
const bool published = [] {
  TPublisher<TQelPage> page;
  // The last argument must equal the value a new object starts with. A property equal to it is not
  // written, so after loading it has whatever the constructor gave it. CloseDataSources, for one,
  // has default True and is stored just when it is False.
  QEL_PUBLISH(page, TQelPage, TwoPass, bool, false);
  QEL_PUBLISH(page, TQelPage, ClipLabels, bool, false);
  // Setting the page setup copies into the object the page owns; the pointer itself is not
  // replaced.
  page.Object("PageSetup", [](TQelPage& O) -> TObject* { return O.PageSetup(); },
              [](TQelPage& O, TObject* V) { O.PageSetup()->Assign(dynamic_cast<TQelPageSetup*>(V)); });
  QEL_PUBLISH(page, TQelPage, BorderType, TQelBorderType, btNone);
  QEL_PUBLISH(page, TQelPage, OutputType, TQelOutputType, otNormal);
  QEL_PUBLISH(page, TQelPage, OlmFileName, std::string, std::string());
  QEL_PUBLISH(page, TQelPage, Description, std::string, std::string());
  QEL_PUBLISH(page, TQelPage, CloseDataSet, bool, false);
  QEL_PUBLISH(page, TQelPage, DataRange, TQelDataRange, drAllRecords);
  QEL_PUBLISH(page, TQelPage, OmitLastPgFt, bool, false);
  QelPublishRef(page, "Head", &TQelPage::Head, &TQelPage::SetHead);
  QelPublishRef(page, "Detail", &TQelPage::Detail, &TQelPage::SetDetail);
  QelPublishRef(page, "Foot", &TQelPage::Foot, &TQelPage::SetFoot);
  QelPublishRef(page, "PageHead", &TQelPage::PageHead, &TQelPage::SetPageHead);
  QelPublishRef(page, "PageFoot", &TQelPage::PageFoot, &TQelPage::SetPageFoot);
  QEL_PUBLISH(page, TQelPage, RtfFile, std::string, std::string());
  QelPublishRef(page, "DataSource", &TQelPage::DataSource, &TQelPage::SetDataSource);
  QEL_PUBLISH(page, TQelPage, CloseDataSources, bool, true);
  QEL_PUBLISH(page, TQelPage, NoDataQuit, bool, false);
  QEL_PUBLISH(page, TQelPage, NoRecordCount, bool, false);
  QEL_PUBLISH(page, TQelPage, GroupPageBreaks, bool, false);
  page.Event("OnPreview", &TQelPage::OnPreview)
      .Event("OnUpdateStatus", &TQelPage::OnUpdateStatus)
      .Event("OnDataStart", &TQelPage::OnDataStart)
      .Event("OnDataSkip", &TQelPage::OnDataSkip)
      .Event("OnDataFinish", &TQelPage::OnDataFinish)
      .Event("OnDataFilter", &TQelPage::OnDataFilter)
      .Event("OnNoData", &TQelPage::OnNoData)
      .Event("OnNewPage", &TQelPage::OnNewPage)
      .Event("OnBeforeNewPage", &TQelPage::OnBeforeNewPage)
      .Event("OnAfterDataSkip", &TQelPage::OnAfterDataSkip);

  TPublisher<TQelBand> band;
  QEL_PUBLISH(band, TQelBand, BandName, std::string, std::string());
  QelPublishRef(band, "Updatelevel", &TQelBand::Updatelevel, &TQelBand::SetUpdatelevel);
  QEL_PUBLISH(band, TQelBand, Stretch, bool, false);
  QEL_PUBLISH(band, TQelBand, NewPage, bool, false);
  QEL_PUBLISH(band, TQelBand, NewPageRepeat, bool, false);
  QEL_PUBLISH(band, TQelBand, KeepTogether, bool, false);
  QEL_PUBLISH(band, TQelBand, BorderType, TQelBorderType, btNone);
  QEL_PUBLISH(band, TQelBand, Shade, TOlmShadePercent, spNone);
  // Published without a setter: the band keeps its own reserve object, whose properties are
  // registered separately below.
  band.Object("ReserveSpace", [](TQelBand& O) -> TObject* { return O.ReserveSpace(); })
      .Event("OnPrintWhen", &TQelBand::OnPrintWhen)
      .Event("OnBeforePrint", &TQelBand::OnBeforePrint)
      .Event("OnAfterPrint", &TQelBand::OnAfterPrint);

  TPublisher<TQelReserveSpace> reserve;
  QelPublishRef(reserve, "Band", &TQelReserveSpace::Band, &TQelReserveSpace::SetBand);
  QEL_PUBLISH(reserve, TQelReserveSpace, BandCount, Integer, 1);
  QEL_PUBLISH(reserve, TQelReserveSpace, Space, Integer, 0);

  TPublisher<TQelSatelliteBand> satellite;
  QelPublishRef(satellite, "Band", &TQelSatelliteBand::Band, &TQelSatelliteBand::SetBand);
  QEL_PUBLISH(satellite, TQelSatelliteBand, Order, Integer, 0);
  TPublisher<TQelSubBand> sub;
  QEL_PUBLISH(sub, TQelSubBand, Above, bool, false);
  TPublisher<TQelOverlayBand> overlay;
  QEL_PUBLISH(overlay, TQelOverlayBand, First, bool, true);
  QEL_PUBLISH(overlay, TQelOverlayBand, Order, Integer, 0);
  QEL_PUBLISH(overlay, TQelOverlayBand, TopOffset, Integer, 0);
  QEL_PUBLISH(overlay, TQelOverlayBand, LeftOffset, Integer, 0);
  QEL_PUBLISH(overlay, TQelOverlayBand, UseMargins, bool, true);
  TPublisher<TQelSubDataBand> data;
  QelPublishRef(data, "DataSource", &TQelSubDataBand::DataSource, &TQelSubDataBand::SetDataSource);
  QEL_PUBLISH(data, TQelSubDataBand, DataRange, TQelDataRange, drAllRecords);
  QEL_PUBLISH(data, TQelSubDataBand, CloseDataSet, bool, false);
  data.Event("OnDataStart", &TQelSubDataBand::OnDataStart)
      .Event("OnDataSkip", &TQelSubDataBand::OnDataSkip)
      .Event("OnDataFinish", &TQelSubDataBand::OnDataFinish)
      .Event("OnAfterDataSkip", &TQelSubDataBand::OnAfterDataSkip)
      .Event("OnDataFilter", &TQelSubDataBand::OnDataFilter);

  TPublisher<TQelGroup> group;
  QelPublishRef(group, "Variable", &TQelGroup::Variable, &TQelGroup::SetVariable);
  QelPublishRef(group, "Header", &TQelGroup::Header, &TQelGroup::SetHeader);
  QelPublishRef(group, "Footer", &TQelGroup::Footer, &TQelGroup::SetFooter);
  group.Event("OnCheckBroken", &TQelGroup::OnCheckBroken);

  // The report's published properties are all stored, whatever their values.
  TPublisher<TQelReport> report;
  report.Field("Minimized", &TQelReport::Minimized)
      .Field("Prompt", &TQelReport::Prompt)
      .Field("AutoRun", &TQelReport::AutoRun)
      .Event("OnPromptPrint", &TQelReport::OnPromptPrint)
      .Event("OnBeforePrint", &TQelReport::OnBeforePrint)
      .Event("OnAfterPrint", &TQelReport::OnAfterPrint)
      .Field("SuppressStatus", &TQelReport::SuppressStatus);
  return true;
}();

// Makes the classes known by name so that a stored form can create them. A new band class has to
// be added here before a form can contain it.
const bool repRegistered = [] {
  RegisterClass<TQelBand>();
  RegisterClass<TQelSubBand>();
  RegisterClass<TQelOverlayBand>();
  RegisterClass<TQelSubDataBand>();
  RegisterClass<TQelDataHeadBand>();
  RegisterClass<TQelDataFootBand>();
  RegisterClass<TQelGroup>();
  RegisterClass<TQelDataSourceGuide>();
  RegisterClass<TQelGrouppage>();
  RegisterClass<TQelReport>();
  return true;
}();

}  // namespace

// ---- band printing -----------------------------------------------------------------------------

bool TQelBand::ShouldPrint() {
  // The cheap tests come first and the handler last. OnPrintWhen may be asked several times for
  // one printing, by PrintBandOnPage, BeginStretch, MeasureHeight and again for each chunk, so it
  // should answer the same each time and change nothing.
  if (!Visible()) return false;
  // During RepeatBands all bands of the page are suppressed except those that ask to be repeated
  // on a new page.
  if (FRepeatSuppressed && !NewPageRepeat()) return false;
  return !OnPrintWhen || QelAsk([this](bool& Result) { OnPrintWhen(this, Result); });
}

void TQelBand::DoBeforePrint() {
  if (OnBeforePrint) QelGuarded(this, [&] { OnBeforePrint(this); });
}

void TQelBand::DoAfterPrint() {
  if (OnAfterPrint) QelGuarded(this, [&] { OnAfterPrint(this); });
}

// Shade, background and border of the band (or of one chunk of it) at the page's position. Fill
// and border both run from x to the right margin, whatever x is.
void TQelBand::PaintBackground(TQelPage* Page, Integer PartHeight, bool) {
  TOlmCanvas* canvas = Page->Canvas();
  if (!canvas) return;
  // Chosen so that the right edge is the same for every x. With a printable width of 720 and a
  // left margin of 48, x = 48 gives width 719 and x = 148 gives 619; both end at 767.
  const Integer width = Page->PrintableWidth() + Page->LeftMarginPixels() - Page->X() - 1;
  const TRect rect{Page->X(), Page->Y(), Page->X() + width, Page->Y() + PartHeight};
  if (FShade != spNone) {
    canvas->Brush->SetColor(clWhite);
    canvas->Brush->SetStyle(bsSolid);
    canvas->ShadeRect(TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1}, static_cast<Byte>(FShade));
    canvas->Brush->SetStyle(bsClear);
  }
  TPen pen;
  pen.SetWidth(1);
  pen.SetColor(clBlack);
  TBrush brush;
  brush.SetColor(Color());
  canvas->SetPen(&pen);
  canvas->SetBrush(&brush);
  // White is treated as no fill, so that a white band does not paint over the shade just drawn.
  // The border comes last, on top of both.
  if (Color() != clWhite) canvas->FillRect(TRect{rect.Left, rect.Top + 1, rect.Right, rect.Bottom + 1});
  DrawBorder(canvas, rect, FBorderType, false);
}

void TQelBand::PrintFixed(TQelPage* Page) {
  if (!ShouldPrint()) return;
  // The before and after events are raised even when the page is out of range or has no canvas, so
  // counting done in handlers does not depend on the page range. Just the drawing is skipped.
  DoBeforePrint();
  FPrinting = true;
  if (Page->InRange() && Page->Canvas()) {
    PaintBackground(Page, Height(), false);
    // Each printing of the band prints its labels afresh: a label done in the last one is not
    // done in this one.
    for (TControl* c : std::vector<TControl*>(FLabels))
      if (auto* label = dynamic_cast<TQelLabel*>(c)) {
        label->SetDone(false);
        label->PrintLabel(Page, Height());
      }
  }
  FPrinting = false;
  DoAfterPrint();
}

// Prepares a band that may print in several chunks; the caller then calls PrintBand until Done()
// is True. A band that is not to print is marked done at once, which makes that loop end before it
// starts.
void TQelBand::BeginStretch(TQelPage* Page) {
  if (!ShouldPrint()) {
    FDone = true;
    return;
  }
  DoBeforePrint();
  FPrinting = true;
  // Decided for all labels before the first measurement, so that measuring and printing work with
  // the same set of labels.
  for (TControl* c : FLabels)
    if (auto* label = dynamic_cast<TQelLabel*>(c)) label->EvaluatePrintWhen(Page);
  FDone = false;
  FFirstChunk = true;
}

// Height the band would take in the space given, or 0 if it does not fit or does not print. A
// fixed band has its own height; a stretching one goes down to the lowest bottom among its
// unfinished labels.
Integer TQelBand::MeasureHeight(TQelPage* Page, Integer Available) {
  if (!ShouldPrint()) return 0;
  if (!FStretch) return Available >= Height() ? Height() : 0;
  // At the top of the body the band is measured even if it does not fit, because a new page would
  // offer no more room. An Available of -1 also skips the comparison.
  if (Available >= Height() || Available == -1 || Page->Y() <= Page->BodyTop()) {
    Integer bottom = 0;
    for (TControl* c : FLabels)
      if (auto* label = dynamic_cast<TQelLabel*>(c); label && !label->Done())
        bottom = std::max(bottom, label->GetPrintBottom(Page, Available));
    return bottom;
  }
  return 0;
}

// Prints the next chunk and returns its height, which the caller adds to FY. Too little room
// returns all of Available instead: with a bottom limit of 1000, a footer reserve of 60 and FY at
// 900, a band of height 50 has 40 left, FY becomes 940, and the caller's EnsureRoom(0) finds 940 +
// 60 at the limit and turns the page.
Integer TQelBand::PrintBand(TQelPage* Page, Integer Available) {
  if (!ShouldPrint()) {
    FDone = true;
    return 0;
  }
  Integer result;
  if (Page->Y() <= Page->BodyTop() || Available >= Height()) {
    // The chunk is measured before anything is printed, because the background has to be painted
    // under the labels and needs the height.
    Integer chunk = 0;
    for (TControl* c : FLabels)
      if (auto* label = dynamic_cast<TQelLabel*>(c); label && !label->Done())
        chunk = std::max(chunk, label->GetPrintBottom(Page, Available));
    if (chunk > 0 && Page->InRange()) {
      // The first chunk is at least as high as the band was designed: labels ending at 18 in a
      // band of 30 give 30. Later chunks keep their 18.
      if (FFirstChunk && chunk < Height()) chunk = Height();
      PaintBackground(Page, chunk, true);
    }
    TOlmOutput* output = Page->Output();
    const TOlmDestination saved = output ? output->Destination : odNone;
    // Labels are printed on pages out of range too, with the output switched off, so that their
    // text moves on. Skipping them would leave them unfinished, and the first page in range would
    // start with the wrong text.
    if (output && !Page->InRange()) output->SetDestination(odNone);
    bool allDone = true;
    for (TControl* c : std::vector<TControl*>(FLabels)) {
      auto* label = dynamic_cast<TQelLabel*>(c);
      if (!label) continue;
      if (!label->Done()) chunk = std::max(chunk, label->PrintAndGetBottom(Page, Available, chunk));
      if (!label->Done()) allDone = false;
    }
    if (output && !Page->InRange()) output->SetDestination(saved);
    if (allDone) FDone = true;
    if (FFirstChunk && chunk < Height()) chunk = Height();
    result = chunk;
  } else {
    result = Available;
  }
  FFirstChunk = false;
  // OnAfterPrint waits for the last chunk, so a band spread over three pages raises it once.
  if (FDone) DoAfterPrint();
  return result;
}

// A band that does not print writes nothing; one that prints writes its labels, ordered by where
// their text is anchored, row after row until each is done.
void TQelBand::PrintRtf(TQelPage* Page, TQelRtfFile* File) {
  if (!ShouldPrint()) {
    FDone = true;
    return;
  }
  std::vector<TQelLabel*> labels;
  for (TControl* c : FLabels)
    if (auto* label = dynamic_cast<TQelLabel*>(c)) labels.push_back(label);
  std::stable_sort(labels.begin(), labels.end(),
                   [](const TQelLabel* A, const TQelLabel* B) { return A->AnchorX() < B->AnchorX(); });
  for (TQelLabel* label : labels) label->EvaluatePrintWhen(Page);
  DoBeforePrint();
  FPrinting = true;
  File->UnderlineBorder = FBorderType == btUnderLine;
  if (FBorderType != btNone) File->BeginBorder();
  const auto allDone = [&] {
    return std::all_of(labels.begin(), labels.end(), [](const TQelLabel* L) { return L->Done(); });
  };
  // The loop ends when every label reports done, so each label has to get there through the
  // WriteRtf calls it receives here.
  for (Integer row = 0; !allDone(); ++row) {
    // The band's first row starts the new page; its later rows follow on that page.
    File->PageBreakPending = row == 0 && FNewPage && !Page->StartOfReport();
    File->StartParagraph();
    // Two passes over the labels in each row: the tabs of all labels are written before the text
    // of the first one.
    for (TQelLabel* label : labels) label->WriteRtfTab(Page, File, row);
    for (TQelLabel* label : labels) label->WriteRtf(Page, File, row);
    if (Height() > 0) File->WritePar();
  }
  if (FBorderType != btNone) File->EndBorder();
  FPrinting = false;
  DoAfterPrint();
  FDone = true;
}

// ---- generation --------------------------------------------------------------------------------

void TQelPage::SetOutput(TOlmOutput* Output) { FOutput = Output; }

TOlmCanvas* TQelPage::Canvas() const { return FOutput ? FOutput->Canvas.get() : nullptr; }

void TQelPage::ResetCounters() {
  FPercentDone = 0;
  FPageNumber = 1;
  FPagesGenerated = 1;
  FPagesInRange = 0;
}

void TQelPage::UpdateStatus(Byte Kind) {
  // Messages are handled before the event is raised, which gives a click on Stop the chance to be
  // seen while the pages are made.
  Application->ProcessMessages();
  if (OnUpdateStatus) QelGuarded(this, [&] { OnUpdateStatus(this, Kind); });
}

// Tells whether the current page is to be drawn. With a range of 3 to 5, page 2 gives False and
// generation goes on, since later pages depend on it; page 6 gives False and also sets Stop. A
// RangeEnd of 0 means no upper limit.
bool TQelPage::RangeTest() {
  if (FPageNumber < FPageSetup->RangeStart) return false;
  if (FPageSetup->RangeEnd != 0 && FPageNumber > FPageSetup->RangeEnd) {
    Stop = true;
    return false;
  }
  return true;
}

// Opens the band's level and computes its variables for the record about to print. While the level
// is open, NewPage takes the values back for the old page's footer and computes them again for the
// new page.
void TQelPage::RegisterLevel(TQelBand* Band) {
  TQelLevel* level = Band->Updatelevel();
  FOpenLevels.push_back(level);
  UpdateLevelValues(level);
}

void TQelPage::CloseLevel(TQelBand* Band) {
  // Searched from the end, because the same level can be open more than once and the innermost
  // entry is the one to close. Stepping the reverse iterator on before base() gives the element
  // found and not the one after it.
  auto at = std::find(FOpenLevels.rbegin(), FOpenLevels.rend(), Band->Updatelevel());
  if (at != FOpenLevels.rend()) FOpenLevels.erase(std::next(at).base());
}

void TQelPage::FinishLevelTotals(TQelBand* Band) {
  if (Band) MarkTotalsReset(Band->Updatelevel());
}

// Prepares one pass and returns False if there is nothing to generate. The order matters: the
// bands are arranged before they are grouped, and the footer reserve is summed from the groups.
bool TQelPage::BeginGeneration() {
  FRtf.reset();
  if (FOutputType == otRichText) {
    FRtf = std::make_unique<TQelRtfFile>(RtfFileNameFor(FRtfFile));
    FRtf->AssignPageSetup(FPageSetup.get());
  }
  FActiveSubData.clear();
  for (TQelBand* b : FBands) b->SetRepeatSuppressed(false);
  FCurrentGroup = -1;
  FBodyTop = 0;
  FStartOfReport = true;
  Stop = false;
  ArrangeBands();
  FPageSetup->SetUnits(unitInches);
  BuildBandGroups();
  FFooterReserve = ComputeFooterReserve();
  SetOrigin(0, 0);
  NumberLevels();
  FBandStack.clear();
  FOpenLevels.clear();
  // Variables, data, then the data-base variables (they read the data sets the page opened).
  for (TQelVar* v : std::vector<TQelVar*>(FVariables))
    if (!dynamic_cast<TQelDBVar*>(v)) {
      v->SetRunning(true);
      v->InitVariable();
    }
  StartData();
  for (TQelVar* v : std::vector<TQelVar*>(FVariables))
    if (dynamic_cast<TQelDBVar*>(v)) {
      // Without data the data-base variables are initialised but not set running.
      if (!NoData) v->SetRunning(true);
      v->InitVariable();
    }
  bool result = true;
  FMoreToGenerate = true;
  // An empty report still prints its headers and footers unless FNoDataQuit is set.
  if (NoData) {
    if (FNoDataQuit) {
      FMoreToGenerate = false;
      result = false;
    }
    if (OnNoData) {
      // Not run through QelGuarded, because here an exception has to cancel the report as well as
      // be shown.
      try {
        OnNoData(this);
      } catch (const Exception&) {
        FMoreToGenerate = false;
        result = false;
        Application->HandleException(this);
      }
    }
  }
  return result;
}

void TQelPage::StartNewOutputPage() {
  if (FOutput && FInRange && FOutput->Destination != odNone) FOutput->NewPage();
}

// Prints what comes before the first detail: the report header, then the first overlays, the
// border, the page header and all group headers. GenerateStep can follow only after this has set
// the body top and the step flags.
void TQelPage::StartReport() {
  FBorderPending = true;
  FReportHeaderPrinted = false;
  FInRange = RangeTest();
  UpdateStatus(4);
  // Any of the five bands may be missing; a page without them prints what it has.
  if (!NoData && FDetail) UpdateLevelValues(FDetail->Updatelevel());
  const Integer yBefore = FY;
  FInHead = true;
  // The report header's page has no page footer, so nothing is kept free for one; the reserve is
  // worked out again once the header is done.
  FFooterReserve = 0;
  PrintBandTree(FHead);
  FInHead = false;
  FFooterReserve = ComputeFooterReserve();
  if (FY != yBefore || FReportHeaderPrinted) {
    // The report header took a page of its own.
    if (FInRange) ++FPagesInRange;
    ++FPageNumber;
    FInRange = RangeTest();
    if (!Stop) ++FPagesGenerated;
    SetOrigin(0, 0);
    if (!Stop && FOutput && FInRange && FPagesInRange > 0) FOutput->NewPage();
    UpdateStatus(4);
  }
  if (Stop) return;
  // Set again because printing the report header cleared it. A first band that asks for a new page
  // would otherwise leave an almost empty page behind the header.
  FStartOfReport = true;
  PrintOverlayBands(true);
  DrawPageBorder();
  FInPageHead = true;
  PrintBandTree(FPageHead);
  FInPageHead = false;
  // Marks where the body starts. NewPage does nothing while y has not passed this point, which
  // prevents a band too high for any page from turning pages for ever.
  FBodyTop = FY;
  PrintGroupHeaders(0);
  if (FDetail) RestoreLevelValues(FDetail->Updatelevel());
  FInDetail = true;
  FFirstStep = true;
  FMoreToGenerate = true;
  FStepBusy = false;
}

void TQelPage::GenerateStep() {
  // Status updates and NextRecord handle messages, so this method can be entered again from within
  // itself. The inner call must leave the step alone.
  if (FStepBusy) return;
  FStepBusy = true;
  try {
    // The first record has no predecessor to break with, and StartReport has printed its group
    // headers already.
    if (FFirstStep) {
      FFirstStep = false;
    } else if (!NoData && FDetail) {
      TQelLevel* detail = FDetail->Updatelevel();
      UpdateLevelValues(detail);
      Integer broken = -1;
      // The outermost broken group decides, since a break there closes the inner ones too. Of
      // groups 0, 1 and 2, a break in 1 prints footers 2 and 1 and then headers 1 and 2.
      for (size_t i = 0; i < FGroups.size(); ++i)
        if (FGroups[i]->IsBroken()) {
          broken = static_cast<Integer>(i);
          break;
        }
      // The data already stands on the new record, but the footers belong to the old one, so the
      // old values come back first. For the headers the detail level is then registered, which
      // brings the new values in again.
      RestoreLevelValues(detail);
      if (broken >= 0) {
        PrintGroupFooters(broken);
        RegisterLevel(FDetail);
        PrintGroupHeaders(broken);
        CloseLevel(FDetail);
        RestoreLevelValues(detail);
      }
    }
    if (!NoData) {
      if (!FOutput) UpdateStatus(4);
      PrintBandTree(FDetail);
      if (!Stop) NextRecord();
    }
    FMoreToGenerate = !(NoData || Stop);
  } catch (const Exception&) {
    FMoreToGenerate = false;
  }
  FStepBusy = false;
}

void TQelPage::EndReport() {
  FInDetail = false;
  // A stopped run, whether by the user or by the end of the page range, prints no closing bands.
  if (Stop) return;
  PrintGroupFooters(0);
  FInFoot = true;
  PrintBandTree(FFoot);
  FInFoot = false;
  if (!FOmitLastPgFt) PrintPageFooter();
  PrintOverlayBands(false);
}

void TQelPage::FinishGeneration() {
  // The data is finished first, while its sources are still open. The controls are enabled again
  // before the sources are closed. As FinishRun is the caller, all this happens once per run, and
  // data sets opened in the first pass stay open for the second.
  FinishData();
  for (TQelVar* v : std::vector<TQelVar*>(FVariables)) v->SetRunning(false);
  FreeBandGroups();
  FBandStack.clear();
  FOpenLevels.clear();
  FRtf.reset();
  ReleaseQuietDataSets();
  if (FCloseDataSources) FDataSources.CloseAll();
}

void TQelPage::CloseRtf() {
  if (FRtf) FRtf->Close();
}

void TQelPage::PrintGroupHeaders(Integer From) {
  FInGroupHeaders = true;
  for (Integer i = From; i < static_cast<Integer>(FGroups.size()); ++i) {
    // Recorded before the header prints, so that a page break inside it repeats the headers down
    // to this group.
    FCurrentGroup = i;
    TQelBand* header = FGroups[static_cast<size_t>(i)]->Header();
    if (!header) continue;
    std::vector<TQelBand*> cleared;
    // Unless FGroupPageBreaks is set, just the outermost header printed here may turn the page. If
    // groups 0 and 1 both ask for a new page, header 1 would otherwise leave header 0 alone on a
    // page. The setting is put back right after the header.
    if (!FGroupPageBreaks && i != From)
      if (const auto* group = BandGroup(header))
        for (TQelBand* b : *group) {
          b->SavedNewPage = b->NewPage();
          b->SetNewPage(false);
          cleared.push_back(b);
        }
    PrintBandTree(header);
    for (TQelBand* b : cleared) b->SetNewPage(b->SavedNewPage);
  }
  FInGroupHeaders = false;
}

void TQelPage::PrintGroupFooters(Integer To) {
  FInGroupFooters = true;
  for (Integer i = static_cast<Integer>(FGroups.size()) - 1; i >= To; --i) {
    if (TQelBand* footer = FGroups[static_cast<size_t>(i)]->Footer()) PrintBandTree(footer);
    // The group is closed once its footer is out, so a later page break must repeat no further in
    // than the next outer group.
    FCurrentGroup = i - 1;
  }
  FInGroupFooters = false;
}

// Prints the band and its satellites in the order of its group. A sub band opens no level of its
// own, as it prints with the values of the band it hangs on. The totals are marked at the end,
// when the whole tree has read them.
void TQelPage::PrintBandTree(TQelBand* Band) {
  if (!Band) return;
  if (auto* data = dynamic_cast<TQelSubDataBand*>(Band)) {
    PrintSubDataTree(data);
    return;
  }
  const auto* group = BandGroup(Band);
  if (!group) return;
  const bool sub = dynamic_cast<TQelSubBand*>(Band) != nullptr;
  FBandStack.push_back(Band);
  if (!sub) RegisterLevel(Band);
  for (TQelBand* member : std::vector<TQelBand*>(*group)) {
    if (Stop && member != Band) break;
    if (member == Band) {
      // A band that asks for a new page does not get one as the first of the report, where the
      // page is still fresh.
      if (!Band->NewPage() || FStartOfReport) {
        EnsureBandRoom(Band);
      } else {
        NewPage();
      }
      PrintBandOnPage(Band);
    } else {
      PrintBandTree(member);
    }
  }
  if (!sub) FinishLevelTotals(Band);
  FBandStack.pop_back();
}

// Runs the band's own record loop inside the record of the band above. The data head prints before
// the loop and the data foot after it, so both are picked out of the group and left out of the
// rounds.
void TQelPage::PrintSubDataTree(TQelSubDataBand* Band) {
  const auto* group = BandGroup(Band);
  if (!group) return;
  FBandStack.push_back(Band);
  TQelBand* head = nullptr;
  TQelBand* foot = nullptr;
  for (TQelBand* b : *group) {
    if (dynamic_cast<TQelDataFootBand*>(b)) {
      foot = b;
    } else if (dynamic_cast<TQelDataHeadBand*>(b)) {
      head = b;
    }
  }
  TQelLevel* level = Band->Updatelevel();
  Band->StartData();
  // Marks the band as being in the middle of its records. RepeatTree repeats sub-data bands just
  // while they are in this list.
  FActiveSubData.push_back(Band);
  if (Band->EndOfData) {
    // With no records, the level is reset so that the variables do not go on showing the last
    // record of an earlier run of this band. Neither head nor foot prints.
    ResetLevelValues(level);
    FinishLevelTotals(Band);
  } else {
    if (head) {
      // The head may show values of the first record. They are taken back afterwards because the
      // first round of the loop computes them once more.
      UpdateLevelValues(level);
      PrintBandTree(head);
      RestoreLevelValues(level);
    }
    do {
      RegisterLevel(Band);
      for (TQelBand* member : std::vector<TQelBand*>(*group)) {
        if (member == Band) {
          if (!Band->NewPage() || FStartOfReport) {
            EnsureBandRoom(Band);
          } else {
            NewPage();
          }
          PrintBandOnPage(Band);
        } else if (member != head && member != foot) {
          PrintBandTree(member);
        }
      }
      FinishLevelTotals(Band);
      if (!Stop) Band->NextRecord();
    } while (!Band->EndOfData && !Stop);
    if (foot) PrintBandTree(foot);
  }
  Band->FinishData();
  std::erase(FActiveSubData, Band);
  FBandStack.pop_back();
}

void TQelPage::EnsureBandRoom(TQelBand* Band) {
  // Overlays have a fixed place on the page and never push anything onto the next one.
  if (dynamic_cast<TQelOverlayBand*>(Band)) return;
  if (const Integer h = Band->VisibleHeight(); h > 0) EnsureRoom(h);
}

void TQelPage::EnsureRoom(Integer Needed) {
  if (FRtf) return;
  // With a bottom limit of 1000, a reserve of 60 and FY at 900, a need of 30 stays (990) and a
  // need of 40 turns the page (1000). In rich text there are no pages to fill, so the question
  // does not arise.
  if (FFooterReserve + Needed + FY >= BottomLimit()) NewPage();
}

void TQelPage::PrintBandOnPage(TQelBand* Band) {
  const bool overlay = dynamic_cast<TQelOverlayBand*>(Band) != nullptr;
  if (Band->ShouldPrint()) {
    if (FInHead) FReportHeaderPrinted = true;
    if (FBorderPending) DrawPageBorder();
    if (FRtf) {
      // Rich text: the band goes whole into the RTF file (stretching or not); no page breaks, and
      // y stays where it is. A band that asks for a new page gets one in the file unless it is the
      // report's first.
      CloseLevel(Band);
      Band->PrintRtf(this, FRtf.get());
      // The page header does not count as the start of the report, since it prints ahead of the
      // first real band.
      if (Band != FPageHead) FStartOfReport = false;
    } else if (!Band->Stretch()) {
      if (Band != FPageHead) FStartOfReport = false;
      // Asks for the band's height and the reserved space together, so that a heading with reserve
      // moves to the next page along with what is to follow it.
      if (!overlay) EnsureRoom(Band->ReserveSpace()->Total() + Band->Height());
      // Closed after the room is made sure of and before printing. A page turned by EnsureRoom
      // must still give the footer the values without this record; once the band prints, its
      // record belongs to this page and a later footer has to include it.
      CloseLevel(Band);
      Band->PrintFixed(this);
      FY += Band->Height();
    } else {
      if (Band != FPageHead) FStartOfReport = false;
      Band->BeginStretch(this);
      if (!overlay) {
        // KeepTogether measures against a whole page, so the full height is asked for and the band
        // moves on if it does not fit here. Otherwise it is measured against the room left and may
        // be split.
        const Integer available =
            Band->KeepTogether() ? PrintableHeight() : BottomLimit() - (FFooterReserve + FY + 1);
        const Integer reserve = Band->ReserveSpace()->Total() + Band->Height();
        EnsureRoom(std::max(Band->MeasureHeight(this, available), reserve));
      }
      CloseLevel(Band);
      while (!Band->Done()) {
        // A need of 0 turns the page just when the room is used up, which is how PrintBand asks
        // for the next page between chunks.
        EnsureRoom(0);
        FY += Band->PrintBand(this, BottomLimit() - (FFooterReserve + FY));
      }
      Band->EndStretch();
    }
  }
  CloseLevel(Band);
}

void TQelPage::NewPage() {
  // Nothing has been printed below the page header yet, so a new page would gain nothing; and
  // overlays may not turn the page they are laid over.
  if (FY <= FBodyTop || FInOverlays) return;
  if (OnBeforeNewPage) {
    bool doNewPage = true;
    const Integer before = FY;
    QelGuarded(this, [&] { OnBeforeNewPage(this, doNewPage); });
    // The handler can refuse the new page, but only if it has also moved y back up. A refusal that
    // makes no room is ignored, as the band would run into the footer.
    if (!doNewPage && FY < before) return;
  }
  // Takes the values back, innermost level first, so that the footer and the last overlays show
  // the records already on the page. After the turn the levels are computed again in the order
  // they were opened.
  for (auto l = FOpenLevels.rbegin(); l != FOpenLevels.rend(); ++l) RestoreLevelValues(*l);
  PrintPageFooter();
  PrintOverlayBands(false);
  if (FInRange) ++FPagesInRange;
  ++FPageNumber;
  FInRange = RangeTest();
  if (!Stop) ++FPagesGenerated;
  SetOrigin(0, 0);
  for (TQelLevel* l : std::vector<TQelLevel*>(FOpenLevels)) UpdateLevelValues(l);
  if (FInRange) {
    // The output turns its page only if a page in range has gone before. The change marks are
    // cleared ahead of the handler, so that they reflect changes made for the coming page.
    if (FPagesInRange > 0 && FOutput && FOutput->Destination != odNone) {
      FOutput->EndPage();
      FOutput->PrinterSetup->ClearChanged();
      if (OnNewPage) NewPageSetup();
      FOutput->StartPage();
      FOutput->PercentDone = FPercentDone;
    }
    PrintOverlayBands(true);
    DrawPageBorder();
  }
  UpdateStatus(4);
  // A page turned while the page header itself prints gets no second header, and one turned inside
  // the report header gets no page header at all.
  if (!FInPageHead) {
    if (!FInHead) {
      FInPageHead = true;
      PrintBandTree(FPageHead);
      FInPageHead = false;
    }
    RepeatBands();
  }
  // The body begins below the page header and the repeated bands, which keeps NewPage from turning
  // again before something new has printed.
  FBodyTop = FY;
}

// The host may change the page setup for the page to come: the setup goes to the printer and the
// output records it with the page. A handler that raises leaves the setup as it was.
void TQelPage::NewPageSetup() {
  try {
    OnNewPage(dynamic_cast<TQelGrouppage*>(this), FOutput, FPagesGenerated);
  } catch (const Exception&) {
    Application->HandleException(this);
    return;
  }
  try {
    FPageSetup->ApplyToPrinter();
    TOlmPrinterSetup copy;
    FPageSetup->CopyPrinterSetupTo(copy);
    FOutput->SetPrinterSetup(copy);
    FOutput->PrinterSetup->ApplyToPrinter();
  } catch (const Exception&) {
    // The printer keeps its setup; the page goes on as it was.
  }
}

void TQelPage::PrintPageFooter() {
  // There is no footer on the report header's own page, and a footer that is already printing must
  // not start again.
  if (FInHead || FInPageFoot || !FPageFoot) return;
  FInPageFoot = true;
  TQelLevel* level = FPageFoot->Updatelevel();
  for (TQelTotalvar* t : FTotals) t->ClearPendingLevel(level);
  UpdateLevelValues(level);
  Integer above = 0;
  if (const auto* group = BandGroup(FPageFoot))
    for (TQelBand* b : *group) {
      if (!b->Visible()) continue;
      // Places each band from the bottom up by the reserve. With a printable height of 960 and
      // footers of 40 and 20, the reserve is 60 and the bands start at 900 and 940 below the
      // margin. The position is left there; NewPage sets it back to the origin.
      SetOrigin(0, PrintableHeight() + above - FFooterReserve);
      if (FRtf) {
        b->PrintRtf(this, FRtf.get());
      } else {
        b->PrintFixed(this);
      }
      // Added even if OnPrintWhen kept the band out, because the reserve counted it as well.
      above += b->Height();
    }
  FinishLevelTotals(FPageFoot);
  FInPageFoot = false;
}

void TQelPage::PrintOverlayBands(bool First) {
  if (FInHead) return;
  FInOverlays = true;
  // Overlays print on top of the page, so the position of the ordinary bands is saved here and put
  // back at the end.
  const Integer x = FX, y = FY;
  for (TQelOverlayBand* o : std::vector<TQelOverlayBand*>(FOverlayBands)) {
    // With UseMargins the offsets count from the corner inside the margins, otherwise from the
    // corner of the paper.
    if (o->UseMargins()) {
      SetOrigin(o->LeftOffset(), o->TopOffset());
    } else {
      FX = o->LeftOffset();
      FY = o->TopOffset();
    }
    if (o->First() == First) PrintBandTree(o);
  }
  FX = x;
  FY = y;
  FInOverlays = false;
}

void TQelPage::DrawPageBorder() {
  // Cleared even when no border is drawn, so that PrintBandOnPage asks for it just once after
  // StartReport.
  FBorderPending = false;
  if (FBorderType == btSingle && Canvas() && FInRange)
    DrawBorder(Canvas(),
               TRect{LeftMarginPixels(), TopMarginPixels(), LeftMarginPixels() + PrintableWidth() - 1,
                     TopMarginPixels() + PrintableHeight()},
               btSingle, false);
}

void TQelPage::RepeatBands() {
  // Repeated bands can fill the page and turn it themselves, which would lead back here.
  if (FRepeating) return;
  FRepeating = true;
  // While this is set, ShouldPrint lets through just the bands with NewPageRepeat. The section
  // flags then tell which trees were open at the break: inside the detail of group 1, the headers
  // of groups 0 and 1 are looked through, then the detail tree.
  for (TQelBand* b : FBands) b->SetRepeatSuppressed(true);
  if (FInHead) RepeatTree(FHead);
  if (FInGroupHeaders || FInDetail)
    for (Integer i = 0; i <= FCurrentGroup && i < static_cast<Integer>(FGroups.size()); ++i)
      RepeatTree(FGroups[static_cast<size_t>(i)]->Header());
  if (FInDetail) RepeatTree(FDetail);
  if (FInGroupFooters)
    for (Integer i = FCurrentGroup; i >= 0; --i)
      if (i < static_cast<Integer>(FGroups.size())) RepeatTree(FGroups[static_cast<size_t>(i)]->Footer());
  if (FInFoot) RepeatTree(FFoot);
  for (TQelBand* b : FBands) b->SetRepeatSuppressed(false);
  FRepeating = false;
}

void TQelPage::RepeatTree(TQelBand* Band) {
  if (!Band) return;
  if (auto* data = dynamic_cast<TQelSubDataBand*>(Band))
    if (std::find(FActiveSubData.begin(), FActiveSubData.end(), data) == FActiveSubData.end()) return;
  const auto* group = BandGroup(Band);
  if (!group) return;
  if (!IsInnermost(Band) && Band->NewPageRepeat()) {
    RepeatBand(Band);
    return;
  }
  for (TQelBand* member : *group) {
    if (member == Band) continue;
    if (member->NewPageRepeat()) {
      RepeatBand(member);
    } else {
      RepeatTree(member);
    }
    // The members after the innermost band have not printed yet, so there is nothing of theirs to
    // repeat.
    if (IsInnermost(member)) break;
  }
}

void TQelPage::RepeatBand(TQelBand* Band) {
  if (dynamic_cast<TQelSubDataBand*>(Band)) {
    // A sub-data band's records are printed again only through its own NewPageRepeat.
    if (const auto* group = BandGroup(Band))
      for (TQelBand* member : *group)
        if (member != Band) RepeatBand(member);
    return;
  }
  if (IsInnermost(Band)) return;
  // A repeated band with its own level computes its values for the new page. Sub bands use their
  // owner's level, and the detail level is handled by the normal printing.
  const bool ownLevel = !dynamic_cast<TQelSubBand*>(Band) && Band != FDetail && Band->NewPageRepeat();
  if (ownLevel) RegisterLevel(Band);
  if (const auto* group = BandGroup(Band))
    for (TQelBand* member : *group) {
      if (member == Band) {
        if (Band->NewPageRepeat()) PrintRepeatBand(Band);
      } else {
        RepeatBand(member);
      }
    }
  if (ownLevel) {
    CloseLevel(Band);
    FinishLevelTotals(Band);
  }
}

// Like the printing in PrintBandOnPage, but without asking for a new page on the band's behalf and
// without its reserve space.
void TQelPage::PrintRepeatBand(TQelBand* Band) {
  if (!Band->ShouldPrint()) return;
  if (FRtf) {
    Band->PrintRtf(this, FRtf.get());
  } else if (Band->Stretch()) {
    Band->BeginStretch(this);
    while (!Band->Done()) {
      EnsureRoom(0);
      FY += Band->PrintBand(this, BottomLimit() - FY - FFooterReserve);
    }
    Band->EndStretch();
  } else {
    EnsureBandRoom(Band);
    Band->PrintFixed(this);
    FY += Band->Height();
  }
}

// ---- the report and its run --------------------------------------------------------------------

TQelReport::TQelReport(TComponent* AOwner) : TScrollBox(AOwner), FPixelsPerInch(Screen->PixelsPerInch()) {
  SetBounds(Left(), Top(), 400, 200);
  TScrollBox::SetVisible(false);
}

TQelReport::~TQelReport() {
  // A run cut short by the form going away ends here; a preview keeps the pages it shows.
  if (FRunning) FinishRun();
  // Works on a copy because taking a page off its parent removes it from FPages. The pages are let
  // go here, not freed.
  for (TQelPage* page : std::vector<TQelPage*>(FPages)) page->SetParent(nullptr);
}

void TQelReport::SetVisible(bool) { TScrollBox::SetVisible(false); }

void TQelReport::AddPage(TQelPage* Page) { FPages.push_back(Page); }

void TQelReport::RemovePage(TQelPage* Page) {
  std::erase(FPages, Page);
  // Ends the run while the page still exists, since FinishRun puts back its setup and releases its
  // data.
  if (Page == FPage && FRunning) FinishRun();
}

namespace {

// The index is the value of TAlign that is stored and read by name below, so the order must follow
// the enumeration.
const char* const AlignNames[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};

}  // namespace

void TQelReport::DefineProperties(TFiler* Filer) {
  TScrollBox::DefineProperties(Filer);
  const auto integer = [Filer](const char* Name, Integer& Field) {
    Filer->DefineProperty(
        Name, [&Field](TReader* R) { Field = R->ReadVariant().AsInteger(); },
        [&Field](TWriter* W) { W->WriteVariant(Variant(Field)); }, true);
  };
  integer("PixelsPerInch", FPixelsPerInch);
  integer("STop", STop);
  integer("SLeft", SLeft);
  integer("SWidth", SWidth);
  integer("SHeight", SHeight);
  integer("MTop", MTop);
  integer("MLeft", MLeft);
  Filer->DefineProperty(
      "SAlign",
      [this](TReader* R) {
        const std::string name = R->ReadVariant().AsString();
        // An unknown name leaves SAlign as it was, and the case of the letters is ignored.
        for (size_t i = 0; i < std::size(AlignNames); ++i)
          if (SameText(name, AlignNames[i])) SAlign = static_cast<TAlign>(i);
      },
      [this](TWriter* W) {
        const auto i = static_cast<size_t>(SAlign);
        W->WriteVariant(Variant(std::string(i < std::size(AlignNames) ? AlignNames[i] : "alNone")));
      },
      true);
  Filer->DefineProperty(
      "Version",
      [this](TReader* R) {
        if (SameText(R->ReadVariant().AsString(), "vOlm1_0")) Version = 0;
      },
      [this](TWriter* W) { W->WriteVariant(Variant(std::string(Version == 0 ? "vOlm1_0" : ""))); }, true);
}

// At run time a font designed at another resolution keeps its pixel height at the report's.
void TQelReport::Loaded() {
  TScrollBox::Loaded();
  if (ComponentState().Contains(csDesigning)) return;
  if (Font()->PixelsPerInch() != FPixelsPerInch && !ParentFont()) {
    Font()->SetPixelsPerInch(FPixelsPerInch);
    Perform(CM_FONTCHANGED);
  }
  // Reached at run time only, because the designer has returned above. Loading does not come back
  // until the run is over.
  if (AutoRun) Run();
}

Integer TQelReport::PagesGenerated() const { return FPage ? FPage->PagesGenerated() : 0; }
double TQelReport::PercentDone() const { return FPage ? FPage->PercentDone() : 0; }

void TQelReport::StopRun() {
  // Just raises the flag; the run ends when the printing methods next look at it.
  if (FPage) FPage->Stop = true;
}

void TQelReport::ClearUpdateStatus() {
  if (FPage) FPage->OnUpdateStatus = nullptr;
}

bool TQelReport::PromptPrint(TQelPage* Page) {
  // A handler takes the place of the destination dialog and decides alone whether the run goes on.
  if (OnPromptPrint) return QelAsk([&](bool& Result) { OnPromptPrint(Page, Result); });
  std::unique_ptr<TQelReportDestination> dialog(new TQelReportDestination(Application));
  dialog->PageSetup = Page->PageSetup();
  return dialog->ShowModal() == mrOk;
}

void TQelReport::DoBeforePrint() {
  if (OnBeforePrint) QelGuarded(this, [&] { OnBeforePrint(this); });
}

void TQelReport::DoAfterPrint() {
  if (OnAfterPrint) QelGuarded(this, [&] { OnAfterPrint(this); });
}

// Blocks until the run is over but handles messages after each step, so windows stay alive and the
// run can be stopped or ended from outside the loop.
void TQelReport::Run() {
  if (!PrepareRun()) return;
  while (FRunning) {
    RunStep();
    Application->ProcessMessages();
  }
}

// Readies the output and the printer setup, and returns False if no run is started. The run always
// takes the first page of the report, and a second start during a run is refused.
bool TQelReport::PrepareRun() {
  if (FRunning || FPages.empty()) return false;
  FRunning = true;
  bool result = true;
  try {
    FPage = FPages.front();
    FOutput.reset();
    FStatus = nullptr;
    FViewer = nullptr;
    FPass = 0;
    FDiscard = false;
    // Copied before the printer and the dialog can change the setup. FinishRun copies it back, so
    // choices made for one run do not stick to the page.
    FSavedSetup = std::make_unique<TQelPageSetup>();
    FSavedSetup->Assign(FPage->PageSetup());
    FPasses = FPage->TwoPass() ? 2 : 1;
    if (Printer()->Printing()) throw Exception("Printing in progress.");
    if (FPage->OutputType() == otNormal) {
      FOutput = std::make_unique<TOlmOutput>();
      FOutput->XPixelsPerInch = FPixelsPerInch;
      FOutput->YPixelsPerInch = FPixelsPerInch;
    }
    TQelPageSetup* setup = FPage->PageSetup();
    TOlmPrinterInfo::ResetPrinter();
    setup->ApplyToPrinter();
    if (Prompt) result = PromptPrint(FPage);
    // Reading the setup back from the printer can lose a custom paper size, so its measures are
    // kept aside and set again afterwards.
    const bool custom = setup->Size() == psCustom;
    const double height = setup->Height(), width = setup->Width();
    setup->ReadFromPrinter();
    if (custom) {
      setup->SetSize(psCustom);
      setup->SetHeight(height);
      setup->SetWidth(width);
    }
    if (FOutput) {
      TOlmPrinterSetup copy;
      setup->CopyPrinterSetupTo(copy);
      FOutput->SetPrinterSetup(copy);
      FOutput->PrinterSetup->ApplyToPrinter();
    }
    // The first of two passes serves to count pages, and rich text has none to count. This is set
    // after the dialog.
    if (FPage->OutputType() == otRichText) FPasses = 1;
  } catch (const Exception& E) {
    // A run that cannot start says why; a cancelled destination dialog says nothing.
    FinishRun();
    ShowMessage(E.Message);
    return false;
  }
  if (!result) FinishRun();
  return result;
}

void TQelReport::Fail(const Exception& E) {
  // The run is ended before the message is shown, because a message box handles messages and the
  // run must not be going on beneath it.
  if (FRunning) FinishRun();
  ShowMessage(E.Message);
}

// One step of the run, guarded as a whole: a failure of the engine's own work ends the run
// cleanly and is shown, never handed to the program's exception handler.
void TQelReport::RunStep() {
  if (!FRunning) return;
  try {
    if (Application->Terminated()) {
      if (FPage) FPage->Stop = true;
      FDiscard = true;
    }
    // While there are records, one call makes one step. When they run out, the pass is ended and
    // the next one started in the same call, or the run finished. With two passes FPass goes from
    // 0 to 1 at the first call, to 2 after the first pass, and the run ends after the second.
    if (FPage->MoreToGenerate() && !Application->Terminated()) {
      FPage->GenerateStep();
      // A preview open while the pages are made is the run's progress: its page counter and meter
      // follow each new page.
      if (FViewer && FPage->PagesGenerated() != FViewerPages) {
        FViewerPages = FPage->PagesGenerated();
        FViewer->RefreshStatus();
      }
      return;
    }
    if (FPass > 0) EndPass();
    // Ending the pass raises events and may show a modal preview, so the run can have been
    // finished in the meantime.
    if (!FRunning) return;
    if (FPass < FPasses && !Application->Terminated()) {
      StartPass();
    } else {
      FinishRun();
    }
  } catch (const Exception& E) {
    Fail(E);
  }
}

void TQelReport::EndPass() {
  FPage->EndReport();
  if (FDiscard && FOutput) {
    // A discarded report is not saved: its file keeps whatever was there before.
    if (FOutput->PageFile) FOutput->PageFile->SaveOnEndDoc = false;
    FOutput->AbortDoc();
    if (FViewer) {
      // The callbacks are removed before the window is deleted, so that its going does not call
      // back into the report.
      TOlmViewer* viewer = ForgetViewer();
      FOutput->ReleasePageFile();  // the window owns it and frees it with itself
      viewer->SetGenerating(false);
      delete viewer;
    }
  } else {
    FinishOutput();
  }
  FPage->UpdateStatus(qsEnded);
  RestoreUnits();
  // Two is the highest number of passes, so a discarded report gets no further one.
  if (FDiscard) FPass = 2;
  DoAfterPrint();
}

void TQelReport::RestoreUnits() { FPage->PageSetup()->SetUnits(FSavedUnits); }

void TQelReport::StartPass() {
  ++FPass;
  // Raised for each pass, as OnAfterPrint is, so a two-pass report raises both events twice.
  DoBeforePrint();
  TQelPageSetup* setup = FPage->PageSetup();
  const TQelDestination dest = setup->Destination;
  const bool modal = setup->PreviewSettings->ModalPreview == mpModal && dest == destScreen;
  // A status window appears where no preview shows the progress: for rich text, printer, file, a
  // modal preview, which opens at the end, and the counting pass. The window of the first pass is
  // used again in the second.
  if (!SuppressStatus && (FPage->OutputType() == otRichText || dest == destPrinter || modal ||
                          (FPage->TwoPass() && FPass == 1) || dest == destFile)) {
    if (!FStatus) {
      FStatus = new TFormPrintStatus(Application);
      FStatus->Report = this;
      FStatus->OnDestroy = [this](TObject*) { FStatus = nullptr; };
      FStatus->Show();
      Application->ProcessMessages();
    }
    TFormPrintStatus* status = FStatus;
    FPage->OnUpdateStatus = [this, status](TQelPage*, Byte Kind) {
      // The user may have closed the window; FStatus is then null or another one, and the captured
      // pointer must not be used.
      if (FStatus == status) status->StatusChanged(this, Kind);
    };
  }
  FPage->SetOutput(FOutput.get());
  // Remembered before the change to inches, in which the pass works; RestoreUnits puts them back
  // when the pass ends.
  FSavedUnits = setup->Units();
  setup->SetUnits(unitInches);
  FDiscard = false;
  // The first of two passes runs the whole report without drawing, to learn the number of pages
  // for the second.
  if (FOutput) FOutput->SetDestination(FPage->TwoPass() && FPass == 1 ? odNone : odPageFile);
  if (FPage->BeginGeneration()) {
    StartOutput();
    FPage->StartReport();
  } else {
    FPage->UpdateStatus(qsEnded);
    RestoreUnits();
    DoAfterPrint();
    FinishRun();
  }
}

void TQelReport::StartOutput() {
  FPage->SetPercentDone(0);
  FPage->ResetCounters();
  if (FPage->OutputType() == otNormal && FOutput) {
    TQelPageSetup* setup = FPage->PageSetup();
    FOutput->SaveOnEndDoc = setup->Destination == destFile;
    FOutput->FileName = FPage->OlmFileName();
    FOutput->Title = FPage->Description();
    FOutput->BeginDoc();
    if (FOutput->Destination == odPageFile) OpenPreview();
    // The total is unknown while counting. FinishOutput fills it in at the end of the pass, and
    // the drawing pass leaves it alone here so that bands can show it.
    if (FOutput->Destination == odNone) FPage->SetTotalPages(0);
  }
  FPage->UpdateStatus(qsStarted);
}

void TQelReport::OpenPreview() {
  TQelPageSetup* setup = FPage->PageSetup();
  if (setup->Destination != destScreen) return;
  if (FPage->OnPreview) {
    QelGuarded(FPage, [&] { FPage->OnPreview(FPage); });
    return;
  }
  TQelPreviewSettings& ps = *setup->PreviewSettings;
  // Owned by the form, the preview goes away with it; owned by the application, it can outlive the
  // form.
  TComponent* owner = ps.PreviewOwner == TQelPreviewOwner::poFormOwned && FPage->Owner()
                          ? static_cast<TComponent*>(FPage->Owner())
                          : static_cast<TComponent*>(Application);
  FViewer = new TOlmViewer(owner);
  TOlmViewer* viewer = FViewer;
  viewer->OnDestroy = [this, viewer](TObject*) {
    if (FViewer == viewer) FViewer = nullptr;
  };
  if (ps.FormStyle == pfsNormal || ps.FormStyle == pfsMDIChild) viewer->SetFormStyle(fsNormal);
  if (ps.FormStyle == pfsStayOnTop) viewer->SetFormStyle(fsStayOnTop);
  viewer->SetWindowState(ps.WindowState);
  viewer->SelectZoom(ps.Zoom);
  viewer->StartGeneration(FOutput->PageFile.get());
  viewer->OnAbort = [this] { PreviewClosed(); };
  viewer->SetGenerating(true);
  FViewerPages = 0;
  // A modal preview is not shown yet, as it would hold up the generation; FinishOutput opens it
  // when the pages are ready.
  if (ps.ModalPreview != mpModal) {
    // In front from the start: its page counter, meter and Stop button are the run's progress.
    viewer->Show();
    if (viewer->Visible() && viewer->Enabled()) viewer->SetFocus();
  }
}

// The preview was closed while the pages were made: generation stops, the rest of the pass draws
// nothing, and the viewer keeps the page file it shows.
void TQelReport::PreviewClosed() {
  if (!FPage) return;
  FPage->Stop = true;
  FPage->OnUpdateStatus = nullptr;
  if (FPage->PageSetup()->Destination == destScreen && FOutput) {
    FOutput->EndDoc();
    FOutput->ReleasePageFile();
    FOutput->SetDestination(odNone);
  }
  ForgetViewer();
}

// Lets go of the preview and cuts its callbacks. The window may live on after the run and must not
// reach a report that has finished with it.
TOlmViewer* TQelReport::ForgetViewer() {
  TOlmViewer* viewer = FViewer;
  FViewer = nullptr;
  if (viewer) {
    viewer->OnAbort = nullptr;
    viewer->OnDestroy = nullptr;
  }
  return viewer;
}

void TQelReport::FinishOutput() {
  FPage->SetTotalPages(FPage->PagesGenerated());
  FPage->SetPercentDone(100);
  // The RTF file is written here, where a failure to write it can still end the run with an error.
  FPage->CloseRtf();
  if (FPage->OutputType() == otRichText || !FOutput) return;
  TQelPageSetup* setup = FPage->PageSetup();
  // False in the counting pass and after the preview was closed, when there are no recorded pages
  // to print or save.
  const bool recorded = FOutput->Destination != odNone;
  FOutput->EndPage();
  FOutput->EndDoc();
  if (setup->Destination == destPrinter && recorded && FOutput->PageFile) {
    // Stop may be set from making the pages, for example by passing the end of the range. Left
    // set, it would break off the printing at its first page.
    FPage->Stop = false;
    FPage->SetPagesGenerated(1);
    FPage->SetPercentDone(0);
    std::unique_ptr<TOlmOlmFile> file(FOutput->ReleasePageFile());
    TOlmPrinter printer;
    printer.OnPage = [this](TOlmPrinter* P) {
      if (FPage->Stop) P->Stop = true;
      if (FDiscard) P->Abort = true;
      FPage->SetPagesGenerated(P->CurrentPage);
      const Integer total = FPage->TotalPages();
      // Page 3 of 12 gives 25. The test for 0 avoids a division by zero.
      FPage->SetPercentDone(total == 0 ? 0.0f : static_cast<float>(P->CurrentPage) / total * 100.0f);
      FPage->UpdateStatus(qsPrinted);
    };
    file->SendPagesTo(&printer, 1, file->PageCount());
  } else if (setup->Destination == destFile && recorded) {
    FOutput->PageFile.reset();
  }
  // A preview window owns the file it shows.
  if (setup->Destination == destScreen && FViewer) FOutput->ReleasePageFile();
  if (TOlmViewer* viewer = ForgetViewer()) {
    viewer->SetGenerating(false);
    viewer->RefreshStatus();
    if (setup->PreviewSettings->ModalPreview == mpModal) {
      // Returns when the user closes the window, which is then deleted here; a preview that is not
      // modal is left to its owner.
      viewer->ShowModal();
      delete viewer;
    } else if (viewer->Visible() && viewer->Enabled()) {
      // The finished report comes to the front: the window the run started from (a modal one
      // among them) may have been activated again while the pages were made.
      viewer->SetFocus();
    }
  }
}

// Ends the run from whatever point it has reached: after the last pass, a cancelled dialog, a
// failure or the page going away. Each part is tested for because any of them may not exist yet.
void TQelReport::FinishRun() {
  if (FPage) {
    if (FSavedSetup) FPage->PageSetup()->Assign(FSavedSetup.get());
    FSavedSetup.reset();
    FPage->FinishGeneration();
    FPage->SetOutput(nullptr);
    FPage->OnUpdateStatus = nullptr;
  }
  if (TOlmViewer* viewer = ForgetViewer()) {
    // The preview shows what was made and keeps it.
    viewer->SetGenerating(false);
    // The window goes on showing the page file, so the output has to give it up before being freed
    // below.
    if (FOutput) FOutput->ReleasePageFile();
  }
  if (FStatus) {
    FStatus->OnDestroy = nullptr;
    FStatus->Report = nullptr;
    FStatus = nullptr;
  }
  FOutput.reset();
  // Cleared last: until here PrepareRun refuses a new run, even if a handler called during the
  // clean-up asks for one.
  FRunning = false;
}
