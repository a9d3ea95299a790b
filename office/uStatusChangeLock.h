// Keeps the status changes of all programs on one folder apart. A change looks up the person's
// newest history row and then overwrites or appends one, and writes the board row; two programs
// doing this for the same person at once would both append an open row, or fail on each other's
// record lock. Each change therefore holds an exclusive byte-range lock on a byte of the history
// table's data file far beyond its data (the engine's own locks live in its lock files, so they
// never meet this one) from its lookup to its last write.
#pragma once

#include <string>

#include "framework/os/Files.h"

class TVmxTable;

class TStatusChangeLock {
 public:
  // Waits up to TimeoutMs for the lock on the history table in the current folder. When the file
  // cannot be opened or the lock does not come in time, the change goes on without it, as a
  // program without this lock would.
  explicit TStatusChangeLock(Cardinal TimeoutMs = 15000);
  // The same for a change whose history table is History: while that table is open on the history
  // file of the current folder, the lock is taken on the table's own open of the file, which
  // spares opening it again (as after the individual program's reconnect).
  explicit TStatusChangeLock(TVmxTable& History, Cardinal TimeoutMs = 15000);
  ~TStatusChangeLock();
  TStatusChangeLock(const TStatusChangeLock&) = delete;
  TStatusChangeLock& operator=(const TStatusChangeLock&) = delete;
  bool Held() const { return FHeld; }
  // The current folder when the lock was taken (empty when it could not be told).
  const std::string& Folder() const { return FFolder; }

  // The history file stays open between two changes of this program (see the source). Closes it,
  // for a program that lets go of its tables so that others may replace or delete their files.
  static void CloseKeptFile();

 private:
  // History: the change's history table, or nil.
  void Take(TVmxTable* History, Cardinal TimeoutMs);

  // The change makes a journal for each table it writes, in one folder: the folder's permission
  // is asked once.
  TFolderRightsScope FRights;
  THandle FHandle = INVALID_HANDLE_VALUE;
  std::string FFolder;  // the current folder FHandle's file was found in
  THandle FSharedFrom = INVALID_HANDLE_VALUE;  // the table's handle FHandle shares the open of
  bool FHeld = false;
};
