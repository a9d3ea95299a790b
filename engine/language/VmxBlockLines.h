// Memo and blob values as line lists.
//
// The block files (engine/storage/VmxBlockFile.h) keep a value as one text; the script functions on
// memos, dBase import and export and the full-text index exchange texts as line lists
// (engine/language/VmxText.h). These two routines convert between the two through the block file's
// own ReadValue and WriteValue, so every rule of the file (line ends stored as CR, the end byte, the
// free list, damage checks) applies unchanged.
//
// They live on this side of the storage layer because the line list belongs to the language layer
// and the block files must not reach up to it.
#pragma once

#include "engine/language/VmxText.h"
#include "engine/storage/VmxBlockFile.h"
#include "framework/rtl/Types.h"

// Lines := the value whose chain starts at Block, split into lines (memo line ends come back as
// hard breaks; a line longer than 255 characters continues on the next line with a soft break or
// none). Whatever Lines held before is freed first. Block 0 gives no lines. 0, or the negative
// error of ReadValue (Lines then nil).
SmallInt ReadValueLines(TVmxBlockedBinaryFile& File, Integer Block, PTextLine& Lines);

// Stores the joined text of Lines as a new value, after freeing the chain at Block when Block > 0:
// the new first block (0 for an empty text) or the negative error of WriteValue.
Integer WriteLinesToBlockFile(TVmxBlockedBinaryFile& File, Integer Block, const TTextLine* Lines);
