// Engine error numbers, their message texts, and the error state a session keeps.
//
// Every layer of the table engine reports failure as a small positive error number n (1..161, or a
// user number from 1000 up). Routines return it negated as a signed 16-bit result: 0 = success,
// -n = error n. The message table turns a number into its text; texts that contain "%s" take one
// string argument. Numbers from 1000 up get their text from the process-wide GetUserErrMsg hook.
//
// Before returning an error about a named thing (a table, an index, a language driver), an engine
// routine puts that name into EngineErrorArgument; the session's error setter formats it into the
// message.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// Highest number with an entry in the message table.
constexpr int EngineMessageCount = 161;
// First number that belongs to the user (its text comes from GetUserErrMsg).
constexpr int FirstUserErrorNumber = 1000;

// ---- Message table -------------------------------------------------------------------------------
// The table holds the built-in English texts from the start of the process, so engine code may
// format messages before any explicit start-up call. LoadEngineMessages (re)loads the built-in set;
// SetEngineMessage replaces one entry (a translated set is loaded entry by entry); FreeEngineMessages
// empties every entry. Entries 57, 63 and 87 have no text. The table is written only at start-up
// and shutdown and is read-only in between, so any thread may format messages.
void LoadEngineMessages();
void FreeEngineMessages();
// Stores one entry (cut to 255 characters). Numbers outside 1..161 are ignored.
void SetEngineMessage(int Number, const std::string& Text);
// The raw entry for Number, empty when it has none or Number is outside 1..161.
std::string GetEngineMessage(int Number);

// ---- User-message hook ---------------------------------------------------------------------------
// Called with the negated number, a buffer of BufferSize + 1 characters and BufferSize (always 255);
// writes a zero-terminated text of at most BufferSize characters. The result is ignored.
using TGetUserErrMsg = Integer (*)(SmallInt ErrorCode, char* Buffer, Word BufferSize);
// Writes "Error %d (GetUserErrMsg callback not available)." with %d = ErrorCode.
Integer DefaultUserErrMsg(SmallInt ErrorCode, char* Buffer, Word BufferSize);
// The installed hook; DefaultUserErrMsg from the start of the process. Set only at start-up.
extern TGetUserErrMsg GetUserErrMsg;

// ---- Formatting ----------------------------------------------------------------------------------
// The user-facing text of error Code with its argument: the table entry with every "%s" replaced by
// Arg ("%%" gives "%"); for 162 and 163 the full disk's and the missing rights' texts
// (engine/storage/VmxDiskFull.h); for Code >= 1000 (as signed 16-bit) the hook's text; otherwise
// (0, negative, 164..999, or an entry without text) empty. Never fails.
std::string FormatEngineError(Integer Code, std::string_view Arg);

// ---- The name a following error is about ---------------------------------------------------------
// One buffer per thread: an engine routine writes it just before returning an error, and the same
// thread's SetError/SetCompileError reads it, so sessions on other threads cannot overwrite it in
// between. Keep it at most 255 characters (SetEngineErrorArgument cuts).
extern thread_local std::string EngineErrorArgument;
void SetEngineErrorArgument(std::string_view Name);

// ---- Engine exception ----------------------------------------------------------------------------
// The engine's internal exception: a plain class outside the framework's exception tree, so that
// handlers for Exception or std::exception never catch it. It unwinds table opening and header
// reading; the opener catches only EVmxEngine and records SetError(-Code, Message).
class EVmxEngine : public TObject {
  FW_CLASS(EVmxEngine, TObject)
 public:
  EVmxEngine(SmallInt code, std::string message) : Code(code), Message(std::move(message)) {}
  SmallInt Code;        // a negated engine number, or 0 for a silent abort
  std::string Message;  // the argument for the message, often empty
};

// Raises EVmxEngine(Code, Message). Code 0 unwinds without a message.
[[noreturn]] void RaiseEngineError(SmallInt Code, const std::string& Message);

// Raised by Precondition.
FW_EXCEPTION(EqzPreconditionFailed, Exception)

// Raises EqzPreconditionFailed(Message) when Condition is false.
void Precondition(bool Condition, const std::string& Message);
// States an expectation; has no effect.
inline void DebugAssert(bool /*Condition*/, std::string_view /*Message*/ = {}) {}

// ---- Error state of a session --------------------------------------------------------------------
// The error fields of a session's services object. The services object owns one of these (or
// derives from it) and reads and clears it for the session and data-set layers. All fields are
// cleared on construction and by Clear.
struct TVmxErrorState {
  SmallInt LastError = 0;       // -n after SetError(n, ...); 0 = none
  std::string LastErrorText;    // formatted message of the last SetError; empty when none
  Word ErrorPosition = 0;       // position of the last positioned or compile error
  std::string ErrorStatement;   // statement/script text the positioned error refers to (tabs -> blanks)
  SmallInt ErrorCode = 0;       // number recorded with statement detail; 0 = none recorded yet
  std::string ErrorArgument;    // argument of the positioned error, at most 40 characters
  Word ErrorArgumentPosition = 0;  // the raw position stored beside ErrorArgument
  // What the operating system refused under an error that has no number of its own for it (error
  // 106, a table's lock file that could not be opened or made): the engine number of the refusal
  // (162 the disk is full, 163 no rights to write or write-protected, 15 the folder is not there,
  // 164 its network share is lost),
  // 0 when none. Every SetError clears it; the one that reports such an error sets it afterwards.
  SmallInt LastRefusal = 0;

  void Clear();

  // Records error Code for the session: LastError := -Code, LastErrorText := FormatEngineError.
  // While the thread notes a write the full disk refused, an error of reading or writing a file is
  // recorded as error 162 naming the refused file instead; while it notes a write refused for want
  // of rights, as error 163 (see engine/storage/VmxDiskFull.h).
  void SetError(Integer Code, std::string_view Arg);

  // Records an error of the script compiler: ErrorCode := Code; ErrorStatement := Text (tabs ->
  // blanks); ErrorArgument := first 40 characters of EngineErrorArgument with Position beside it;
  // ErrorPosition := min(Position, length of Text); then SetError(Code, ErrorArgument).
  // The services object must afterwards set the script's error variable to Code.
  void SetCompileError(Integer Code, std::string_view Text, Word Position);

  // Records an error of the SQL parser or statement executor. Without Force, a call after a first
  // recorded error (ErrorCode != 0) does nothing. Otherwise ErrorCode := Code, ErrorStatement := Text
  // (tabs -> blanks), ErrorArgument := first 40 characters of Arg with Position beside it,
  // ErrorPosition := Position, and when Code != 0, SetError(Code, Arg).
  void SetPositionedError(Integer Code, std::string_view Arg, bool Force, std::string_view Text,
                          SmallInt Position);

  // The condition at the folder under the last error, as the engine number that reports it on its
  // own: 162 (the disk is full), 163 (no rights to write, or the disk is write-protected), 15 (the
  // folder cannot be reached); 0 when the last error is none of these nor caused by one.
  SmallInt LastErrorCondition() const;
};

// The condition at the folder under the engine error ErrorNo (negated or not) whose refusal cause
// is Refusal (see TVmxErrorState::LastRefusal): 162, 163, 15, 164 or 0 as LastErrorCondition says.
SmallInt FolderConditionOf(Integer ErrorNo, Integer Refusal);
