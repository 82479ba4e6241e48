// The host program's time window: a small window of its own (owned by no
// other window, so it stays usable while a modal dialog is open) with a
// trackbar for the frame, a "Frame" field, buttons to the previous and the
// next key, Undo and Redo buttons and an "Animate" check box.
//
// Moving the trackbar, or typing a frame in the field and pressing Enter,
// sets the host's current time to frame × ticks per frame, which tells every
// interactive dialog; the check box sets the animate mode. The window is an
// interactive dialog itself: whoever moves the host's time, it follows.
// Undo and Redo (and Ctrl+Z, Ctrl+Y or Ctrl+Shift+Z while the window or one
// of its children has the focus, or a dialog of DialogUndoKeys) walk the
// host's undo stack; the buttons are enabled only while there is something
// to undo or redo.
//
// Typical use while a plug-in's modal dialog is open:
//
//     HWND slider = CreateTimeSlider(first, last, frame, animate);
//     SetTimeSliderKeyTimes(slider, [&] { return KeyTimesOf(filter->Node()); });
//     SetTimeSliderClosable(slider, false);
//     filter->ShowControl(mainWindow);
//     DestroyWindow(slider);
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "../../host/core.h"

// IDs of the window's children.
const int TIME_SLIDER_TRACKBAR_ID = 101;
const int TIME_SLIDER_LABEL_ID = 102;  // "Frame", before the field
const int TIME_SLIDER_ANIMATE_ID = 103;
const int TIME_SLIDER_FRAME_ID = 104;
const int TIME_SLIDER_PREVIOUS_KEY_ID = 105;
const int TIME_SLIDER_NEXT_KEY_ID = 106;
const int TIME_SLIDER_UNDO_ID = 107;
const int TIME_SLIDER_REDO_ID = 108;
const int TIME_SLIDER_ORIGINAL_ID = 109;

// Makes and shows the window with frames firstFrame to lastFrame (swapped if
// given the wrong way round) at currentFrame (clamped into them). It also
// sets the host's current time to that frame and the animate mode to
// `animate`, so the window and the host agree. Null if the window cannot be
// made. DestroyWindow ends it; so does its close box, unless locked (see
// SetTimeSliderClosable). It has no key times until SetTimeSliderKeyTimes.
HWND CreateTimeSlider(int firstFrame, int lastFrame, int currentFrame, bool animate);

// Changes the trackbar's frames (any ints, swapped if given the wrong way
// round). A current time outside them moves to the nearest end, which tells
// the interactive dialogs; the host's time range is the caller's to set.
void SetTimeSliderRange(HWND slider, int firstFrame, int lastFrame);

// The key times (in ticks, any order) the previous-key and next-key buttons
// move between, asked afresh at each click and whenever the host's time is
// told again (after every edit, undo and redo). Keys outside the window's
// frames are passed over. An empty function means no keys.
typedef std::function<std::vector<TimeValue>()> KeyTimesSource;
void SetTimeSliderKeyTimes(HWND slider, KeyTimesSource source);

// Every key time of the tracks of `node` that are this host's keyframe
// controllers, sorted and without repeats; none for a null node.
std::vector<TimeValue> KeyTimesOf(ITrackViewNode* node);

// While not closable the window refuses WM_CLOSE (its close box, Alt+F4 and
// the system menu's Close, which is greyed). Closable when made.
void SetTimeSliderClosable(HWND slider, bool closable);

// Adds an "Original" check box at the end of the row, for a host window
// that shows a picture before and after the filter: `shown` is told the
// box's state at each click. False when the box cannot be made or exists.
bool AddTimeSliderOriginalBox(HWND slider, std::function<void(bool)> shown);

// Ctrl+Z undoes and Ctrl+Y or Ctrl+Shift+Z redoes the host's last change. A
// host window's procedure passes each message; true when it was one of those
// keys (its WM_KEYDOWN, or the WM_CHAR it types), which the caller then
// must not pass on.
bool HandleUndoKey(UINT message, WPARAM wParam);

// While it lives, the undo keys pressed anywhere in a modal dialog that
// `owner` owns (the plug-in's setup dialog over the disabled main window)
// walk the undo stack too; a dialog that dialog opens in turn (the colour
// chooser) keeps its keys. The dialog's message loop offers each message to
// the thread's message filters before anything else sees it. One at a time.
class DialogUndoKeys {
public:
    explicit DialogUndoKeys(HWND owner);
    ~DialogUndoKeys();
    DialogUndoKeys(const DialogUndoKeys&) = delete;
    DialogUndoKeys& operator=(const DialogUndoKeys&) = delete;
};
