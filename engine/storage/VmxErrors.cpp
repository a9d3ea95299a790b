/*
 * Turns engine error numbers into texts and records the last error of a session, replacing a
 * symptom by its cause when the thread has noted a refused write or a lost share. Message texts
 * live in one table shared by all threads, while the notes and the compile argument are kept per
 * thread. A note is set first, by one of the Note functions; SetError then compares it with the
 * reported code and stores a negated number with its text. The compile and positioned setters fill
 * in source details and end in SetError. A note outlives the error it explains, so it keeps
 * affecting later errors on that thread until it is replaced or forgotten.
 */
#include "engine/storage/VmxErrors.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "engine/storage/VmxDiskFull.h"

namespace {

// Text may hold "%s", which FormatWithArg fills in. Number is used unchecked as an index into the
// message table, so it must lie in 1..EngineMessageCount.
struct TBuiltInMessage {
  int Number;
  const char* Text;
};

// The engine's own English texts. Numbers without an entry (57, 63, 87, 100) have no text.
const TBuiltInMessage BuiltInMessages[] = {
    {1, "Cannot open table"},
    {2, "Error while reading from file \"%s\""},
    {3, "Error while writing to file \"%s\""},
    {4, "Error while creating index"},
    {5, "Error while deleting index"},
    {6, "Index \"%s\" not found"},
    {7, "Error in search-condition"},
    {8, "Import error"},
    {9, "Error in output format"},
    {10, "Error while closing file"},
    {11, "Index key size must not exceed 512 bytes"},
    {12, "Error while opening index"},
    {13, "Index does not match table"},
    {14, "\"%s\" is not a data column"},
    {15, "Invalid subdirectory"},
    {16, "Invalid table link"},
    {17, "Relation handle already used"},
    {18, "No file in current directory"},
    {19, "Record not found"},
    {20, "Module not found"},
    {21, "Error in header"},
    {22, "Index file already exists"},
    {23, "Index already open"},
    {24, "Printer not ready"},
    {25, "Syntax error"},
    {26, "Invalid file name"},
    {27, "Error in footer"},
    {28, "Index description is damaged"},
    {29, "Wrong program file version"},
    {30, "Record violates unique constraint \"%s\""},
    {31, "Cannot open memo file \"%s\""},
    {32, "Memo not allowed here"},
    {33, "Error while writing to memo file"},
    {34, "Illegal operation"},
    {35, "A table with this name is already open"},
    {36, "Invalid access"},
    {37, "File not found or access denied: \"%s\""},
    {38, "The key or the password is not correct"},
    {39, "Error in include file"},
    {40, "There is no linked record"},
    {41, "Expression not complete"},
    {42, "Operator not allowed for operand"},
    {43, "Real overflow"},
    {44, "Type mismatch: %s"},
    {45, "Invalid character \"%s\""},
    {46, "\"%s\" is not a valid number"},
    {47, "Not used"},
    {48, "Logical operand missing"},
    {49, "Illegal operand"},
    {50, "Unknown identifier: %s"},
    {51, "Array variable expected"},
    {52, "Unknown error: %s"},
    {53, "Too many variables"},
    {54, "'=' missing"},
    {55, "Number expected"},
    {56, "\"%s\" expected"},
    {58, "Table name expected"},
    {59, "Too many table columns"},
    {60, "Expression too complex"},
    {61, "Not a number range"},
    {62, "Error in expression"},
    {64, "Not an RVT table"},
    {65, "Table not found for L(NAME) or R(NAME)"},
    {66, "Right for restructuring the table is missing"},
    {67, "Number of indexes per table exceeds the maximum of 15"},
    {68, "Selection is empty"},
    {69, "Missing formula"},
    {70, "Invalid range constraint"},
    {71, "Duplicate identifier"},
    {72, "Table file \"%s\" already exists"},
    {73, "Table may have up to 9 link fields"},
    {74, "Up to 15 digits allowed"},
    {75, "String too long"},
    {76, "More than one auto increment field"},
    {77, "Not enough place holders"},
    {78, "Too many place holders"},
    {79, "Right margin too small"},
    {80, "More than one standard indexes"},
    {81, "Range overflow"},
    {82, "Illegal command"},
    {83, "Data field not found: %s"},
    {84, "No standard index defined"},
    {85, "Definition missing"},
    {86, "Invalid area sequence"},
    {88, "Table \"%s\" not open"},
    {89, "Variable expected"},
    {90, "Error while writing index"},
    {91, "Error while reading index"},
    {92, "End of subreport not found"},
    {93, "Keyword not allowed in current area"},
    {94, "Cannot open more than 62 tables per session"},
    {95, "Index is damaged"},
    {96, "\"until\" expected"},
    {97, "\"end\" expected"},
    {98, "Invalid index specification \"%s\""},
    {99, "Not enough memory"},
    {101, "Local procedures not permitted"},
    {102, "\"endproc\" expected"},
    {103, "Table is in use by another application"},
    {104, "Network operation canceled"},
    {105, "Record is being edited by another user"},
    {106, "Error in login"},
    {107, "Invalid connection id"},
    {108, "Timeout"},
    {109, "Unknown network error"},
    {110, "Locking error"},
    {111, "Cannot open blob file \"%s\""},
    {112, "Memo file is damaged"},
    {113, "Blob file is damaged"},
    {114, "Operation canceled"},
    {115, "No write access to file"},
    {116, "Index is in use"},
    {117, "Invalid table structure"},
    {118, "Fatal error while executing external procedure %s"},
    {119, "External procedure not found: %s"},
    {120, "Cannot inititialize ODBC"},
    {121, "Cannot open ODBC data source"},
    {122, "Error in SQL query"},
    {123, "Exception in VexmarDB Engine"},
    {124, "Old version of table file"},
    {125, "Cannot assign to constant"},
    {126, "'.' must be preceeded by an object"},
    {127, "Array to large (up to 2 GB allowed)"},
    {128, "Full-text search condition contains an error"},
    {129, "The version of the dBase file is unknown."},
    {130, "The file is in use by another user"},
    {131, "Cannot open file %s"},
    {132, "Unknown class %s"},
    {133, "Invalid object reference"},
    {134, "Table is of an unknown version  (level > 3) or table file header is corrupt"},
    {135, "Error in libarary call: %s"},
    {136, "Unknown class member"},
    {137, "\"%s\" is not a valid date"},
    {138, "Language driver \"%s\" cannot be found, is an old version or does not match specification"},
    {139, "The argument of an aggregate must be a numeric expression"},
    {140, "\"%s\" is not a valid time"},
    {141, "Permission denied to create file %s"},
    {142, "Permission denied to read file %s"},
    {143, "Field size of field \"%s\" is zero"},
    {144, "Unknown field type %s"},
    {145, "Indication for AutoInc field \"%s\" undefined"},
    {146, "Invalid join \"%s\""},
    {147, "All tables within one session must use the same language driver"},
    {148, "\"%s\" is not a valid value"},
    {149, "Permission denied to create an index"},
    {150, "Too many values in list"},
    {151, "Equate join has exactly one table on each side of the ="},
    {152, "DBase III files unable to hold this data structure"},
    {153, "External table error: %s"},
    {154, "At least one relation table could not be opened"},
    {155, "One or more files could not be deleted"},
    {156, "Memo/blob file exceeds maximum size"},
    {157, "AutoInc field must not be modified"},
    {158, "\"%s\" is not a valid timestamp"},
    {159, "LanguageDriver \"%s\" not supported by operating system"},
    {160, "The file \"%s\" cannot be written to."},
    {161, "The maximimum capacity for \"%s\" is reached"},
};

// Limits translated texts, noted file names, the compile argument and the text a user hook may
// return. It counts bytes, not characters, so a multibyte character at the limit can be split.
constexpr std::size_t MaxMessageLength = 255;

using TMessageTable = std::array<std::string, EngineMessageCount + 1>;  // index 0 unused

// Clearing first matters for numbers that have no built-in text: a translation set for one of them
// would otherwise survive a reload.
void FillBuiltIn(TMessageTable& table) {
  for (auto& entry : table) entry.clear();
  for (const auto& m : BuiltInMessages) table[m.Number] = m.Text;
}

// The table is filled on first use, so code that formats a message during static initialisation of
// another unit still finds the texts.
TMessageTable& Messages() {
  // A function-local static is initialised once even when several threads arrive together. That
  // covers the first fill only; later changes to the table take no lock.
  static TMessageTable table = [] {
    TMessageTable t;
    FillBuiltIn(t);
    return t;
  }();
  return table;
}

// Replaces every "%s" by Arg and "%%" by "%"; any other "%" is kept as it stands, so a translated
// text with a stray format character still yields a message instead of failing.
std::string FormatWithArg(const std::string& text, std::string_view arg) {
  std::string out;
  out.reserve(text.size() + arg.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test keeps a "%" at the very end as an ordinary character. "%%s" gives "%s",
    // because the pair is consumed before the "s" is looked at. The argument is appended without
    // being scanned, so a file name containing "%s" comes through unchanged.
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == 's') {
        out.append(arg);
        ++i;
        continue;
      }
      if (text[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// One tab becomes exactly one blank, so the text keeps its length and error positions counted in
// the original still fit.
std::string TabsToBlanks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t') c = ' ';
  return out;
}

// Limits the argument stored with a compile or positioned error, which is shorter than what a
// message may carry.
constexpr std::size_t ErrorArgumentLength = 40;

}  // namespace

// Puts the built-in texts back and discards every text set through SetEngineMessage.
void LoadEngineMessages() { FillBuiltIn(Messages()); }

// The table itself stays and is not refilled on the next use: its numbers then format to an empty
// text until LoadEngineMessages or SetEngineMessage supplies one. Errors 162 to 164 keep their
// texts, which are built in code.
void FreeEngineMessages() {
  for (auto& entry : Messages()) {
    entry.clear();
    entry.shrink_to_fit();
  }
}

// A number outside the table is ignored silently, so the texts of 162 to 164 cannot be replaced
// here.
void SetEngineMessage(int Number, const std::string& Text) {
  if (Number < 1 || Number > EngineMessageCount) return;
  Messages()[Number] = Text.substr(0, MaxMessageLength);
}

// Returns the raw text with its placeholders still in it. A number outside the table and an entry
// without text both give "".
std::string GetEngineMessage(int Number) {
  if (Number < 1 || Number > EngineMessageCount) return {};
  return Messages()[Number];
}

// BufferSize counts characters without the terminator, so Buffer must have room for BufferSize + 1
// bytes. snprintf cuts a longer text and still terminates it.
Integer DefaultUserErrMsg(SmallInt ErrorCode, char* Buffer, Word BufferSize) {
  if (Buffer == nullptr) return 0;
  std::snprintf(Buffer, std::size_t(BufferSize) + 1, "Error %d (GetUserErrMsg callback not available).",
                int(ErrorCode));
  return 0;
}

// The hook for user-defined error numbers. It is one pointer for all threads, and setting it to
// null makes those numbers format to an empty text.
TGetUserErrMsg GetUserErrMsg = DefaultUserErrMsg;

// Expects the positive number, while LastError holds the negated one. The three disk and share
// errors are tested first because they lie outside the table. Arg replaces the placeholder in
// table texts and is not passed to the user hook.
std::string FormatEngineError(Integer Code, std::string_view Arg) {
  if (Code == errDiskFull) return DiskFullMessage(Arg);
  if (Code == errNoWriteRights) return NoWriteRightsMessage(Arg);
  if (Code == errShareLost) return ShareLostMessage(Arg);
  if (Code >= 1 && Code <= EngineMessageCount) {
    const std::string& entry = Messages()[Code];
    if (!entry.empty()) return FormatWithArg(entry, Arg);
    return {};
  }
  if (SmallInt(Code) >= FirstUserErrorNumber && GetUserErrMsg != nullptr) {
    // One character more than the hook is told, and a terminator of our own, so a hook that
    // forgets to terminate or writes exactly BufferSize characters cannot make us read past it.
    char buffer[MaxMessageLength + 1];
    std::memset(buffer, 0, sizeof buffer);
    // The hook receives the negated number, the same sign that LastError carries.
    GetUserErrMsg(SmallInt(-Code), buffer, Word(MaxMessageLength));
    buffer[MaxMessageLength] = '\0';
    return std::string(buffer);
  }
  return {};
}

// Holds the name that SetCompileError will report. Being per thread, it must be set on the thread
// that records the error, and it stays until it is overwritten.
thread_local std::string EngineErrorArgument;

void SetEngineErrorArgument(std::string_view Name) {
  EngineErrorArgument.assign(Name.substr(0, MaxMessageLength));
}

// Throws without touching any TVmxErrorState; whoever catches the exception has to record it if
// the session should show it.
void RaiseEngineError(SmallInt Code, const std::string& Message) { throw EVmxEngine(Code, Message); }

void Precondition(bool Condition, const std::string& Message) {
  if (!Condition) throw EqzPreconditionFailed(Message);
}

// Resets this object only. The thread's note of a refused write or lost share stays and can still
// change the next SetError.
void TVmxErrorState::Clear() { *this = TVmxErrorState(); }

namespace {

// The file of the last write the full disk, or the want of rights, refused on this thread.
thread_local bool tDiskFull = false;
// Of tDiskFull, tNoWriteRights, tWriteFailed and tShareLost at most one is true at a time, since
// each Note function clears the others or gives way to them. A new kind of note has to be added to
// all of these functions and to ForgetDiskFull.
thread_local bool tNoWriteRights = false;
thread_local bool tWriteProtected = false;  // with tNoWriteRights: the disk refuses every write
thread_local bool tLinkRefused = false;     // with tNoWriteRights: the file is a link, not followed
thread_local bool tWriteFailed = false;
thread_local bool tShareLost = false;
// Only ever counts up; dropping a note does not reset it. Its value means something only as a
// difference between two readings on the same thread.
thread_local Cardinal tShareLosses = 0;
// One name serves all kinds of note and belongs to whichever flag is set, so it has to be read
// together with that flag.
thread_local std::string tDiskFullFile;

// The numbers a refused write turns into on its way up: failed reads and writes of table, memo,
// blob and index files, and what an index or a close makes of them.
bool IsFileTransferError(Integer Code) {
  switch (Code) {
    case 2:
    case 3:
    case 4:
    case 10:
    case 31:  // a memo file that could not be made
    case 33:
    case 90:
    case 91:
    case 111:  // a blob file that could not be made
    case 160:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string DiskFullMessage(std::string_view FileName) {
  return "The disk is full (or the user's disk quota is used up): \"" + std::string(FileName) +
         "\" cannot be written";
}

bool IsDiskFullError(Integer Code) {
  return Code == errDiskFull || Code == -errDiskFull;
}

// Replaces whatever was noted before, including an earlier refusal: the latest full disk, missing
// right or lost share wins. Only NoteWriteFailed gives way to an existing note.
void NoteDiskFull(std::string_view FileName) {
  tShareLost = false;
  tDiskFull = true;
  tNoWriteRights = false;
  tWriteProtected = false;
  tLinkRefused = false;
  tWriteFailed = false;
  tDiskFullFile.assign(FileName.substr(0, MaxMessageLength));
}

// Leaves tShareLosses alone, so a caller comparing ShareLossesNoted before and after a step is not
// misled by a note dropped in between.
void ForgetDiskFull() {
  tShareLost = false;
  tDiskFull = false;
  tNoWriteRights = false;
  tWriteProtected = false;
  tLinkRefused = false;
  tWriteFailed = false;
  tDiskFullFile.clear();
}

std::string NoWriteRightsMessage(std::string_view FileName) {
  return "The user has no permission to write \"" + std::string(FileName) + "\" (no rights to open or write it)";
}

bool IsNoWriteRightsError(Integer Code) { return Code == errNoWriteRights || Code == -errNoWriteRights; }

// Also clears the two flags that refine the reason, so an earlier write-protected disk or refused
// link cannot lend its text to a plain lack of rights.
void NoteNoWriteRights(std::string_view FileName) {
  tShareLost = false;
  tDiskFull = false;
  tNoWriteRights = true;
  tWriteProtected = false;
  tLinkRefused = false;
  tWriteFailed = false;
  tDiskFullFile.assign(FileName.substr(0, MaxMessageLength));
}

std::string WriteProtectedMessage(std::string_view FileName) {
  return "The disk is write-protected (mounted read-only): \"" + std::string(FileName) + "\" cannot be written";
}

void NoteWriteProtected(std::string_view FileName) {
  NoteNoWriteRights(FileName);
  // Has to follow the call above, which resets this flag.
  tWriteProtected = true;
}

std::string LinkRefusedMessage(std::string_view FileName) {
  return "\"" + std::string(FileName) +
         "\" is a symbolic link, not a file of the programs' own: it cannot be written (nothing is written "
         "through it, and it is left as it is for whoever may change the folder to remove)";
}

void NoteLinkRefused(std::string_view FileName) {
  NoteNoWriteRights(FileName);
  // Set after NoteNoWriteRights for the same reason as in NoteWriteProtected: the call clears it.
  tLinkRefused = true;
}

// After NoteDiskFull("a") a call with "b" changes nothing, and the report still names "a". In the
// opposite order the full disk replaces the failed write.
void NoteWriteFailed(std::string_view FileName) {
  // The first refusal of an operation is its cause: a device error after it does not replace it.
  if (tDiskFull || tNoWriteRights || tWriteFailed || tShareLost) return;
  tWriteFailed = true;
  tDiskFullFile.assign(FileName.substr(0, MaxMessageLength));
}

std::string ShareLostMessage(std::string_view FileName) {
  return "The network share that holds \"" + std::string(FileName) +
         "\" cannot be reached (the server or the network is down)";
}

bool IsShareLostError(Integer Code) { return Code == errShareLost || Code == -errShareLost; }

void NoteShareLost(std::string_view FileName) {
  tDiskFull = false;
  tNoWriteRights = false;
  tWriteProtected = false;
  tLinkRefused = false;
  tWriteFailed = false;
  tShareLost = true;
  // Counted even when a loss is already noted, so that a second failure on the same share is
  // visible to a caller watching the count.
  ++tShareLosses;
  tDiskFullFile.assign(FileName.substr(0, MaxMessageLength));
}

Cardinal ShareLossesNoted() { return tShareLosses; }

void ForgetShareLost() {
  // Without this test the call would wipe the file name of a full disk or missing right, which is
  // kept in the same string.
  if (!tShareLost) return;
  tShareLost = false;
  tDiskFullFile.clear();
}

// The flag decides, because the stored name may belong to a different kind of note.
std::string ShareLostFile() { return tShareLost ? tDiskFullFile : std::string(); }

// A lost share is not included: it affects reads as well and has its own test in SetError.
bool IsRefusedWriteError(Integer Code) { return IsDiskFullError(Code) || IsNoWriteRightsError(Code); }

// File is assigned whatever the result. On false it is either empty or the file of another kind of
// note, so the result must be checked before the name is used.
bool DiskFullNoted(std::string& File) {
  File = tDiskFullFile;
  return tDiskFull;
}

// Code is expected positive and is stored negated. With a full disk noted for "t.dat", SetError(2,
// "x.dat") stores -162 and a text naming "t.dat"; SetError(19, "") stores -19, since a record not
// found has nothing to do with the disk. Because at most one note stands, the order of the tests
// does not rank them.
void TVmxErrorState::SetError(Integer Code, std::string_view Arg) {
  // A refusal attached to the previous error must not colour this one. Code that wants LastRefusal
  // set has to do so after this call.
  LastRefusal = 0;
  // A file that could not be opened again (error 1, a stream's open) on the lost share is lost
  // with it as well.
  if (tShareLost && (IsFileTransferError(Code) || Code == 1 || IsShareLostError(Code))) {
    LastError = SmallInt(-errShareLost);
    LastErrorText = ShareLostMessage(tDiskFullFile);
    return;
  }
  // Code 162 is accepted here too, so an error already translated lower down gets the noted file
  // name instead of Arg. Code 163 is not, and keeps its own number and Arg.
  if (tDiskFull && (IsFileTransferError(Code) || IsDiskFullError(Code))) {
    LastError = SmallInt(-errDiskFull);
    LastErrorText = DiskFullMessage(tDiskFullFile);
    return;
  }
  // Either refusal number is accepted under this note, so a reported 162 is stored as -163 when
  // the thread knows that rights were the reason.
  if (tNoWriteRights && (IsFileTransferError(Code) || IsRefusedWriteError(Code))) {
    LastError = SmallInt(-errNoWriteRights);
    LastErrorText = tWriteProtected ? WriteProtectedMessage(tDiskFullFile)
                    : tLinkRefused  ? LinkRefusedMessage(tDiskFullFile)
                                    : NoWriteRightsMessage(tDiskFullFile);
    return;
  }
  // Unlike the other notes, this one uses a table text, so a translation of message 3 applies. A
  // reported 91, for instance, is stored as -3 with the file whose write failed.
  if (tWriteFailed && IsFileTransferError(Code)) {
    LastError = -3;
    LastErrorText = FormatEngineError(3, tDiskFullFile);
    return;
  }
  LastError = SmallInt(-Code);
  LastErrorText = FormatEngineError(Code, Arg);
}

SmallInt TVmxErrorState::LastErrorCondition() const { return FolderConditionOf(LastError, LastRefusal); }

// Accepts the error with either sign and returns a positive number or 0. The error's own number
// takes precedence, and Refusal is consulted only when there is an error at all: (-162, 0) gives
// 162, (-2, 15) gives 15, (0, 164) gives 0 and (-19, 0) gives 0. Refusal itself must be positive
// to match. A plain failed write, error 3, is not a condition of its own.
SmallInt FolderConditionOf(Integer ErrorNo, Integer Refusal) {
  const Integer n = ErrorNo < 0 ? -ErrorNo : ErrorNo;
  if (n == errDiskFull || n == errNoWriteRights || n == errFolderUnreachable || n == errShareLost) return SmallInt(n);
  if (n != 0 && (Refusal == errDiskFull || Refusal == errNoWriteRights || Refusal == errFolderUnreachable ||
                 Refusal == errShareLost))
    return SmallInt(Refusal);
  return 0;
}

// The argument comes from the thread's EngineErrorArgument, which must have been set before.
// ErrorCode keeps the positive number given here even when SetError stores a noted refusal in
// LastError, so the two can differ.
void TVmxErrorState::SetCompileError(Integer Code, std::string_view Text, Word Position) {
  ErrorCode = SmallInt(Code);
  ErrorStatement = TabsToBlanks(Text);
  ErrorArgument = EngineErrorArgument.substr(0, ErrorArgumentLength);
  ErrorArgumentPosition = Position;
  // Limited to the end of the text so that it can serve as an offset into ErrorStatement: a
  // 10-character text with Position 14 gives 10, while ErrorArgumentPosition keeps 14.
  ErrorPosition = Text.size() < Position ? Word(Text.size()) : Position;
  // The message gets the argument already cut to 40 bytes, not the full name.
  SetError(Code, ErrorArgument);
}

void TVmxErrorState::SetPositionedError(Integer Code, std::string_view Arg, bool Force,
                                        std::string_view Text, SmallInt Position) {
  // The first error wins: errors that follow from it leave its position and text alone unless
  // Force is set.
  if (!Force && ErrorCode != 0) return;
  ErrorCode = SmallInt(Code);
  ErrorStatement = TabsToBlanks(Text);
  ErrorArgument.assign(Arg.substr(0, ErrorArgumentLength));
  ErrorArgumentPosition = Word(Position);
  // Taken as given, without the limit to the text's length that SetCompileError applies.
  ErrorPosition = Word(Position);
  // Code 0 resets ErrorCode and rewrites the source details but leaves LastError and its text
  // alone. Here the message receives the whole Arg, although ErrorArgument holds at most 40 bytes
  // of it.
  if (Code != 0) SetError(Code, Arg);
}
