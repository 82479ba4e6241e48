/*
 * Runs a list of callbacks against a modal dialog from a thread timer that fires inside the
 * dialog's own message loop. Run publishes the script in one file-level pointer, since the timer
 * callback carries no pointer to it, so one script can be active at a time. Each tick finds the
 * dialog again by title and either runs the next step or counts an idle tick towards a time limit.
 */
#include "dialog_script.h"

#include <gtest/gtest.h>

namespace {

const UINT TICK_MS = 15;
const int GIVE_UP_TICKS = 400;   // a dialog that is not there after ~6 s
const int LINGER_TICKS = 100;    // a dialog the script did not close, ~1.5 s

DialogScript* running = nullptr;

struct Search {
    const std::string* title;
    HWND found;
};

// Matches on title, on "#32770", the system's window class for dialogs, and on visibility.
// Returning FALSE stops the enumeration at the first match.
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    char text[256] = "";
    char windowClass[64] = "";
    GetWindowTextA(window, text, sizeof text);
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (*search->title == text && std::string(windowClass) == "#32770" && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindThreadDialog(const std::string& title) {
    Search search = {&title, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Posted, not sent, so the dialog handles it only after the calling step has returned to the modal
// loop.
void PostCommand(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

void PostKey(HWND dialog, WORD key) {
    HWND focus = GetFocus();
    HWND target = focus && (focus == dialog || IsChild(dialog, focus)) ? focus : dialog;
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

POINT WindowCentre(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

DialogScript& DialogScript::Then(Step step) {
    steps.push_back(std::move(step));
    return *this;
}

int DialogScript::Run(const std::function<int()>& open, const std::string& dialogTitle) {
    title = dialogTitle;
    next = 0;
    idleTicks = 0;
    running = this;
    timer = SetTimer(nullptr, 0, TICK_MS, Tick);
    int result = open();
    KillTimer(nullptr, timer);
    running = nullptr;
    // Ticks still queued for the killed timer must not reach the next script.
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
    return result;
}

void CALLBACK DialogScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (running) running->OnTick();
}

void DialogScript::OnTick() {
    if (inStep) return;  // a step that runs a loop of its own
    HWND dialog = FindThreadDialog(title);
    if (!dialog) {
        // Testing for equality reports the missing dialog once, although ticks keep coming.
        if (++idleTicks == GIVE_UP_TICKS) ADD_FAILURE() << "no dialog \"" << title << "\" appeared";
        return;
    }
    if (next < steps.size()) {
        idleTicks = 0;
        inStep = true;
        // The index moves on before the call, so StepsRun already counts a step while it runs.
        steps[next++](dialog);
        inStep = false;
        return;
    }
    if (++idleTicks > LINGER_TICKS) {
        ADD_FAILURE() << "the script ended with \"" << title << "\" still open; cancelling it";
        EndDialog(dialog, -2);
    }
}
