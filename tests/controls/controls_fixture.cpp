/*
 * Gives control tests a real parent window that logs what its controls report, with helpers to
 * create, read and draw controls. A message reaches ParentProc, and RecordNote filters it into one
 * list shared by the whole program. SetUp and TearDown both empty that list last, so no test sees
 * notes from creating or destroying windows. Snapshot has a control paint into an off-screen
 * bitmap and returns the pixels.
 */
#include "controls_fixture.h"

namespace {

const char PARENT_CLASS[] = "ControlsTestParent";

bool IsNotification(UINT message) {
    switch (message) {
    case MSG_SPINNER_CHANGE:
    case MSG_SPINNER_BEGIN:
    case MSG_SPINNER_END:
    case MSG_SWATCH_CHANGE:
    case MSG_SWATCH_BEGIN:
    case MSG_SWATCH_END:
    case MSG_EDIT_COMMIT:
    case WM_COMMAND:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded messages are answered with 0; all others, including the WM_COMMAND ones RecordNote
    // turns away, get the default handling.
    if (RecordNote(message, wParam)) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterParentClass() {
    WNDCLASSEXA parentClass = {};
    parentClass.cbSize = sizeof parentClass;
    // A window class outlives the test that registered it, so later tests find it here and must
    // not register it again.
    if (GetClassInfoExA(ThisProgram(), PARENT_CLASS, &parentClass)) return;
    parentClass.cbSize = sizeof parentClass;
    parentClass.lpfnWndProc = ParentProc;
    parentClass.hInstance = ThisProgram();
    // Windows takes a system colour index plus one in place of a brush handle.
    parentClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    parentClass.lpszClassName = PARENT_CLASS;
    RegisterClassExA(&parentClass);
}

}  // namespace

HINSTANCE ThisProgram() { return GetModuleHandleA(nullptr); }
HMODULE CoreModule() { return GetModuleHandleA("core.dll"); }

Notes& ReceivedNotes() {
    static Notes notes;
    return notes;
}

bool RecordNote(UINT message, WPARAM wParam) {
    if (!IsNotification(message)) return false;
    // Of WM_COMMAND only the dialog's buttons matter, not edit-field chatter.
    if (message == WM_COMMAND && LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return false;
    ReceivedNotes().push_back({message, LOWORD(wParam), HIWORD(wParam)});
    return true;
}

void ControlsTest::SetUp() {
    InitCustomControls(ThisProgram());
    RegisterParentClass();
    // A window with a caption, or one activated as it is shown, is one Wine
    // hands to a window manager; without one on Xvfb, destroying it waits two
    // seconds for an answer that never comes.
    parent = CreateWindowExA(0, PARENT_CLASS, "Controls", WS_POPUP | WS_BORDER, 40, 40, 300, 200, nullptr,
                             nullptr, ThisProgram(), nullptr);
    // A failed ASSERT in SetUp makes gtest skip the test body, which could do nothing without a
    // parent.
    ASSERT_NE(parent, nullptr);
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    ClearNotes();
}

void ControlsTest::TearDown() {
    // Destroying the parent destroys its child controls too.
    DestroyWindow(parent);
    standin::SetColorChooserForTests(nullptr);
    ClearNotes();
}

HWND ControlsTest::MakeControl(const char* className, int id, int x, int y, int width, int height, DWORD style) {
    // For a child window the menu argument carries the control's id, widened first to the size of
    // a pointer.
    return CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisProgram(), nullptr);
}

std::string ControlsTest::Text(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::vector<COLORREF> ControlsTest::Snapshot(HWND window, UINT message, LPARAM flags) {
    RECT area = {};
    // WM_PRINT can draw the frame as well, so the whole window is measured and moved to the
    // origin; other messages get the client area.
    if (message == WM_PRINT) {
        GetWindowRect(window, &area);
        OffsetRect(&area, -area.left, -area.top);
    } else {
        GetClientRect(window, &area);
    }
    int width = area.right, height = area.bottom;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    // A negative height puts the top row first, so pixel (x, y) is at y * width + x.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<COLORREF> pixels;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageA(window, message, reinterpret_cast<WPARAM>(dc), flags);
        // GDI may batch its drawing, so it must be flushed before the bits are read directly.
        GdiFlush();
        const DWORD* row = static_cast<const DWORD*>(bits);
        for (int i = 0; i < width * height; ++i) {
            DWORD bgr = row[i];
            // The bitmap keeps blue in the lowest byte and a COLORREF keeps red there, so the two
            // are swapped.
            pixels.push_back(RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF));
        }
        // A bitmap cannot be deleted properly while it is still selected into a device context.
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    return pixels;
}
