// The setup dialog's procedure and its module state. One set of state serves
// the whole library, so only one setup dialog may be open at a time.
#pragma once

#include <windows.h>

#include "../host/core.h"

class GlowFilter;

// The filter whose dialog is open; null before the first WM_INITDIALOG and
// again from the end of WM_DESTROY.
extern GlowFilter* dialogFilter;

// Fetched at WM_INITDIALOG, released and nulled at WM_DESTROY.
extern ISpinnerControl* materialSpinner;
extern ISpinnerControl* objectSpinner;
extern ISpinnerControl* thresholdSpinner;
extern ISpinnerControl* sizeSpinner;
extern IColorSwatch* colorSwatch;

extern COLORREF swatchColor;  // the colour last loaded into the swatch
extern bool holdOpen;         // the dialog began an undo hold not yet closed
extern bool reloadPending;    // the node changed: reload at the next paint

INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The channel ID fields follow their source buttons, the swatch follows "User".
void UpdateEnables(HWND dialog);
