// Common controls built from the layer's own pieces: the date picker with its drop-down calendar and the
// status bar with its panels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/Controls.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/rtl/DateUtils.h"

enum TDateTimeKind { dtkDate, dtkTime };
enum TDTDateMode { dmComboBox, dmUpDown };
enum TDTDateFormat { dfShort, dfLong };

class TDateTimePicker;

// The month calendar the picker drops down: a frameless tool window of one month. A click on a day, or
// Enter, picks the marked day; the arrows move the mark by a day or a week, Page Up/Down and the two
// header arrows by a month, Escape closes it without picking.
class TPickerCalendar : public TCustomControl {
  FW_CLASS(TPickerCalendar, TCustomControl)
 public:
  static constexpr Integer CellWidth = 24, CellHeight = 16;
  TPickerCalendar(TDateTimePicker* Picker);
  // The marked day.
  TDateTime Marked() const { return FMarked; }
  void SetMarked(TDateTime V);
  // The client rectangle of a day of the shown month.
  TRect DayRect(Word Day) const;
  void DefaultHandler(TMessage& M) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;

 private:
  // The first cell (0-based, Sunday first) of the shown month's day 1.
  Integer FirstCell() const;
  TDateTimePicker* FPicker;
  TDateTime FMarked = 0;
};

// A date edit showing its date in the short (or long) date format, with a button that drops the
// calendar down (also F4 or Alt+Down). Picking a day sets Date, fires OnChange when the date changed,
// then OnCloseUp; closing without a pick (Escape, the focus leaving) fires only OnCloseUp.
class TDateTimePicker : public TWinControl {
  FW_CLASS(TDateTimePicker, TWinControl)
 public:
  explicit TDateTimePicker(TComponent* AOwner);
  ~TDateTimePicker() override;
  TDateTime Date() const;
  // Code setting the date fires no event.
  void SetDate(TDateTime V);
  TDateTime DateTime() const { return FDateTime; }
  TDTDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDTDateFormat V);
  // Only the drop-down mode and the date kind are built; the other values are kept.
  TDTDateMode DateMode = dmComboBox;
  TDateTimeKind Kind = dtkDate;
  bool DroppedDown() const { return FCalendar != nullptr && FCalendar->Visible(); }
  void DropDown();
  // Closes the calendar; with Pick the calendar's marked day becomes the date.
  void CloseUp(bool Pick);
  TPickerCalendar* Calendar() const { return FCalendar; }
  TNotifyEvent OnChange, OnCloseUp, OnDropDown;

  void DefaultHandler(TMessage& M) override;
  Integer DialogCode() override;

 protected:
  void PaintWindow(HDC DC) override;
  void WMKillFocus(TMessage& M) override;

 private:
  void UpdateText();
  TDateTime FDateTime = 0;
  TDTDateFormat FDateFormat = dfShort;
  TPickerCalendar* FCalendar = nullptr;
};

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusBar;

// One panel of a status bar: its text is drawn inside its bevel; a change repaints the bar.
class TStatusPanel : public TCollectionItem {
  FW_CLASS(TStatusPanel, TCollectionItem)
 public:
  explicit TStatusPanel(TCollection* Collection) : TCollectionItem(Collection) {}
  const std::string& Text() const { return FText; }
  void SetText(const std::string& V);
  Integer Width() const { return FWidth; }
  void SetWidth(Integer V);
  TStatusPanelBevel Bevel() const { return FBevel; }
  void SetBevel(TStatusPanelBevel V);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V);

 private:
  std::string FText;
  Integer FWidth = 50;
  TStatusPanelBevel FBevel = pbLowered;
  TAlignment FAlignment = taLeftJustify;
};

class TStatusPanels : public TOwnedCollection {
  FW_CLASS(TStatusPanels, TOwnedCollection)
 public:
  explicit TStatusPanels(TStatusBar* Bar);
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  // Raises EListError for an index out of range.
  TStatusPanel* Items(Integer Index) const { return static_cast<TStatusPanel*>(TCollection::Items(Index)); }
  TStatusPanel* operator[](Integer Index) const { return Items(Index); }

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TStatusBar* FBar;
};

// A bar aligned to the bottom of its form, its panels side by side from the left, each as wide as its
// Width and two pixels apart; the last one reaches the right edge. Panels without a bevel are flat.
class TStatusBar : public TWinControl {
  FW_CLASS(TStatusBar, TWinControl)
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  TStatusPanels* Panels() const { return FPanels.get(); }
  // The client rectangle a panel is drawn in (its bevel included).
  TRect PanelRect(Integer Index) const;

 protected:
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TStatusPanels> FPanels;
};
