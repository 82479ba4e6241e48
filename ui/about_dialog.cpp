// The About box: everything it shows comes from the library's resources.
#include "about_dialog.h"

#include "../filter/glow_filter.h"
#include "../plugin/plugin_info.h"

INT_PTR CALLBACK AboutDlgProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // The owner as the platform reports it: the window the host passed,
        // or the top-level window that holds it.
        CenterWindow(box, GetParent(box));
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(box, 1);
            break;
        case IDCANCEL:  // Escape and the close box
            EndDialog(box, 0);
            break;
        default:
            break;
        }
        return 1;
    default:
        return 0;
    }
}

int GlowFilter::OpenAbout(HWND parent) {
    return static_cast<int>(DialogBoxParamA(libraryInstance, MAKEINTRESOURCEA(aboutDialogId & 0xFFFF), parent,
                                            AboutDlgProc, reinterpret_cast<LPARAM>(this)));
}
