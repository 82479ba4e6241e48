// The host's time window under test: the window, a stand-in interactive
// dialog that records the times it is told, and the keyboard state the undo
// keys read.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "../../standin/app/time_slider.h"
#include "controls_fixture.h"

const int TICKS = 160;

// Every MSG_TIME_CHANGE the recording dialogs received, as its lParam.
inline std::vector<LPARAM>& TimesSeen() {
    static std::vector<LPARAM> times;
    return times;
}

inline LRESULT CALLBACK RecordTimeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MSG_TIME_CHANGE) {
        TimesSeen().push_back(lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Handles every message waiting in this thread's queue, as a message loop
// does when it comes round.
inline void HandleWaitingMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Keys held down, for the thread's keyboard state, until it goes away.
class HeldKeys {
public:
    explicit HeldKeys(const std::vector<int>& keys) {
        GetKeyboardState(saved);
        BYTE state[256];
        for (int i = 0; i < 256; ++i) state[i] = saved[i];
        for (int key : keys) state[key] |= 0x80;
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(saved); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    BYTE saved[256] = {};
};

class TimeSliderTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        standin::SetTicksPerFrame(TICKS);
        standin::ClearUndo();
        HandleWaitingMessages();
        TimesSeen().clear();
    }
    void TearDown() override {
        if (slider && IsWindow(slider)) DestroyWindow(slider);
        HandleWaitingMessages();
        standin::SetCurrentTime(0);
        standin::SetAnimateMode(false);
        standin::ClearUndo();
        ControlsTest::TearDown();
    }

    HWND Item(int id) { return GetDlgItem(slider, id); }
    HWND Trackbar() { return Item(TIME_SLIDER_TRACKBAR_ID); }
    int Position() { return static_cast<int>(SendMessageA(Trackbar(), TBM_GETPOS, 0, 0)); }
    std::string Label() { return Text(Item(TIME_SLIDER_LABEL_ID)); }
    std::string Field() { return Text(Item(TIME_SLIDER_FRAME_ID)); }
    bool Checked() { return IsDlgButtonChecked(slider, TIME_SLIDER_ANIMATE_ID) == BST_CHECKED; }
    bool Enabled(int id) { return IsWindowEnabled(Item(id)) != 0; }
    void Click(int id) { SendMessageA(Item(id), BM_CLICK, 0, 0); }
    TimeValue Now() { return standin::TheInterface()->CurrentTime(); }

    // What the trackbar tells its window when a person drags the thumb.
    void DragTo(int frame) {
        SendMessageA(Trackbar(), TBM_SETPOS, TRUE, frame);
        SendMessageA(slider, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, frame), reinterpret_cast<LPARAM>(Trackbar()));
    }

    // `key` pressed in `window`, with the character it types.
    static void Press(HWND window, WPARAM key, WPARAM character) {
        SendMessageA(window, WM_KEYDOWN, key, 1);
        if (character) SendMessageA(window, WM_CHAR, character, 1);
        SendMessageA(window, WM_KEYUP, key, 0xC0000001);
    }

    // Types `text` over the field's text and presses Enter there.
    void Enter(const std::string& text) {
        HWND field = Item(TIME_SLIDER_FRAME_ID);
        SetFocus(field);
        SendMessageA(field, EM_SETSEL, 0, -1);
        for (char character : text) SendMessageA(field, WM_CHAR, static_cast<unsigned char>(character), 1);
        Press(field, VK_RETURN, '\r');
    }

    // A window of the test, registered as an interactive dialog.
    HWND MakeRecordingDialog() {
        HWND dialog = MakeControl("STATIC", 9, 0, 0, 10, 10);
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordTimeProc));
        standin::RegisterInteractiveDialog(dialog);
        return dialog;
    }

    HWND slider = nullptr;
};
