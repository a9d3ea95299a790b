// A write the disk refused for want of space (the disk is full, or the user's disk quota is used
// up): not damage, and nothing to repair. It is reported as engine error 162, naming the refused
// file, whatever number the routine that met it reports (a failed write, a read of what the write
// left, an index that could not be written).
//
// A stream notes the refusal on its thread; the session's error setter (TVmxErrorState::SetError)
// reads the note while it is there and records an error of reading, writing or making a file (2, 3,
// 4, 10, 31, 33, 90, 91, 111, 160) as error 162 with the refused file. The note lasts until the
// thread's next write operation on a table, or its next creation of a table, begins
// (ForgetDiskFull), so that every error a refused operation reports, the last one included, names
// the disk.
//
// A write refused because the user has no rights to write the file (a read-only file, a folder the
// user may not write in: permission denied) is noted the same way and reported as engine error 163
// naming the file, so that it does not read as a failed read, a damaged file or a full disk. Any
// other failed write is noted too and reported as error 3 naming the file it failed on.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

// Error 15: the folder of a table cannot be reached (renamed or moved away, a share unmounted): its
// text names the folder. The one number for it in the engine, the data sets and the programs.
constexpr int errFolderUnreachable = 15;

// Error 162: the disk is full. Its text is not in the translatable message table (1..161).
constexpr int errDiskFull = 162;
// "The disk is full (or the user's disk quota is used up): "<FileName>" cannot be written".
std::string DiskFullMessage(std::string_view FileName);
// True for 162, positive or negated.
bool IsDiskFullError(Integer Code);
// Notes that the disk refused a write to FileName.
void NoteDiskFull(std::string_view FileName);
// Drops the calling thread's note.
void ForgetDiskFull();
// True while the calling thread has a note; File gets the refused file's name.
bool DiskFullNoted(std::string& File);

// Error 163: the user has no rights to write a file. Not in the translatable table either.
constexpr int errNoWriteRights = 163;
// "The user has no permission to write "<FileName>" (no rights to open or write it)".
std::string NoWriteRightsMessage(std::string_view FileName);
// True for 163, positive or negated.
bool IsNoWriteRightsError(Integer Code);
// Notes that a write to FileName (or its open for writing) was refused for want of rights. The
// note lasts as a full disk's does (ForgetDiskFull drops every note).
void NoteNoWriteRights(std::string_view FileName);
// A disk that refuses every write (a file system mounted read-only) is told as error 163 too, by
// its own text: "The disk is write-protected (mounted read-only): "<FileName>" cannot be written".
std::string WriteProtectedMessage(std::string_view FileName);
void NoteWriteProtected(std::string_view FileName);
// A symbolic link where a file of a table's belongs (planted by someone else who may write the
// folder: no file this engine makes is a link) is refused by the file layer, never followed, and
// told as error 163 too, by its own text naming the link: "<FileName>" is a symbolic link ...
std::string LinkRefusedMessage(std::string_view FileName);
void NoteLinkRefused(std::string_view FileName);
// A write the disk refused (full or for want of rights): the refusal is the error to report.
bool IsRefusedWriteError(Integer Code);
// Notes that a write to the open file FileName failed otherwise (a device error): an error of
// reading or writing a file is then recorded as error 3, "Error while writing to file", naming
// FileName, not as the read of what the write left that failed after it. The note lasts as a full
// disk's does; an earlier refusal of the operation stays its cause.
void NoteWriteFailed(std::string_view FileName);

// Error 164: the folder's network share is lost (its server or the link to it is gone: the call
// failed with EIO, ESTALE, ETIMEDOUT, ENOTCONN, EHOSTDOWN, ECONNRESET, ECONNABORTED, ENETDOWN,
// ENETUNREACH, EHOSTUNREACH or EREMOTEIO). Not damage: the folder is out of reach until the share
// is back. Noted and reported as a full disk is, for reads as well as writes.
constexpr int errShareLost = 164;
// "The network share that holds "<FileName>" cannot be reached (the server or the network is down)".
std::string ShareLostMessage(std::string_view FileName);
// True for 164, positive or negated.
bool IsShareLostError(Integer Code);
// Notes that a call on FileName failed because its share is lost (the file layer answered
// ERROR_NETNAME_DELETED, which it gives for every errno of framework/os's IsShareLostErrno). The
// note lasts as a full disk's does (ForgetDiskFull drops every note), or until ForgetShareLost.
void NoteShareLost(std::string_view FileName);
// How many times NoteShareLost was called on this thread: a caller that compares the count before
// and after a step knows whether the step itself met the lost share (an older note may stand).
Cardinal ShareLossesNoted();
// Drops the thread's note of a lost share (not a full disk's, nor the missing rights'): a table
// lock just granted by the lock file, or a table's open beginning, starts calls of their own,
// whose errors are not the earlier failure's.
void ForgetShareLost();
// The file named by the thread's note of a lost share; "" without one.
std::string ShareLostFile();
