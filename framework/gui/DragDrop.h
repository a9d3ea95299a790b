// Dropping data onto windows: the drop-target half of OLE drag and drop in this layer's terms.
//
// A window that accepts drops registers a drop target for its handle (RegisterDragDrop; the
// registration ends with the window). When something is dragged over the window -- from another
// program through the desktop, or injected by the automation seam (TGuiDriver::DropData) -- the layer
// calls the target's DragEnter, DragOver, DragLeave and Drop with:
//   - the data as clipboard formats (CF_TEXT, "Rich Text Format", registered formats), converted from
//     the desktop's types as the clipboard converts them;
//   - the key state as MK_ bits (MK_CONTROL, MK_SHIFT, MK_LBUTTON ...);
//   - the point in screen coordinates;
//   - in Effect, the effects the source allows; the target answers there the one it takes.
// The answer of Drop goes back to the source: DROPEFFECT_MOVE tells it to remove what it gave.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/gui/Controls.h"

constexpr DWORD DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

// What is dragged: byte blocks by clipboard format, in the order the source offers them.
class TDataObject {
 public:
  void SetData(UINT Format, std::string Bytes);
  bool HasFormat(UINT Format) const;
  // The bytes of a format; empty when it is not offered.
  std::string GetData(UINT Format) const;
  const std::vector<std::pair<UINT, std::string>>& Formats() const { return FFormats; }

 private:
  std::vector<std::pair<UINT, std::string>> FFormats;
};

class IDropTarget {
 public:
  virtual ~IDropTarget() = default;
  virtual void DragEnter(const TDataObject& Data, DWORD KeyState, TPoint ScreenPt, DWORD& Effect) = 0;
  virtual void DragOver(DWORD KeyState, TPoint ScreenPt, DWORD& Effect) = 0;
  virtual void DragLeave() = 0;
  virtual void Drop(const TDataObject& Data, DWORD KeyState, TPoint ScreenPt, DWORD& Effect) = 0;
};

// One target per window: false when the window already has one or is not a window. The caller
// keeps the target alive while it is registered.
bool RegisterDragDrop(HWND Window, IDropTarget* Target);
// False when the window had no target.
bool RevokeDragDrop(HWND Window);
// The target registered for a window, or nullptr.
IDropTarget* DropTargetOf(HWND Window);
