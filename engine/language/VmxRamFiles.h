// Whole-file buffers, the byte stream on them, and the RAM text.
//
// TFileBuffer holds a whole file (below 256000 bytes) in memory and reads it line by line; the same
// record serves as a byte stream in memory, on which script variables save and load their values.
//
// The RAM text is one process-wide in-memory text file of 65535 bytes: the script's notepad. The
// script's text-file functions read and write it under the name "RAMTEXT"; it can be loaded from
// and saved to files, written to the console under the name "CON", and searched and replaced in.
// Its state is process-wide and unprotected: the engine uses it from one thread at a time.
//
// Results: the I/O result codes are the platform's (Windows error codes, 0 = success).
#pragma once

#include <string>
#include <string_view>

#include "engine/language/VmxText.h"
#include "engine/storage/VmxServices.h"
#include "framework/rtl/Types.h"

constexpr const char* RamTextName = "RAMTEXT";
constexpr const char* ConsoleName = "CON";
// Files of this size or more are not read into a buffer.
constexpr Integer FileBufferLimit = 256000;
constexpr Integer RamBufferSize = 65535;
constexpr Integer RamMaxLength = 65534;
constexpr Integer MaxNamedTexts = 20;

// ---- File buffer and byte stream -----------------------------------------------------------------

struct TFileBuffer {
  Byte* Data = nullptr;
  Byte* Cursor = nullptr;  // next byte to read or write
  Integer Done = 0;        // bytes read or written so far
  Integer Size = 0;
  bool IsOpen = false;
  PShortStr SaveName = nullptr;  // written to on close when set
};

// Result of the last buffer operation: 0, an I/O result, 1 file too large, 2 beyond the buffer.
extern SmallInt BufferError;

// Reads FileName whole (read-only). BufferError := the I/O result, or 1 for a file of
// FileBufferLimit bytes or more (nothing read, not open).
void OpenFileBuffer(TFileBuffer& B, const std::string& FileName);
// Opens an empty zero-filled buffer of Size bytes for writing (a byte stream in memory); with a
// SaveName the written bytes go to that file when the buffer is closed.
void CreateFileBuffer(TFileBuffer& B, Integer Size, const std::string& SaveName = "");
// The next line and its break kind (0 at a CR or the end; 1 wrapped at a blank; 2 cut), at most
// Width - 1 characters (Width is clamped to 2..256). A LF right after the consumed position is
// skipped; any other LF is an ordinary character.
Byte BufferNextLine(TFileBuffer& B, std::string& Line, Integer Width);
bool BufferEof(const TFileBuffer& B);
// Writes the Done bytes to SaveName when set (I/O result in BufferError), frees the block.
void CloseFileBuffer(TFileBuffer& B);
// Copy Count bytes at Cursor; when fewer remain nothing is copied and BufferError := 2.
void BufferRead(TFileBuffer& B, void* Dest, Integer Count);
void BufferWrite(TFileBuffer& B, const void* Source, Integer Count);
// A 32-bit little-endian length, then the characters. A damaged length (beyond the buffer) sets
// BufferError := 2 and leaves S unchanged.
void BufferReadStr(TFileBuffer& B, std::string& S);
void BufferWriteStr(TFileBuffer& B, std::string_view S);

// ---- The RAM text --------------------------------------------------------------------------------

extern Byte* RamBuffer;     // RamBufferSize bytes
extern Integer RamLength;   // bytes of text; RamBufferSize after an overflow
extern Byte* RamCursor;     // next byte to read or write
extern Integer RamReadPos;  // bytes read so far
extern Byte RamMode;        // 1 after RamRewrite, 0 after RamReset, 2 after RamClose
extern Byte RamError;       // 0; 1 overflow while writing; 2 read beyond the end

void RamRewrite();
void RamReset();
// Append at RamCursor; text that would pass RamMaxLength sets RamError 1 and RamLength to
// RamBufferSize and nothing is written.
void RamWriteShort(std::string_view S);
void RamWriteStr(std::string_view S);
void RamWriteLn(std::string_view S);
void RamRead(std::string& S, Integer Count);
// The characters up to CR LF or the end of the text: 0 after a CR LF, 2 when the text ended.
Byte RamGetLine(std::string& S);
// Ends writing with a zero byte after the text; RamMode := 2.
void RamClose();
bool RamEof();
Integer RamTextLength();
// The text as lines: CR (with a following LF) ends a line with break 0, a lone LF with break 1, a
// 256th character starts a new line (the full one gets break 2); a zero byte or character 26 ends
// the text. Always 0.
Integer RamTextToLines(PTextLine& Lines, bool Convert);
Integer LoadRamText(const std::string& FileName);
// "CON" writes the text to the standard output; any other name rewrites that file.
Integer SaveRamText(const std::string& FileName);
void RamTextToConsole();
// "RAMTEXT" as Source saves, as Dest loads the RAM text; otherwise a file copy keeping the date.
Integer CopyTextFile(const std::string& Source, const std::string& Dest);
// Replaces the first occurrence of Old by New (zero-terminated) when found and the result fits.
bool RamReplace(std::string_view Old, const char* New);
// New as a one-line text (its HTML form when Html is 1) replaces Old.
bool RamReplaceText(std::string_view Old, std::string_view New, SmallInt Html);
// A field of the current record of an open table replaces Old: 1 replaced, 0 not; -2 for a handle
// that is not valid, -3 for a field number outside the table.
SmallInt RamReplaceByField(TRelationHandle Handle, SmallInt FieldNo, std::string_view Old,
                           SmallInt Html);

// What RamReplaceByField needs of the relations: the value of field FieldNo of the current record
// of Handle as lines (a memo's lines, any other field's text as one line). Returns 0 with Lines
// set (the caller frees them), -2 for a handle that is not valid, -3 for a field outside the table.
// Installed by the relation layer; without it every handle counts as not valid.
using TRamFieldLinesHook = SmallInt (*)(TRelationHandle Handle, SmallInt FieldNo, PTextLine& Lines);
extern TRamFieldLinesHook RamFieldLinesHook;

// Named texts that can become the RAM text. StoreNamedText keeps a copy of Text under Name (False
// when MaxNamedTexts are stored already).
bool StoreNamedText(std::string_view Name, std::string_view Text);
bool SelectNamedText(std::string_view Name);
void FreeNamedTexts();
