// Change generations of folders, read from one watch of the operating system per process.
//
// A caller that keeps files of a folder open and must notice when another process deletes one or
// renames another file over it can ask a folder's generation before it looks at its files, and
// skip the next look while the generation stays the same. A change whose system call has returned
// (in this process or another on this machine) has its event queued already, so a generation asked
// after that call answers a new number. A question costs one read of the queued events; the folders
// above a plainly written path are watched for their own moves, so the path itself is looked at
// only when it goes through a symbolic link. (A file system mounted over a folder of the path
// sends no event and is not noticed.)
// Names are Windows-1252, as everywhere in the framework.
#pragma once

#include <string>

#include "framework/rtl/Types.h"

// The generation of Folder: a number that changes whenever a name in it is made, deleted, moved
// in or out or has its attributes changed, when the folder itself is deleted or moved, when the
// path leads to another folder (a folder above it renamed and another put in its place), and when
// the system lost events. The first call for a folder sets its watch up. -1 when the folder cannot
// be watched: no watch to be had (instance or watch limit reached, watches turned off), a folder
// that is not there, or one on a network or user-space file system (whose changes made on other
// machines are never reported). A relative folder is taken from the current folder.
Int64 FolderChangeGeneration(const std::string& Folder);

// Whether a file (not a folder) named Leaf is in Folder, from the folder's watch: 1 there, 0 not
// there, -1 when the watch cannot tell (the folder cannot be watched, something other than a file
// has the name). The first question about a name looks at it once; from then on its events say
// what is there, without a look, also for ignored extensions. With Look, the question sees every
// change whose system call returned before it, as FolderChangeGeneration does. Without it, the
// answer is as of the last question about Folder (of either kind) in this process, which answers
// the same for a caller that asked FolderChangeGeneration(Folder) after the change it must see.
int WatchedFileState(const std::string& Folder, const std::string& Leaf, bool Look = true);

// The write generation of the file Handle (a descriptor of this process opened through the Files
// layer) has open in Folder: a number that changes whenever the file is written, cut or grown
// through a system call of any process on this machine (through any name or handle), and when the
// system lost events. The first question about a handle starts following its file, and answers a
// number no earlier question answered: a caller keeps what it read from the file past a change of
// other files only while the number it noted when it last read the file anew is answered again.
// -1 when Folder cannot be watched (as FolderChangeGeneration) or the file cannot be (no watch to
// be had, no read permission). Writes through a shared memory mapping send no event: a file so
// written is not one to ask about. With Look, every write whose system call returned before the
// question is seen; without it, the answer is as of the last question of either kind in this
// process. The file is followed until Handle is closed through the Files layer.
Int64 FileWriteGeneration(const std::string& Folder, int Handle, bool Look = true);

// Ends the following of Handle's writes (FileClose calls it before the descriptor is closed).
void ForgetFileWrites(int Handle);

// Names ending in Extension ("." included, any case) do not change the generation: files made and
// deleted at every operation (lock files, journals) would otherwise change it all the time.
void IgnoreFolderChangesTo(const std::string& Extension);

// Off, every folder answers -1, as when the system gives no watch (tests of that path).
void SetFolderWatchEnabled(bool Enabled);
