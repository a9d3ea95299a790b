// Helpers shared by the units of the flat engine interface (not part of its face).
#pragma once

#include <string>
#include <string_view>

#include "engine/session/VmxEng.h"
#include "engine/session/VmxSession.h"

class TVmxBrowser;
class TVmxSession;

// Copies Text into Buffer: at most MaxLen characters, then the terminating zero (nil Buffer: nothing).
void FlatCopyText(std::string_view Text, char* Buffer, Integer MaxLen);
// A zero-terminated caller string as a string (nil: empty).
inline std::string FlatString(const char* Text) { return Text ? std::string(Text) : std::string(); }
// The engine's progress callback over a flat one (nil: none).
TVmxProgress FlatProgress(TVmxProgressCallback Progress);
// The table browser of a table cursor handle; nil for any other handle.
TVmxBrowser* FlatBrowser(SmallInt Cursor);
// As FlatBrowser; a handle of rows kept in memory that a table can show instead (a grouped query's
// result) has its rows moved into that table first, and the browser over it takes the handle, at
// the rows' current record and with their marks. Nil when the handle has neither, or when the
// table could not be made (the error is recorded).
TVmxBrowser* FlatBrowserMade(SmallInt Cursor);
// The session of an open database; nil for any other number.
TVmxSession* FlatOpenSession(SmallInt Session);
// The relation of a valid relation handle; nil for an invalid one.
TVmxRelation* FlatRelation(TRelationHandle Relation);
// The record-moved callback given to a cursor handle (nil: none).
TVmxRecordMovedCallback FlatRecordMovedCallback(SmallInt Cursor);
void SetFlatRecordMovedCallback(SmallInt Cursor, TVmxRecordMovedCallback Callback);
// Forgets what the flat functions keep for a cursor handle (its filter, its scan bracket): the
// handle's cursor is gone.
void ForgetFlatCursorState(SmallInt Cursor);
// Frees every statement of the session (with a result it still holds): a session going away takes
// its statements along, which would otherwise point at it.
void FreeSessionStatements(SmallInt Session);
// Closes every cursor, statement and session the process still holds (the exit handler).
void CloseAllAtExit();
