// The script's text files, addressed by small handle numbers.
//
//   0        the console: standard input for reading, standard output for writing
//   1, 2, 3  disk text files in three process-wide slots
//   255      the RAM text, opened under the name "RAMTEXT"
//
// Results are 0, the I/O result of the last file operation, 26 for a name without a file part,
// 37 for a handle that is not open or out of range, or (handle 255) the RAM text's status. Nothing
// here raises. The slots are process-wide and carry no lock: the engine runs scripts from one thread
// at a time.
#pragma once

#include <string>
#include <string_view>

#include "framework/rtl/Types.h"

constexpr SmallInt UserTextConsole = 0;
constexpr SmallInt UserTextRam = 255;
constexpr SmallInt UserTextSlots = 3;

// Mode 1 opens for reading, 2 creates or empties, 9 opens for appending. The result is the handle,
// 0 when no file was opened: a failed open leaves IoError 0 and no trace; a name without a file
// part sets IoError 26; with all three slots in use IoError is left alone.
SmallInt OpenUserText(const std::string& FileName, Byte Mode, SmallInt& IoError);
// Kind 5 reads Count characters (at most 255 from a disk file), kind 6 a line; the characters are
// appended to Text.
Integer ReadUserText(SmallInt Handle, Byte Kind, std::u16string& Text, SmallInt Count);
// 1 at the end of the input, 0 before it, 37 for a bad handle.
SmallInt EofUserText(SmallInt Handle);
Integer CloseUserText(SmallInt Handle);
// The text is cut to 255 characters. WriteUserText flushes a disk file after writing.
Integer WriteUserText(SmallInt Handle, std::u16string_view Text);
Integer WriteLnUserText(SmallInt Handle, std::u16string_view Text);
// Closes every open slot (at shutdown).
void CloseAllUserTexts();
