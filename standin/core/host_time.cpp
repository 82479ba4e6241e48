// The stand-in application's time: ticks per frame, the current time, the
// time range and the animate mode, and the dialogs told when time moves.
#include <algorithm>
#include <vector>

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

class HostInterface : public Interface {
public:
    TimeValue CurrentTime() override { return currentTime; }
    TimeInterval TimeRange() override { return timeRange; }
};

HostInterface hostInterface;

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
    });
}

void SetCurrentTime(TimeValue time) {
    currentTime = time;
    // Closed dialogs leave the list; a window handle may be reused later.
    interactiveDialogs.erase(std::remove_if(interactiveDialogs.begin(), interactiveDialogs.end(),
                                            [](HWND dialog) { return !IsWindow(dialog); }),
                             interactiveDialogs.end());
    std::vector<HWND> told = interactiveDialogs;
    for (HWND dialog : told) SendMessageA(dialog, MSG_TIME_CHANGE, 0, static_cast<LPARAM>(time));
}

}  // namespace standin

int GetTicksPerFrame() { return standin::ticksPerFrame; }
