// The hook variables through which the interpreter and the SQL executor reach the cursors of the
// flat handle interface.
//
// The language layer lies below the sessions and cursors, so it cannot call them directly: the flat
// interface fills these hooks when it starts (VmxEng). Until then every hook is empty; callers test
// a hook before they call it and treat an empty one as "no cursor" (the same answers the filled
// hooks give for an unknown handle).
//
// What the interpreter uses them for: a cursor opened on a table's current record and closed again
// (the script's sound functions), whether another cursor edits a record (before a script or an SQL
// UPDATE changes it), the marked-record count of a table, and loading a file into a blob column.
// The four mark-list hooks work on the mark list of a cursor handle; nothing in this system calls
// them, they only keep the core's hook contract.
#pragma once

#include <string>

#include "engine/storage/VmxRelationList.h"
#include "framework/rtl/Types.h"

struct TInterpreterCursorHooks {
  // Opens a table cursor on Relation whose record buffer holds the table's current record: the
  // cursor handle (1..255), or a negative result code of the flat interface.
  SmallInt (*OpenCursorOnRecord)(TRelationHandle Relation) = nullptr;
  // Closes a cursor handle; the flat interface's close result.
  SmallInt (*CloseCursor)(SmallInt Cursor) = nullptr;
  // True when a cursor other than Cursor (0: any cursor) edits record RecNo of Relation
  // (0: the table's current record).
  bool (*HeldByOtherCursor)(SmallInt Cursor, TRelationHandle Relation, Integer RecNo) = nullptr;
  // The number of records in the mark list of the last cursor on Relation; -1 when the handle is
  // not valid or no cursor is on it.
  Integer (*MarkedRecordCount)(TRelationHandle Relation) = nullptr;
  // Stores the contents of FileName as a new blob of column Column of Relation's current record:
  // the file's size, or 0 when nothing was stored.
  Integer (*LoadBlobFromFile)(TRelationHandle Relation, SmallInt Column,
                              const std::string& FileName) = nullptr;
  // The mark list of cursor Cursor: replaced by Marks[0 .. Count-1] up to the first 0 (set), copied
  // into Marks with the rest 0 (read), counted (-1: no such cursor), searched (RecNo 0: the
  // cursor's current record).
  void (*SetMarks)(SmallInt Cursor, const double* Marks, Integer Count) = nullptr;
  void (*ReadMarks)(SmallInt Cursor, double* Marks, Integer Count) = nullptr;
  Integer (*MarkCount)(SmallInt Cursor) = nullptr;
  bool (*IsMarked)(SmallInt Cursor, Integer RecNo) = nullptr;
};

// The process-wide hooks; written only at start-up (by the flat interface) and read afterwards.
extern TInterpreterCursorHooks InterpreterCursorHooks;
