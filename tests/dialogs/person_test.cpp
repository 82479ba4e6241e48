// A person's way through the setup dialog, with real mouse and keyboard
// input: click into the threshold field, type a value, press Enter.
#include <string>

#include "setup_fixture.h"

namespace {

INPUT Key(WORD key, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// With KEYEVENTF_UNICODE the character travels in wScan and wVk stays 0, so the typed text does
// not depend on the keyboard layout.
INPUT Character(wchar_t c, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

void SendInputs(std::vector<INPUT> inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

void Press(WORD key) { SendInputs({Key(key, false), Key(key, true)}); }

void Type(const std::string& text) {
    std::vector<INPUT> inputs;
    for (char c : text) {
        inputs.push_back(Character(static_cast<wchar_t>(c), false));
        inputs.push_back(Character(static_cast<wchar_t>(c), true));
    }
    SendInputs(inputs);
}

// The button events carry no position and act wherever the cursor is, so the cursor has to be
// moved first.
void ClickOn(HWND window) {
    POINT centre = WindowCentre(window);
    SetCursorPos(centre.x, centre.y);
    INPUT down = {}, up = {};
    down.type = up.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInputs({down, up});
}

// The work is split into three steps because SendInput only queues input. The modal loop handles
// it after a step returns, so each step checks what the one before it sent.
TEST_F(SetupDialogTest, ATypedThresholdGoesIntoTheTrackAsOneUndoEntry) {
    standin::SetCurrentTime(Frame(2));
    ASSERT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(2)), 0.0f);
    HWND edit = nullptr;
    DialogScript script;
    script
        .Then([&](HWND dialog) {
            edit = GetDlgItem(dialog, IDC_THRESHOLD_EDIT);
            // Cleared before the click, so the record compared later covers everything from
            // entering the field to pressing Enter.
            standin::ClearHoldRecord();
            ClickOn(edit);
        })
        .Then([&](HWND) {
            EXPECT_EQ(GetFocus(), edit) << "the click put the caret into the field";
            Press(VK_HOME);
            // After Home, Shift+End selects the whole text, so the typed characters replace the
            // old value instead of being added to it. Shift goes down before End and comes up
            // after it in one batch.
            SendInputs({Key(VK_SHIFT, false), Key(VK_END, false), Key(VK_END, true), Key(VK_SHIFT, true)});
            Type("42.5");
            Press(VK_RETURN);
        })
        .Then([&](HWND dialog) {
            EXPECT_TRUE(IsWindow(dialog)) << "Enter in the field does not press OK";
            char text[32] = "";
            GetWindowTextA(edit, text, sizeof text);
            EXPECT_STREQ(text, "42.5");
            // 42.5 has an exact float form, so the filter and the track can be compared without a
            // tolerance.
            EXPECT_EQ(filter->threshold, 42.5f);
            EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(2)), 42.5f);
            EXPECT_EQ(HoldCalls(), std::vector<std::string>({"Begin", ACCEPT_CALL}));
            ASSERT_EQ(standin::UndoEntryCount(), 1);
            EXPECT_STREQ(standin::UndoEntryName(0), UNDO_NAME);
            Press(VK_ESCAPE);
        });
    EXPECT_EQ(Open(script), 0) << "Escape cancels the dialog";
    EXPECT_EQ(script.StepsRun(), 3);
    EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(2)), 42.5f) << "Cancel keeps the live edit";
    EXPECT_EQ(standin::UndoEntryCount(), 1) << "leaving the field commits nothing more";
    // The single undo has to bring back the 0 that was asserted at the start, which shows that the
    // entry covers the whole edit.
    EXPECT_TRUE(standin::Undo());
    EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(2)), 0.0f);
}

}  // namespace
