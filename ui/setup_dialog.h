// The setup dialog's procedure. One set of module state serves the whole
// library, so only one setup dialog may be open at a time.
#pragma once

#include <windows.h>

#include "../host/core.h"

class GlowFilter;

INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The channel ID fields follow their source buttons, the swatch follows "User".
void UpdateEnables(HWND dialog);

// What the tests see of the module state: a copy, taken at the call.
struct SetupDialogView {
    GlowFilter* filter;
    ISpinnerControl* materialSpinner;
    ISpinnerControl* objectSpinner;
    ISpinnerControl* thresholdSpinner;
    ISpinnerControl* sizeSpinner;
    IColorSwatch* colorSwatch;
    COLORREF swatchColor;  // the colour last loaded into the swatch
    bool holdOpen;         // the dialog began an undo hold not yet closed
    bool reloadPending;    // the node changed: reload at the next paint
};
SetupDialogView ViewSetupDialog();
// Leaves the two flags as an earlier dialog might have, for the tests of a
// dialog that must start afresh.
void LeaveSetupDialogFlags(bool holdOpen, bool reloadPending);

// The five control interfaces of the module state.
struct SetupDialogControls {
    ISpinnerControl* materialSpinner;
    ISpinnerControl* objectSpinner;
    ISpinnerControl* thresholdSpinner;
    ISpinnerControl* sizeSpinner;
    IColorSwatch* colorSwatch;
};
// Exchanges the dialog's controls with these, for the tests that record what
// the dialog does to them.
void ExchangeSetupDialogControls(SetupDialogControls* controls);
