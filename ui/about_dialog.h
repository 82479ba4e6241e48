// The About box's dialog procedure.
#pragma once

#include <windows.h>

INT_PTR CALLBACK AboutDlgProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
