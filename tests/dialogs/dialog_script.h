// Drives a real modal dialog from inside its own message loop: each step
// runs on a timer tick of the loop, so what one step posts or types is
// handled before the next one starts.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class DialogScript {
public:
    typedef std::function<void(HWND dialog)> Step;

    DialogScript& Then(Step step);

    // Arms the script, calls `open` (which runs the modal loop) and returns
    // its result. A dialog still open after the last step is cancelled and
    // counted as a failure, so a broken script cannot hang the test.
    int Run(const std::function<int()>& open, const std::string& title);

    // How many steps ran; a dialog that never opened runs none.
    int StepsRun() const { return next; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void OnTick();

    std::vector<Step> steps;
    std::string title;
    size_t next = 0;
    int idleTicks = 0;
    bool inStep = false;
    UINT_PTR timer = 0;
};

// The visible top-level dialog of this thread with that title, or null.
HWND FindThreadDialog(const std::string& title);

// Closes the dialog as its buttons do.
void PostCommand(HWND dialog, int id);

// A key pressed on the window with the focus, as the modal loop sees it.
void PostKey(HWND dialog, WORD key);

// The centre of a window on the screen.
POINT WindowCentre(HWND window);
