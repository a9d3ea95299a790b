// Small services the engine and the session layer share: byte-range lock wrappers, ticks, path and
// file-name routines, whole-file helpers, GUID comparison and a few text routines.
//
// Paths. Names accept "\" and "/" as separators and the routines that build paths write "/". A
// path is absolute exactly when it starts with a separator; there are no drive letters and no UNC
// names here, so "D:\DATA" is simply a relative path whose first folder is called "D:". The
// operating-system layer (framework/os/Files.h) resolves names case-insensitively.
//
// The OS layer already gives FileSize64 (-1 on failure), SetFileEnd (False when it fails),
// GetLastError/SetLastError (Windows codes), SleepMs and ProgramDir() (with a trailing "/"); they
// are used directly and not wrapped again.
#pragma once

#include <string>

#include "framework/os/Files.h"
#include "framework/rtl/Types.h"

// ---- OS wrappers ----------------------------------------------------------------------------------

DWORD GetLastOSError();
void SetLastOSError(DWORD Code);

// Exclusive lock of the bytes From .. To - 1 on Handle: 1 when granted, 0 when another handle holds
// an overlapping range (or this handle already does). A call that cannot succeed at all (invalid
// handle, a handle without write access, To < From) gives -1, so that a caller that retries on 0
// does not wait in vain. Positions are full 64-bit values.
Integer LockFileRange(THandle Handle, Int64 From, Int64 To);
// Releases a range locked with exactly these bounds: 1 when released, 0 otherwise.
Integer UnlockFileRange(THandle Handle, Int64 From, Int64 To);

// Milliseconds of the framework clock (wraps after 49.7 days, as the engine's callers expect).
DWORD TickCount();
// Sleeps Milliseconds; the script function Pause sleeps its argument times 10 ms through it.
void Delay(Cardinal Milliseconds);

// The running program's base name and extension (with its dot), split as SplitFileName does; the
// folder is ProgramDir() of the OS layer. The script variable VMX-Path holds ProgramDir().
std::string ProgramName();
std::string ProgramExt();

// ---- Paths ----------------------------------------------------------------------------------------

// True when Path starts with "/" or "\"; False for an empty path.
bool IsAbsolutePath(const std::string& Path);
// The same test; the session layer uses it to decide whether a table name needs the database
// folder in front.
bool IsQualifiedPath(const std::string& Path);

// FileName relative to BaseDir (both may use "\" or "/"; Result uses "/"):
//   empty FileName          -> BaseDir with a trailing "/" ("" when BaseDir is empty too)
//   absolute FileName       -> FileName, separators turned into "/"
//   otherwise               -> BaseDir without trailing "/"; one leading "./" of FileName dropped;
//                              each leading "../" removes the last folder of the base; then
//                              base + "/" + the rest.
// "/data/sub" + "../t.dat" gives "/data/t.dat"; "/data" + "../../t.dat" stops at the root and gives
// "/t.dat". A relative base keeps ".." it cannot remove ("a" + "../../t" gives "../t") and an empty
// base leaves the name relative ("" + "t.dat" gives "t.dat"), so a relative name never turns into
// a name at the root of the disk.
void ExpandRelativePath(const std::string& BaseDir, const std::string& FileName, std::string& Result);

// The attributes of Path can be read and include the directory bit (16).
bool IsDirectory(const std::string& Path);
// Not a directory, and the file exists.
bool IsExistingFile(const std::string& Name);

// Dir = everything up to and including the last separator (turned into "/"); the file part is
// split at its last "." (Ext from the dot, cut to 16 characters; Base before it); without a dot Ext
// is empty and Base the whole file part.
void SplitFileName(const std::string& Name, std::string& Dir, std::string& Base, std::string& Ext);
void ExtractBaseName(const std::string& Name, std::string& Base);
// The first 8 characters of the base name.
void ShortBaseName(const std::string& Name, std::string& S);
// Dir with a trailing "/" (none when Dir is empty: the current folder) + base name of FileName + Ext.
void BuildFileName(const std::string& Dir, const std::string& FileName, const std::string& Ext,
                   std::string& Result);
// As BuildFileName with only the first 8 characters of the base name.
void BuildShortFileName(const std::string& Dir, const std::string& FileName, const std::string& Ext,
                        std::string& Result);
// The extension of FileName (with its dot, at most 16 characters) equals Ext, ignoring case.
bool HasFileExt(const std::string& FileName, const std::string& Ext);
// The full path of Name: relative names are taken from the current folder; "." and ".." parts are
// folded and separators become "/".
void ExpandShortFileName(const std::string& Name, std::string& Full);

// Attributes of the named file (the file record reduced to its name): 0 and Attr set, or 2 when
// they cannot be read. SetFileAttrOf: 0, or -3 on failure.
Integer GetFileAttrOf(const std::string& Name, Integer& Attr);
Integer SetFileAttrOf(const std::string& Name, Integer Attr);

// ---- Files ----------------------------------------------------------------------------------------
// Results are IOResult style: 0 on success, else the OS error code.

// Copies Source to Dest in blocks of 32767 bytes and gives Dest the date of Source.
Integer CopyFileKeepDate(const std::string& Source, const std::string& Dest);
// Clears the read-only attribute of Name, then deletes it.
Integer DeleteFileForced(const std::string& Name);
// Write: creates FileName and writes Count bytes of Buffer. Otherwise opens it for reading (deny
// write) and reads up to Count bytes into Buffer.
Integer ReadWriteFileBlock(const std::string& FileName, bool Write, void* Buffer, Word Count);

// P := a new block of Size bytes (zeroed); returns P. FreeBlock frees P when not nil and clears it
// (Size is not used).
void* AllocBlock(void*& P, Word Size);
void FreeBlock(void*& P, Word Size);

// Compares two 16-byte GUIDs field by field as unsigned numbers: the 32-bit value at 0, the 16-bit
// values at 4, 6 and 8 (little-endian), then the bytes 15, 14, 13, 12, 11 and 10. -1, 0 or 1.
Integer CompareGuid(const Byte* A, const Byte* B);
// The all-zero GUID (16 bytes).
void GetNullGuid(Byte* G);

// ---- Text and numbers -----------------------------------------------------------------------------

// 1-based character index of a 1-based Line/Column; lines end at CR, LF or CR LF. -1 when the text
// has fewer lines or the line fewer columns.
Integer LineColToPos(const std::string& Text, Integer Line, Integer Column);

// Takes the next token of S from the 1-based Pos: skips tab, LF, CR and blank; a token that starts
// with Open runs to its closing partner (")" "]" "}" for "(" "[" "{", else Open itself), with Sep
// inside it not ending the token; otherwise Sep ends it. The token loses trailing blanks and its
// final closing character; Pos ends one past the separator. False (Token empty) when Pos is beyond
// the text or the token is empty.
bool ExtractBracketedTokenW(const std::u16string& S, WideChar Sep, WideChar Open, std::u16string& Token,
                            Integer& Pos);
bool ExtractBracketedToken(const std::string& S, char Sep, char Open, std::string& Token, Integer& Pos);

// The last Count characters of S (all of S when it is shorter).
void RightChars(const std::string& S, Integer Count, std::string& Result);
// 1-based position of the last Ch in S, 0 when none.
Integer LastCharPos(char Ch, const std::string& S);

// S as a number with "." as decimal separator (leading blanks allowed, nothing after the number);
// raises EConvertError "%s is not a valid floating point number" otherwise.
Double StrToFloatStrict(const std::string& S);

bool IsEmptyPChar(const char* P);
// Characters before the terminating zero (0 for nil).
Integer WideStrLen(const WideChar* P);
// Copies at most MaxLen characters and writes the terminating zero; returns Dest.
WideChar* WideStrLCopy(WideChar* Dest, const WideChar* Source, Integer MaxLen);
WideChar* WideStrPLCopy(WideChar* Dest, const std::u16string& Source, Integer MaxLen);
