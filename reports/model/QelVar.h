// QelVar: the invisible components of a report page that drive what its controls print. A level
// (TQelLevel) is a named moment of the page's band loop; a variable (TQelVar) holds a current and a
// previous value, recomputed when the page updates the variable's UpdateLevel.
//
// Variables: TQelDateTimeVar (the moment the run started), TQelPageVar (counts page headers) and
// TQelTotalvar (sums another variable, one accumulator per level). Levels and variables register
// with the page they are parented to through IQelVarHost, which the page implements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/db/DB.h"
#include "framework/gui/Controls.h"
#include "reports/model/QelData.h"

class TDataSource;
class TField;
class TDataLink;
class TQelLevel;
class TQelVar;
class TQelTotalvar;

// Points the link at Value and asks Self to hear when Value is freed.
void QelLinkSource(TComponent* Self, TDataLink* Link, TDataSource* Value);

// What levels and variables need of the page that holds them.
class IQelVarHost {
 public:
  virtual ~IQelVarHost() = default;
  virtual void AddLevel(TQelLevel* Level) = 0;
  virtual void RemoveLevel(TQelLevel* Level) = 0;
  // Every variable; totals are also kept in a list of their own by the page.
  virtual void AddVariable(TQelVar* Variable) = 0;
  virtual void RemoveVariable(TQelVar* Variable) = 0;
  // The page's levels in index order.
  virtual Integer LevelCount() const = 0;
  virtual TQelLevel* Level(Integer Index) const = 0;
  // A variable's name, UpdateLevel, data kind or (for a total) Variable changed.
  virtual void VariableChanged(TQelVar* Variable) = 0;
  // A run's data-source manager: opens the source's data set the first time a run names it and
  // answers whether it is open (False for no source). Without a manager: whether it is open.
  virtual bool OpenDataSource(TDataSource* Source);
  // The level a variable read from a stored form without an UpdateLevel takes; none to leave it.
  virtual TQelLevel* DefaultUpdateLevel(TQelVar* Variable) {
    (void)Variable;
    return nullptr;
  }
};

class TQelLevel : public TControl {
  FW_CLASS(TQelLevel, TControl)
 public:
  explicit TQelLevel(TComponent* AOwner);
  ~TQelLevel() override;
  // Only a page takes a level: any other parent raises the silent Abort and changes nothing.
  void SetParent(TWinControl* AParent) override;
  virtual TWinControl* GetLevelParent() { return Parent(); }

  Integer Index() const { return FIndex; }
  void SetIndex(Integer Value) { FIndex = Value; }
  bool IsHeader() const { return FIsHeader; }
  void SetIsHeader(bool Value) { FIsHeader = Value; }

 protected:
  void DefineProperties(TFiler* Filer) override;

 private:
  Integer FIndex = 0;
  bool FIsHeader = false;
};

enum TQelVarId : Byte {
  vidAbstract,
  vidDBVar,
  vidExprVar,
  vidTotalVar,
  vidAutoDataVar,
  vidDateTimeVar,
  vidPageVar
};

std::string QelVarIdToIdent(TQelVarId Id);
// The identifier whatever its letter case; raises EReadError "Cannot find <ident> in TQelVarId".
TQelVarId QelVarIdFromIdent(const std::string& Ident);

enum TQelVarState : Byte { vsCompute, vsComputing, vsComputed };

class TQelVar : public TControl {
  FW_CLASS(TQelVar, TControl)
 public:
  explicit TQelVar(TComponent* AOwner);
  ~TQelVar() override;

  virtual std::string GetAsString();
  virtual Integer GetAsInteger();
  virtual double GetAsFloat();
  virtual TDateTime GetAsDateTime();
  virtual bool GetAsBoolean();
  virtual TMemoryStream* GetAsBlob();
  virtual TStrings* GetAsMemo();
  virtual void SetAsString(const std::string& Value);
  virtual void SetAsInteger(Integer Value);
  virtual void SetAsFloat(double Value);
  virtual void SetAsDateTime(TDateTime Value);
  virtual void SetAsBoolean(bool Value);
  virtual void SetAsBlob(TStream* Value);
  virtual void SetAsMemo(TStrings* Value);
  virtual TQelDataKind GetDataKind() { return FDataKind; }
  // The current value, computed first when the variable is marked for update.
  virtual TQelData* GetData();
  virtual TQelData* GetDisplayData() { return GetData(); }
  virtual bool IsDataActive() { return FDataActive; }
  virtual void UpdateValue();
  virtual void SaveValue();
  virtual void RestoreValue();
  virtual void InitVariable();
  virtual void ClearValue();
  virtual void ResetValue();
  // The current value's null flag.
  bool IsNull() { return GetData()->IsNull(); }
  // The text of the value before the last update (empty before the first preparation).
  std::string PreviousText() const { return FPrevious ? FPrevious->GetAsString() : std::string(); }
  // Switching running off prepares the variable again.
  void SetRunning(bool Value);
  bool Running() const { return FRunning; }
  bool Initialised() const { return FInitialised; }

  TQelVarState State() const { return FState; }
  void SetState(TQelVarState Value) { FState = Value; }
  TQelLevel* UpdateLevel() const { return FUpdateLevel; }
  void SetUpdateLevel(TQelLevel* Value);
  TQelVarId ID() const { return FID; }
  void SetID(TQelVarId Value) { FID = Value; }
  bool AutoVar() const { return FAutoVar; }
  void SetAutoVar(bool Value) { FAutoVar = Value; }
  // The page this variable is registered with, if any.
  IQelVarHost* Host() const { return FHost; }

  void SetParent(TWinControl* AParent) override;
  void SetName(const std::string& NewName) override;

 protected:
  TQelVar(TComponent* AOwner, TQelDataKind Kind, TQelVarId Id);
  void DefineProperties(TFiler* Filer) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Loaded() override;
  void Changed() override;
  bool Designing() const { return ComponentState().Contains(csDesigning); }
  TQelData* Current() const { return FCurrent.get(); }
  TQelData* Previous() const { return FPrevious.get(); }
  void SetDataActive(bool Value) { FDataActive = Value; }
  void SetInitialised(bool Value) { FInitialised = Value; }

 private:
  std::unique_ptr<TQelData> FPrevious;
  std::unique_ptr<TQelData> FCurrent;
  bool FAutoVar = false;
  TQelDataKind FDataKind = dkUnknown;
  TQelVarState FState = vsComputed;
  TQelLevel* FUpdateLevel = nullptr;
  TQelVarId FID = vidAbstract;
  bool FDataActive = true;
  bool FInitialised = false;
  bool FRunning = false;
  IQelVarHost* FHost = nullptr;
};

// Reads a field of a data set: its kind follows the bound field's type, and each update takes the
// field's value of the current record (memo text as a data-aware memo shows it).
class TQelDBVar : public TQelVar {
  FW_CLASS(TQelDBVar, TQelVar)
 public:
  explicit TQelDBVar(TComponent* AOwner);
  ~TQelDBVar() override;

  TQelDataKind GetDataKind() override;
  void UpdateValue() override;
  void InitVariable() override;
  virtual TFieldType GetFieldDataType();

  // The bound field: the field named DataField as InitVariable found it, else none. (A missing
  // field is not an error: the variable then has the unknown kind.)
  TField* Field() const;
  Integer FieldIndex() const { return FFieldIndex; }
  const std::string& DataField() const { return FDataField; }
  void SetDataField(const std::string& Value);
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  // The field's display text as read at the last update.
  const std::string& DisplayText() const { return FDisplayText; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TQelDBVarLink;
  void ActiveChanged();
  void ReadField(TField* F);
  Integer FFieldIndex = -1;
  TField* FField = nullptr;
  std::string FDataField;
  std::unique_ptr<TDataLink> FDataLink;
  std::string FDisplayText;
};

// The local date and time at which the run started, the same on every page.
class TQelDateTimeVar : public TQelVar {
  FW_CLASS(TQelDateTimeVar, TQelVar)
 public:
  explicit TQelDateTimeVar(TComponent* AOwner);
  void InitVariable() override;
  void UpdateValue() override;
};

// Counts its updates: 1 on the first page header, one more on each next.
class TQelPageVar : public TQelVar {
  FW_CLASS(TQelPageVar, TQelVar)
 public:
  explicit TQelPageVar(TComponent* AOwner);
  void UpdateValue() override;
};

// Sums another variable per level of its page. Its value cannot be read as a variable's.
class TQelTotalvar : public TQelVar {
  FW_CLASS(TQelTotalvar, TQelVar)
 public:
  explicit TQelTotalvar(TComponent* AOwner);
  ~TQelTotalvar() override;

  TQelDataKind GetDataKind() override { return dkFloat; }
  TQelData* GetData() override;
  bool IsDataActive() override;
  void UpdateValue() override;
  void SaveValue() override;
  void RestoreValue() override;
  void InitVariable() override;
  void ClearValue() override {}
  void ResetValue() override;

  void MarkLevelReset(TQelLevel* Level);
  void ClearPendingLevel(TQelLevel* Level);
  void SnapshotLevel(TQelLevel* Level);
  // The accumulator of the level at Index, for whoever presents totals; none before the run.
  TQelFloat* Accumulator(Integer Index) const;

  TQelVar* Variable() const { return FVariable; }
  void SetVariable(TQelVar* Value);
  bool IgnoreNulls() const { return FIgnoreNulls; }
  void SetIgnoreNulls(bool Value) { FIgnoreNulls = Value; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct TLevelTotal {
    TQelFloat Sum;
    TQelFloat Saved;
    bool ResetPending = false;
    bool SavedResetPending = false;
    // A sum marked for a new start begins again now.
    void ClearIfPending() {
      if (!ResetPending) return;
      Sum.Clear();
      ResetPending = false;
    }
  };
  TLevelTotal* Entry(TQelLevel* Level);
  TQelVar* Source() const;
  bool LeadsBack() const;

  TQelVar* FVariable = nullptr;
  std::vector<std::unique_ptr<TLevelTotal>> FLevels;
  bool FIgnoreNulls = false;
};
