/*
 * Keeps one drop target per window handle and turns Qt's drag events into calls on that target.
 * DeliverDragEvent looks the target up, converts position, keys and allowed actions, and passes
 * the target's chosen effect back to Qt. The data is converted at the enter and kept in one shared
 * drag state, which moves reuse and the drop consumes. Revoking or forgetting a window's target
 * also clears that state if the drag is over the window.
 */
#include "framework/gui/DragDrop.h"

#include <QDropEvent>
#include <QMimeData>

#include <map>

#include "framework/gui/AppInternal.h"
#include "framework/gui/QtBridge.h"

// A format already present keeps its place in the order and only its bytes are replaced.
void TDataObject::SetData(UINT Format, std::string Bytes) {
  for (auto& [f, b] : FFormats)
    if (f == Format) {
      b = std::move(Bytes);
      return;
    }
  FFormats.emplace_back(Format, std::move(Bytes));
}

bool TDataObject::HasFormat(UINT Format) const {
  for (const auto& [f, b] : FFormats)
    if (f == Format) return true;
  return false;
}

// An empty result can also mean a format offered with no bytes; HasFormat tells the two apart.
std::string TDataObject::GetData(UINT Format) const {
  for (const auto& [f, b] : FFormats)
    if (f == Format) return b;
  return std::string();
}

namespace {

std::map<HWND, IDropTarget*>& Targets() {
  static std::map<HWND, IDropTarget*> m;
  return m;
}

// The drag over a window as the desktop reports it: its data (converted once, at the enter) and
// whether the target took the enter.
struct TDragState {
  HWND Window = nullptr;
  TDataObject Data;
};
TDragState& Current() {
  static TDragState s;
  return s;
}

DWORD EffectsOf(Qt::DropActions A) {
  DWORD e = DROPEFFECT_NONE;
  if (A & Qt::CopyAction) e |= DROPEFFECT_COPY;
  if (A & Qt::MoveAction) e |= DROPEFFECT_MOVE;
  if (A & Qt::LinkAction) e |= DROPEFFECT_LINK;
  return e;
}

// Picks one action when several bits are set, move before copy before link: an Effect of 3 (copy
// and move) gives MoveAction.
Qt::DropAction ActionOf(DWORD Effect) {
  if (Effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (Effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (Effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

DWORD KeyStateOf(const QDropEvent* E) {
  DWORD k = 0;
  if (E->modifiers() & Qt::ControlModifier) k |= MK_CONTROL;
  if (E->modifiers() & Qt::ShiftModifier) k |= MK_SHIFT;
  if (E->buttons() & Qt::LeftButton) k |= MK_LBUTTON;
  if (E->buttons() & Qt::RightButton) k |= MK_RBUTTON;
  if (E->buttons() & Qt::MiddleButton) k |= MK_MBUTTON;
  return k;
}

// Tells Qt the target's answer: an effect is accepted as the drop action, none refuses.
void Answer(QDropEvent* E, DWORD Effect) {
  Qt::DropAction a = ActionOf(Effect);
  if (a == Qt::IgnoreAction) {
    E->ignore();
    return;
  }
  E->setDropAction(a);
  E->accept();
}

}  // namespace

bool RegisterDragDrop(HWND Window, IDropTarget* Target) {
  TWinControl* c = FindControl(Window);
  if (!c || !Target || Targets().count(Window)) return false;
  Targets()[Window] = Target;
  if (QWidget* w = ControlWidget(c)) w->setAcceptDrops(true);
  return true;
}

bool RevokeDragDrop(HWND Window) {
  if (!Targets().erase(Window)) return false;
  // The target gets no DragLeave here; the drag is simply dropped from the state.
  if (Current().Window == Window) Current() = TDragState();
  if (TWinControl* c = FindControl(Window))
    if (QWidget* w = ControlWidget(c)) w->setAcceptDrops(false);
  return true;
}

IDropTarget* DropTargetOf(HWND Window) {
  auto it = Targets().find(Window);
  return it == Targets().end() ? nullptr : it->second;
}

// Unlike RevokeDragDrop, leaves the widget's accept flag alone and says nothing when there was no
// target.
void ForgetDropTarget(HWND Window) {
  Targets().erase(Window);
  if (Current().Window == Window) Current() = TDragState();
}

void DeliverDragEvent(TWinControl* Window, QEvent* E) {
  try {
    HWND h = Window->HandleAllocated() ? Window->Handle() : nullptr;
    IDropTarget* t = h ? DropTargetOf(h) : nullptr;
    if (E->type() == QEvent::DragLeave) {
      // Only a window whose enter was delivered gets the leave.
      if (t && Current().Window == h) {
        Current() = TDragState();
        t->DragLeave();
      }
      return;
    }
    // A leave event is not a QDropEvent, so it must be handled before this cast.
    auto* d = static_cast<QDropEvent*>(E);
    if (!t) {
      d->ignore();
      return;
    }
    // Widget coordinates hold the frame (and a form's menu bar) before the client area.
    const QPoint w = d->position().toPoint();
    const Integer f = Window->FrameWidth();
    // With a frame of 2 and a menu bar of 20, widget point (50, 60) is client point (48, 38).
    const TPoint pt = Window->ClientToScreen({w.x() - f, w.y() - f - MenuBarHeightOf(Window)});
    DWORD effect = EffectsOf(d->possibleActions());
    const DWORD keys = KeyStateOf(d);
    // A move or drop on a window that is not the current one gets a DragEnter first, so the target
    // has seen the data.
    if (E->type() == QEvent::DragEnter || Current().Window != h) {
      Current().Window = h;
      Current().Data = TDataObject();
      for (auto& [f, b] : ContentsOfMimeData(d->mimeData())) Current().Data.SetData(f, std::move(b));
      t->DragEnter(Current().Data, keys, pt, effect);
      if (E->type() == QEvent::DragEnter) {
        Answer(d, effect);
        return;
      }
      // DragEnter may have narrowed the effect, so the following call starts again from what the
      // source allows.
      effect = EffectsOf(d->possibleActions());
    }
    if (E->type() == QEvent::DragMove) {
      t->DragOver(keys, pt, effect);
      Answer(d, effect);
      return;
    }
    if (E->type() == QEvent::Drop) {
      // Taken out before the call, so that resetting the shared state during Drop cannot destroy
      // the data being read.
      TDataObject data = std::move(Current().Data);
      Current() = TDragState();
      t->Drop(data, keys, pt, effect);
      Answer(d, effect);
    }
  } catch (...) {
    // Keeps a target's exception from unwinding into Qt's event dispatch.
    HandleLoopException();
  }
}
