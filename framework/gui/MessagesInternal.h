// Internal to framework/gui: the keyboard-state snapshots that key messages carry, and the scope that
// installs one (with the message time) while the message is handled.
#pragma once

#include "framework/gui/Messages.h"

struct TKeyStateSnapshot {
  Byte Keys[256] = {};
};

TKeyStateSnapshot TakeKeyStateSnapshot();
// Marks a key or mouse button down or up in the live table (a press flips the toggle bit).
void SetKeyDown(Integer VKey, bool Down);

class TKeyStateScope {
 public:
  TKeyStateScope(const TKeyStateSnapshot* Snapshot, DWORD Time);
  ~TKeyStateScope();
  TKeyStateScope(const TKeyStateScope&) = delete;
  TKeyStateScope& operator=(const TKeyStateScope&) = delete;

 private:
  Byte FSaved[256];
  DWORD FSavedTime;
  bool FSavedHave;
  bool FRestoreKeys;
};
