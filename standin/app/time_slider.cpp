// The host program's time window.
#include "time_slider.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "../core/keyframe_controller.h"
#include "../core/no_throw.h"
#include "../core/standin_core.h"
#include "../core/track_node.h"

namespace {

// Runs a small tool window that shows and moves the host's current time, with a trackbar, a frame
// field, and buttons for keys, undo and redo. Input reaches HandleMessage or the subclassed
// children and becomes a call to the host; a time change comes back as MSG_TIME_CHANGE, and
// FollowTime then brings the controls into line. The frame range and the caller's callbacks live
// in a SliderState attached to the window from CreateTimeSlider until WM_NCDESTROY, so the setters
// need a window made first. Separately, DialogUndoKeys installs a message hook that gives a modal
// dialog the same undo keys.
const char WINDOW_CLASS[] = "ZelvaneTimeSlider";
const char WINDOW_TITLE[] = "Time";
// The layout is in client pixels: the row of controls starts at 46 and is 22 high, so it ends at
// 68 of 74. Across, the row built by MakeChildren ends at 454 of 470; a wider control or gap needs
// a wider client area too.
const int CLIENT_WIDTH = 470;
const int CLIENT_HEIGHT = 74;
const int MARGIN = 8;
const int GAP = 4;
const int ROW_TOP = 46;
const int ROW_HEIGHT = 22;
const int LABEL_WIDTH = 38;
const int FIELD_WIDTH = 72;
const int BUTTON_WIDTH = 54;
const int ANIMATE_WIDTH = 76;
const int TRACKBAR_HEIGHT = 30;
const UINT_PTR CHILD_SUBCLASS_ID = 1;
// Ctrl with a letter arrives in WM_CHAR as the letter's place in the alphabet, so Z, the 26th, is
// 0x1A.
const char CTRL_Y_CHARACTER = 0x19;
const char CTRL_A_CHARACTER = 0x01;
const char CTRL_Z_CHARACTER = 0x1A;
const char ESCAPE_CHARACTER = 0x1B;

// Owned by the window through GWLP_USERDATA and deleted in Destroyed. TakeRange keeps firstFrame
// <= lastFrame, which ClampFrame relies on.
struct SliderState {
    int firstFrame = 0;
    int lastFrame = 0;
    bool closable = true;
    // Asked again at every time move, so whatever it captures has to outlive the window. Empty
    // until SetTimeSliderKeyTimes, which ReachableKeys takes as no keys.
    KeyTimesSource keyTimes;
    std::function<void(bool)> originalShown;
};

// Null before CreateTimeSlider attaches the state and again after Destroyed, though messages
// arrive at both times; callers have to check.
SliderState* StateOf(HWND window) { return reinterpret_cast<SliderState*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

HWND Child(HWND window, int id) { return GetDlgItem(window, id); }

// Held to at least 1, because FrameOf divides by it.
int TicksPerFrame() { return std::max(1, GetTicksPerFrame()); }

TimeValue FrameTime(int frame) {
    // Multiplied in 64 bits and then held within int, so a far frame gives the last representable
    // time instead of overflowing.
    long long ticks = static_cast<long long>(frame) * TicksPerFrame();
    if (ticks > INT_MAX) return INT_MAX;
    if (ticks < INT_MIN) return INT_MIN;
    return static_cast<TimeValue>(ticks);
}

// The frame a time lies in, rounding down for negative times too.
int FrameOf(TimeValue time) {
    int ticks = TicksPerFrame();
    // Division truncates toward zero, so a negative remainder means one frame too high. At 160
    // ticks a frame, time -1 gives quotient 0 and remainder -1, hence frame -1; time -160 leaves
    // no remainder and stays at -1.
    int frame = time / ticks;
    return time % ticks < 0 ? frame - 1 : frame;
}

// Takes a long long so that a typed number too large for int is held within the range before it is
// narrowed.
int ClampFrame(const SliderState& state, long long frame) {
    return static_cast<int>(std::clamp<long long>(frame, state.firstFrame, state.lastFrame));
}

int ShownFrame(HWND window) {
    return static_cast<int>(SendMessageA(Child(window, TIME_SLIDER_TRACKBAR_ID), TBM_GETPOS, 0, 0));
}

void ShowFrameInField(HWND window, int frame) {
    HWND field = Child(window, TIME_SLIDER_FRAME_ID);
    SetWindowTextA(field, std::to_string(frame).c_str());
    // A cleared modify flag marks the text as the window's own, so FieldBeingTyped lets the next
    // time move replace it.
    SendMessageA(field, EM_SETMODIFY, FALSE, 0);
}

// Text typed but not entered yet stays while the time moves.
bool FieldBeingTyped(HWND window) {
    HWND field = Child(window, TIME_SLIDER_FRAME_ID);
    return GetFocus() == field && SendMessageA(field, EM_GETMODIFY, 0, 0);
}

// A disabled child cannot keep the focus; the trackbar takes it instead of
// nobody, so the keys still reach this window.
void EnableChild(HWND window, int id, bool on) {
    HWND child = Child(window, id);
    if (!on && GetFocus() == child) SetFocus(Child(window, TIME_SLIDER_TRACKBAR_ID));
    EnableWindow(child, on ? TRUE : FALSE);
}

// The key times within the window's frames, sorted.
std::vector<TimeValue> ReachableKeys(const SliderState& state) {
    std::vector<TimeValue> keys = state.keyTimes ? state.keyTimes() : std::vector<TimeValue>();
    // The upper bound is the start of the last frame. With frames 0-100 at 160 ticks, a key at
    // 16000 is kept and one at 16001 is dropped.
    TimeValue lowest = FrameTime(state.firstFrame), highest = FrameTime(state.lastFrame);
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](TimeValue key) { return key < lowest || key > highest; }),
               keys.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The nearest key before (direction < 0) or after `now`.
bool NeighbourKey(const std::vector<TimeValue>& sortedKeys, TimeValue now, int direction, TimeValue& key) {
    if (direction < 0) {
        auto before = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), now);
        if (before == sortedKeys.begin()) return false;
        key = *(before - 1);
        return true;
    }
    auto after = std::upper_bound(sortedKeys.begin(), sortedKeys.end(), now);
    if (after == sortedKeys.end()) return false;
    key = *after;
    return true;
}

void UpdateKeyButtons(HWND window, const SliderState& state) {
    std::vector<TimeValue> keys = ReachableKeys(state);
    // `key` only receives the neighbour found; the buttons need just the yes or no.
    TimeValue now = standin::TheInterface()->CurrentTime(), key;
    EnableChild(window, TIME_SLIDER_PREVIOUS_KEY_ID, NeighbourKey(keys, now, -1, key));
    EnableChild(window, TIME_SLIDER_NEXT_KEY_ID, NeighbourKey(keys, now, 1, key));
}

void UpdateUndoButtons(HWND window) {
    EnableChild(window, TIME_SLIDER_UNDO_ID, standin::CanUndo());
    EnableChild(window, TIME_SLIDER_REDO_ID, standin::CanRedo());
}

// The window is the context pointer given to WatchUndo; Destroyed passes the same pair to end the
// watch.
void UndoChanged(void* window) noexcept { UpdateUndoButtons(static_cast<HWND>(window)); }

// The host's time moved (or is told again): show its frame.
void FollowTime(HWND window, TimeValue time) {
    SliderState* state = StateOf(window);
    if (!state) return;
    int frame = ClampFrame(*state, FrameOf(time));
    // TBM_SETPOS sends no WM_HSCROLL back, so showing the time here does not set it again.
    SendMessageA(Child(window, TIME_SLIDER_TRACKBAR_ID), TBM_SETPOS, TRUE, frame);
    if (!FieldBeingTyped(window)) ShowFrameInField(window, frame);
    UpdateKeyButtons(window, *state);
}

// Moves the host's time to `frame`, or only shows it when the host is there.
void GoToFrame(HWND window, int frame) {
    // Ticks are compared, so a time inside a frame still moves to the frame's start: at 160 ticks
    // a frame, going to frame 5 from time 850 sets 800. When the times are equal, FollowTime still
    // puts the controls right.
    TimeValue time = FrameTime(frame);
    if (time != standin::TheInterface()->CurrentTime())
        standin::SetCurrentTime(time);
    else
        FollowTime(window, time);
}

// The position is read from the trackbar instead of the scroll message, so drags, clicks and arrow
// keys take one path.
void FrameMoved(HWND window) { GoToFrame(window, ShownFrame(window)); }

void GoToKey(HWND window, int direction) {
    SliderState* state = StateOf(window);
    TimeValue key;
    // The key's own time is set, not its frame's, so a key between two frames is reached exactly.
    if (state && NeighbourKey(ReachableKeys(*state), standin::TheInterface()->CurrentTime(), direction, key))
        standin::SetCurrentTime(key);
}

std::string Trimmed(const std::string& text) {
    // The text kept is the half-open range from first to end; for blank text the two meet and the
    // result is empty. The casts matter because isspace is undefined for negative char values.
    size_t first = 0, end = text.size();
    while (first < end && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (end > first && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(first, end - first);
}

// A whole decimal number within long long; the caller holds it within the frames.
bool ParseFrameText(const std::string& text, long long& frame) {
    std::string number = Trimmed(text);
    // strtoll would take an empty string as 0 with nothing left over, so it is refused first.
    if (number.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success. Text such as "12.5" stops
    // at the point, so *end is not the terminator and the entry is refused.
    errno = 0;
    char* end = nullptr;
    frame = std::strtoll(number.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

std::string FieldText(HWND window) {
    char text[64] = "";
    GetWindowTextA(Child(window, TIME_SLIDER_FRAME_ID), text, sizeof text);
    return text;
}

// Enter in the field: a number moves there, held within the frames; any
// other entry gives way to the frame shown before.
void FrameEntered(HWND window) {
    SliderState* state = StateOf(window);
    long long typed;
    if (!state) return;
    if (ParseFrameText(FieldText(window), typed)) {
        int frame = ClampFrame(*state, typed);
        // Shown before the move: this clears the modify flag, without which FollowTime would take
        // the field as still being typed in. With frames 0-100, an entry of 500 becomes 100 in
        // both places.
        ShowFrameInField(window, frame);
        GoToFrame(window, frame);
    } else {
        ShowFrameInField(window, ShownFrame(window));
    }
    // Selects the whole entry, so the next digits typed replace it.
    SendMessageA(Child(window, TIME_SLIDER_FRAME_ID), EM_SETSEL, 0, -1);
}

void AnimateClicked(HWND window) {
    // An automatic check box has already flipped when BN_CLICKED arrives, so this reads the new
    // state.
    standin::SetAnimateMode(IsDlgButtonChecked(window, TIME_SLIDER_ANIMATE_ID) == BST_CHECKED);
}

void Command(HWND window, int id, int code) {
    if (id == TIME_SLIDER_FRAME_ID) {
        // Text left without Enter is dropped.
        if (code == EN_KILLFOCUS) ShowFrameInField(window, ShownFrame(window));
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case TIME_SLIDER_ANIMATE_ID:
        AnimateClicked(window);
        break;
    case TIME_SLIDER_PREVIOUS_KEY_ID:
        GoToKey(window, -1);
        break;
    case TIME_SLIDER_NEXT_KEY_ID:
        GoToKey(window, 1);
        break;
    case TIME_SLIDER_UNDO_ID:
        standin::Undo();
        break;
    case TIME_SLIDER_REDO_ID:
        standin::Redo();
        break;
    case TIME_SLIDER_ORIGINAL_ID:
        // Empty until AddTimeSliderOriginalBox has stored the callback, which it does after making
        // the box.
        if (SliderState* state = StateOf(window))
            if (state->originalShown) state->originalShown(IsDlgButtonChecked(window, id) == BST_CHECKED);
        break;
    default:
        break;
    }
}

// Enter, Escape and Ctrl+A (select all, which the system's field leaves
// out) in the frame field, with the characters they type.
bool FieldKey(HWND field, UINT message, WPARAM wParam) {
    HWND window = GetParent(field);
    // The work is done at WM_KEYDOWN; the character that follows is swallowed here, as a
    // single-line edit control would beep at it.
    if (message == WM_CHAR)
        return wParam == '\r' || wParam == static_cast<WPARAM>(ESCAPE_CHARACTER) ||
               wParam == static_cast<WPARAM>(CTRL_A_CHARACTER);
    if (message != WM_KEYDOWN) return false;
    // Alt must be up, because AltGr reports Ctrl and Alt together and may be typing a character.
    if (wParam == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
        SendMessageA(field, EM_SETSEL, 0, -1);
        return true;
    }
    if (wParam == VK_RETURN) {
        FrameEntered(window);
        return true;
    }
    if (wParam == VK_ESCAPE) {
        ShowFrameInField(window, ShownFrame(window));
        return true;
    }
    return false;
}

// Tab and Shift+Tab move to the next and previous enabled control, as in a
// dialog; true when the key was one.
bool TabKey(HWND child, UINT message, WPARAM wParam) {
    // VK_TAB and the tab character are both 9, so this one test serves WM_KEYDOWN and WM_CHAR.
    if (wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    if (message == WM_CHAR) return true;  // no tab character, and no beep
    if (message != WM_KEYDOWN) return false;
    HWND next = GetNextDlgTabItem(GetParent(child), child, GetKeyState(VK_SHIFT) < 0);
    if (next) SetFocus(next);
    return true;
}

// The setup dialog's modal loop hands keys straight to the focused child,
// so each child looks for the undo keys and Tab itself.
LRESULT CALLBACK ChildProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    return standin::AnswerOrFail(LRESULT{0}, [&]() -> LRESULT {
        // The subclass has to come off before the child is gone; the message still goes on to
        // DefSubclassProc below.
        if (message == WM_NCDESTROY) RemoveWindowSubclass(child, ChildProc, CHILD_SUBCLASS_ID);
        // Comes before the control's own handling, so in the frame field Ctrl+Z undoes the host's
        // last change and not the typing.
        if (HandleUndoKey(message, wParam)) return 0;
        if (TabKey(child, message, wParam)) return 0;
        if (GetDlgCtrlID(child) == TIME_SLIDER_FRAME_ID && FieldKey(child, message, wParam)) return 0;
        return DefSubclassProc(child, message, wParam, lParam);
    });
}

bool MakeChild(HWND parent, const char* className, const char* text, DWORD style, int id, RECT place) {
    // For a child window the menu argument carries the control's ID, by which Child and WM_COMMAND
    // find it.
    HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    if (!child) return false;
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return SetWindowSubclass(child, ChildProc, CHILD_SUBCLASS_ID, 0) != FALSE;
}

// Places the next control of the row, `width` wide, after the last one.
RECT NextInRow(int& x, int width, int gapAfter = GAP) {
    RECT place = {x, ROW_TOP, x + width, ROW_TOP + ROW_HEIGHT};
    x += width + gapAfter;
    return place;
}

bool MakeChildren(HWND window) {
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    int x = MARGIN;
    RECT label = NextInRow(x, LABEL_WIDTH);
    label.top += 3;
    // The && chain runs left to right, so its order sets the places in the row and also the Tab
    // order. The first failure stops it, and CreateTimeSlider then destroys the window with the
    // children made so far.
    return MakeChild(window, TRACKBAR_CLASSA, "", WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS, TIME_SLIDER_TRACKBAR_ID,
                     {MARGIN, MARGIN, CLIENT_WIDTH - MARGIN, MARGIN + TRACKBAR_HEIGHT}) &&
           MakeChild(window, "STATIC", "Frame", SS_RIGHT, TIME_SLIDER_LABEL_ID, label) &&
           MakeChild(window, "EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, TIME_SLIDER_FRAME_ID,
                     NextInRow(x, FIELD_WIDTH, 2 * GAP)) &&
           MakeChild(window, "BUTTON", "< Key", button, TIME_SLIDER_PREVIOUS_KEY_ID, NextInRow(x, BUTTON_WIDTH)) &&
           MakeChild(window, "BUTTON", "Key >", button, TIME_SLIDER_NEXT_KEY_ID,
                     NextInRow(x, BUTTON_WIDTH, 3 * GAP)) &&
           MakeChild(window, "BUTTON", "Undo", button, TIME_SLIDER_UNDO_ID, NextInRow(x, BUTTON_WIDTH)) &&
           MakeChild(window, "BUTTON", "Redo", button, TIME_SLIDER_REDO_ID, NextInRow(x, BUTTON_WIDTH, 3 * GAP)) &&
           MakeChild(window, "BUTTON", "Animate", WS_TABSTOP | BS_AUTOCHECKBOX, TIME_SLIDER_ANIMATE_ID,
                     NextInRow(x, ANIMATE_WIDTH));
}

// The watch ends first, so no undo report reaches a dead window. The pointer is cleared because
// DefWindowProcA still runs after this. The state may be null when creation failed early, and
// deleting null does nothing.
void Destroyed(HWND window) {
    standin::UnwatchUndo(UndoChanged, window);
    delete StateOf(window);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandleUndoKey(message, wParam)) return 0;
    switch (message) {
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == Child(window, TIME_SLIDER_TRACKBAR_ID)) FrameMoved(window);
        return 0;
    case WM_COMMAND:
        Command(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case MSG_TIME_CHANGE:
        FollowTime(window, static_cast<TimeValue>(lParam));
        return 0;
    case WM_SETFOCUS:
        // Activation gives the focus to the window itself; passing it to a child lets ChildProc
        // see the keys.
        SetFocus(Child(window, TIME_SLIDER_TRACKBAR_ID));
        return 0;
    case WM_CLOSE:
        // Returning 0 keeps the window open; otherwise the default handling destroys it.
        if (StateOf(window) && !StateOf(window)->closable) return 0;
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) return 0;
        break;
    case WM_NCDESTROY:
        Destroyed(window);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK TimeSliderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers build strings and vectors and so can throw, and no exception may unwind through the
    // system's message dispatch.
    return standin::AnswerOrFail(LRESULT{0}, [&] { return HandleMessage(window, message, wParam, lParam); });
}

bool RegisterWindowClass() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The class outlives its windows, so a second slider in the same process finds it already
    // registered.
    if (GetClassInfoExA(instance, WINDOW_CLASS, &windowClass)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TimeSliderProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WINDOW_CLASS;
    return RegisterClassExA(&windowClass) != 0;
}

// Along the bottom of the work area, where it hides little of a dialog
// centred over the main window.
POINT Placement(SIZE size) {
    // These values stand if the work area cannot be read. A window 480 by 100 would then go to x =
    // (1024 - 480) / 2 = 272 and y = 768 - 100 - 16 = 652.
    RECT work = {0, 0, 1024, 768};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left + ((work.right - work.left) - size.cx) / 2, work.bottom - size.cy - 16};
}

// Ticks every tenth of the frames: set before the range, so that a wide
// range never asks the trackbar for a tick at every frame.
void SetTrackbarRange(HWND trackbar, int firstFrame, int lastFrame) {
    long long span = static_cast<long long>(lastFrame) - firstFrame;
    // The page step is the same as the tick spacing: 0-100 gives 10, while a span of 20 or less
    // gives 1.
    WPARAM step = static_cast<WPARAM>(span > 20 ? span / 10 : 1);
    SendMessageA(trackbar, TBM_SETTICFREQ, step, 0);
    SendMessageA(trackbar, TBM_SETPAGESIZE, 0, static_cast<LPARAM>(step));
    SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, firstFrame);
    SendMessageA(trackbar, TBM_SETRANGEMAX, TRUE, lastFrame);
}

HWND MakeWindow() {
    // No minimize box: without a window manager nothing could restore the
    // window, and the dialog needs it while it is open.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_TOOLWINDOW;
    RECT frame = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    // Grows the rectangle by the caption and borders, so the client area comes out at exactly the
    // size the layout counts on.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    SIZE size = {frame.right - frame.left, frame.bottom - frame.top};
    POINT place = Placement(size);
    // Made without an owner and not yet visible. A modal dialog disables its owner, so this window
    // stays usable beside one; CreateTimeSlider shows it once it is filled.
    return CreateWindowExA(exStyle, WINDOW_CLASS, WINDOW_TITLE, style, place.x, place.y, size.cx, size.cy, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

void TakeRange(HWND window, SliderState& state, int firstFrame, int lastFrame) {
    // Bounds given in reverse are swapped, since std::clamp is undefined when the lower one is
    // larger.
    state.firstFrame = std::min(firstFrame, lastFrame);
    state.lastFrame = std::max(firstFrame, lastFrame);
    SetTrackbarRange(Child(window, TIME_SLIDER_TRACKBAR_ID), state.firstFrame, state.lastFrame);
}

void SetUp(HWND window, SliderState& state, int firstFrame, int lastFrame, int currentFrame, bool animate) {
    // The range comes first because ClampFrame below reads it.
    TakeRange(window, state, firstFrame, lastFrame);
    CheckDlgButton(window, TIME_SLIDER_ANIMATE_ID, animate ? BST_CHECKED : BST_UNCHECKED);
    // Checking the box from code sends no BN_CLICKED, so the host's mode is set separately.
    standin::SetAnimateMode(animate);
    standin::WatchUndo(UndoChanged, window);
    UpdateUndoButtons(window);
    // Registered before the time is set, so that this window is among those told.
    standin::RegisterInteractiveDialog(window);
    // Told even when the host is at that time already: every dialog agrees.
    standin::SetCurrentTime(FrameTime(ClampFrame(state, currentFrame)));
    FollowTime(window, standin::TheInterface()->CurrentTime());
}

}  // namespace

HWND CreateTimeSlider(int firstFrame, int lastFrame, int currentFrame, bool animate) {
    INITCOMMONCONTROLSEX common = {sizeof common, ICC_BAR_CLASSES};
    InitCommonControlsEx(&common);
    if (!RegisterWindowClass()) return nullptr;
    HWND window = MakeWindow();
    if (!window) return nullptr;
    // From the next call on, the window owns the state: the later failure path just destroys the
    // window, and WM_NCDESTROY deletes the state. Deleting it here as well would free it twice.
    auto* state = new (std::nothrow) SliderState();
    if (!state) {
        DestroyWindow(window);
        return nullptr;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    if (!MakeChildren(window)) {
        DestroyWindow(window);
        return nullptr;
    }
    SetUp(window, *state, firstFrame, lastFrame, currentFrame, animate);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    return window;
}

void SetTimeSliderRange(HWND slider, int firstFrame, int lastFrame) {
    SliderState* state = StateOf(slider);
    if (!state) return;
    TakeRange(slider, *state, firstFrame, lastFrame);
    TimeValue now = standin::TheInterface()->CurrentTime();
    int frame = FrameOf(now);
    // Compared by frame, so a time part-way into the last frame stays where it is. A time outside
    // moves to the nearest end; otherwise the key buttons still need refreshing for the new range.
    if (frame < state->firstFrame || frame > state->lastFrame)
        GoToFrame(slider, ClampFrame(*state, frame));
    else
        FollowTime(slider, now);
}

void SetTimeSliderKeyTimes(HWND slider, KeyTimesSource source) {
    SliderState* state = StateOf(slider);
    if (!state) return;
    state->keyTimes = std::move(source);
    UpdateKeyButtons(slider, *state);
}

// Merges the keys of all the node's tracks into one ascending list; a time keyed on two tracks
// appears once, so a step between keys always moves the time.
std::vector<TimeValue> KeyTimesOf(ITrackViewNode* node) {
    std::vector<TimeValue> times;
    for (const standin::KeyframeTrack& track : standin::KeyframeTracks(node))
        for (const standin::KeyframeController::Key& key : track.controller->Keys()) times.push_back(key.time);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool AddTimeSliderOriginalBox(HWND slider, std::function<void(bool)> shown) {
    SliderState* state = StateOf(slider);
    if (!state || Child(slider, TIME_SLIDER_ORIGINAL_ID)) return false;
    // One more place at the end of the row, and the window as much wider.
    RECT client;
    GetClientRect(slider, &client);
    // The old right margin becomes a group gap: in a client 470 wide the box runs from 470 - 8 +
    // 12 = 474 to 550. Widening by 76 + 12 = 88 gives 558, which leaves the margin of 8 again.
    int x = client.right - MARGIN + 3 * GAP;
    if (!MakeChild(slider, "BUTTON", "Original", WS_TABSTOP | BS_AUTOCHECKBOX, TIME_SLIDER_ORIGINAL_ID,
                   NextInRow(x, ANIMATE_WIDTH)))
        return false;
    RECT frame;
    GetWindowRect(slider, &frame);
    int wider = ANIMATE_WIDTH + 3 * GAP;
    // Moving left by half the added width keeps the window centred where it was.
    SetWindowPos(slider, nullptr, frame.left - wider / 2, frame.top, frame.right - frame.left + wider,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    state->originalShown = std::move(shown);
    return true;
}

void SetTimeSliderClosable(HWND slider, bool closable) {
    SliderState* state = StateOf(slider);
    if (!state) return;
    // WM_CLOSE reads this flag; the greyed menu item only shows it. DestroyWindow sends no
    // WM_CLOSE, so the owner can still remove a window that is not closable.
    state->closable = closable;
    EnableMenuItem(GetSystemMenu(slider, FALSE), SC_CLOSE, MF_BYCOMMAND | (closable ? MF_ENABLED : MF_GRAYED));
    // The caption's close box follows the menu at the next frame paint.
    SetWindowPos(slider, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// True means the message is used up and must not be passed on. The step is taken at WM_KEYDOWN,
// and the WM_CHAR it produces is swallowed without a second step.
bool HandleUndoKey(UINT message, WPARAM wParam) {
    if (message != WM_KEYDOWN && message != WM_CHAR) return false;
    if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return false;
    if (message == WM_CHAR)
        return wParam == static_cast<WPARAM>(CTRL_Z_CHARACTER) || wParam == static_cast<WPARAM>(CTRL_Y_CHARACTER);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (wParam == 'Z' && !shift) {
        standin::Undo();
        return true;
    }
    // Z gets here only with Shift held, so Ctrl+Shift+Z redoes, as Ctrl+Y does.
    if (wParam == 'Y' || wParam == 'Z') {
        standin::Redo();
        return true;
    }
    return false;
}

namespace {

// A hook procedure is given no context pointer, so these two carry it. They have room for one
// DialogUndoKeys at a time.
HHOOK dialogUndoHook = nullptr;
HWND dialogUndoOwner = nullptr;

LRESULT CALLBACK DialogUndoFilter(int code, WPARAM wParam, LPARAM lParam) {
    return standin::AnswerOrFail(LRESULT{0}, [&]() -> LRESULT {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        // The root of the focused control is the dialog, and its owner must be the window given to
        // DialogUndoKeys. The time window has no owner, so its keys pass through to ChildProc and
        // are not handled twice. TRUE tells the dialog's loop that the message is done.
        if (code == MSGF_DIALOGBOX && message && message->hwnd &&
            GetWindow(GetAncestor(message->hwnd, GA_ROOT), GW_OWNER) == dialogUndoOwner &&
            HandleUndoKey(message->message, message->wParam))
            return TRUE;
        return CallNextHookEx(dialogUndoHook, code, wParam, lParam);
    });
}

}  // namespace

DialogUndoKeys::DialogUndoKeys(HWND owner) {
    dialogUndoOwner = owner;
    // Limited to this thread, so the procedure needs no module handle and sees no other thread's
    // dialogs. The owner is set first because the filter compares against it.
    dialogUndoHook = SetWindowsHookExA(WH_MSGFILTER, DialogUndoFilter, nullptr, GetCurrentThreadId());
}

DialogUndoKeys::~DialogUndoKeys() {
    // The handle is null when the hook could not be installed; the dialog then ran without these
    // keys.
    if (dialogUndoHook) UnhookWindowsHookEx(dialogUndoHook);
    dialogUndoHook = nullptr;
    dialogUndoOwner = nullptr;
}
