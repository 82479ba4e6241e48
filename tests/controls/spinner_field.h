// An edit field with its spinner beside it, as the setup dialog has them,
// and the mouse and keyboard input a person gives them.
#pragma once

#include "controls_fixture.h"

// Both controls have their own id, but the notices built below carry the spinner's, even the
// commit that starts in the edit field.
const int EDIT_ID = 1030;
const int SPINNER_ID = 1049;

inline Note SpinBegin() { return {MSG_SPINNER_BEGIN, SPINNER_ID, 0}; }
inline Note SpinChange() { return {MSG_SPINNER_CHANGE, SPINNER_ID, 0}; }
// `high` is the high word of the notice; the step tests expect 1 after a completed input, also
// when the value did not move.
inline Note SpinEnd(int high) { return {MSG_SPINNER_END, SPINNER_ID, high}; }
inline Note EditCommit() { return {MSG_EDIT_COMMIT, SPINNER_ID, 0}; }

// Doubles carry the limits and value of either kind; MakeField casts them to int or float as
// `kind` says.
struct FieldSetup {
    int kind;
    double minimum;
    double maximum;
    double value;
};

class SpinnerFieldTest : public ControlsTest {
protected:
    // A test that never called MakeField has no interface to release. The release comes before the
    // base class takes its windows down.
    void TearDown() override {
        if (spin) ReleaseISpinner(spin);
        spin = nullptr;
        ControlsTest::TearDown();
    }

    // Makes the pair side by side, the spinner starting at x = 52 where the edit field ends, then
    // attaches them and sets range and value without notices. Clearing the record at the end lets
    // tests count from nothing. A failed assertion leaves this helper but not the test that called
    // it.
    void MakeField(const FieldSetup& setup) {
        kind = setup.kind;
        edit = MakeControl("CustEdit", EDIT_ID, 10, 10, EDIT_WIDTH, FIELD_HEIGHT);
        spinner = MakeControl("SpinnerControl", SPINNER_ID, 10 + EDIT_WIDTH, 10, SPINNER_WIDTH, FIELD_HEIGHT);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(spinner, nullptr);
        spin = GetISpinner(spinner);
        ASSERT_NE(spin, nullptr);
        spin->SpinnerAttachEdit(edit, kind);
        if (kind == EDIT_KIND_INT) {
            spin->SpinnerSetIntRange(static_cast<int>(setup.minimum), static_cast<int>(setup.maximum), 0);
            spin->SpinnerSetInt(static_cast<int>(setup.value), 0);
        } else {
            spin->SpinnerSetFloatRange(static_cast<float>(setup.minimum), static_cast<float>(setup.maximum), 0);
            spin->SpinnerSetFloat(static_cast<float>(setup.value), 0);
        }
        ClearNotes();
    }

    double Value() const {
        return kind == EDIT_KIND_INT ? spin->SpinnerInt() : static_cast<double>(spin->SpinnerFloat());
    }

    // `y` may be negative when a drag leaves the window at the top. Passing it through short and
    // WORD keeps the sign in the high half: -7 becomes 0xFFF9.
    static LPARAM At(int y) { return MAKELPARAM(4, static_cast<WORD>(static_cast<short>(y))); }
    void Press(int y, WPARAM keys = MK_LBUTTON) { SendMessageA(spinner, WM_LBUTTONDOWN, keys, At(y)); }
    void Move(int y, WPARAM keys = MK_LBUTTON) { SendMessageA(spinner, WM_MOUSEMOVE, keys, At(y)); }
    void Lift(int y) { SendMessageA(spinner, WM_LBUTTONUP, 0, At(y)); }

    int kind = EDIT_KIND_INT;
    HWND edit = nullptr;
    HWND spinner = nullptr;
    ISpinnerControl* spin = nullptr;
};
