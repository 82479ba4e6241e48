// The setup dialog opening, its enable rules, OK and Cancel, and what it
// leaves behind when it closes, on the real dialog and custom controls.
#include <algorithm>

#include "../../plugin/plugin_info.h"
#include "../../standin/bmm/bitmap_manager.h"
#include "setup_fixture.h"

namespace {

// The tests drive the setup dialog from the inside: each one queues a step on a DialogScript, Open
// runs the dialog with it, and the step gets the dialog's window, works the controls, checks them
// and closes by posting OK or Cancel. Open's answer is 1 for OK and 0 for Cancel, and the checks
// after it look at what stayed in the fixture's filter. The dialog's own state is read through
// ViewSetupDialog(), whose spinner and swatch pointers are null once the dialog has closed, so
// they are used inside a step.
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
// SendMessageA returns only after the button has handled the click and told its parent, so the
// next line of a test can already check the new state.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// One flag covers both an edit field and its spinner, as the two are expected to change together.
struct Enables {
    bool materialField, objectField, swatch;
};

// Checks the whole dialog, not just the controls a case touches, so a rule that disables one
// control too many fails as well. The text in where tells the cases of a loop apart in the failure
// output.
void ExpectEnables(HWND dialog, Enables expected, const std::string& where) {
    EXPECT_EQ(Enabled(dialog, IDC_MATERIAL_EDIT), expected.materialField) << where;
    EXPECT_EQ(Enabled(dialog, IDC_MATERIAL_SPINNER), expected.materialField) << where;
    EXPECT_EQ(Enabled(dialog, IDC_OBJECT_EDIT), expected.objectField) << where;
    EXPECT_EQ(Enabled(dialog, IDC_OBJECT_SPINNER), expected.objectField) << where;
    EXPECT_EQ(Enabled(dialog, IDC_COLOR_SWATCH), expected.swatch) << where;
    // Nothing else is ever disabled.
    for (int id : {IDOK, IDCANCEL, IDC_WHOLE_IMAGE, IDC_MATERIAL_CHANNEL, IDC_OBJECT_CHANNEL, IDC_COLOR_MATERIAL,
                   IDC_COLOR_USER, IDC_THRESHOLD_EDIT, IDC_THRESHOLD_SPINNER, IDC_SIZE_EDIT, IDC_SIZE_SPINNER})
        EXPECT_TRUE(Enabled(dialog, id)) << where << ": control " << id;
}

TEST_F(SetupDialogTest, OpensWithTheStoredChoicesCheckedAndTheFieldsEnabledByThem) {
    struct Case {
        int sourceMode, colorSource;
        // Lists the buttons expected to be checked; every other button in the range must be clear.
        std::vector<int> checked;
        Enables enables;
    } cases[] = {
        {SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL, {IDC_WHOLE_IMAGE, IDC_COLOR_MATERIAL}, {false, false, false}},
        {SOURCE_MATERIAL_CHANNEL, COLOR_FROM_USER, {IDC_MATERIAL_CHANNEL, IDC_COLOR_USER}, {true, false, true}},
        {SOURCE_OBJECT_CHANNEL, COLOR_FROM_MATERIAL, {IDC_OBJECT_CHANNEL, IDC_COLOR_MATERIAL}, {false, true, false}},
        // Values no button stands for leave their buttons unchecked.
        {7, 9, {}, {false, false, false}},
    };
    for (const Case& c : cases) {
        std::string where = "mode " + std::to_string(c.sourceMode) + ", colour " + std::to_string(c.colorSource);
        filter->sourceMode = c.sourceMode;
        filter->colorSource = c.colorSource;
        DialogScript script;
        script.Then([&](HWND dialog) {
            // Relies on the five radio button IDs being consecutive, from Whole Image to User. For
            // mode 7 and colour 9 the list is empty, so all five are expected clear.
            for (int id = IDC_WHOLE_IMAGE; id <= IDC_COLOR_USER; ++id) {
                bool expected = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
                EXPECT_EQ(Checked(dialog, id), expected) << where << ": button " << id;
            }
            ExpectEnables(dialog, c.enables, where);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK)) << where << ": the first tab stop has the focus";
            PostCommand(dialog, IDCANCEL);
        });
        EXPECT_EQ(Open(script), 0) << where;
    }
}

TEST_F(SetupDialogTest, CheckingAButtonAppliesTheEnableRulesAtOnce) {
    filter->sourceMode = SOURCE_WHOLE_IMAGE;
    filter->colorSource = COLOR_FROM_MATERIAL;
    DialogScript script;
    script.Then([&](HWND dialog) {
        // The dialog opens on Whole Image with both ID fields disabled, so this click must both
        // clear that button and enable the object field.
        Click(dialog, IDC_OBJECT_CHANNEL);
        EXPECT_FALSE(Checked(dialog, IDC_WHOLE_IMAGE)) << "the three source buttons exclude one another";
        ExpectEnables(dialog, {false, true, false}, "Object Channel");
        Click(dialog, IDC_MATERIAL_CHANNEL);
        EXPECT_FALSE(Checked(dialog, IDC_OBJECT_CHANNEL));
        ExpectEnables(dialog, {true, false, false}, "Material Effects Channel");
        Click(dialog, IDC_COLOR_USER);
        EXPECT_FALSE(Checked(dialog, IDC_COLOR_MATERIAL));
        ExpectEnables(dialog, {true, false, true}, "User");
        // Going back is checked too: after these two clicks all three flags must be false again,
        // which shows that a field enabled earlier does not stay enabled.
        Click(dialog, IDC_WHOLE_IMAGE);
        EXPECT_FALSE(Checked(dialog, IDC_MATERIAL_CHANNEL));
        Click(dialog, IDC_COLOR_MATERIAL);
        ExpectEnables(dialog, {false, false, false}, "Whole Image, Material");
        PostCommand(dialog, IDCANCEL);
    });
    EXPECT_EQ(Open(script), 0);
}

TEST_F(SetupDialogTest, OkStoresTheControlsAndCancelStoresNothing) {
    struct Case {
        int closer;
        int result;
        int sourceMode, objectId;
    } cases[] = {
        {IDOK, 1, SOURCE_OBJECT_CHANNEL, 7},
        {IDCANCEL, 0, SOURCE_WHOLE_IMAGE, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a new filter, otherwise the 7 stored by the OK case would still be
        // there when the Cancel case expects the initial 0.
        filter = std::make_unique<GlowFilter>();
        DialogScript script;
        script.Then([&](HWND dialog) {
            Click(dialog, IDC_OBJECT_CHANNEL);
            // A failed ASSERT_NE leaves only this lambda, not the test, so the checks after Open
            // still run.
            ASSERT_NE(ViewSetupDialog().objectSpinner, nullptr);
            ViewSetupDialog().objectSpinner->SpinnerSetInt(7, 0);
            PostCommand(dialog, c.closer);
        });
        EXPECT_EQ(Open(script), c.result) << c.closer;
        EXPECT_EQ(filter->sourceMode, c.sourceMode) << c.closer;
        EXPECT_EQ(filter->objectId, c.objectId) << c.closer;
        // Expected after OK and Cancel alike, so neither way of closing may change the version.
        EXPECT_EQ(filter->version, SETTINGS_VERSION);
    }
}

TEST_F(SetupDialogTest, OkTakesEveryFieldEvenTheDisabledIds) {
    filter->sourceMode = SOURCE_WHOLE_IMAGE;
    filter->colorSource = COLOR_FROM_MATERIAL;
    DialogScript script;
    script.Then([&](HWND dialog) {
        ASSERT_NE(ViewSetupDialog().materialSpinner, nullptr);
        ASSERT_NE(ViewSetupDialog().colorSwatch, nullptr);
        // With Whole Image as the source both ID fields are disabled, yet 9 and 300 must arrive in
        // the filter. Storing therefore cannot depend on which fields are enabled.
        ViewSetupDialog().materialSpinner->SpinnerSetInt(9, 0);
        ViewSetupDialog().objectSpinner->SpinnerSetInt(300, 0);
        ViewSetupDialog().thresholdSpinner->SpinnerSetFloat(12.5f, 0);
        ViewSetupDialog().sizeSpinner->SpinnerSetFloat(33.0f, 0);
        // The three bytes differ from one another, so swapped channels would show up in the checks
        // below.
        ViewSetupDialog().colorSwatch->SwatchSetColor(RGB(0x12, 0x34, 0x56), 0);
        Click(dialog, IDC_COLOR_USER);
        PostCommand(dialog, IDOK);
    });
    EXPECT_EQ(Open(script), 1);
    EXPECT_EQ(filter->sourceMode, SOURCE_WHOLE_IMAGE);
    EXPECT_EQ(filter->materialId, 9);
    EXPECT_EQ(filter->objectId, 300);
    // 12.5 and 33 have exact float values, so comparing for equality is sound here.
    EXPECT_EQ(filter->threshold, 12.5f);
    EXPECT_EQ(filter->size, 33.0f);
    EXPECT_EQ(filter->colorSource, COLOR_FROM_USER);
    // A swatch byte becomes the high byte of the 16-bit channel and the low byte is filled with
    // FF: 0x12 is 18, and 18 * 256 + 255 = 4863 = 0x12FF.
    EXPECT_EQ(filter->color.r, 0x12FF);
    EXPECT_EQ(filter->color.g, 0x34FF);
    EXPECT_EQ(filter->color.b, 0x56FF);
    EXPECT_EQ(filter->color.a, 65535) << "alpha is left alone";
}

TEST_F(SetupDialogTest, OkKeepsAnUnknownSourceModeAndStoresUserForAnUnknownColourSource) {
    filter->sourceMode = 7;
    filter->colorSource = 9;
    DialogScript script;
    // No button is clicked, so OK meets two groups without a checked button. They are treated
    // differently: the source mode keeps its 7, while the colour source 9 is replaced by
    // COLOR_FROM_USER.
    script.Then([&](HWND dialog) { PostCommand(dialog, IDOK); });
    EXPECT_EQ(Open(script), 1);
    EXPECT_EQ(filter->sourceMode, 7);
    EXPECT_EQ(filter->colorSource, COLOR_FROM_USER);
}

TEST_F(SetupDialogTest, TheSpinnersKeepTheirValuesWithinTheirRanges) {
    struct Case {
        const char* field;
        // A pointer to member lets the table name a spinner before the dialog exists; the control
        // itself is looked up inside the step, once the view has been filled.
        ISpinnerControl* SetupDialogView::*spinner;
        bool isInt;
        // Both kinds of value share a float. The whole numbers here, up to 65536, are held
        // exactly, so the casts to int lose nothing.
        float set;
        float expected;
    } cases[] = {
        {"material", &SetupDialogView::materialSpinner, true, 16, 15},   {"material", &SetupDialogView::materialSpinner, true, -1, 0},
        {"object", &SetupDialogView::objectSpinner, true, 65536, 65535}, {"object", &SetupDialogView::objectSpinner, true, -5, 0},
        {"threshold", &SetupDialogView::thresholdSpinner, false, 255.5f, 255.0f},
        {"threshold", &SetupDialogView::thresholdSpinner, false, -0.5f, 0.0f},
        {"size", &SetupDialogView::sizeSpinner, false, 100.5f, 100.0f},  {"size", &SetupDialogView::sizeSpinner, false, 0.5f, 1.0f},
        {"size", &SetupDialogView::sizeSpinner, false, 1.0f, 1.0f},      {"threshold", &SetupDialogView::thresholdSpinner, false, 255.0f, 255.0f},
    };
    DialogScript script;
    script.Then([&](HWND dialog) {
        // The rows step just outside each range and expect the nearest limit: 16 gives 15 for the
        // material, and 0.5 gives 1 for the size. The last two rows set a limit itself, 1.0 and
        // 255.0, which must be kept.
        for (const Case& c : cases) {
            ISpinnerControl* spinner = ViewSetupDialog().*c.spinner;
            ASSERT_NE(spinner, nullptr) << c.field;
            if (c.isInt) {
                spinner->SpinnerSetInt(static_cast<int>(c.set), 0);
                EXPECT_EQ(spinner->SpinnerInt(), static_cast<int>(c.expected)) << c.field << " set to " << c.set;
            } else {
                spinner->SpinnerSetFloat(c.set, 0);
                EXPECT_EQ(spinner->SpinnerFloat(), c.expected) << c.field << " set to " << c.set;
            }
        }
        PostCommand(dialog, IDCANCEL);
    });
    EXPECT_EQ(Open(script), 0);
}

TEST_F(SetupDialogTest, OpeningShowsTheTracksAtTheCurrentTimeEvenWhenCancelled) {
    // Frame 5 lies halfway between the keys, so the threshold is 30 + (130 - 30) / 2 = 80 and the
    // size 10 + (50 - 10) / 2 = 30. The colour has a single key and so is the same at every time.
    SetKey(Track(THRESHOLD_TRACK_ID), Frame(0), 30.0f);
    SetKey(Track(THRESHOLD_TRACK_ID), Frame(10), 130.0f);
    SetKey(Track(SIZE_TRACK_ID), Frame(0), 10.0f);
    SetKey(Track(SIZE_TRACK_ID), Frame(10), 50.0f);
    SetColorKey(Track(COLOR_TRACK_ID), Frame(0), FloatColor{0.5f, 0.25f, 1.0f});
    standin::SetCurrentTime(Frame(5));
    // These values differ from what the tracks give, so a field that was not refreshed on opening
    // is noticed.
    filter->threshold = 1.0f;
    filter->size = 2.0f;
    filter->color = BMM_Color_64{1, 2, 3, 4};
    filter->sourceMode = SOURCE_MATERIAL_CHANNEL;
    filter->materialId = 3;

    DialogScript script;
    script.Then([&](HWND dialog) {
        ASSERT_NE(ViewSetupDialog().thresholdSpinner, nullptr);
        EXPECT_EQ(ViewSetupDialog().thresholdSpinner->SpinnerFloat(), 80.0f);
        EXPECT_EQ(ViewSetupDialog().sizeSpinner->SpinnerFloat(), 30.0f);
        EXPECT_EQ(ViewSetupDialog().materialSpinner->SpinnerInt(), 3);
        // Fractions are cut off, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.25 * 255 = 63.75
        // gives 63.
        EXPECT_EQ(ViewSetupDialog().colorSwatch->SwatchColor(), RGB(127, 63, 255));
        EXPECT_EQ(ViewSetupDialog().swatchColor, RGB(127, 63, 255));
        PostCommand(dialog, IDCANCEL);
    });
    EXPECT_EQ(Open(script), 0);
    // Cancel does not bring back the 1 and 2 set before opening, since the track values went into
    // the fields when the dialog opened.
    EXPECT_EQ(filter->threshold, 80.0f);
    EXPECT_EQ(filter->size, 30.0f);
    // The 16-bit channels are cut off the same way: 0.5 * 65535 = 32767.5 gives 32767. Alpha keeps
    // its 4, because the colour track has no alpha to give.
    EXPECT_EQ(filter->color.r, 32767);
    EXPECT_EQ(filter->color.g, 16383);
    EXPECT_EQ(filter->color.b, 65535);
    EXPECT_EQ(filter->color.a, 4);
    EXPECT_EQ(filter->sourceMode, SOURCE_MATERIAL_CHANNEL);
}

TEST_F(SetupDialogTest, TheDialogIsCentredOverTheHostsMainWindowNotItsOwner) {
    // The two windows have centres far apart, (490, 380) for main and (850, 600) for the owner, so
    // centring over the wrong one cannot pass.
    HWND main = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 40, 30, 900, 700, nullptr, nullptr,
                                nullptr, nullptr);
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 700, 500, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
    standin::SetAppWindow(main);
    DialogScript script;
    script.Then([&](HWND dialog) {
        POINT centre = WindowCentre(dialog), expected = WindowCentre(main);
        // One pixel of tolerance allows for halving an odd width or height.
        EXPECT_NEAR(centre.x, expected.x, 1);
        EXPECT_NEAR(centre.y, expected.y, 1);
        PostCommand(dialog, IDCANCEL);
    });
    EXPECT_EQ(Open(script, owner), 0);
    // The host must forget the window before it is destroyed, or later tests would be handed a
    // dead handle.
    standin::SetAppWindow(nullptr);
    DestroyWindow(owner);
    DestroyWindow(main);
}

TEST_F(SetupDialogTest, WhileOpenTheNotifierWatchesTheNodeAndClosingReleasesEverything) {
    GlowNodeNotifier* seen = nullptr;
    DialogScript script;
    script.Then([&](HWND dialog) {
        // The pointer is copied out because the filter's own is null after closing. Once the
        // dialog has gone it is only compared, not followed.
        seen = filter->notifier;
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->dialogWindow, dialog);
        EXPECT_TRUE(Node()->IsWatchedBy(seen));
        EXPECT_EQ(ViewSetupDialog().filter, filter.get());
        PostCommand(dialog, IDOK);
    });
    EXPECT_EQ(Open(script), 1);
    // Shows that the step ran and a notifier existed; without this the null checks below would
    // also pass for a dialog that never made one.
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(filter->notifier, nullptr);
    EXPECT_EQ(Node()->WatcherCount(), 0);
    EXPECT_EQ(ViewSetupDialog().materialSpinner, nullptr);
    EXPECT_EQ(ViewSetupDialog().objectSpinner, nullptr);
    EXPECT_EQ(ViewSetupDialog().thresholdSpinner, nullptr);
    EXPECT_EQ(ViewSetupDialog().sizeSpinner, nullptr);
    EXPECT_EQ(ViewSetupDialog().colorSwatch, nullptr);
}

TEST_F(SetupDialogTest, AfterCloseMessagesReachNoFilter) {
    DialogScript script;
    script.Then([&](HWND dialog) { PostCommand(dialog, IDCANCEL); });
    EXPECT_EQ(Open(script), 0);
    EXPECT_EQ(ViewSetupDialog().filter, nullptr);
    filter.reset();  // the host may delete the filter once the dialog is gone
    // Both flags start out false, so reloadPending can be true below only if the message itself
    // set it.
    LeaveSetupDialogFlags(false, false);
    // The procedure is called directly with no window. It must answer 0 to each message without
    // touching a filter, as the one it served has been deleted.
    EXPECT_EQ(SetupDlgProc(nullptr, MSG_TRACKS_CHANGED, 0, 0), 0);
    EXPECT_FALSE(ViewSetupDialog().reloadPending);
    EXPECT_EQ(SetupDlgProc(nullptr, WM_COMMAND, IDOK, 0), 0);
    EXPECT_EQ(SetupDlgProc(nullptr, WM_PAINT, 0, 0), 0);
    filter = std::make_unique<GlowFilter>();
}

TEST_F(SetupDialogTest, AFilterWithoutANodeGetsAWorkingDialogWithoutANotifier) {
    standin::RefuseNodes(true);
    filter->threshold = 33.0f;
    filter->size = 44.0f;
    // A made-up address that serves only as a marker: if the dialog set or cleared the notifier,
    // the comparison after closing would fail. It must not be followed.
    GlowNodeNotifier* untouched = reinterpret_cast<GlowNodeNotifier*>(0x1234);
    filter->notifier = untouched;
    DialogScript script;
    script.Then([&](HWND dialog) {
        EXPECT_EQ(filter->Node(), nullptr);
        ASSERT_NE(ViewSetupDialog().thresholdSpinner, nullptr);
        EXPECT_EQ(ViewSetupDialog().thresholdSpinner->SpinnerFloat(), 33.0f) << "the field's value, as no track could be read";
        EXPECT_EQ(ViewSetupDialog().sizeSpinner->SpinnerFloat(), 44.0f);
        ViewSetupDialog().thresholdSpinner->SpinnerSetFloat(55.0f, 0);
        // The change message is sent by hand after the value is set, and the filter's field must
        // follow at once, before OK.
        Send(dialog, MSG_SPINNER_CHANGE, IDC_THRESHOLD_SPINNER);
        EXPECT_EQ(filter->threshold, 55.0f) << "the field is set though no track takes the value";
        EXPECT_TRUE(ViewSetupDialog().holdOpen);
        PostCommand(dialog, IDOK);
    });
    EXPECT_EQ(Open(script), 1);
    EXPECT_EQ(filter->notifier, untouched);
    EXPECT_EQ(filter->threshold, 55.0f);
    // Removes the marker before the filter is destroyed, so that no clean-up can take it for a
    // real notifier.
    filter->notifier = nullptr;
}

TEST_F(SetupDialogTest, AMissingTemplateIsTheModalCallsFailure) {
    HINSTANCE saved = libraryInstance;
    // Points the template lookup at another module. The modal call then fails with -1, which
    // ShowControl must pass on, distinct from the 0 of Cancel.
    libraryInstance = GetModuleHandleA("core.dll");
    int result = filter->ShowControl(nullptr);
    // Put back before the check, so the tests that follow find the plug-in's templates again.
    libraryInstance = saved;
    EXPECT_EQ(result, -1);
}

}  // namespace
