// What the stand-in host offers beyond the host's declarations: settings a
// person or a test can change, and records tests can read back. A real host
// keeps these to itself; plug-ins never include this header.
#pragma once

#include "../../host/core.h"

namespace standin {

// Time of the stand-in application.
CORE_API Interface* TheInterface();
CORE_API void SetTicksPerFrame(int ticks);
CORE_API void SetTimeRange(TimeInterval range);
// Moves the current time and sends MSG_TIME_CHANGE to every interactive dialog.
CORE_API void SetCurrentTime(TimeValue time);
CORE_API void SetAnimateMode(bool on);
CORE_API bool AnimateMode();
// Adds `dialog` to those told of time changes, and tells it the current time
// soon (see RetellCurrentTime): it has just opened.
CORE_API void RegisterInteractiveDialog(HWND dialog);
// Sends MSG_TIME_CHANGE with the then current time to every interactive
// dialog once the calling thread's message loop next runs, as a host redraws
// its dialogs after a change: posted, because the change may be made from
// inside a dialog's own message handler. Requests made before the loop
// comes round give one message. The hold asks after each Cancel and each
// Accept that closes the outermost Begin, and Undo and Redo ask.
CORE_API void RetellCurrentTime();

// Controllers: the request `index` counts from the next one (0 = the next).
CORE_API void RefuseControllerRequest(int index);
CORE_API void ClearControllerRefusals();

// Track-view nodes: while refused, NewTrackNode answers null.
CORE_API ITrackViewNode* NewTrackNode();
CORE_API void DeleteTrackNode(ITrackViewNode* node);
CORE_API void RefuseNodes(bool refuse);

// The undo hold: every call in order ("Begin", "Accept Parameter Change",
// "Cancel"), and the undo stack of accepted entries.
CORE_API int HoldCallCount();
CORE_API const char* HoldCall(int index);
CORE_API void ClearHoldRecord();
CORE_API bool HoldIsOpen();
CORE_API int UndoEntryCount();
CORE_API const char* UndoEntryName(int index);
CORE_API int RedoEntryCount();
CORE_API bool Undo();
CORE_API bool Redo();
CORE_API void ClearUndo();  // also closes an open hold
// Whether Undo and Redo would do something now: an entry, and no hold open.
CORE_API bool CanUndo();
CORE_API bool CanRedo();
// Told after every call that may change CanUndo or CanRedo (Begin, Accept,
// Cancel, Undo, Redo, ClearUndo). Watchers run inside those calls, so they
// must not throw and should do little: enable a button, post a message.
typedef void (*UndoWatcher)(void* context) noexcept;
CORE_API void WatchUndo(UndoWatcher watcher, void* context);
CORE_API void UnwatchUndo(UndoWatcher watcher, void* context);

CORE_API int CustomControlsInitCount();
// How often RGBtoHSV was called since the process started.
CORE_API long long RgbToHsvCallCount();
// Replaces the colour chooser that a swatch click opens; the chooser gives
// true with a chosen colour, false when cancelled. Null restores the real one.
CORE_API void SetColorChooserForTests(bool (*chooser)(HWND owner, const char* title, COLORREF* color));

}  // namespace standin
