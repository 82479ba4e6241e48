// Live editing while the setup dialog is open: the undo hold around spinner
// and swatch changes, the reload after node changes, the time change with
// key marks, and the hold left open at close.
#include "setup_fixture.h"

namespace {

typedef std::vector<std::string> Calls;

class LiveEditTest : public SetupDialogTest {
protected:
    void SetUp() override {
        SetupDialogTest::SetUp();
        // A time other than 0 lets the tests tell a write at the host's current time from one at
        // the start. The base SetUp has to run first, because it makes the filter whose tracks are
        // cleared below.
        standin::SetCurrentTime(Frame(4));
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) Track(id)->ClearWrites();
    }

    // Runs `body` with recorders in place of the controls, then cancels.
    int RunRecorded(const std::function<void(HWND, RecordedControls&)>& body) {
        DialogScript script;
        script.Then([&](HWND dialog) {
            {
                // The inner scope ends before the cancel is posted, so the dialog has its real
                // controls back by the time it closes. The hold record is cleared after the
                // exchange, so `body` sees only the calls it causes itself.
                RecordedControls controls;
                standin::ClearHoldRecord();
                body(dialog, controls);
            }
            PostCommand(dialog, IDCANCEL);
        });
        return Open(script);
    }

    size_t Writes(ClassId id) { return Track(id)->Writes().size(); }
};

// Sends one begin, five changes and one end. With keep 1 the hold is accepted, leaving 5.0 in the
// track and one undo entry. With keep 0 it is cancelled, and the track returns to 0.0 with no
// entry, although all five writes had been made.
TEST_F(LiveEditTest, ASpinnerDragIsOneHoldWithAWriteForEachChange) {
    struct Case {
        int keep;
        Calls calls;
        int undoEntries;
        float trackAfter;
    } cases[] = {
        {1, {"Begin", ACCEPT_CALL}, 1, 5.0f},
        {0, {"Begin", "Cancel"}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps the key made by the first from showing up in the
        // second. It has tracks of its own, so their write lists are cleared again below.
        filter = std::make_unique<GlowFilter>();
        standin::ClearUndo();
        standin::SetAnimateMode(true);  // each write makes a key at the current time
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) Track(id)->ClearWrites();
        RunRecorded([&](HWND dialog, RecordedControls& controls) {
            Send(dialog, MSG_SPINNER_BEGIN, IDC_THRESHOLD_SPINNER);
            for (int step = 1; step <= 5; ++step) {
                // Setting the field directly plays the user's part: the dialog reads it through
                // SpinnerFloat, and nothing is added to the recorded calls.
                controls.threshold.floatValue = static_cast<float>(step);
                Send(dialog, MSG_SPINNER_CHANGE, IDC_THRESHOLD_SPINNER);
                EXPECT_EQ(filter->threshold, static_cast<float>(step));
            }
            Send(dialog, MSG_SPINNER_END, IDC_THRESHOLD_SPINNER, c.keep);
            EXPECT_EQ(HoldCalls(), c.calls) << "keep " << c.keep;
            EXPECT_FALSE(ViewSetupDialog().holdOpen);
            const auto& writes = Track(THRESHOLD_TRACK_ID)->Writes();
            ASSERT_EQ(writes.size(), 5u);
            for (size_t i = 0; i < writes.size(); ++i) {
                EXPECT_EQ(writes[i].time, Frame(4)) << "at the host's current time";
                // Write 0 holds 1.0 and write 4 holds 5.0, so each change reached the track
                // separately and in order.
                EXPECT_EQ(writes[i].value.v[0], static_cast<float>(i + 1));
            }
            EXPECT_EQ(standin::UndoEntryCount(), c.undoEntries) << "keep " << c.keep;
            if (c.undoEntries) {
                EXPECT_STREQ(standin::UndoEntryName(0), UNDO_NAME);
            }
            EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(4)), c.trackAfter) << "keep " << c.keep;
            // A threshold change must not write the other two tracks.
            EXPECT_EQ(Writes(SIZE_TRACK_ID) + Writes(COLOR_TRACK_ID), 0u);
        });
        standin::SetAnimateMode(false);
    }
}

// Covers a change that arrives with no begin before it. The dialog opens the hold itself on the
// change, and the later commit closes it, so the edit still ends as one undo entry.
TEST_F(LiveEditTest, AChangeWithoutAHoldBeginsOneThatACommitAccepts) {
    RunRecorded([&](HWND dialog, RecordedControls& controls) {
        controls.size.floatValue = 42.0f;
        Send(dialog, MSG_SPINNER_CHANGE, IDC_SIZE_SPINNER);
        EXPECT_EQ(HoldCalls(), Calls({"Begin"}));
        EXPECT_TRUE(ViewSetupDialog().holdOpen);
        EXPECT_EQ(filter->size, 42.0f);
        // The value is already in the filter and the track while the hold is open; the commit only
        // settles the undo entry.
        EXPECT_EQ(FloatAt(SIZE_TRACK_ID, Frame(4)), 42.0f);
        Send(dialog, MSG_EDIT_COMMIT, IDC_SIZE_SPINNER);
        EXPECT_EQ(HoldCalls(), Calls({"Begin", ACCEPT_CALL}));
        EXPECT_FALSE(ViewSetupDialog().holdOpen);
        // The dialog's flag and the host's hold are separate states, so both are checked.
        EXPECT_FALSE(standin::HoldIsOpen());
        ASSERT_EQ(standin::UndoEntryCount(), 1);
        EXPECT_STREQ(standin::UndoEntryName(0), UNDO_NAME);
    });
    EXPECT_TRUE(standin::Undo());
    EXPECT_EQ(FloatAt(SIZE_TRACK_ID, Frame(4)), 20.0f) << "undo brings back the seed";
}

// The recorders hold 9 and 99, but the filter must keep 2 and 3 through a full begin, change, end
// and commit. No hold is opened and no track is written.
TEST_F(LiveEditTest, TheChannelIdSpinnersTakeNoPartInLiveEditing) {
    filter->materialId = 2;
    filter->objectId = 3;
    RunRecorded([&](HWND dialog, RecordedControls& controls) {
        controls.material.intValue = 9;
        controls.object.intValue = 99;
        for (int id : {IDC_MATERIAL_SPINNER, IDC_OBJECT_SPINNER}) {
            Send(dialog, MSG_SPINNER_BEGIN, id);
            Send(dialog, MSG_SPINNER_CHANGE, id);
            Send(dialog, MSG_SPINNER_END, id, 1);
            Send(dialog, MSG_EDIT_COMMIT, id);
        }
        EXPECT_EQ(HoldCalls(), Calls());
        EXPECT_FALSE(ViewSetupDialog().holdOpen);
        EXPECT_EQ(filter->materialId, 2);
        EXPECT_EQ(filter->objectId, 3);
    });
    EXPECT_EQ(Writes(COLOR_TRACK_ID) + Writes(THRESHOLD_TRACK_ID) + Writes(SIZE_TRACK_ID), 0u);
}

// With no hold open, neither value of the keep flag may reach the host: an extra accept or cancel
// would show up in the hold record.
TEST_F(LiveEditTest, EndsAndCommitsWithoutAnOpenHoldDoNothing) {
    struct Case {
        UINT message;
        int id, high;
    } cases[] = {
        {MSG_SPINNER_END, IDC_SIZE_SPINNER, 1},     {MSG_SPINNER_END, IDC_THRESHOLD_SPINNER, 0},
        {MSG_EDIT_COMMIT, IDC_SIZE_SPINNER, 0},     {MSG_EDIT_COMMIT, IDC_THRESHOLD_SPINNER, 0},
        {MSG_SWATCH_END, IDC_COLOR_SWATCH, 1},      {MSG_SWATCH_END, IDC_COLOR_SWATCH, 0},
    };
    RunRecorded([&](HWND dialog, RecordedControls&) {
        for (const Case& c : cases) {
            EXPECT_EQ(Send(dialog, c.message, c.id, c.high), 0);
            EXPECT_EQ(HoldCalls(), Calls()) << c.message << " " << c.id;
        }
    });
}

// A message counts only together with an id of its own kind of control. The two mismatched begins
// open nothing, and after a real begin the three mismatched closing messages leave the hold open.
TEST_F(LiveEditTest, BeginsOfOtherControlsAndEndsOfOtherIdsAreIgnored) {
    RunRecorded([&](HWND dialog, RecordedControls&) {
        Send(dialog, MSG_SWATCH_BEGIN, IDC_SIZE_SPINNER);
        Send(dialog, MSG_SPINNER_BEGIN, IDC_COLOR_SWATCH);
        EXPECT_EQ(HoldCalls(), Calls());
        Send(dialog, MSG_SPINNER_BEGIN, IDC_SIZE_SPINNER);
        Send(dialog, MSG_SWATCH_END, IDC_SIZE_SPINNER, 1);
        Send(dialog, MSG_SPINNER_END, IDC_COLOR_SWATCH, 1);
        Send(dialog, MSG_EDIT_COMMIT, IDC_COLOR_SWATCH);
        EXPECT_EQ(HoldCalls(), Calls({"Begin"}));
        EXPECT_TRUE(ViewSetupDialog().holdOpen);
        // A matching end closes the hold, so it is not left for the closing of the dialog.
        Send(dialog, MSG_SPINNER_END, IDC_SIZE_SPINNER, 1);
    });
}

// The hold belongs to the dialog and not to the control that began it, so a commit from another
// control accepts it.
TEST_F(LiveEditTest, AHoldBegunByTheSwatchIsAcceptedByACommitOfTheThresholdSpinner) {
    COLORREF picked = RGB(0x12, 0x34, 0x56);
    RunRecorded([&](HWND dialog, RecordedControls& controls) {
        COLORREF loaded = ViewSetupDialog().swatchColor;
        Send(dialog, MSG_SWATCH_BEGIN, IDC_COLOR_SWATCH);
        controls.swatch.color = picked;
        // The change goes out with id 0 and is still taken, unlike the begin and end messages,
        // whose id matters.
        Send(dialog, MSG_SWATCH_CHANGE, 0);
        // Each 8-bit channel becomes the high byte of a 16-bit one with the low byte filled, so
        // 0x12 gives 0x12FF.
        EXPECT_EQ(filter->color.r, 0x12FF);
        EXPECT_EQ(filter->color.g, 0x34FF);
        EXPECT_EQ(filter->color.b, 0x56FF);
        EXPECT_EQ(ViewSetupDialog().swatchColor, loaded) << "the last loaded colour until the next reload";
        Send(dialog, MSG_EDIT_COMMIT, IDC_THRESHOLD_SPINNER);
        EXPECT_EQ(HoldCalls(), Calls({"Begin", ACCEPT_CALL}));
        EXPECT_EQ(standin::UndoEntryCount(), 1);
        // The write told the node, so the next paint reloads the swatch.
        EXPECT_TRUE(ViewSetupDialog().reloadPending);
        // Runs the pending paint at once, so the reload can be checked without going back to the
        // message loop.
        UpdateWindow(dialog);
        EXPECT_EQ(ViewSetupDialog().swatchColor, picked) << "a swatch colour survives the colour track unchanged";
        // Exactly one SetColor is expected, from the reload; the change itself must not set the
        // swatch.
        EXPECT_EQ(controls.swatch.calls, Calls({"SetColor " + std::to_string(picked)}));
    });
    FloatColor expected;
    BMM_Color_64 wide = {0, 0, 0, 0};
    // The expected floats go through 16 bits per channel just as the picked colour does, which is
    // why they can be compared exactly.
    ColorRefToColor16(picked, &wide);
    Color16ToFloat(wide, &expected);
    FloatColor stored = ColorAt(Frame(4));
    EXPECT_EQ(stored.r, expected.r);
    EXPECT_EQ(stored.g, expected.g);
    EXPECT_EQ(stored.b, expected.b);
}

// The host counts nested begins while the dialog keeps a single flag. After two begins and one end
// the flag is down, but the host still has one level open. Closing the dialog accepts that level,
// which gives the second accept in the final record.
TEST_F(LiveEditTest, ABeginWhileAHoldIsOpenBeginsAgain) {
    RunRecorded([&](HWND dialog, RecordedControls&) {
        Send(dialog, MSG_SPINNER_BEGIN, IDC_THRESHOLD_SPINNER);
        Send(dialog, MSG_SPINNER_BEGIN, IDC_SIZE_SPINNER);
        EXPECT_EQ(HoldCalls(), Calls({"Begin", "Begin"}));
        EXPECT_TRUE(ViewSetupDialog().holdOpen);
        Send(dialog, MSG_SPINNER_END, IDC_THRESHOLD_SPINNER, 1);
        EXPECT_EQ(HoldCalls(), Calls({"Begin", "Begin", ACCEPT_CALL}));
        EXPECT_FALSE(ViewSetupDialog().holdOpen) << "one flag for the whole dialog";
        EXPECT_TRUE(standin::HoldIsOpen()) << "the host's outer Begin is still open";
    });
    EXPECT_EQ(HoldCalls(), Calls({"Begin", "Begin", ACCEPT_CALL, ACCEPT_CALL}));
    EXPECT_FALSE(standin::HoldIsOpen()) << "closing the dialog closes the outer Begin too";
}

// A notification only marks a reload as pending, and the next paint carries it out. Three changes
// therefore cost one read of each track, and the reads and control calls stay empty until
// UpdateWindow.
TEST_F(LiveEditTest, NotificationsBeforeAPaintGiveOneReload) {
    RunRecorded([&](HWND dialog, RecordedControls& controls) {
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) Track(id)->ClearReads();
        // Three changes behind the dialog's back, each told to the notifier.
        SetColorKey(Track(COLOR_TRACK_ID), Frame(4), FloatColor{1.0f, 0.5f, 0.0f});
        SetKey(Track(THRESHOLD_TRACK_ID), Frame(4), 99.0f);
        SetKey(Track(SIZE_TRACK_ID), Frame(4), 7.0f);
        EXPECT_TRUE(ViewSetupDialog().reloadPending);
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID})
            EXPECT_TRUE(Track(id)->Reads().empty()) << "nothing is read before the paint";
        EXPECT_TRUE(controls.threshold.calls.empty());

        UpdateWindow(dialog);
        EXPECT_FALSE(ViewSetupDialog().reloadPending);
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) {
            ASSERT_EQ(Track(id)->Reads().size(), 1u) << id.first;
            EXPECT_EQ(Track(id)->Reads()[0].time, Frame(4));
        }
        // The 0.5 in green becomes 32767 in 16 bits, and its high byte is 127, not 128.
        EXPECT_EQ(controls.swatch.calls, Calls({"SetColor " + std::to_string(RGB(255, 127, 0))}));
        EXPECT_EQ(controls.threshold.calls, Calls({"SetFloat " + RecordingSpinner::Text(99.0f)}));
        EXPECT_EQ(controls.size.calls, Calls({"SetFloat " + RecordingSpinner::Text(7.0f)}));
        // The channel id spinners have no track behind them, so a reload leaves them alone.
        EXPECT_TRUE(controls.material.calls.empty());
        EXPECT_TRUE(controls.object.calls.empty());
        EXPECT_EQ(ViewSetupDialog().swatchColor, RGB(255, 127, 0));
        EXPECT_EQ(filter->threshold, 99.0f);
        EXPECT_EQ(filter->size, 7.0f);

        // The first call finds nothing to paint. Invalidating then forces a real paint, which must
        // not read the tracks again because no notification came before it.
        UpdateWindow(dialog);
        InvalidateRect(dialog, nullptr, FALSE);
        UpdateWindow(dialog);
        EXPECT_EQ(Track(SIZE_TRACK_ID)->Reads().size(), 1u) << "a paint without a notification reloads nothing";
    });
}

// The two times are kept apart on purpose. The message carries frame 10, which decides the values
// shown, while the host still stands at frame 0, which decides the key marks. The threshold has
// keys at 0 and 10 and the size at 10 and 20, so only the threshold gets a mark at first.
TEST_F(LiveEditTest, ATimeChangeShowsThatTimeAndMarksKeysAtTheCurrentTime) {
    SetKey(Track(THRESHOLD_TRACK_ID), Frame(0), 10.0f);
    SetKey(Track(THRESHOLD_TRACK_ID), Frame(10), 50.0f);
    SetKey(Track(SIZE_TRACK_ID), Frame(10), 30.0f);
    SetKey(Track(SIZE_TRACK_ID), Frame(20), 40.0f);
    SetColorKey(Track(COLOR_TRACK_ID), Frame(0), FloatColor{0.0f, 0.0f, 0.0f});
    SetColorKey(Track(COLOR_TRACK_ID), Frame(10), FloatColor{0.25f, 0.5f, 1.0f});
    standin::SetCurrentTime(Frame(0));
    RunRecorded([&](HWND dialog, RecordedControls& controls) {
        // Drops any pending reload but keeps the hold flag as it is, so the checks below see the
        // work of the time change alone.
        LeaveSetupDialogFlags(ViewSetupDialog().holdOpen, false);
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) Track(id)->ClearReads();
        EXPECT_EQ(SendMessageA(dialog, MSG_TIME_CHANGE, 0, Frame(10)), 0);
        EXPECT_EQ(filter->threshold, 50.0f);
        EXPECT_EQ(filter->size, 30.0f);
        // Conversion cuts off the fraction: 0.25 * 65535 is 16383.75 and gives 16383. Its high
        // byte is 63, the red expected in the swatch.
        EXPECT_EQ(filter->color.r, 16383);
        EXPECT_EQ(filter->color.g, 32767);
        EXPECT_EQ(filter->color.b, 65535);
        EXPECT_EQ(ViewSetupDialog().swatchColor, RGB(63, 127, 255));
        EXPECT_EQ(controls.swatch.calls, Calls({"SetColor " + std::to_string(RGB(63, 127, 255))}));
        EXPECT_EQ(controls.threshold.calls, Calls({"SetFloat " + RecordingSpinner::Text(50.0f), "KeyMark on"}))
            << "the threshold has a key at frame 0";
        EXPECT_EQ(controls.size.calls, Calls({"SetFloat " + RecordingSpinner::Text(30.0f), "KeyMark off"}))
            << "the size has none at frame 0";
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) {
            ASSERT_EQ(Track(id)->Reads().size(), 1u);
            EXPECT_EQ(Track(id)->Reads()[0].time, Frame(10));
        }
        EXPECT_FALSE(ViewSetupDialog().reloadPending);
        EXPECT_FALSE(ViewSetupDialog().holdOpen);

        // The host moving its time tells the dialog, which it made interactive.
        controls.threshold.calls.clear();
        controls.size.calls.clear();
        standin::SetCurrentTime(Frame(20));
        EXPECT_EQ(filter->size, 40.0f);
        // Past its last key at frame 10 the threshold stays at 50, and it has no key at frame 20,
        // so its mark goes off while the size's comes on.
        EXPECT_EQ(controls.threshold.calls, Calls({"SetFloat " + RecordingSpinner::Text(50.0f), "KeyMark off"}));
        EXPECT_EQ(controls.size.calls, Calls({"SetFloat " + RecordingSpinner::Text(40.0f), "KeyMark on"}));
    });
}

// With no track to read, the dialog shows the filter's own 12.0 and skips the key mark call. The
// threshold still gets both its value and its mark, so one absent track does not stop the others.
TEST_F(LiveEditTest, ATrackThatCannotBeReadGetsNoKeyMark) {
    standin::RefuseControllerRequest(2);  // the Size track is never made
    // SetUp has already made the tracks of the first filter, so the refusal can only take effect
    // on a new one.
    filter = std::make_unique<GlowFilter>();
    filter->size = 12.0f;
    RunRecorded([&](HWND dialog, RecordedControls& controls) {
        ASSERT_EQ(filter->Node()->NodeFindTrack(SIZE_TRACK_ID), -1);
        SendMessageA(dialog, MSG_TIME_CHANGE, 0, Frame(3));
        EXPECT_EQ(controls.size.calls, Calls({"SetFloat " + RecordingSpinner::Text(12.0f)}));
        EXPECT_EQ(controls.threshold.calls.size(), 2u);
    });
}

// OK and Cancel must both accept a hold still open at close. The threshold goes to 77 and then 78
// under one hold, so a single undo returns it to 0, which is also the state the second pass starts
// from.
TEST_F(LiveEditTest, ClosingWithAHoldOpenAcceptsItAsOneUndoEntry) {
    for (int closer : {IDOK, IDCANCEL}) {
        standin::ClearUndo();
        DialogScript script;
        script.Then([&](HWND dialog) {
            // The recorders live until the step returns. The close command is only posted, so the
            // real controls are back before the dialog handles it.
            RecordedControls controls;
            standin::ClearHoldRecord();
            Send(dialog, MSG_SPINNER_BEGIN, IDC_THRESHOLD_SPINNER);
            controls.threshold.floatValue = 77.0f;
            Send(dialog, MSG_SPINNER_CHANGE, IDC_THRESHOLD_SPINNER);
            controls.threshold.floatValue = 78.0f;
            Send(dialog, MSG_SPINNER_CHANGE, IDC_THRESHOLD_SPINNER);
            PostCommand(dialog, closer);
        });
        Open(script);
        EXPECT_EQ(HoldCalls(), Calls({"Begin", ACCEPT_CALL})) << closer;
        EXPECT_FALSE(ViewSetupDialog().holdOpen);
        EXPECT_FALSE(standin::HoldIsOpen()) << "later changes in the host are not swallowed";
        ASSERT_EQ(standin::UndoEntryCount(), 1) << closer;
        EXPECT_STREQ(standin::UndoEntryName(0), UNDO_NAME);
        EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(4)), 78.0f) << "the track keeps the live edits";
        EXPECT_TRUE(standin::Undo());
        EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, Frame(4)), 0.0f) << "one undo takes both changes back";
    }
}

// The flags outlive a dialog, so opening one has to reset both. If the old hold flag survived, the
// end message here would accept a hold that this dialog never began.
TEST_F(LiveEditTest, TheNextDialogStartsWithNoHoldOfItsOwn) {
    LeaveSetupDialogFlags(true, true);  // as an earlier dialog might have
    RunRecorded([&](HWND dialog, RecordedControls&) {
        EXPECT_FALSE(ViewSetupDialog().holdOpen);
        EXPECT_FALSE(ViewSetupDialog().reloadPending);
        Send(dialog, MSG_SPINNER_END, IDC_THRESHOLD_SPINNER, 1);
        EXPECT_EQ(HoldCalls(), Calls());
    });
    // Closing must add nothing either, since an accept is due only when a hold is open.
    EXPECT_EQ(HoldCalls(), Calls());
}

}  // namespace
