// A write the disk refused for want of space (the disk is full, or the user's disk quota is used
// up): not damage, and nothing to repair. It is reported as engine error 162, naming the refused
// file, whatever number the routine that met it reports (a failed write, a read of what the write
// left, an index that could not be written).
//
// A stream notes the refusal on its thread; the session's error setter (TVmxErrorState::SetError)
// reads the note while it is there and records an error of reading or writing a file (2, 3, 4, 10,
// 33, 90, 91, 160) as error 162 with the refused file. The note lasts until the thread's next write
// operation on a table begins (ForgetDiskFull), so that every error a refused operation reports, the
// last one included, names the disk.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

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
