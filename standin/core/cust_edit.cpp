// CustEdit: the platform's single-line edit field with a thin frame of its
// own. Bound to a spinner, it hands the typed text to that spinner on Enter
// or when it loses the focus, shows the spinner's key mark as a red frame,
// and lets its up and down arrow keys and the mouse wheel step the spinner.
#include "custom_controls_internal.h"

namespace standin {
namespace controls {
namespace {

const int FRAME_WIDTH = 1;
// The character of Ctrl+A, which the platform's single-line edit ignores.
const WPARAM CTRL_A = 1;

ATOM editAtom = 0;
WNDPROC platformEditProc = nullptr;
// The platform's edit keeps its own data in the window's extra bytes; ours
// follow them.
int platformExtraBytes = 0;

int SpinnerSlot() { return platformExtraBytes; }
int KeyMarkSlot() { return platformExtraBytes + static_cast<int>(sizeof(LONG_PTR)); }

LRESULT CallEdit(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(platformEditProc, window, message, wParam, lParam);
}

HWND BoundSpinner(HWND edit) { return reinterpret_cast<HWND>(GetWindowLongPtrA(edit, SpinnerSlot())); }
bool KeyMarkShown(HWND edit) { return GetWindowLongPtrA(edit, KeyMarkSlot()) != 0; }

void DrawFrame(HWND edit, HDC dc) {
    RECT frame;
    GetWindowRect(edit, &frame);
    OffsetRect(&frame, -frame.left, -frame.top);
    COLORREF color = KeyMarkShown(edit) ? KEY_MARK_COLOR : GetSysColor(COLOR_BTNSHADOW);
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &frame, brush);
    DeleteObject(brush);
}

void PaintFrame(HWND edit) {
    HDC dc = GetWindowDC(edit);
    if (!dc) return;
    DrawFrame(edit, dc);
    ReleaseDC(edit, dc);
}

// Scrolling text needs ES_AUTOHSCROLL, which templates naming this class do
// not give; the platform's edit reads its styles from the creation record.
void AdjustCreation(HWND edit, CREATESTRUCTA* creation) {
    creation->style |= ES_AUTOHSCROLL;
    SetWindowLongA(edit, GWL_STYLE, static_cast<LONG>(creation->style));
}

void ShrinkByFrame(WPARAM whole, LPARAM lParam) {
    RECT* client = whole ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
    InflateRect(client, -FRAME_WIDTH, -FRAME_WIDTH);
}

bool IsEnterKey(LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    return message && message->message == WM_KEYDOWN && message->wParam == VK_RETURN;
}

void Commit(HWND edit) {
    HWND spinner = BoundSpinner(edit);
    if (spinner) SpinnerCommitEdit(spinner, edit);
}

// The stepped value is selected, so that typing replaces it.
bool SelectAllIf(HWND edit, bool stepped) {
    if (stepped && IsWindow(edit)) CallEdit(edit, EM_SETSEL, 0, -1);
    return stepped;
}

bool StepSpinner(HWND edit, bool up) {
    HWND spinner = BoundSpinner(edit);
    return SelectAllIf(edit, spinner && SpinnerStepByKey(spinner, up));
}

bool WheelSpinner(HWND edit, WPARAM wParam) {
    HWND spinner = BoundSpinner(edit);
    return SelectAllIf(edit, spinner && SpinnerWheel(spinner, wParam));
}

void TellFocus(HWND edit) {
    HWND spinner = BoundSpinner(edit);
    if (spinner) SpinnerFocusChanged(spinner);
}

LRESULT CustEditMessage(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        AdjustCreation(edit, reinterpret_cast<CREATESTRUCTA*>(lParam));
        break;
    case WM_NCCALCSIZE: {
        LRESULT result = CallEdit(edit, message, wParam, lParam);
        ShrinkByFrame(wParam, lParam);
        return result;
    }
    case WM_NCPAINT: {
        LRESULT result = CallEdit(edit, message, wParam, lParam);
        PaintFrame(edit);
        return result;
    }
    case WM_PRINT: {
        LRESULT result = CallEdit(edit, message, wParam, lParam);
        if (lParam & PRF_NONCLIENT) DrawFrame(edit, reinterpret_cast<HDC>(wParam));
        return result;
    }
    case WM_GETDLGCODE: {
        // Without this the dialog would also press its default button.
        LRESULT code = CallEdit(edit, message, wParam, lParam);
        if (BoundSpinner(edit) && IsEnterKey(lParam)) code |= DLGC_WANTALLKEYS | DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN && BoundSpinner(edit)) {
            Commit(edit);
            if (IsWindow(edit)) CallEdit(edit, EM_SETSEL, 0, -1);
            return 0;
        }
        if ((wParam == VK_UP || wParam == VK_DOWN) && StepSpinner(edit, wParam == VK_UP)) return 0;
        break;
    case WM_MOUSEWHEEL:
        if (WheelSpinner(edit, wParam)) return 0;
        break;
    case WM_SETFOCUS: {
        LRESULT result = CallEdit(edit, message, wParam, lParam);
        TellFocus(edit);
        return result;
    }
    case WM_CHAR:
        if ((wParam == '\r' || wParam == '\n') && BoundSpinner(edit)) return 0;
        if (wParam == CTRL_A) {
            CallEdit(edit, EM_SETSEL, 0, -1);
            return 0;
        }
        break;
    case WM_KILLFOCUS: {
        LRESULT result = CallEdit(edit, message, wParam, lParam);
        Commit(edit);
        if (IsWindow(edit)) TellFocus(edit);
        return result;
    }
    case WM_NCDESTROY: {
        HWND spinner = BoundSpinner(edit);
        SetWindowLongPtrA(edit, SpinnerSlot(), 0);
        if (spinner) SpinnerEditGone(spinner, edit);
        break;
    }
    default:
        break;
    }
    return CallEdit(edit, message, wParam, lParam);
}

// Nothing may leave a window procedure.
LRESULT CALLBACK CustEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    return AnswerOrFail<LRESULT>(0, [&] { return CustEditMessage(edit, message, wParam, lParam); });
}

}  // namespace

void RegisterCustEdit() {
    if (editAtom) return;
    WNDCLASSEXA platform = {};
    platform.cbSize = sizeof platform;
    if (!GetClassInfoExA(nullptr, "EDIT", &platform)) return;
    platformEditProc = platform.lpfnWndProc;
    platformExtraBytes = platform.cbWndExtra;

    WNDCLASSEXA custom = platform;
    custom.cbSize = sizeof custom;
    custom.style = platform.style | CS_GLOBALCLASS;
    custom.lpfnWndProc = CustEditProc;
    custom.cbWndExtra = platform.cbWndExtra + static_cast<int>(2 * sizeof(LONG_PTR));
    custom.hInstance = CoreInstance();
    custom.lpszClassName = CUST_EDIT_CLASS;
    custom.lpszMenuName = nullptr;
    editAtom = RegisterClassExA(&custom);
}

bool IsCustEdit(HWND window) { return IsWindowOfClass(window, editAtom); }

void CustEditBind(HWND edit, HWND spinner) {
    if (!IsCustEdit(edit)) return;
    SetWindowLongPtrA(edit, SpinnerSlot(), reinterpret_cast<LONG_PTR>(spinner));
}

void CustEditShowKeyMark(HWND edit, bool show) {
    if (!IsCustEdit(edit) || KeyMarkShown(edit) == show) return;
    SetWindowLongPtrA(edit, KeyMarkSlot(), show ? 1 : 0);
    RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

}  // namespace controls
}  // namespace standin
