// The host program's time slider: a small window of its own (owned by no
// other window, so it stays usable while a modal dialog is open) with a
// trackbar for the frame, a label "Frame N" and an "Animate" check box.
// Moving the trackbar sets the host's current time to frame × ticks per
// frame, which tells every interactive dialog; the check box sets the
// animate mode.
#pragma once

#include <windows.h>

// IDs of the window's children.
const int TIME_SLIDER_TRACKBAR_ID = 101;
const int TIME_SLIDER_LABEL_ID = 102;
const int TIME_SLIDER_ANIMATE_ID = 103;

// Makes and shows the window with frames firstFrame to lastFrame (swapped if
// given the wrong way round) at currentFrame (clamped into them). It also
// sets the host's current time to that frame and the animate mode to
// `animate`, so the window and the host agree. Null if the window cannot be
// made. DestroyWindow ends it; the window's close box does too.
HWND CreateTimeSlider(int firstFrame, int lastFrame, int currentFrame, bool animate);
