// What ties the engine back to the data-set components: the component error EVexmarDBError and the
// operation that builds every component error text from a flat result code and the session's last
// engine error; the process-wide list of database components; the three callbacks through which the
// engine calls the components (password, record moved, progress); and the small file-name helpers
// the components use for table, index and outside-file names.
//
// Error texts. RaiseDatabaseError fetches (and so clears) the session's last engine error and
// raises EVexmarDBError with one of
//   "<action>: <code text>. <engine message>."   the engine recorded an error;
//   "<action>: <engine message>."                the code is -100 and the engine recorded one;
//   "<action>: <code text>."                     the engine recorded nothing;
// and EDatabaseError "Invalid session handle" when the session handle is not valid.
//
// Seam to the components. The database, data-set and table components are built on this unit; what
// the callbacks need of them is the two small interfaces below. A database component enters the
// global list (DatabaseList) in its constructor and leaves it in its destructor; the list holds it
// as a TObject and finds its TVmxDatabaseEntry side by a cross cast, so a component that does not
// implement the interface is simply skipped by the callbacks.
//
// Threads. The global list is the only structure here shared across threads: every walk over it
// runs under its lock, which is released also when an exception passes. The table that receives
// progress reports is kept per thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/storage/qzSynchronizedObjectList.h"
#include "framework/db/DB.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Types.h"

// ---- Component error -------------------------------------------------------------------------------

class EVexmarDBError : public EDatabaseError {
  FW_CLASS(EVexmarDBError, EDatabaseError)
 public:
  // The message is Format(Fmt, Args).
  EVexmarDBError(SmallInt AErrorCode, SmallInt AEngineErrorNo, std::string_view Fmt,
                 std::initializer_list<FormatArg> Args);
  // The flat interface's result code of the failed call.
  SmallInt ErrorCode;
  // The session's engine error at that moment, negated as the engine keeps it (-105 for engine
  // error 105); 0 when there was none.
  SmallInt EngineErrorNo;
};

// Builds the component error for Code in Session (see above) and raises it. Never returns.
[[noreturn]] void RaiseDatabaseError(SmallInt Session, const std::string& Action, SmallInt Code);
// The action is Format(Fmt, Args).
[[noreturn]] void RaiseDatabaseErrorFmt(SmallInt Session, std::string_view Fmt,
                                        std::initializer_list<FormatArg> Args, SmallInt Code);

// ---- Component events the callbacks raise ------------------------------------------------------------

// A table password is asked for: the handler sets Password and Key and sets Retry to try again.
using TVmxPasswordEvent = std::function<void(TObject* Sender, const std::string& TableName,
                                             std::string& Password, Integer& Key, bool& Retry)>;
// A long operation reports its progress; the handler sets Stop to end it.
using TVmxProgressEvent = std::function<void(TObject* Sender, Byte PercentDone, bool& Stop)>;

// ---- Seam to the components ---------------------------------------------------------------------------

// What the callbacks need of a data-set component.
class TVmxDataSetEntry {
 public:
  virtual ~TVmxDataSetEntry() = default;
  // The component itself, the Sender of its events.
  virtual TObject* Component() = 0;
  // Its open cursor handle, 0 when closed.
  virtual SmallInt CursorHandle() = 0;
  virtual const TVmxProgressEvent& ProgressEvent() = 0;
  // Its record buffers: how many, the record number each one's record information holds, marking
  // one as holding a deleted record, and giving one another record number.
  virtual Integer RecordBufferCount() = 0;
  virtual Integer BufferRecordNumber(Integer Index) = 0;
  virtual void MarkBufferDeleted(Integer Index) = 0;
  virtual void SetBufferRecordNumber(Integer Index, Integer RecNo) = 0;
};

// What the callbacks and the name lookup need of a database component.
class TVmxDatabaseEntry {
 public:
  virtual ~TVmxDatabaseEntry() = default;
  // Its engine session number, 0 when not connected.
  virtual SmallInt EngineSession() = 0;
  virtual std::string DatabaseName() = 0;
  virtual const TVmxPasswordEvent& PasswordEvent() = 0;
  // Its data sets.
  virtual Integer DataSetCount() = 0;
  virtual TVmxDataSetEntry* DataSetAt(Integer Index) = 0;
};

// The process-wide list of database components; it does not own them.
TqzSynchronizedObjectList& DatabaseList();

// The position in DatabaseList of the first database component other than Except whose DatabaseName
// equals Name, ignoring case; -1 when there is none.
Integer FindDatabaseIndex(const std::string& Name, const TObject* Except);

// ---- Callbacks given to the engine ----------------------------------------------------------------------

// Size of the password buffer of the password callback: 40 characters and the terminating zero.
constexpr Integer PasswordBufferSize = 41;

// The engine asks for the password of table FileName in Session. The first database component of
// that session with a password handler is asked (Sender nil, Password empty, Retry False on entry):
// Retry gives 0 with the password, in upper case and cut to 40 characters, in Password (a buffer of
// PasswordBufferSize) and Key as the handler left it; otherwise, and when no component of the
// session has a handler, 1.
SmallInt VmxPasswordCallback(SmallInt Session, const char* FileName, char* Password, Integer& Key);

// The engine deleted record RecNo of the table behind Cursor and, when MovedRecNo >= 0, moved record
// MovedRecNo into its place. For every data set on that cursor of a database component of Session,
// buffers holding RecNo are marked deleted and buffers holding MovedRecNo get RecNo.
void VmxRecordMovedCallback(SmallInt Session, SmallInt Cursor, Integer RecNo, Integer MovedRecNo);

// The table that receives progress reports on this thread; nil except during an engine call that
// may report progress. Set it with TProgressTableScope.
extern thread_local TVmxDataSetEntry* CurrentProgressTable;

// Sets CurrentProgressTable for the length of a scope and restores the previous one.
class TProgressTableScope {
 public:
  explicit TProgressTableScope(TVmxDataSetEntry* Table) : FPrevious(CurrentProgressTable) {
    CurrentProgressTable = Table;
  }
  ~TProgressTableScope() { CurrentProgressTable = FPrevious; }
  TProgressTableScope(const TProgressTableScope&) = delete;
  TProgressTableScope& operator=(const TProgressTableScope&) = delete;

 private:
  TVmxDataSetEntry* FPrevious;
};

// Done of Total is reported to the current table's progress handler as a percentage (100 when
// Total is 0 or less): 1 when the handler set Stop, else 0; 0 without a table or handler.
SmallInt VmxProgressCallback(Integer Done, Integer Total);

// ---- File names ------------------------------------------------------------------------------------------

// FileName unchanged when it is empty or its extension is ".IND", ".ID", ".INR" or ".IN1" to
// ".IN9" (any case); a name ending in a bare "." gets "ind"; any other name gets ".ind".
std::string AddIndexExtension(const std::string& FileName);

// Name when it is qualified (an absolute path); else Folder, one path delimiter and Name when
// Folder is not empty; else Name. ".dat" is added when the file part has no extension.
std::string TableFileName(const std::string& Folder, const std::string& Name);

// Path resolved against the folder Base ("\" and "/" both separate; the result uses "/"): an
// absolute Path as it is; otherwise one leading "./" is dropped, each leading "../" takes Base up one
// folder, and the rest follows Base after exactly one delimiter.
std::string ResolveRelativePath(const std::string& Base, const std::string& Path);
