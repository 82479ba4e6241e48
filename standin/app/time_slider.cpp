// The host program's time slider window.
#include "time_slider.h"

#include <commctrl.h>

#include <climits>
#include <cstdio>

#include "../core/standin_core.h"

namespace {

const char WINDOW_CLASS[] = "ZelvaneTimeSlider";
const char WINDOW_TITLE[] = "Time";
const int CLIENT_WIDTH = 380;
const int CLIENT_HEIGHT = 72;
const int MARGIN = 8;

TimeValue FrameTime(int frame) {
    long long ticks = static_cast<long long>(frame) * GetTicksPerFrame();
    if (ticks > INT_MAX) return INT_MAX;
    if (ticks < INT_MIN) return INT_MIN;
    return static_cast<TimeValue>(ticks);
}

void ShowFrame(HWND window, int frame) {
    char text[32];
    std::snprintf(text, sizeof text, "Frame %d", frame);
    SetDlgItemTextA(window, TIME_SLIDER_LABEL_ID, text);
}

void FrameMoved(HWND window) {
    HWND trackbar = GetDlgItem(window, TIME_SLIDER_TRACKBAR_ID);
    int frame = static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
    ShowFrame(window, frame);
    TimeValue time = FrameTime(frame);
    if (time != standin::TheInterface()->CurrentTime()) standin::SetCurrentTime(time);
}

void AnimateClicked(HWND window) {
    standin::SetAnimateMode(IsDlgButtonChecked(window, TIME_SLIDER_ANIMATE_ID) == BST_CHECKED);
}

HWND MakeChild(HWND parent, const char* className, const char* text, DWORD style, int id, RECT place) {
    HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    if (child) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return child;
}

bool MakeChildren(HWND window) {
    HWND trackbar = MakeChild(window, TRACKBAR_CLASSA, "", WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS, TIME_SLIDER_TRACKBAR_ID,
                              {MARGIN, MARGIN, CLIENT_WIDTH - MARGIN, MARGIN + 30});
    HWND label = MakeChild(window, "STATIC", "", SS_LEFT, TIME_SLIDER_LABEL_ID,
                           {MARGIN + 4, 46, MARGIN + 164, 64});
    HWND animate = MakeChild(window, "BUTTON", "Animate", WS_TABSTOP | BS_AUTOCHECKBOX, TIME_SLIDER_ANIMATE_ID,
                             {CLIENT_WIDTH - MARGIN - 90, 44, CLIENT_WIDTH - MARGIN, 64});
    return trackbar && label && animate;
}

LRESULT CALLBACK TimeSliderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, TIME_SLIDER_TRACKBAR_ID)) FrameMoved(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == TIME_SLIDER_ANIMATE_ID && HIWORD(wParam) == BN_CLICKED) AnimateClicked(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool RegisterWindowClass() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (GetClassInfoExA(instance, WINDOW_CLASS, &windowClass)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TimeSliderProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WINDOW_CLASS;
    return RegisterClassExA(&windowClass) != 0;
}

// Along the bottom of the work area, where it hides little of a dialog
// centred over the main window.
POINT Placement(SIZE size) {
    RECT work = {0, 0, 1024, 768};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left + ((work.right - work.left) - size.cx) / 2, work.bottom - size.cy - 16};
}

void SetUp(HWND window, int firstFrame, int lastFrame, int currentFrame, bool animate) {
    HWND trackbar = GetDlgItem(window, TIME_SLIDER_TRACKBAR_ID);
    SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, firstFrame);
    SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, lastFrame);
    int span = lastFrame - firstFrame;
    SendMessageA(trackbar, TBM_SETTICFREQ, span > 20 ? span / 10 : 1, 0);
    SendMessageA(trackbar, TBM_SETPAGESIZE, 0, span > 20 ? span / 10 : 1);
    SendMessageA(trackbar, TBM_SETPOS, TRUE, currentFrame);
    CheckDlgButton(window, TIME_SLIDER_ANIMATE_ID, animate ? BST_CHECKED : BST_UNCHECKED);
    ShowFrame(window, currentFrame);
    standin::SetAnimateMode(animate);
    standin::SetCurrentTime(FrameTime(currentFrame));
}

}  // namespace

HWND CreateTimeSlider(int firstFrame, int lastFrame, int currentFrame, bool animate) {
    if (firstFrame > lastFrame) {
        int first = lastFrame;
        lastFrame = firstFrame;
        firstFrame = first;
    }
    if (currentFrame < firstFrame) currentFrame = firstFrame;
    if (currentFrame > lastFrame) currentFrame = lastFrame;

    INITCOMMONCONTROLSEX common = {sizeof common, ICC_BAR_CLASSES};
    InitCommonControlsEx(&common);
    if (!RegisterWindowClass()) return nullptr;

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD exStyle = WS_EX_TOOLWINDOW;
    RECT frame = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    SIZE size = {frame.right - frame.left, frame.bottom - frame.top};
    POINT place = Placement(size);
    HWND window = CreateWindowExA(exStyle, WINDOW_CLASS, WINDOW_TITLE, style, place.x, place.y, size.cx, size.cy,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) return nullptr;
    if (!MakeChildren(window)) {
        DestroyWindow(window);
        return nullptr;
    }
    SetUp(window, firstFrame, lastFrame, currentFrame, animate);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    return window;
}
