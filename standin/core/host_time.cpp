// The stand-in application's time: ticks per frame, the current time, the
// time range and the animate mode, and the dialogs told when time moves.
#include <algorithm>
#include <vector>

#include "core_module.h"
#include "no_throw.h"
#include "standin_core.h"

namespace standin {

namespace {

const int DEFAULT_TICKS_PER_FRAME = 160;

int ticksPerFrame = DEFAULT_TICKS_PER_FRAME;
TimeValue currentTime = 0;
TimeInterval timeRange = {0, 100 * DEFAULT_TICKS_PER_FRAME};
bool animateMode = false;
std::vector<HWND> interactiveDialogs;

// A message-only window of the core receives the posted retell requests.
const char RETELL_WINDOW_CLASS[] = "ZelvaneHostRetell";
const UINT MSG_RETELL = WM_APP + 1;
HWND retellWindow = nullptr;
bool retellPosted = false;

class HostInterface : public Interface {
public:
    TimeValue CurrentTime() override { return currentTime; }
    TimeInterval TimeRange() override { return timeRange; }
};

HostInterface hostInterface;

void TellInteractiveDialogs() {
    // Closed dialogs leave the list; a window handle may be reused later.
    interactiveDialogs.erase(std::remove_if(interactiveDialogs.begin(), interactiveDialogs.end(),
                                            [](HWND dialog) { return !IsWindow(dialog); }),
                             interactiveDialogs.end());
    // A dialog may register another while being told.
    std::vector<HWND> told = interactiveDialogs;
    TimeValue time = currentTime;
    for (HWND dialog : told) SendMessageA(dialog, MSG_TIME_CHANGE, 0, static_cast<LPARAM>(time));
}

LRESULT CALLBACK RetellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != MSG_RETELL) return DefWindowProcA(window, message, wParam, lParam);
    retellPosted = false;
    DoOrSkip(TellInteractiveDialogs);
    return 0;
}

bool RegisterRetellClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    if (GetClassInfoExA(instance, RETELL_WINDOW_CLASS, &windowClass)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RetellProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = RETELL_WINDOW_CLASS;
    return RegisterClassExA(&windowClass) != 0;
}

// Made on first use, on the thread whose loop is to retell; a window lost
// with its thread is made again, and a request posted to it is lost too.
bool HaveRetellWindow() {
    if (retellWindow && IsWindow(retellWindow)) return true;
    retellPosted = false;
    HINSTANCE instance = CoreInstance();
    if (!RegisterRetellClass(instance)) return false;
    retellWindow = CreateWindowExA(0, RETELL_WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    return retellWindow != nullptr;
}

bool AnyInteractiveDialog() {
    return std::any_of(interactiveDialogs.begin(), interactiveDialogs.end(),
                       [](HWND dialog) { return IsWindow(dialog) != 0; });
}

// Without a dialog to tell no window is made: a program without a display
// still keeps an undo stack.
void PostRetell() {
    if (!AnyInteractiveDialog() || !HaveRetellWindow() || retellPosted) return;
    retellPosted = PostMessageA(retellWindow, MSG_RETELL, 0, 0) != 0;
}

}  // namespace

Interface* TheInterface() { return &hostInterface; }
void SetTicksPerFrame(int ticks) { ticksPerFrame = ticks; }
void SetTimeRange(TimeInterval range) { timeRange = range; }
void SetAnimateMode(bool on) { animateMode = on; }
bool AnimateMode() { return animateMode; }

void RegisterInteractiveDialog(HWND dialog) {
    DoOrSkip([&] {
        if (dialog && std::find(interactiveDialogs.begin(), interactiveDialogs.end(), dialog) == interactiveDialogs.end())
            interactiveDialogs.push_back(dialog);
        PostRetell();
    });
}

void RetellCurrentTime() { DoOrSkip(PostRetell); }

void SetCurrentTime(TimeValue time) {
    currentTime = time;
    DoOrSkip(TellInteractiveDialogs);
}

}  // namespace standin

int GetTicksPerFrame() { return standin::ticksPerFrame; }
