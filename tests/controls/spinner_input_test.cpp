// How far a spinner steps for a click, a key or a wheel notch, with and
// without Ctrl and Shift; a held arrow's repeats; the wheel and the arrow
// keys of the field beside it; the focus it shows.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../../standin/core/custom_controls_internal.h"
#include "spinner_field.h"

namespace {

using standin::controls::SPINNER_REPEAT_TIMER;

// Starting at 5, one Ctrl step of 10 lands exactly on the maximum of 15.
const FieldSetup MATERIAL_ID = {EDIT_KIND_INT, 0, 15, 5};
const FieldSetup THRESHOLD = {EDIT_KIND_FLOAT, 0.0, 255.0, 100.0};
const WPARAM CTRL_SHIFT = MK_CONTROL | MK_SHIFT;

std::string CaseName(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// A field whose keyboard state says which modifier keys are down, as the
// platform keeps it for GetKeyState; mouse messages carry them in wParam.
class SpinnerInputTest : public SpinnerFieldTest {
protected:
    // The keyboard state belongs to the thread and not to a window, so keys left down here would
    // change the steps of the next test.
    void TearDown() override {
        HoldKeys(0);
        SpinnerFieldTest::TearDown();
    }

    // Reads the whole state, changes the two modifiers and writes it back, so other keys stay as
    // they were. The bit 0x80 is the one that marks a key as down.
    static void HoldKeys(WPARAM keys) {
        BYTE state[256];
        GetKeyboardState(state);
        state[VK_CONTROL] = (keys & MK_CONTROL) ? 0x80 : 0;
        state[VK_SHIFT] = (keys & MK_SHIFT) ? 0x80 : 0;
        SetKeyboardState(state);
    }

    // What the platform sends the focused window for a turn of the wheel.
    static void Wheel(HWND to, int delta, WPARAM keys = 0) {
        // The low word holds the keys and the high word the signed turn; the casts keep -120 as
        // 0xFF88 instead of letting its sign spill into the keys.
        SendMessageA(to, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(60, 60));
    }

    // Delivers the timer message directly, so that a repeat happens at once and the tests do not
    // depend on the clock.
    void Repeat() { SendMessageA(spinner, WM_TIMER, SPINNER_REPEAT_TIMER, 0); }

    HWND MakeOther() { return MakeControl("BUTTON", 77, 120, 10, 50, 20); }
};

// The five ways to ask for one step. Click and wheel carry the modifiers in the message, while the
// two key inputs need them in the keyboard state.
enum class Input { CLICK, WHEEL_ON_SPINNER, WHEEL_IN_FIELD, KEY_ON_SPINNER, KEY_IN_FIELD };

// One field, the modifiers held and the value after a step up. A row whose `expected` equals the
// starting value stands for a step that changes nothing.
struct StepCase {
    const char* name;
    FieldSetup field;
    WPARAM keys;
    double expected;  // after one step up
};

// The plain float step follows the width of the range: 0.1 for 0 to 1 and 0 to 10, 1 for 0 to 255,
// 10 for 0 to 1000. Ctrl multiplies the step by ten and Shift divides it by ten, so both together
// leave it alone. An int step does not shrink below 1, nor a float step below the one shown
// decimal. Results stop at the limit: 250 with Ctrl would be 260 and becomes 255.
const StepCase STEP_CASES[] = {
    {"int", {EDIT_KIND_INT, 0, 100, 50}, 0, 51},
    {"int Ctrl", {EDIT_KIND_INT, 0, 100, 50}, MK_CONTROL, 60},
    {"int Shift never below one", {EDIT_KIND_INT, 0, 100, 50}, MK_SHIFT, 51},
    {"int Ctrl to maximum", MATERIAL_ID, MK_CONTROL, 15},
    {"threshold", THRESHOLD, 0, 101},
    {"threshold Ctrl", THRESHOLD, MK_CONTROL, 110},
    {"threshold Shift", THRESHOLD, MK_SHIFT, 100.1},
    {"threshold both cancel out", THRESHOLD, CTRL_SHIFT, 101},
    {"threshold Ctrl to maximum", {EDIT_KIND_FLOAT, 0.0, 255.0, 250.0}, MK_CONTROL, 255},
    {"size", {EDIT_KIND_FLOAT, 1.0, 100.0, 10.0}, 0, 11},
    {"tenths", {EDIT_KIND_FLOAT, 0.0, 10.0, 5.0}, 0, 5.1},
    {"tenths Shift never below the shown decimal", {EDIT_KIND_FLOAT, 0.0, 10.0, 5.0}, MK_SHIFT, 5.1},
    {"unit range", {EDIT_KIND_FLOAT, 0.0, 1.0, 0.5}, 0, 0.6},
    {"wide", {EDIT_KIND_FLOAT, 0.0, 1000.0, 500.0}, 0, 510},
    {"wide around zero", {EDIT_KIND_FLOAT, -1000.0, 1000.0, 0.0}, 0, 10},
    {"empty range", {EDIT_KIND_FLOAT, 5.0, 5.0, 5.0}, 0, 5},
};

class SpinnerStepTest : public SpinnerInputTest,
                        public ::testing::WithParamInterface<std::tuple<StepCase, Input>> {
protected:
    // Performs one step up by the given input. The wheel and key inputs first give the focus to
    // the window that receives the message, because a wheel turn without the focus steps nothing.
    void StepUp(Input input, WPARAM keys) {
        switch (input) {
        case Input::CLICK:
            Press(UPPER_HALF_Y, MK_LBUTTON | keys);
            Lift(UPPER_HALF_Y);
            break;
        case Input::WHEEL_ON_SPINNER:
            SetFocus(spinner);
            Wheel(spinner, WHEEL_DELTA, keys);
            break;
        case Input::WHEEL_IN_FIELD:
            SetFocus(edit);
            Wheel(edit, WHEEL_DELTA, keys);
            break;
        case Input::KEY_ON_SPINNER:
            SetFocus(spinner);
            // The modifiers must be down before the key message is sent, since WM_KEYDOWN does not
            // carry them.
            HoldKeys(keys);
            SendMessageA(spinner, WM_KEYDOWN, VK_UP, 1);
            break;
        case Input::KEY_IN_FIELD:
            SetFocus(edit);
            HoldKeys(keys);
            SendMessageA(edit, WM_KEYDOWN, VK_UP, 1);
            break;
        }
    }
};

// Runs the 16 rows with all five inputs, 80 tests in all, and expects the same value and the same
// notices whichever input made the step.
TEST_P(SpinnerStepTest, OneStepIsOneChangeWithinTheRange) {
    const StepCase& c = std::get<0>(GetParam());
    MakeField(c.field);
    StepUp(std::get<1>(GetParam()), c.keys);
    EXPECT_FLOAT_EQ(static_cast<float>(Value()), static_cast<float>(c.expected));
    Notes expected = {SpinBegin(), SpinChange(), SpinEnd(1)};
    // Only the empty range, 5 to 5, gets here. Beginning and end are still reported, but no change
    // comes between them.
    if (c.expected == c.field.value) expected = {SpinBegin(), SpinEnd(1)};
    EXPECT_EQ(ReceivedNotes(), expected);
}

// Supplies the second half of a test's name, so a failure tells which input went wrong.
const char* InputName(Input input) {
    switch (input) {
    case Input::CLICK:
        return "click";
    case Input::WHEEL_ON_SPINNER:
        return "wheel on spinner";
    case Input::WHEEL_IN_FIELD:
        return "wheel in field";
    case Input::KEY_ON_SPINNER:
        return "key on spinner";
    case Input::KEY_IN_FIELD:
        return "key in field";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on that path
    // too.
    return "";
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerStepTest,
                         ::testing::Combine(::testing::ValuesIn(STEP_CASES),
                                            ::testing::Values(Input::CLICK, Input::WHEEL_ON_SPINNER,
                                                              Input::WHEEL_IN_FIELD, Input::KEY_ON_SPINNER,
                                                              Input::KEY_IN_FIELD)),
                         [](const ::testing::TestParamInfo<std::tuple<StepCase, Input>>& info) {
                             // The row and the input together make the name unique: "int Ctrl"
                             // with the wheel in the field becomes int_Ctrl_by_wheel_in_field.
                             return CaseName(std::string(std::get<0>(info.param).name) + " by " +
                                             InputName(std::get<1>(info.param)));
                         });

// `repeats` counts timer messages after the press, and `changes` the change notices from press and
// repeats together. Steps against a limit make `changes` smaller than `repeats` plus one.
struct RepeatCase {
    const char* name;
    double start;
    int y;
    int repeats;
    double expected;
    int changes;
};

// In "up", the press makes 5 into 6 and three repeats reach 9, four changes. In "up to maximum",
// the press gives 14, the first repeat 15, and the other four repeats change nothing, so two
// changes are reported.
const RepeatCase REPEAT_CASES[] = {
    {"up", 5, UPPER_HALF_Y, 3, 9, 4},
    {"down", 5, LOWER_HALF_Y, 2, 2, 3},
    {"up to maximum", 13, UPPER_HALF_Y, 5, 15, 2},
    {"down to minimum", 1, LOWER_HALF_Y, 4, 0, 1},
};

class SpinnerRepeatTest : public SpinnerInputTest, public ::testing::WithParamInterface<RepeatCase> {};

// However many repeats arrive, the parent must see one beginning and one end around all the
// changes, because the button went down and up once.
TEST_P(SpinnerRepeatTest, HeldArrowStepsAgainWithinOnePress) {
    const RepeatCase& c = GetParam();
    MakeField(MATERIAL_ID);
    // Replaces the 5 that MakeField set; the zero keeps this from sending a notice.
    spin->SpinnerSetInt(static_cast<int>(c.start), 0);
    ClearNotes();

    Press(c.y);
    // Killing the timer tells that the press started it; each repeat sets it again.
    EXPECT_TRUE(KillTimer(spinner, SPINNER_REPEAT_TIMER)) << "the press waits for the first repeat";
    for (int i = 0; i < c.repeats; ++i) Repeat();
    // The capture has to last as long as the press, so that the button's release reaches the
    // spinner wherever the pointer is by then.
    EXPECT_EQ(GetCapture(), spinner);
    Lift(c.y);

    EXPECT_EQ(spin->SpinnerInt(), static_cast<int>(c.expected));
    Notes expected = {SpinBegin()};
    expected.insert(expected.end(), c.changes, SpinChange());
    expected.push_back(SpinEnd(1));
    EXPECT_EQ(ReceivedNotes(), expected);
    // KillTimer returns false when there is no such timer, which is how the test sees that the
    // spinner had already stopped it.
    EXPECT_FALSE(KillTimer(spinner, SPINNER_REPEAT_TIMER)) << "letting go stops the repeat";
    EXPECT_EQ(GetCapture(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerRepeatTest, ::testing::ValuesIn(REPEAT_CASES),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return CaseName(info.param.name); });

// A timer message carries no keys, so the spinner must look at the keyboard state anew for each
// repeat. From 101, Ctrl adds 10 to give 111, Shift adds 0.1 to give 111.1, and a repeat without
// modifiers adds 1 to give 112.1.
TEST_F(SpinnerInputTest, EachRepeatTakesTheModifiersHeldThen) {
    MakeField(THRESHOLD);
    Press(UPPER_HALF_Y);  // 101
    HoldKeys(MK_CONTROL);
    Repeat();
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 111.0f);
    HoldKeys(MK_SHIFT);
    Repeat();
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 111.1f);
    HoldKeys(0);
    Repeat();
    Lift(UPPER_HALF_Y);
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 112.1f);
    EXPECT_EQ(Text(edit), "112.1");
}

// The press and two repeats lead from 100 to 103. Moving the pointer up by 10 pixels then adds 10,
// giving 113; counting from the value at the press would give another result. The drag is one more
// change, which makes four.
TEST_F(SpinnerInputTest, DraggingAHeldArrowGoesOnFromTheRepeatedValueAndStopsRepeating) {
    MakeField({EDIT_KIND_INT, 0, 65535, 100});
    Press(UPPER_HALF_Y);  // 101
    Repeat();
    Repeat();
    Move(UPPER_HALF_Y - 10);
    EXPECT_EQ(spin->SpinnerInt(), 113);
    EXPECT_FALSE(KillTimer(spinner, SPINNER_REPEAT_TIMER)) << "the drag stopped the repeat";
    // A timer message may still arrive after the drag has begun; it must not step the value.
    Repeat();
    EXPECT_EQ(spin->SpinnerInt(), 113);
    Lift(UPPER_HALF_Y - 10);
    Notes expected = {SpinBegin(), SpinChange(), SpinChange(), SpinChange(), SpinChange(), SpinEnd(1)};
    EXPECT_EQ(ReceivedNotes(), expected);
}

// Where the focus is; FIELD means the edit field beside the spinner and ELSEWHERE a button that
// has nothing to do with either.
enum class Focus { SPINNER, FIELD, ELSEWHERE };

// Describes up to three turns of the wheel in order. Entries left out of the initialiser are zero,
// and the test skips them.
struct WheelCase {
    const char* name;
    double start;
    Focus focus;
    int turns[3];  // 0 ends the list
    WPARAM keys;
    double expected;
    int notches;  // steps the parent is told of, each as one change
};

// A full notch is WHEEL_DELTA, so two halves make one step and a single half makes none. Turning
// back discards the half already gathered: half up and then one full notch down gives 99, whereas
// adding them would leave half a notch and no step. In "notches one by one" the value goes 101,
// 102, 101, three steps in all.
const WheelCase WHEEL_CASES[] = {
    {"notch up", 100, Focus::SPINNER, {WHEEL_DELTA}, 0, 101, 1},
    {"notch down in the field", 100, Focus::FIELD, {-WHEEL_DELTA}, 0, 99, 1},
    {"two notches at once", 100, Focus::SPINNER, {2 * WHEEL_DELTA}, 0, 102, 2},
    {"notches one by one", 100, Focus::FIELD, {WHEEL_DELTA, WHEEL_DELTA, -WHEEL_DELTA}, 0, 101, 3},
    {"Ctrl notch", 100, Focus::FIELD, {WHEEL_DELTA}, MK_CONTROL, 110, 1},
    {"Shift notch", 100, Focus::SPINNER, {-WHEEL_DELTA}, MK_SHIFT, 99.9, 1},
    {"half notches add up", 100, Focus::SPINNER, {WHEEL_DELTA / 2, WHEEL_DELTA / 2}, 0, 101, 1},
    {"half notch alone", 100, Focus::SPINNER, {WHEEL_DELTA / 2}, 0, 100, 0},
    {"turning back drops an unfinished notch", 100, Focus::FIELD, {WHEEL_DELTA / 2, -WHEEL_DELTA}, 0, 99, 1},
    {"without the focus", 100, Focus::ELSEWHERE, {WHEEL_DELTA}, 0, 100, 0},
};

class SpinnerWheelTest : public SpinnerInputTest, public ::testing::WithParamInterface<WheelCase> {};

// Sends the row's turns to the window with the focus and checks that a turn of two notches is
// reported as two separate steps, not as one larger one.
TEST_P(SpinnerWheelTest, EachNotchIsAStepOfItsOwn) {
    const WheelCase& c = GetParam();
    MakeField(THRESHOLD);
    spin->SpinnerSetFloat(static_cast<float>(c.start), 0);
    HWND other = MakeOther();
    SetFocus(c.focus == Focus::SPINNER ? spinner : c.focus == Focus::FIELD ? edit : other);
    // Moving the focus comes before this, so anything it caused is not counted as the wheel's
    // doing.
    ClearNotes();
    // Without the focus the turn reaches the spinner only as the window under the pointer.
    HWND target = c.focus == Focus::ELSEWHERE ? spinner : GetFocus();
    for (int turn : c.turns)
        if (turn) Wheel(target, turn, c.keys);

    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), static_cast<float>(c.expected));
    Notes expected;
    // Every notch brings its own beginning, change and end, unlike a held arrow, where the changes
    // share one pair.
    for (int i = 0; i < c.notches; ++i) expected.insert(expected.end(), {SpinBegin(), SpinChange(), SpinEnd(1)});
    EXPECT_EQ(ReceivedNotes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerWheelTest, ::testing::ValuesIn(WHEEL_CASES),
                         [](const ::testing::TestParamInfo<WheelCase>& info) { return CaseName(info.param.name); });

// Selects which of the two states should make the spinner refuse input: being disabled, or having
// its arrow held down.
struct RefusedCase {
    const char* name;
    bool disable;
    bool press;
};

const RefusedCase REFUSED_CASES[] = {
    {"disabled spinner", true, false},
    {"pressed spinner", false, true},
};

class SpinnerRefusedTest : public SpinnerInputTest, public ::testing::WithParamInterface<RefusedCase> {};

// Puts the spinner into the refusing state, then tries both the wheel and the up key in the field.
// The value and the record must stay as they were when the state began.
TEST_P(SpinnerRefusedTest, WheelAndFieldKeysStepNothing) {
    MakeField(MATERIAL_ID);
    SetFocus(edit);
    if (GetParam().press) Press(UPPER_HALF_Y);  // 6
    if (GetParam().disable) EnableWindow(spinner, FALSE);
    // Read after the press, which has already stepped 5 to 6, so the comparison covers the wheel
    // and the key alone.
    int before = spin->SpinnerInt();
    ClearNotes();
    // The focus is set again because the press may have moved it, and the wheel and key are meant
    // to arrive in a field that has it.
    SetFocus(edit);
    Wheel(edit, WHEEL_DELTA);
    SendMessageA(edit, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(spin->SpinnerInt(), before);
    EXPECT_TRUE(ReceivedNotes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerRefusedTest, ::testing::ValuesIn(REFUSED_CASES),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return CaseName(info.param.name); });

// Chooses between the wheel and the up key as the input that makes the step.
struct TypedCase {
    const char* name;
    bool wheel;
};

const TypedCase TYPED_CASES[] = {{"wheel", true}, {"key", false}};

class SpinnerTypedStepTest : public SpinnerInputTest, public ::testing::WithParamInterface<TypedCase> {};

// The typed 50 has not been committed when the step arrives. The field must commit it first and
// step from there, to 51 and not from the old 100 to 101.
TEST_P(SpinnerTypedStepTest, StepsFromTheTypedValueAndSelectsTheResult) {
    MakeField(THRESHOLD);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    for (char c : std::string("50")) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    ClearNotes();
    if (GetParam().wheel)
        Wheel(edit, WHEEL_DELTA);
    else
        SendMessageA(edit, WM_KEYDOWN, VK_UP, 1);

    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 51.0f);
    EXPECT_EQ(Text(edit), "51.0");
    // The first two notices are the commit of 50, the last three the step to 51, in that order.
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinChange(), EditCommit(), SpinBegin(), SpinChange(), SpinEnd(1)}));
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // "51.0" has four characters, so 0 to 4 is the whole text, ready to be typed over.
    EXPECT_EQ(end, 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerTypedStepTest, ::testing::ValuesIn(TYPED_CASES),
                         [](const ::testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

// The focus moves from `from` to `to`. `shownAfter` is the state afterwards, and the test expects
// its opposite beforehand, so a row must cross the border between the pair and the rest.
struct FocusCase {
    const char* name;
    Focus from;
    Focus to;
    bool shownAfter;
};

const FocusCase FOCUS_CASES[] = {
    {"into the spinner", Focus::ELSEWHERE, Focus::SPINNER, true},
    {"into the field", Focus::ELSEWHERE, Focus::FIELD, true},
    {"out of the spinner", Focus::SPINNER, Focus::ELSEWHERE, false},
    {"out of the field", Focus::FIELD, Focus::ELSEWHERE, false},
};

class SpinnerFocusTest : public SpinnerInputTest, public ::testing::WithParamInterface<FocusCase> {
protected:
    // `other` must have been made before this is called with ELSEWHERE; SetFocus with a null
    // window would leave no window with the focus.
    void FocusOn(Focus focus) { SetFocus(focus == Focus::SPINNER ? spinner : focus == Focus::FIELD ? edit : other); }
    // Paints the client area into a snapshot and counts the pixels in the system's highlight
    // colour; any at all means that the focus is shown.
    int Highlighted() {
        return CountColor(Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT), GetSysColor(COLOR_HIGHLIGHT));
    }

    HWND other = nullptr;
};

// Checks the highlight before and after the focus moves, and that the move itself asks for a
// repaint. Focus in the edit field counts too, though the drawing is the spinner's.
TEST_P(SpinnerFocusTest, ShowsOnTheArrowsAndRedrawsWhenItMoves) {
    const FocusCase& c = GetParam();
    MakeField(THRESHOLD);
    other = MakeOther();
    // With equal colours, highlighted arrows could not be told from text-coloured ones and the
    // counts would mean nothing.
    ASSERT_NE(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_BTNTEXT));
    FocusOn(c.from);
    EXPECT_EQ(Highlighted() > 0, !c.shownAfter);

    // Empties the update region, so that the update found below can only have come after this
    // point.
    ValidateRect(spinner, nullptr);
    FocusOn(c.to);
    EXPECT_TRUE(GetUpdateRect(spinner, nullptr, FALSE)) << "the spinner is to be drawn again";
    EXPECT_EQ(Highlighted() > 0, c.shownAfter);

    // The key mark's red frame shows with the focus.
    spin->SpinnerShowKeyMark(1);
    // The bound is 32 pixels, as many as two one-pixel lines of the field's height, so two such
    // sides alone do not satisfy it.
    EXPECT_GT(CountColor(Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT), standin::controls::KEY_MARK_COLOR), 2 * FIELD_HEIGHT);
    EXPECT_EQ(Highlighted() > 0, c.shownAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerFocusTest, ::testing::ValuesIn(FOCUS_CASES),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return CaseName(info.param.name); });

}  // namespace
