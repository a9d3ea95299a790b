// Where the script language's key test finds pending keyboard input.
//
// A window system queues key messages (WM_KEYDOWN .. WM_SYSDEADCHAR, 256 to 264) for the thread;
// the script function that tests for a key takes the first pending one and either consumes it or
// hands it back for normal dispatch. This interface keeps the engine free of any window system:
// the GUI layer installs a source over its event queue; without one there is never a key.
#pragma once

#include "framework/rtl/Types.h"

struct TKeyMessage {
  Word Message = 0;    // 256 .. 264
  char16_t Char = 0;   // the key's character
  bool Down = false;   // the key is held down
};

class TKeySource {
 public:
  virtual ~TKeySource() = default;
  // Removes the first pending key message of the thread's queue, without waiting. False when none.
  virtual bool TakeKey(TKeyMessage& Key) = 0;
  // Delivers a taken message to its window as if it had not been taken.
  virtual void Dispatch(const TKeyMessage& Key) = 0;
};

// Installs the source (not owned; nil: no keys ever).
void SetKeySource(TKeySource* Source);
TKeySource* KeySource();
