#include "bitmap_manager.h"

namespace standin {

namespace {

const char MAIN_WINDOW_CLASS[] = "ZelvaneHostMain";

HWND appWindow = nullptr;

// Tests and commands that show no window of their own still need an owner
// to centre dialogs over; it is made hidden on first use.
HWND MakeHiddenMainWindow() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, MAIN_WINDOW_CLASS, "Zelvane Host", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480,
                           nullptr, nullptr, instance, nullptr);
}

class StandinManager : public BitmapManager {
public:
    HWND AppWnd() override {
        if (!appWindow || !IsWindow(appWindow)) appWindow = MakeHiddenMainWindow();
        return appWindow;
    }
};

StandinManager manager;

}  // namespace

void SetAppWindow(HWND window) { appWindow = window; }

}  // namespace standin

BMM_API BitmapManager* TheManager = &standin::manager;
