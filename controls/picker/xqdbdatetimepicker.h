// The data-aware date-time picker: a single-line edit that holds one date-time value, shows it through
// a display format and edits it one part (day, month, year, hour, minute, second, AM/PM) at a time.
//
// The display format engine decides which format applies, which of its tokens are editable parts for
// the picker's kind of value (date, time or both) and where each part lies in the shown text. It is
// built on the formatter's own token list, so the part map always matches the text character for
// character: quoted text is text, m is minutes exactly where the formatter shows minutes.
//
// The value is a TDateTime; 0 means empty. An unbound picker that the user emptied is "cleared": it
// shows and posts nothing instead of 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqtypes.h"
#include "controls/common/xqframe.h"
#include "controls/picker/xqmonthcalendar.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/ComCtrls.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/DateTyping.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FormatSettings.h"

enum TxqDTEditDataType { xqDTEdtDateTime, xqDTEdtDate, xqDTEdtTime };

// Minute steps of the Up and Down keys.
class TxqDTInterval : public TPersistent {
  FW_CLASS(TxqDTInterval, TPersistent)
 public:
  Integer MinutesInterval = 1;
  bool RoundMinutes = false;
};

// One editable part of the shown text.
struct TxqDateTimePart {
  std::string Token;        // the token, lower case but for AM/PM: "dd", "mmm", "yyyy", "nn", "am/pm"
  TDateTimeTokenKind Kind;  // what it shows
  Integer Offset = 0;       // 0-based character index in the text
  Integer Length = 0;       // characters it shows
  std::string LeadingText;  // the text from its start up to and including the part; empty: no such part
};

class TxqDBCustomDateTimePicker;

// The value of the picker taken apart while a key edits it.
struct TxqDTFields : datetyping::TTypedFields {
  Word MSec = 0;
};

enum TxqDTCalAlignment { xqdtaLeft, xqdtaRight, xqdtaCenter };

// How the drop-down calendar looks and where it opens.
class TxqCalendarOptions : public TPersistent {
  FW_CLASS(TxqCalendarOptions, TPersistent)
 public:
  TxqCalendarOptions() : FColors(std::make_unique<TxqDateTimeColors>(nullptr)) {}
  TxqDateTimeColors* Colors() const { return FColors.get(); }
  TxqDTCalAlignment Alignment = xqdtaLeft;
  TxqMonthOptions Options{mdoDayState};
  TxqCalDayOfWeek FirstDayOfWeek = xqdowLocaleDefault;
  TxqPopupYearOptions PopupYearOptions;

 private:
  std::unique_ptr<TxqDateTimeColors> FColors;
};

// The drop-down calendar: a frameless top-most tool window that never takes the focus and draws
// as focused. Its selection moves push the date into the picker; a click on a day closes it.
class TxqPopupCalendar : public TxqMonthCalendar {
  FW_CLASS(TxqPopupCalendar, TxqMonthCalendar)
 public:
  explicit TxqPopupCalendar(TxqDBCustomDateTimePicker* Picker);
  void WMLButtonUp(TMessage& M) override;
  void FocusIfVisible() override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Change() override;

 private:
  TxqDBCustomDateTimePicker* FPicker;
};

// The drop-down button of the picker.
class TxqDateComboButton : public TSpeedButton {
  FW_CLASS(TxqDateComboButton, TSpeedButton)
 public:
  using TSpeedButton::TSpeedButton;

 protected:
  void Paint() override;
};

class TxqDBCustomDateTimePicker : public TCustomEdit, public IxqDateTimePicker {
  FW_CLASS(TxqDBCustomDateTimePicker, TCustomEdit)
 public:
  explicit TxqDBCustomDateTimePicker(TComponent* AOwner);
  ~TxqDBCustomDateTimePicker() override;

  // --- Display format engine ---------------------------------------------------------------------
  // The picker's DisplayFormat, else the field's, else (WithDefault) one by kind and DateFormat.
  std::string GetDisplayFormat(bool WithDefault) const;
  // The effective format with default, its shorthands c, dddddd, ddddd, tt and t written out.
  std::string GetExpandedFormat() const;
  // Number of parts of Format for the picker's kind.
  Integer CountParts(const std::string& Format) const;
  // The part with that 1-based number, placed in the text of Value in the effective format; a part
  // past the last gives an empty LeadingText and length 0.
  TxqDateTimePart LocatePart(Integer PartNumber, TDateTime Value) const;
  bool HasAmPm(const std::string& Format) const;
  bool HasDateLetters(const std::string& Format) const;
  bool HasTimeLetters(const std::string& Format) const;
  // The format is the short "c", whose time the formatter leaves out at midnight.
  bool IsShortDateTimeMode() const;
  bool AllPartsShown() const;
  Integer VisiblePartCount() const;
  std::string FormatValue(TDateTime Value) const;
  std::string GetDisplayText(TDateTime Value) const;
  void SelectCurrentPart(TDateTime Value);

  bool IsDateTimeKind() const;
  bool IsDateKind() const;
  bool IsTimeKind() const;
  bool IsDateOnlyEdit() const;

  // --- Value, limits and data link ---------------------------------------------------------------
  TDateTime Date();
  void SetDate(TDateTime X);
  TDateTime Time();
  void SetTime(TDateTime X);
  TDateTime MinDate() const { return FMinDate; }
  void SetMinDate(TDateTime X);
  TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(TDateTime X);
  // MaxDate, or 31 December 9999 when it has no day; MinDate, or 31 December 1899 likewise.
  TDateTime EffectiveMaxDate() const;
  TDateTime EffectiveMinDate() const;
  // The value as it stands (no pending entry is ended).
  TDateTime Value() const { return FValue; }

  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& V);
  TDTDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDTDateFormat V);
  TxqDTEditDataType UnboundDataType() const { return FUnboundDataType; }
  void SetUnboundDataType(TxqDTEditDataType V);
  Integer Epoch() const { return FEpoch; }
  void SetEpoch(Integer V) { FEpoch = V; }

  TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  std::string DataField() const { return FDataLink->FieldName(); }
  void SetDataField(const std::string& Value);
  TField* Field() const { return FDataLink->Field(); }
  TFieldDataLink* DataLink() const { return FDataLink.get(); }
  bool ReadOnly() const { return FDataLink->ReadOnly(); }
  void SetReadOnly(bool Value) override;

  TxqDTInterval* Interval() const { return FInterval.get(); }
  // The part being edited (1-based).
  Integer CurrentPart() const { return FCurrentPart; }
  void SetCurrentPart(Integer V) { FCurrentPart = V; }
  // Why the digit typed last was refused ("" when it was not). While it stands the picker shows it
  // in a tip under the field and a red frame round it, and takes no further digits or separators
  // until Backspace takes the digit back or a key moves to another part.
  const std::string& TypingProblem() const { return FRun.Problem(); }
  std::string TypingProblemShown() const { return FTip.Shown(); }
  // The user (or a cut) emptied the picker.
  bool Cleared() const { return FCleared; }

  bool CanModify() const;
  virtual bool EditCanModify() const;
  // Whether the drop-down calendar shows.
  virtual bool GetDroppedDown() const;

  // --- Drop-down calendar and button -------------------------------------------------------------
  virtual void DropDown();
  // Closes the calendar; Accept takes its date (bound: written when the record is updated).
  virtual void CloseUp(bool Accept);
  TxqPopupCalendar* Calendar() const { return FCalendar; }
  TxqCalendarOptions* CalendarAttributes() const { return FCalendarAttributes.get(); }
  TSpeedButton* Button() const { return FButton; }
  TBtnWinControl* ButtonHost() const { return FButtonHost; }
  bool ShowButton() const { return FShowButton; }
  void SetShowButton(bool Value);
  Integer ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(Integer Value);
  TxqComboButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TxqComboButtonStyle Value);
  // The button's glyph (kept for cbsCustom; the drawn arrow for a flat or transparent down arrow).
  TBitmap* ButtonGlyph() const;
  void SetButtonGlyph(TBitmap* Value);
  bool IsButtonGlyphStored() const { return FButtonStyle == cbsCustom; }
  void LoadButtonGlyph();
  TxqComboButtonEffects* ButtonEffects() const { return FButtonEffects.get(); }
  TxqEditFrame* Frame() const { return FFrame.get(); }
  // The button's face: cbsCustom leaves it to the speed button (DefaultPaint stays true).
  virtual void PaintButton(TCanvas* Canvas, const TRect& Rect, bool& DefaultPaint, bool Pressed,
                           TxqButtonState State);
  virtual void DrawFrame();
  virtual Integer GetButtonWidth() const;
  // The button host's left edge - 1.
  virtual Integer GetTextAreaRight() const;
  // The edit's formatting rectangle for the border, frame, grid and button.
  virtual void SetEditRect();
  // The mouse is over the button (set while the button paints).
  bool MouseInButton() const { return FMouseInButton; }
  TNotifyEvent OnMouseEnter, OnMouseLeave;
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  TNotifyEvent OnDropDown, OnCloseUp;
  TCalcBoldDayEvent OnCalcBoldDay;
  Integer DialogCode() override;
  // The drop-down's mouse hook (one for all pickers while any calendar shows).
  static bool HookInstalled();

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void SetValue(TDateTime X);
  // The display text of the value into the edit, then a repaint.
  void RefreshText();
  virtual void StartEdit();
  void SetModifiedState(bool Modified);
  // Escape: the field again (bound) or the value at focus entry (unbound); modified flag off, part 1.
  void ResetValue();
  // Escape as the keyboard runs it: ResetValue, the text and the part shown again, a digit entry dropped.
  void EscapeReset();
  // Ends a pending digit entry, writing what was typed.
  void CommitDigitEdit();

  // --- Part-wise editing -------------------------------------------------------------------------
  // The working fields a key edits, taken from the value; the current part located in its text.
  void DecodeFields();
  // Types one digit into the current part: the typed number, or -1 when the digit is refused.
  Integer EnterDigit(Integer Digit);
  // Moves a day, month or year part, or a weekday, by Step; Wrap keeps days and months inside
  // their month and year.
  void StepDatePart(TDateTimeTokenKind Kind, Integer Step, bool Wrap);
  bool MatchMonthName(char Letter, bool AllowDayClamp);
  bool MatchDayName(char Letter);
  // The hour after a letter on an AM/PM part.
  Integer MatchAmPm(char Letter);
  bool IsPartComplete(Integer FirstDigit) const;
  bool IsTypedValueAllowed(Integer Number);
  bool IsDecadeAllowed(Integer FirstDigit) const;
  Integer To24Hour(Integer CurrentHour, Integer TypedHour) const;
  // A typed number into the current part's field of F (the hour through To24Hour, the year as
  // Year); SkipZero leaves the day and month alone for a 0.
  void PutNumber(TxqDTFields& F, Integer Number, Integer Year, bool SkipZero) const;
  // The fields put together into the value when it lies within the limits (whole days); otherwise
  // the text shows the unchanged value again.
  void ComposeValue(const TxqDTFields& F);
  // The typing rules of this picker (its Epoch, limits and part order) and the current part's kind.
  datetyping::TDateTypingRules TypingRules() const;
  datetyping::TTypedPart TypedPart() const;
  // The digits typed into the current part that wait for more ("" when none); Count characters of
  // the text from the current part's start, read as digits (anything else as 0).
  std::string WaitingDigits() const;
  std::string DigitsAtPart(Integer Count) const;
  // Backspace's step back: Part current again with Digits typed into it.
  void ReopenPart(Integer Part, const std::string& Digits);
  // A new run of typing: Backspace takes back nothing typed before, a refused digit is forgotten.
  void NewTypingRun();
  // A separator key (Space, '/', '-', '.', the locale's separators): its character, else 0.
  char SeparatorOf(Word Key, TShiftState Shift) const;
  // The first day of the week of weekday parts: 0 Monday ... 6 Sunday.
  Integer GetWeekStart() const;
  const TxqDTFields& Fields() const { return FFields; }
  const TxqDateTimePart& CurrentPartInfo() const { return FPart; }
  bool DigitEditPending() const { return FDigitEdit; }
  TDateTime PendingValue() const { return FPendingValue; }
  void Change() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CMTextChanged(TMessage& M) override;
  // A transparent frame in effect (not while the form is designed).
  bool HasTransparentFrame() const;
  void PaintWindow(HDC DC) override;
  void WMEraseBkgnd(TMessage& M) override;
  void CMMouseEnter(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  void CMEnabledChanged(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  // The layout direction changed: an open calendar closes without taking a day, and the window is
  // made again with the new direction's styles once Qt has told every window (the notification
  // posts itself again with WParam 1 for that).
  void CMBiDiModeChanged(TMessage& M) override;
  void Loaded() override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;

  void DataChange();
  void UpdateData();

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void CNKeyDown(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  void WMCut(TMessage& M) override;
  void WMPaste(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void DefaultHandler(TMessage& M) override;
  void LayoutButton();
  void ButtonClick();
  // F4, Alt+Up/Down, Enter and Escape while the calendar shows; true when the key was used.
  bool HandleDropDownKeys(Word& Key, TShiftState Shift);
  friend class TxqPopupCalendar;

  // Kind of the bound field (ftUnknown when none).
  TFieldType FieldType() const;
  // The bound field's own display format.
  std::string FieldDisplayFormat() const;
  // The picker waits for its field: a data source or field name is set but no field is bound.
  bool WaitsForField() const;
  // Tokens of Format for Value, with the parts of the picker's kind marked.
  std::vector<TxqDateTimePart> Parts(const std::string& Format, TDateTime Value, std::string* Text) const;
  // The part map LocatePart made last, with what it was made from: locating every part of one value
  // makes the map once.
  struct TPartMapCache {
    bool Valid = false;
    std::string Format;
    TDateTime Value = 0;
    unsigned KindBits = 0;
    TFormatSettings Settings;
    std::vector<TxqDateTimePart> Parts;
  };
  mutable TPartMapCache FPartMap;
  bool IsPartToken(TDateTimeTokenKind Kind) const;
  bool InGrid() const;
  // In a grid cell: keys that leave the cell go to the grid; the others reach its OnKeyDown too.
  void HandleGridKeys(Word& Key, TShiftState Shift);
  // Focuses the grid and, when it took the focus, gives it the key.
  void KeyToGrid(Word& Key);
  bool WholeTextSelected() const;
  // Keys before the action: an empty picker takes its first value, the whole text gives way to part 1.
  void StartingKey(Word Key);
  // Plus, minus and keypad digits as the keys they stand for.
  Word TranslateKey(Word Key) const;
  void DeleteValue();
  void NextPart(bool BringInTime);
  void SpinPart(Integer Step);
  // Whole days of the effective limits and of the working fields.
  TDateTime FieldsDay(const TxqDTFields& F) const;
  bool DayWithinLimits(TDateTime Day) const;
  // The day D clamped to the month M of year Y.
  static Word ClampDay(Word Y, Word M, Word D);
  // The format shows the day before the month (before the year).
  bool DayBeforeMonth() const;
  bool DayBeforeYear() const;
  bool MonthBeforeYear() const;
  Integer PartPosition(TDateTimeTokenKind A, TDateTimeTokenKind B) const;

  // The picker paints itself (unfocused, as a copy, highlighted in a grid) instead of the edit.
  void PaintSelf(HDC DC, bool Copy, bool Highlighted);
  // Where PaintSelf starts a text TextWidth wide in the client area, by the field's alignment (a
  // copy painted for a grid row has no button beside it); Top gets the text's top offset.
  Integer AlignedTextLeft(Integer TextWidth, bool CopyInGrid, Integer& Top);
  // The focused edit keeps right and centred text where the unfocused paint puts it.
  Integer TextLeft(const std::string& Shown) override;
  // Inside the library's data-aware grid (by class name), and whether that grid has the focus.
  bool InDBGrid() const;
  friend class TxqDateComboButton;
  TxqPopupCalendar* FCalendar = nullptr;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TxqComboButtonEffects> FButtonEffects;
  TxqComboButtonStyle FButtonStyle = cbsDownArrow;
  bool FMouseInButton = false;
  std::unique_ptr<TxqCalendarOptions> FCalendarAttributes;
  TBtnWinControl* FButtonHost = nullptr;
  TxqDateComboButton* FButton = nullptr;
  bool FShowButton = true;
  Integer FButtonWidth = 0;
  TDateTime FDropDownValue = 0;
  bool FSavedShowHint = false;
  bool FInCloseUp = false;
  bool FSkipEscape = false;
  bool FSkipSelectAll = false;
  std::unique_ptr<TFieldDataLink> FDataLink;
  std::unique_ptr<TxqDTInterval> FInterval;
  TDateTime FValue = 0;
  TDateTime FMinDate = 0, FMaxDate = 0;
  TDateTime FEscapeValue = 0;
  TDateTime FPendingValue = 0;
  TxqDTFields FFields;
  TxqDateTimePart FPart;
  Integer FCurrentPart = 1;
  Integer FEpoch = 1950;
  bool FDigitEdit = false;
  bool FDigitEditBeforeKey = false;  // a digit entry was pending when the key came
  datetyping::TDateTypingRun FRun;
  datetyping::TTypingProblemTip FTip;
  bool FCleared = false;
  bool FFocused = false;
  bool FPushModified = false;
  TFieldAlignment FFieldAlignment = 0;
  std::string FDisplayFormat;
  TDTDateFormat FDateFormat = dfShort;
  TxqDTEditDataType FUnboundDataType = xqDTEdtDateTime;
};

// The published picker.
class TxqDBDateTimePicker : public TxqDBCustomDateTimePicker {
  FW_CLASS(TxqDBDateTimePicker, TxqDBCustomDateTimePicker)
 public:
  explicit TxqDBDateTimePicker(TComponent* AOwner) : TxqDBCustomDateTimePicker(AOwner) {}
};

// The unit's date helpers; in their own namespace, as the table engine has a DaysInMonth of its own.
namespace xqdbdatetimepicker {
// The year of a two-digit year in the window that Epoch opens: 1950 gives 1950..2049.
using datetyping::ExpandTwoDigitYear;
// Days of the month; 29 for February of a leap year.
Integer DaysInMonth(Integer Month, Integer Year);
// Count months later (earlier when negative), the day clamped to the target month, the time kept; a
// target year past 9999 keeps the date; one before 1 raises EConvertError.
TDateTime AddMonths(Integer Count, TDateTime Date);
// A is on the same day as B or later.
bool SameOrLaterDay(TDateTime A, TDateTime B);
}  // namespace xqdbdatetimepicker


// Text with every match of Pattern (case-sensitive, left to right, not overlapping) replaced.
std::string ReplaceAllText(const std::string& Text, const std::string& Pattern, const std::string& Replacement);
