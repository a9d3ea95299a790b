// The one dialog service. Every modal box of the system ends here: ShowMessage, MessageDlg, the
// application's MessageBox, ShowException, InputBox/InputQuery and the open/save dialogs' Execute.
// The service in force is the Qt one (real dialogs) unless a test or a scripted run installs
// another: TScriptedDialogs answers from a queue of expected boxes, records every box it is shown,
// and needs no window system. MessageBeep goes through the service too and is counted.
//
// Message texts use "\r" (or "\r\n") as the line break; the Qt service converts it, the transcript
// keeps the text as given.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "framework/gui/GuiTypes.h"
#include "framework/rtl/Components.h"
#include "framework/rtl/Exceptions.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

struct TMsgDlgButtons {
  unsigned Bits = 0;
  TMsgDlgButtons() = default;
  TMsgDlgButtons(TMsgDlgBtn b) : Bits(1u << b) {}  // NOLINT: a single button is a set
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> l) { for (TMsgDlgBtn b : l) Bits |= 1u << b; }
  bool Contains(TMsgDlgBtn b) const { return (Bits >> b) & 1u; }
  bool operator==(const TMsgDlgButtons&) const = default;
};
inline const TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// MessageBox flags and answers.
constexpr Integer MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                  MB_RETRYCANCEL = 5, MB_ICONERROR = 0x10, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10,
                  MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONEXCLAMATION = 0x30,
                  MB_ICONINFORMATION = 0x40, MB_ICONASTERISK = 0x40, MB_DEFBUTTON1 = 0, MB_DEFBUTTON2 = 0x100,
                  MB_DEFBUTTON3 = 0x200;
constexpr Integer IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// What a box is.
enum TDialogKind { dkMessage, dkMessageBox, dkException, dkInput, dkOpenFile, dkSaveFile, dkFont, dkPrint,
                   dkPageSetup, dkPrinterSetup };
// The icon shown.
enum TDialogIcon { diNone, diWarning, diError, diInformation, diQuestion };

// One box as the service is asked to show it.
struct TDialogRequest {
  TDialogKind Kind = dkMessage;
  std::string Caption;
  std::string Text;          // message or prompt ("\r" breaks lines)
  TDialogIcon Icon = diNone;
  std::vector<Integer> Buttons;  // the modal results offered (mrOk, mrYes ...), in display order
  Integer DefaultButton = mrNone;
  Integer CancelButton = mrNone;  // the answer of Escape / closing the box
  // Input boxes: the value shown. File dialogs: the file name, filter ("Text|*.txt|..."), filter
  // index (1-based), default extension, initial folder.
  std::string Value;
  std::string Filter;
  Integer FilterIndex = 1;
  std::string DefaultExt;
  std::string InitialDir;
};

// The answer: a modal result (mrOk, mrCancel, mrYes ...) and, for input and file boxes, the text
// or file name (and the chosen filter index).
struct TDialogAnswer {
  Integer Result = mrCancel;
  std::string Value;
  Integer FilterIndex = 0;  // 0: unchanged
};

// One line of the transcript: the box and how it was answered.
struct TDialogRecord {
  TDialogRequest Request;
  TDialogAnswer Answer;
};

class TFindDialog;

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  virtual TDialogAnswer Show(const TDialogRequest& Request) = 0;
  // A modeless find or replace dialog opens (Show true) or closes. The Qt service shows a window
  // whose buttons call the dialog's Submit; a scripted run calls Submit itself.
  virtual void ShowModeless(TFindDialog& Dialog, bool Show) {
    (void)Dialog;
    (void)Show;
  }
  // MessageBeep: the service decides whether it is heard; it is always counted.
  virtual void Beep(Integer Type) { (void)Type; }
};

// The service in force: the Qt one unless SetDialogService installed another (not owned; nullptr
// goes back to the Qt one).
TDialogService& DialogService();
void SetDialogService(TDialogService* Service);
// The Qt service itself, which shows each box on the screen whatever service is in force.
TDialogService& ScreenDialogService();
// Shows a request through the service in force, counting it as an open box meanwhile.
TDialogAnswer ShowDialogRequest(const TDialogRequest& Request);
// A box or common dialog is open now (nested loops included): work that timers do behind the
// user's back can wait for the answer.
bool DialogShowing();

// The caption of ShowMessage and message boxes without one: the application's title. The
// application object sets the source; until then it is the program file's name.
void SetApplicationTitleSource(std::function<std::string()> Source);
std::string ApplicationTitleForDialogs();

// The test responder. Answers are queued with a pattern that the box's text must match: '*' any
// run of characters, '?' one character, everything else literally (case matters); an empty pattern
// matches any text. A box that arrives when the queue is empty or whose text does not match the
// head of the queue is unexpected: it is recorded, added to Failures, and EUnexpectedDialog is
// raised with its text (so the test fails with the message). A driver function, when set, is asked
// before the queue: it may answer (for example after running a nested loop) or decline.
FW_EXCEPTION(EUnexpectedDialog, Exception)

class TScriptedDialogs : public TDialogService {
 public:
  TScriptedDialogs();  // installs itself as the service
  ~TScriptedDialogs() override;  // puts back the service that was in force

  // Queue an answer: a modal result (mrOk, mrYes, mrNo, mrCancel ...).
  TScriptedDialogs& Expect(const std::string& Pattern, Integer Result);
  // Queue an input or file answer: mrOk with the text or file name.
  TScriptedDialogs& ExpectValue(const std::string& Pattern, const std::string& Value, Integer FilterIndex = 0);
  std::function<std::optional<TDialogAnswer>(const TDialogRequest&)> Driver;

  TDialogAnswer Show(const TDialogRequest& Request) override;
  void Beep(Integer Type) override;

  const std::vector<TDialogRecord>& Transcript() const { return FTranscript; }
  // The transcript as text, one box a line: "<kind> [<caption>] <text> {<buttons>} -> <answer>".
  std::string TranscriptText() const;
  // Texts of unexpected boxes.
  const std::vector<std::string>& Failures() const { return FFailures; }
  // Answers still queued (a test usually wants none left).
  size_t Pending() const { return FQueue.size(); }
  Integer BeepCount() const { return FBeeps; }

 private:
  struct Expected {
    std::string Pattern;
    TDialogAnswer Answer;
  };
  std::vector<Expected> FQueue;
  std::vector<TDialogRecord> FTranscript;
  std::vector<std::string> FFailures;
  Integer FBeeps = 0;
  TDialogService* FPrevious = nullptr;
};

// Glob match used by the responder ('*' and '?').
bool DialogTextMatches(const std::string& Pattern, const std::string& Text);

// A name of a modal result as the transcript writes it ("OK", "Cancel", "Yes" ...).
std::string ModalResultName(Integer Result);

// ---- Entry points ---------------------------------------------------------------------------------
void ShowMessage(const std::string& Msg);
// Caption: "Warning", "Error", "Information", "Confirm" (mtCustom: the application title). The
// default button is OK, else Yes, else the first; Escape answers Cancel, else No, else OK.
Integer MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx);
// The application's MessageBox: MB_* flags in, ID* answer out.
Integer ApplicationMessageBox(const std::string& Text, const std::string& Caption, Integer Flags);
// The error box of an exception that reached the application (EAbort is never shown).
void ShowExceptionDialog(const std::string& Message);
// InputBox answers Default when cancelled; InputQuery answers false and leaves Value unchanged.
std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault);
bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value);
// The system beep (MB_OK 0 and the MB_ICON* sounds); counted by the scripted service.
bool MessageBeep(Integer Type);
// The system's text is Windows-1252 (the tables' code page): a character typed or pasted that it has
// no place for is refused, never changed into "?". This tells the user so: a beep and one message
// naming the characters (by code point, U+4E2D, since the message itself is Windows-1252 text).
// Chars: each character once, in the order met.
void RefuseCharacters(const std::vector<char32_t>& Chars);
// The message RefuseCharacters shows for Chars.
std::string RefusedCharactersText(const std::vector<char32_t>& Chars);

// ---- File dialogs -----------------------------------------------------------------------------------
enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
                   ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist,
                   ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,
                   ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,
                   ofEnableSizing };

class TOpenDialog : public TComponent {
  FW_CLASS(TOpenDialog, TComponent)
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Filter;       // "Description|*.ext|Description|*.a;*.b"
  Integer FilterIndex = 1;  // 1-based
  std::string DefaultExt;   // without the dot
  std::string FileName;
  std::string InitialDir;
  std::string Title;
  unsigned Options = 0;     // bits of TOpenOption
  // Shows the box; true with FileName (and FilterIndex) set when the user chose a file. A chosen
  // name without an extension gets "." + DefaultExt.
  virtual bool Execute();

 protected:
  virtual TDialogKind Kind() const { return dkOpenFile; }
};

class TSaveDialog : public TOpenDialog {
  FW_CLASS(TSaveDialog, TOpenDialog)
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  TDialogKind Kind() const override { return dkSaveFile; }
};

// The folder a file the user saves for himself is offered in first: the desktop's documents folder
// (XDG_DOCUMENTS_DIR, ~/Documents) when it exists, else the home folder; never the working folder,
// which is the folder the programs share their tables in. Ends without a slash.
std::string UserDocumentsFolder();

// The patterns of the filter's entry Index (1-based), e.g. {"*.XLS"}; empty when out of range.
std::vector<std::string> FilterPatterns(const std::string& Filter, Integer Index);
// True when FileName matches one of the patterns, without regard to case.
bool FileMatchesFilter(const std::string& FileName, const std::vector<std::string>& Patterns);
