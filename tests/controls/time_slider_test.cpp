// The host program's time slider: moving it moves the host's time, which
// reaches interactive dialogs; its check box is the animate mode; it stays
// usable while a modal dialog disables the main window.
#include "dialog_template.h"
#include "time_slider_fixture.h"

namespace {

// Opens the host's time slider, moves it as a user would and checks the trackbar, the frame field,
// the host's time and what interactive dialogs are told. The slider counts in frames and the host
// in ticks, so frame 5 is 5 * 160 = 800. DragTo sets the thumb and then sends the scroll message
// on which the slider window acts. The last test does this from inside a modal dialog, which a
// slider without an owner or parent can outlast in use.
TEST_F(TimeSliderTest, OpensAtTheFrameAndSetsTheHostTime) {
    slider = CreateTimeSlider(0, 100, 5, false);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(IsWindowVisible(slider));
    EXPECT_EQ(GetWindow(slider, GW_OWNER), nullptr);
    EXPECT_EQ(GetParent(slider), nullptr);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(Label(), "Frame");
    EXPECT_EQ(Field(), "5");
    EXPECT_FALSE(Checked());
    EXPECT_EQ(standin::TheInterface()->CurrentTime(), 5 * TICKS);
    EXPECT_FALSE(standin::AnimateMode());
}

// The limits 50 and 10 are swapped into 10 to 50, and the start frame 99 is clamped to 50 before
// it sets the host's time.
TEST_F(TimeSliderTest, FramesComeInEitherOrderAndTheCurrentOneIsClamped) {
    slider = CreateTimeSlider(50, 10, 99, true);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMIN, 0, 0), 10);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMAX, 0, 0), 50);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETPOS, 0, 0), 50);
    EXPECT_TRUE(Checked());
    EXPECT_TRUE(standin::AnimateMode());
    EXPECT_EQ(standin::TheInterface()->CurrentTime(), 50 * TICKS);
}

TEST_F(TimeSliderTest, MovingTheSliderTellsInteractiveDialogsTheTime) {
    slider = CreateTimeSlider(0, 100, 0, false);
    // Registered after the slider exists, so the time set on opening is not among the recorded
    // ones.
    HWND dialog = MakeRecordingDialog();

    DragTo(10);
    EXPECT_EQ(standin::TheInterface()->CurrentTime(), 10 * TICKS);
    EXPECT_EQ(Field(), "10");
    DragTo(10);  // the same frame again tells nobody
    DragTo(3);
    // Two entries for three drags: 1600 and 480 ticks.
    EXPECT_EQ(TimesSeen(), (std::vector<LPARAM>{10 * TICKS, 3 * TICKS}));
    DestroyWindow(dialog);
}

TEST_F(TimeSliderTest, CheckBoxTogglesTheAnimateMode) {
    slider = CreateTimeSlider(0, 100, 0, false);
    HWND box = GetDlgItem(slider, TIME_SLIDER_ANIMATE_ID);
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_TRUE(standin::AnimateMode());
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_FALSE(standin::AnimateMode());
}

// While a modal dialog runs over the main window, the slider stays enabled
// and moves time into that dialog.
HWND modalSlider = nullptr;
// ModalProc is a plain callback, so the test hands it the windows and gets its findings back
// through these globals.
HWND modalOwner = nullptr;
bool sliderEnabledDuringModal = false;
bool ownerDisabledDuringModal = false;
bool dialogToldDuringModal = false;

INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        standin::RegisterInteractiveDialog(dialog);
        // The checks wait for a timer so that they run inside the modal loop, when the owner is
        // already disabled.
        SetTimer(dialog, 1, 10, nullptr);
        return TRUE;
    case WM_TIMER: {
        KillTimer(dialog, 1);
        sliderEnabledDuringModal = IsWindowEnabled(modalSlider) != 0;
        ownerDisabledDuringModal = !IsWindowEnabled(modalOwner);
        HWND trackbar = GetDlgItem(modalSlider, TIME_SLIDER_TRACKBAR_ID);
        SendMessageA(trackbar, TBM_SETPOS, TRUE, 7);
        // TBM_SETPOS alone does not notify the trackbar's parent, so the scroll message is sent by
        // hand. It carries position 0 while the dialog expects 7 * 160 = 1120, so the slider has
        // to read the position from the trackbar.
        SendMessageA(modalSlider, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(trackbar));
        // Ends the modal loop once this handler returns, so the dialog must be told the time
        // during the send above.
        EndDialog(dialog, 1);
        return TRUE;
    }
    case MSG_TIME_CHANGE:
        dialogToldDuringModal = lParam == 7 * TICKS;
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(TimeSliderTest, StaysUsableWhileAModalDialogIsOpen) {
    slider = CreateTimeSlider(0, 100, 0, false);
    modalSlider = slider;
    modalOwner = Parent();
    // The template is read from this buffer, so the vector has to live through the call.
    std::vector<WORD> words = FieldDialogTemplate();
    INT_PTR result =
        DialogBoxIndirectParamA(ThisProgram(), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), Parent(), ModalProc, 0);
    // The 1 comes from EndDialog; a dialog that could not be created would give -1 or 0.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ownerDisabledDuringModal);
    EXPECT_TRUE(sliderEnabledDuringModal);
    EXPECT_TRUE(dialogToldDuringModal);
}

}  // namespace
