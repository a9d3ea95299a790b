// QelRep: the report model. A page (TQelGrouppage) holds bands, groups, levels, variables and data
// source guides; it knows them through lists that each part joins when it is parented to the page,
// arranges its bands in printing order and groups each band with the bands that belong to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/ScrollBox.h"
#include "reports/output/OlmDS.h"
#include "reports/output/PSetup.h"
#include "reports/model/QelStat.h"
#include "reports/model/QelVar.h"

class TDataLink;
class TDataSource;
class TOlmCanvas;
class TOlmOutput;
class TOlmViewer;
class TOlmPrinter;
class TQelReport;
class TQelPage;
class TQelGrouppage;
class TQelBand;
class TQelGroup;
class TQelDSGuide;
class TQelRtfFile;

enum TQelBorderType : Byte { btNone, btSingle, btUnderLine };
enum TOlmShadePercent : Byte { spNone, spVeryDark, spDark, spMedDark, spMedium, spMedLight, spLight };
enum TQelDataRange : Byte { drAllRecords, drSingleRecord };
enum TQelOutputType : Byte { otNormal, otRichText };

// Runs a host's event handler; what it raises goes to the application's exception handler.
void QelGuarded(TObject* Sender, const std::function<void()>& Call);
// Asks a handler whose Boolean answer starts False; a handler that raises answers False.
bool QelAsk(const std::function<void(bool&)>& Call);

using TQelPrintWhenEvent = std::function<void(TQelBand* Band, bool& Result)>;
using TQelBandPrintEvent = std::function<void(TQelBand* Band)>;
using TQelDataFilterEvent = std::function<void(TObject* Sender, bool& Result)>;

// Room a band keeps free below itself: Band's height BandCount times, plus Space.
class TQelReserveSpace : public TPersistent {
  FW_CLASS(TQelReserveSpace, TPersistent)
 public:
  explicit TQelReserveSpace(TComponent* Owner) : FOwner(Owner) {}
  ~TQelReserveSpace() override;
  TCustomPanel* Band() const { return FBand; }
  void SetBand(TCustomPanel* Value);
  Integer BandCount() const { return FBandCount; }
  void SetBandCount(Integer Value) { FBandCount = Value; }
  Integer Space() const { return FSpace; }
  void SetSpace(Integer Value) { FSpace = Value; }
  Integer Total() const;
  // The reserved band is going away.
  void Removed(TComponent* AComponent) {
    if (AComponent == FBand) FBand = nullptr;
  }

 private:
  TComponent* FOwner;
  TCustomPanel* FBand = nullptr;
  Integer FBandCount = 1;
  Integer FSpace = 0;
};

class TQelBand : public TCustomPanel {
  FW_CLASS(TQelBand, TCustomPanel)
 public:
  explicit TQelBand(TComponent* AOwner);
  ~TQelBand() override;
  void SetParent(TWinControl* AParent) override;

  TQelPage* Page() const { return FPage; }
  const std::string& BandName() const { return FBandName; }
  void SetBandName(const std::string& Value) { FBandName = Value; }
  TQelLevel* Updatelevel() const { return FUpdatelevel; }
  void SetUpdatelevel(TQelLevel* Value);
  bool Stretch() const { return FStretch; }
  virtual void SetStretch(bool Value) { FStretch = Value; }
  bool NewPage() const { return FNewPage; }
  virtual void SetNewPage(bool Value) { FNewPage = Value; }
  bool NewPageRepeat() const { return FNewPageRepeat; }
  virtual void SetNewPageRepeat(bool Value) { FNewPageRepeat = Value; }
  bool KeepTogether() const { return FKeepTogether; }
  void SetKeepTogether(bool Value) { FKeepTogether = Value; }
  TQelBorderType BorderType() const { return FBorderType; }
  virtual void SetBorderType(TQelBorderType Value) { FBorderType = Value; }
  TOlmShadePercent Shade() const { return FShade; }
  virtual void SetShade(TOlmShadePercent Value) { FShade = Value; }
  TQelReserveSpace* ReserveSpace() const { return FReserveSpace.get(); }
  // The band a sub, sub-data, data-head or data-foot band belongs to; none for other bands.
  virtual TQelBand* OwnerBand() const { return nullptr; }
  // The printable controls placed on the band, in the order they were parented.
  const std::vector<TControl*>& Labels() const { return FLabels; }
  void AddLabel(TControl* Label) { FLabels.push_back(Label); }
  void RemoveLabel(TControl* Label) { std::erase(FLabels, Label); }
  Integer BandGroupIndex() const { return FBandGroupIndex; }
  void SetBandGroupIndex(Integer Value) { FBandGroupIndex = Value; }
  virtual void BandChanged() {}

  // ---- printing (the page's generation calls these) ----
  bool ShouldPrint();
  Integer VisibleHeight() { return ShouldPrint() ? Height() : 0; }
  void PrintFixed(TQelPage* Page);
  void BeginStretch(TQelPage* Page);
  Integer MeasureHeight(TQelPage* Page, Integer Available);
  virtual Integer PrintBand(TQelPage* Page, Integer Available);
  void EndStretch() { FPrinting = false; }
  // The whole band as RTF paragraphs, one row after another until every label is written.
  void PrintRtf(TQelPage* Page, TQelRtfFile* File);
  bool Done() const { return FDone; }
  void SetDone(bool Value) { FDone = Value; }
  bool RepeatSuppressed() const { return FRepeatSuppressed; }
  void SetRepeatSuppressed(bool Value) { FRepeatSuppressed = Value; }
  bool SavedNewPage = false;

  TQelPrintWhenEvent OnPrintWhen;
  TQelBandPrintEvent OnBeforePrint, OnAfterPrint;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Whether the band may sit on that page: any page for a plain band, a group page for the others.
  virtual bool AcceptsPage(TWinControl* AParent) const;

 private:
  TQelPage* FPage = nullptr;
  std::string FBandName;
  TQelLevel* FUpdatelevel = nullptr;
  bool FStretch = false;
  bool FNewPage = false;
  bool FNewPageRepeat = false;
  bool FKeepTogether = false;
  TQelBorderType FBorderType = btNone;
  TOlmShadePercent FShade = spNone;
  std::unique_ptr<TQelReserveSpace> FReserveSpace;
  std::vector<TControl*> FLabels;
  Integer FBandGroupIndex = -1;
  void DoBeforePrint();
  void DoAfterPrint();
  void PaintBackground(TQelPage* Page, Integer Height, bool Chunk);
  bool FPrinting = false;
  bool FRepeatSuppressed = false;
  bool FDone = false;
  bool FFirstChunk = true;
};

// The satellite bands: each belongs to another band (Band) and lives on a group page only.
class TQelSatelliteBand : public TQelBand {
  FW_CLASS(TQelSatelliteBand, TQelBand)
 public:
  explicit TQelSatelliteBand(TComponent* AOwner) : TQelBand(AOwner) {}
  TQelBand* OwnerBand() const override { return FBand; }
  TQelBand* Band() const { return FBand; }
  void SetBand(TQelBand* Value);
  Integer Order() const { return FOrder; }
  void SetOrder(Integer Value) { FOrder = Value; }
  void BandChanged() override {
    if (FBand) FBand->BandChanged();
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool AcceptsPage(TWinControl* AParent) const override;

 private:
  TQelBand* FBand = nullptr;
  Integer FOrder = 0;
};

class TQelSubBand : public TQelSatelliteBand {
  FW_CLASS(TQelSubBand, TQelSatelliteBand)
 public:
  explicit TQelSubBand(TComponent* AOwner) : TQelSatelliteBand(AOwner) {}
  bool Above() const { return FAbove; }
  virtual void SetAbove(bool Value) { FAbove = Value; }

 private:
  bool FAbove = false;
};

class TQelOverlayBand : public TQelBand {
  FW_CLASS(TQelOverlayBand, TQelBand)
 public:
  explicit TQelOverlayBand(TComponent* AOwner) : TQelBand(AOwner) {}
  bool First() const { return FFirst; }
  virtual void SetFirst(bool Value) { FFirst = Value; }
  Integer Order() const { return FOrder; }
  void SetOrder(Integer Value) { FOrder = Value; }
  Integer TopOffset() const { return FTopOffset; }
  void SetTopOffset(Integer Value) { FTopOffset = Value; }
  Integer LeftOffset() const { return FLeftOffset; }
  void SetLeftOffset(Integer Value) { FLeftOffset = Value; }
  bool UseMargins() const { return FUseMargins; }
  void SetUseMargins(bool Value) { FUseMargins = Value; }

 protected:
  bool AcceptsPage(TWinControl* AParent) const override;

 private:
  bool FFirst = true;
  Integer FOrder = 0;
  Integer FTopOffset = 0;
  Integer FLeftOffset = 0;
  bool FUseMargins = true;
};

using TQelBandAfterSkipEvent = std::function<void(TQelBand* Band)>;

class TQelSubDataBand : public TQelSatelliteBand {
  FW_CLASS(TQelSubDataBand, TQelSatelliteBand)
 public:
  explicit TQelSubDataBand(TComponent* AOwner);
  ~TQelSubDataBand() override;
  void SetNewPageRepeat(bool Value) override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TQelDataRange DataRange() const { return FDataRange; }
  void SetDataRange(TQelDataRange Value) { FDataRange = Value; }
  bool CloseDataSet() const { return FCloseDataSet; }
  void SetCloseDataSet(bool Value) { FCloseDataSet = Value; }

  // Set when the data of this band has ended; an OnDataSkip handler sets it itself.
  bool EndOfData = false;
  TNotifyEvent OnDataStart, OnDataSkip, OnDataFinish;
  TQelBandAfterSkipEvent OnAfterDataSkip;
  TQelDataFilterEvent OnDataFilter;

  // The band's data loop over its data set (first record, next record, end).
  void StartData();
  void NextRecord();
  void FinishData();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  bool Accepted();
  void AfterDataSkip();
  std::unique_ptr<TDataLink> FDataLink;
  TQelDataRange FDataRange = drAllRecords;
  bool FCloseDataSet = false;
};

class TQelDataHeadBand : public TQelSatelliteBand {
  FW_CLASS(TQelDataHeadBand, TQelSatelliteBand)
 public:
  explicit TQelDataHeadBand(TComponent* AOwner) : TQelSatelliteBand(AOwner) {}
};

class TQelDataFootBand : public TQelDataHeadBand {
  FW_CLASS(TQelDataFootBand, TQelDataHeadBand)
 public:
  explicit TQelDataFootBand(TComponent* AOwner) : TQelDataHeadBand(AOwner) {}
};

// A break of the band loop: when Variable's value changes, Footer prints (old values) and Header
// (new values) before the next detail band.
class TQelGroup : public TControl {
  FW_CLASS(TQelGroup, TControl)
 public:
  explicit TQelGroup(TComponent* AOwner);
  ~TQelGroup() override;
  void SetParent(TWinControl* AParent) override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void SetName(const std::string& NewName) override;

  TQelVar* Variable() const { return FVariable; }
  void SetVariable(TQelVar* Value);
  TQelBand* Header() const { return FHeader; }
  void SetHeader(TQelBand* Value);
  TQelBand* Footer() const { return FFooter; }
  void SetFooter(TQelBand* Value);
  Integer Level() const { return FLevel; }
  void SetLevel(Integer Value) { FLevel = Value; }
  bool Broken() const { return FBroken; }
  void SetBroken(bool Value) { FBroken = Value; }
  // Compares the variable's current and previous texts, then lets OnCheckBroken decide.
  bool IsBroken();

  TNotifyEvent OnCheckBroken;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  void Retitle();
  TQelGrouppage* FPage = nullptr;
  TQelVar* FVariable = nullptr;
  TQelBand* FHeader = nullptr;
  TQelBand* FFooter = nullptr;
  Integer FLevel = 0;
  bool FBroken = false;
};

// Marks a data source the page covers; the designer makes data-base variables for its fields.
class TQelDSGuide : public TControl {
  FW_CLASS(TQelDSGuide, TControl)
 public:
  explicit TQelDSGuide(TComponent* AOwner);
  ~TQelDSGuide() override;
  void SetParent(TWinControl* AParent) override;

  bool CreateVariables() const { return FCreateVariables; }
  virtual void SetCreateVariables(bool Value);
  TQelLevel* UpdateLevel() const { return FUpdateLevel; }
  // None gives the page's Detail level.
  virtual void SetUpdateLevel(TQelLevel* Value);
  virtual TDataSource* GetDataSource() const;
  virtual void SetDataSource(TDataSource* Value);
  TQelGrouppage* Page() const { return FPage; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool FCreateVariables = true;
  TQelLevel* FUpdateLevel = nullptr;
  std::unique_ptr<TDataLink> FDataLink;
  TQelGrouppage* FPage = nullptr;
};

class TQelDataSourceGuide : public TQelDSGuide {
  FW_CLASS(TQelDataSourceGuide, TQelDSGuide)
 public:
  explicit TQelDataSourceGuide(TComponent* AOwner) : TQelDSGuide(AOwner) {}
};

using TQelPageAfterSkipEvent = std::function<void(TQelGrouppage* Page)>;
using TQelOnUpdateStatus = std::function<void(TQelPage* Page, Byte Stat)>;
// Called as each new page starts, with the output object the page is recorded on.
using TQelOnNewPage = std::function<void(TQelGrouppage* Page, TOlmOutput* OlmOutput, Integer PageNum)>;
using TQelOnBeforeNewPage = std::function<void(TQelPage* Page, bool& DoNewPage)>;

class TQelPage : public TScrollBox, public IQelVarHost {
  FW_CLASS(TQelPage, TScrollBox)
 public:
  explicit TQelPage(TComponent* AOwner);
  ~TQelPage() override;
  void SetParent(TWinControl* AParent) override;

  // ---- published ----
  bool TwoPass() const { return FTwoPass; }
  void SetTwoPass(bool Value) { FTwoPass = Value; }
  bool ClipLabels() const { return FClipLabels; }
  void SetClipLabels(bool Value) { FClipLabels = Value; }
  TQelPageSetup* PageSetup() const { return FPageSetup.get(); }
  TQelBorderType BorderType() const { return FBorderType; }
  void SetBorderType(TQelBorderType Value) { FBorderType = Value; }
  TQelOutputType OutputType() const { return FOutputType; }
  void SetOutputType(TQelOutputType Value) { FOutputType = Value; }
  const std::string& OlmFileName() const { return FOlmFileName; }
  void SetOlmFileName(const std::string& Value) { FOlmFileName = Value; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value) { FDescription = Value; }
  bool CloseDataSet() const { return FCloseDataSet; }
  void SetCloseDataSet(bool Value) { FCloseDataSet = Value; }
  TQelDataRange DataRange() const { return FDataRange; }
  void SetDataRange(TQelDataRange Value) { FDataRange = Value; }
  bool OmitLastPgFt() const { return FOmitLastPgFt; }
  void SetOmitLastPgFt(bool Value) { FOmitLastPgFt = Value; }
  TQelBand* Head() const { return FHead; }
  void SetHead(TQelBand* Value) { SetBandRef(FHead, Value); }
  TQelBand* Detail() const { return FDetail; }
  void SetDetail(TQelBand* Value) { SetBandRef(FDetail, Value); }
  TQelBand* Foot() const { return FFoot; }
  void SetFoot(TQelBand* Value) { SetBandRef(FFoot, Value); }
  TQelBand* PageHead() const { return FPageHead; }
  void SetPageHead(TQelBand* Value) { SetBandRef(FPageHead, Value); }
  TQelBand* PageFoot() const { return FPageFoot; }
  void SetPageFoot(TQelBand* Value) { SetBandRef(FPageFoot, Value); }
  const std::string& RtfFile() const { return FRtfFile; }
  void SetRtfFile(const std::string& Value) { FRtfFile = Value; }
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  bool CloseDataSources() const { return FCloseDataSources; }
  void SetCloseDataSources(bool Value) { FCloseDataSources = Value; }
  bool NoDataQuit() const { return FNoDataQuit; }
  void SetNoDataQuit(bool Value) { FNoDataQuit = Value; }
  bool NoRecordCount() const { return FNoRecordCount; }
  void SetNoRecordCount(bool Value) { FNoRecordCount = Value; }
  bool GroupPageBreaks() const { return FGroupPageBreaks; }
  void SetGroupPageBreaks(bool Value) { FGroupPageBreaks = Value; }
  Integer Order() const { return FOrder; }
  void SetOrder(Integer Value) { FOrder = Value; }
  TStrings* NoDsgList() const { return FNoDsgList.get(); }

  TNotifyEvent OnPreview, OnDataStart, OnDataSkip, OnDataFinish, OnNoData;
  TQelOnUpdateStatus OnUpdateStatus;
  TQelOnNewPage OnNewPage;
  TQelOnBeforeNewPage OnBeforeNewPage;
  TQelDataFilterEvent OnDataFilter;
  TQelPageAfterSkipEvent OnAfterDataSkip;

  // ---- data ----
  // Set once the data has ended or is missing; an OnDataSkip handler sets it itself at the end.
  bool NoData = false;
  Integer RecordNumber() const { return FRecordNumber; }
  Integer RecordCount() const { return FRecordCount; }
  float PercentDone() const { return FPercentDone; }
  void SetPercentDone(float Value) { FPercentDone = Value; }
  // The page's loop over its data set: the first accepted record, the next one, the end.
  void StartData();
  void NextRecord();
  void FinishData();

  // ---- the lists of the page's parts ----
  const std::vector<TQelBand*>& Bands() const { return FBands; }
  const std::vector<TQelSubBand*>& SubBands() const { return FSubBands; }
  const std::vector<TQelSubDataBand*>& SubDataBands() const { return FSubDataBands; }
  const std::vector<TQelDataHeadBand*>& DataHeadBands() const { return FDataHeadBands; }
  const std::vector<TQelOverlayBand*>& OverlayBands() const { return FOverlayBands; }
  const std::vector<TQelGroup*>& Groups() const { return FGroups; }
  const std::vector<TControl*>& Labels() const { return FLabels; }
  const std::vector<TQelVar*>& Variables() const { return FVariables; }
  const std::vector<TQelTotalvar*>& Totals() const { return FTotals; }
  const std::vector<TQelLevel*>& Levels() const { return FLevels; }
  const std::vector<TQelDSGuide*>& Guides() const { return FGuides; }
  virtual void AddBand(TQelBand* Band);
  virtual void RemoveBand(TQelBand* Band);
  virtual void AddGroup(TQelGroup* Group);
  virtual void RemoveGroup(TQelGroup* Group);
  void AddGuide(TQelDSGuide* Guide) { FGuides.push_back(Guide); }
  void RemoveGuide(TQelDSGuide* Guide) { std::erase(FGuides, Guide); }
  void AddLabel(TControl* Label) { FLabels.push_back(Label); }
  void RemoveLabel(TControl* Label) { std::erase(FLabels, Label); }

  // IQelVarHost
  void AddLevel(TQelLevel* Level) override { FLevels.push_back(Level); }
  void RemoveLevel(TQelLevel* Level) override { std::erase(FLevels, Level); }
  void AddVariable(TQelVar* Variable) override;
  void RemoveVariable(TQelVar* Variable) override;
  Integer LevelCount() const override { return static_cast<Integer>(FLevels.size()); }
  TQelLevel* Level(Integer Index) const override { return FLevels[static_cast<size_t>(Index)]; }
  void VariableChanged(TQelVar*) override {}
  // Opens through the page's manager, which forgets the source when it is freed.
  bool OpenDataSource(TDataSource* Source) override;
  TQelLevel* DefaultUpdateLevel(TQelVar* Variable) override;
  TOlmDataSourceManager* DataSourceManager() { return &FDataSources; }

  // ---- arrangement ----
  // Puts the bands list in printing order (needs all five standard bands) and sorts the groups.
  virtual void ArrangeBands();
  // One list per band heading a section and per overlay band (and recursively for members): the
  // band and the bands that belong to it, in arranged order.
  void BuildBandGroups();
  void FreeBandGroups();
  const std::vector<TQelBand*>* BandGroup(const TQelBand* Band) const;
  // The heights of the visible bands of the page footer's group.
  Integer ComputeFooterReserve() const;

  // ---- geometry, in report pixels ----
  Integer PixelsPerInch() const;
  Integer PrintableWidth() const;
  Integer PrintableHeight() const;
  Integer LeftMarginPixels() const;
  Integer TopMarginPixels() const;
  void SetOrigin(Integer DX, Integer DY);
  Integer X() const { return FX; }
  Integer Y() const { return FY; }

  // ---- generation ----
  // The output the run draws on (none in rich-text mode).
  void SetOutput(TOlmOutput* Output);
  TOlmOutput* Output() const { return FOutput; }
  TOlmCanvas* Canvas() const;
  bool BeginGeneration();
  void StartReport();
  void GenerateStep();
  void EndReport();
  void FinishGeneration();
  virtual void NewPage();
  virtual void UpdateStatus(Byte Kind);
  // Starts a new page of the output when the needed height does not fit above the footer reserve.
  void EnsureRoom(Integer Needed);
  bool MoreToGenerate() const { return FMoreToGenerate; }
  // Set to end the generation at its next test: range end, preview closed, abort.
  bool Stop = false;
  bool InRange() const { return FInRange; }
  Integer PageNumber() const { return FPageNumber; }
  Integer PagesGenerated() const { return FPagesGenerated; }
  void SetPagesGenerated(Integer Value) { FPagesGenerated = Value; }
  Integer PagesInRange() const { return FPagesInRange; }
  // After a run: the pages it made (the count of the measuring pass of a two-pass run).
  Integer TotalPages() const { return FTotalPages; }
  void SetTotalPages(Integer Value) { FTotalPages = Value; }
  Integer BottomLimit() const { return TopMarginPixels() + PrintableHeight(); }
  Integer FooterReserve() const { return FFooterReserve; }
  Integer BodyTop() const { return FBodyTop; }
  // True until the first band other than the page header has printed.
  bool StartOfReport() const { return FStartOfReport; }
  // The RTF file of a rich-text run; none otherwise.
  TQelRtfFile* RtfWriter() const { return FRtf.get(); }
  // Writes the RTF file of a rich-text run now, so that a failure to write it is reported.
  void CloseRtf();
  // The page's output starts: counters reset (percent, page numbers).
  void ResetCounters();

  // ---- levels and variables ----
  virtual void SaveLevelValues(TQelLevel* Level);
  void UpdateLevelValues(TQelLevel* Level);
  void ResetLevelValues(TQelLevel* Level);
  void RestoreLevelValues(TQelLevel* Level);
  void MarkTotalsReset(TQelLevel* Level);
  // Numbers the levels in list order.
  void NumberLevels();

  // Makes "svarDateTime" and "svarPage" when missing and, for each guide that asks for them, a
  // data-base variable per field of its data source at the guide's level.
  virtual void CreateDefaultVariables();
  virtual TQelDSGuide* AddDataSourceGuide(TDataSource* Source);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;

 private:
  void SetBandRef(TQelBand*& Field, TQelBand* Value);
  void PlaceBand(TQelBand* Band, std::vector<TQelBand*>& Out);
  void GroupMembers(TQelBand* Band);
  template <class T>
  void Enlist(std::vector<T*>& List, TQelBand* Band, bool Add);
  bool Accepted();
  void AfterDataSkip();
  void SkipRecord();
  void RecomputeLevel(TQelLevel* Level, bool Reset);
  // generation
  bool RangeTest();
  void RegisterLevel(TQelBand* Band);
  void CloseLevel(TQelBand* Band);
  void FinishLevelTotals(TQelBand* Band);
  void PrintBandTree(TQelBand* Band);
  void PrintSubDataTree(TQelSubDataBand* Band);
  void PrintBandOnPage(TQelBand* Band);
  void EnsureBandRoom(TQelBand* Band);
  void PrintPageFooter();
  void PrintOverlayBands(bool First);
  void DrawPageBorder();
  void PrintGroupHeaders(Integer From);
  void PrintGroupFooters(Integer To);
  void RepeatBands();
  void RepeatTree(TQelBand* Band);
  void RepeatBand(TQelBand* Band);
  void PrintRepeatBand(TQelBand* Band);
  bool IsInnermost(const TQelBand* Band) const { return !FBandStack.empty() && FBandStack.back() == Band; }
  void StartNewOutputPage();
  void NewPageSetup();
  TOlmOutput* FOutput = nullptr;
  std::unique_ptr<TQelRtfFile> FRtf;
  bool FInRange = true;
  Integer FPageNumber = 1, FPagesGenerated = 1, FPagesInRange = 0, FTotalPages = 0;
  bool FMoreToGenerate = false, FFirstStep = false, FStepBusy = false, FStartOfReport = true;
  bool FBorderPending = false, FReportHeaderPrinted = false;
  bool FInHead = false, FInPageHead = false, FInDetail = false, FInPageFoot = false, FInFoot = false;
  bool FRepeating = false, FInGroupHeaders = false, FInGroupFooters = false, FInOverlays = false;
  Integer FCurrentGroup = -1;
  Integer FFooterReserve = 0;
  Integer FBodyTop = 0;
  std::vector<TQelBand*> FBandStack;
  std::vector<TQelLevel*> FOpenLevels;
  std::vector<TQelSubDataBand*> FActiveSubData;
  Integer FRecordNumber = 0;
  Integer FRecordCount = 0;
  float FPercentDone = 0;

  bool FTwoPass = false;
  bool FClipLabels = false;
  std::unique_ptr<TQelPageSetup> FPageSetup;
  TQelBorderType FBorderType = btNone;
  TQelOutputType FOutputType = otNormal;
  std::string FOlmFileName, FDescription, FRtfFile;
  bool FCloseDataSet = false;
  TQelDataRange FDataRange = drAllRecords;
  bool FOmitLastPgFt = false;
  TQelBand* FHead = nullptr;
  TQelBand* FDetail = nullptr;
  TQelBand* FFoot = nullptr;
  TQelBand* FPageHead = nullptr;
  TQelBand* FPageFoot = nullptr;
  std::unique_ptr<TDataLink> FDataLink;
  bool FCloseDataSources = true;
  bool FNoDataQuit = false;
  bool FNoRecordCount = false;
  bool FGroupPageBreaks = false;
  Integer FOrder = 0;
  std::unique_ptr<TStringList> FNoDsgList;
  TOlmDataSourceManager FDataSources;
  // The data sets whose controls the run keeps still while it walks them (the grids on them would
  // otherwise follow and repaint at every record); their controls come back when the data is finished.
  std::vector<TDataSet*> FQuietDataSets;
  void ReleaseQuietDataSets();

  std::vector<TQelBand*> FBands;
  std::vector<TQelSubBand*> FSubBands;
  std::vector<TQelSubDataBand*> FSubDataBands;
  std::vector<TQelDataHeadBand*> FDataHeadBands;
  std::vector<TQelOverlayBand*> FOverlayBands;
  std::vector<TQelGroup*> FGroups;
  std::vector<TControl*> FLabels;
  std::vector<TQelVar*> FVariables;
  std::vector<TQelTotalvar*> FTotals;
  std::vector<TQelLevel*> FLevels;
  std::vector<TQelDSGuide*> FGuides;
  std::vector<std::unique_ptr<std::vector<TQelBand*>>> FBandGroups;
  Integer FX = 0, FY = 0;
  bool FAddingBand = false;
  bool FDestroying = false;
};

class TQelGrouppage : public TQelPage {
  FW_CLASS(TQelGrouppage, TQelPage)
 public:
  explicit TQelGrouppage(TComponent* AOwner) : TQelPage(AOwner) {}
};

using TQelPromptPrintEvent = std::function<void(TQelPage* Page, bool& Result)>;
using TQelReportPrintEvent = std::function<void(TQelReport* Report)>;

// The component a form places to hold a banded report. Run produces the report of its first page:
// asks for a destination when told to, records the pages into a page file through an output
// object, and sends the file to the printer, writes it to disk or leaves it in the preview.
class TQelReport : public TScrollBox, public TQelStatusSubject {
  FW_CLASS(TQelReport, TScrollBox)
 public:
  explicit TQelReport(TComponent* AOwner);
  ~TQelReport() override;
  // The report is never shown: whatever asks to show it, it stays hidden.
  void SetVisible(bool Value) override;

  // Runs the report and returns when the run has ended; the message loop runs between steps.
  void Run();
  bool PrepareRun();
  void RunStep();
  void StartPass();
  void FinishRun();
  virtual bool PromptPrint(TQelPage* Page);
  virtual void DoBeforePrint();
  virtual void DoAfterPrint();

  bool Prompt = true;
  bool AutoRun = false;
  bool SuppressStatus = false;
  // The designer's collapsed state and the bounds it keeps for it; stored, not acted on here.
  bool Minimized = false;
  Integer STop = 0, SLeft = 0, SWidth = 800, SHeight = 400, MTop = 0, MLeft = 0;
  TAlign SAlign = alNone;
  // 0 for reports stored as "vOlm1_0".
  Integer Version = 0;
  Integer PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(Integer Value) { FPixelsPerInch = Value; }
  TQelPromptPrintEvent OnPromptPrint;
  TQelReportPrintEvent OnBeforePrint, OnAfterPrint;

  const std::vector<TQelPage*>& Pages() const { return FPages; }
  void AddPage(TQelPage* Page);
  void RemovePage(TQelPage* Page);
  bool Running() const { return FRunning; }
  // The preview window of the run in progress, if any.
  TOlmViewer* Viewer() const { return FViewer; }
  TFormPrintStatus* StatusWindow() const { return FStatus; }
  Integer Passes() const { return FPasses; }

  // TQelStatusSubject
  Integer PagesGenerated() const override;
  double PercentDone() const override;
  void StopRun() override;
  void DiscardRun() override { FDiscard = true; }
  void ClearUpdateStatus() override;

 protected:
  void Loaded() override;
  void DefineProperties(TFiler* Filer) override;

 private:
  void StartOutput();
  void FinishOutput();
  void OpenPreview();
  void PreviewClosed();
  // Lets go of the preview window (it lives on by itself); answers it.
  TOlmViewer* ForgetViewer();
  void EndPass();
  void RestoreUnits();
  void Fail(const Exception& E);

  std::vector<TQelPage*> FPages;
  Integer FPixelsPerInch;
  bool FRunning = false;
  TQelPage* FPage = nullptr;
  std::unique_ptr<TQelPageSetup> FSavedSetup;
  std::unique_ptr<TOlmOutput> FOutput;
  TFormPrintStatus* FStatus = nullptr;
  TOlmViewer* FViewer = nullptr;
  Integer FViewerPages = 0;  // the pages made when the viewer's counter was last brought up to date
  Integer FPasses = 1;
  Integer FPass = 0;
  bool FDiscard = false;
  TQelUnits FSavedUnits = unitInches;
};
