// A dialog template made in memory: a default OK button, an edit field with
// its spinner, and a colour swatch, named by class as a resource names them.
#pragma once

#include <windows.h>

#include <vector>

const int DIALOG_EDIT_ID = 1030;
const int DIALOG_SPINNER_ID = 1049;
const int DIALOG_SWATCH_ID = 1029;

// The words of the template; pass data() to CreateDialogIndirectParamA.
std::vector<WORD> FieldDialogTemplate();

// Creates the dialog, owned by `owner`, from this program's
// module; its procedure records the notifications (see controls_fixture.h).
HWND CreateFieldDialog(HWND owner);
