// The host's core library: time, animation controllers, track-view nodes,
// the undo hold, custom controls and small helpers that plug-ins rely on.
// The host calls virtual operations by position, so their order is fixed.
#pragma once

#include <windows.h>

#ifdef ZELVANE_BUILDING_CORE
#define CORE_API __declspec(dllexport)
#else
#define CORE_API __declspec(dllimport)
#endif

// A signed count of host ticks; a frame number times GetTicksPerFrame.
typedef int TimeValue;

struct TimeInterval {
    TimeValue start;
    TimeValue end;
};

// Identifies a plug-in class or a parameter track.
struct ClassId {
    unsigned int first;
    unsigned int second;
};

inline bool operator==(ClassId a, ClassId b) { return a.first == b.first && a.second == b.second; }
inline bool operator!=(ClassId a, ClassId b) { return !(a == b); }

// The value of a colour track: nominally 0.0 to 1.0 per channel.
struct FloatColor {
    float r;
    float g;
    float b;
};

// The host application as a plug-in sees it.
class Interface {
public:
    virtual TimeValue CurrentTime() = 0;
    virtual TimeInterval TimeRange() = 0;
};

CORE_API int GetTicksPerFrame();

// An animation controller. `method` 1 asks for absolute values; `commit` 1
// makes a set final. ControlGetValue may narrow `valid`.
class Control {
public:
    virtual int ControlGetValue(TimeValue t, void* value, TimeInterval& valid, int method) = 0;
    virtual int ControlSetValue(TimeValue t, void* value, int commit, int method) = 0;
    virtual int ControlHasKeyAt(TimeValue t, DWORD flags) = 0;
    virtual ~Control() {}
};

CORE_API Control* NewDefaultColorController();
CORE_API Control* NewDefaultFloatController();

class ITrackViewNode;

// Told by a node about every change of one of its tracks. Not owned by the node.
class TrackChangeNotify {
public:
    virtual int Notify(ITrackViewNode* node, int trackIndex, unsigned int change) = 0;
};

class ITrackViewNode {
public:
    virtual int NodeFindTrack(ClassId id) = 0;
    // The node takes the controller. `position` -1 appends.
    virtual int NodeAddTrack(Control* control, const char* name, ClassId id, int position) = 0;
    virtual Control* NodeTrackController(ClassId id) = 0;
    virtual void NodeWatch(TrackChangeNotify* watcher) = 0;
    virtual void NodeUnwatch(TrackChangeNotify* watcher) = 0;
};

// The host's undo hold: controller changes made between Begin and Accept
// become one named undo entry; Cancel restores them.
class CORE_API Hold {
public:
    void Begin();
    void Accept(const char* undoName);
    void Cancel();
};

extern CORE_API Hold theHold;

// Standard HSV of an 8-bit colour, each of h, s and v on 0..255.
CORE_API void RGBtoHSV(COLORREF color, int* h, int* s, int* v);

// Moves `window` so that it is centred over `over`.
CORE_API void CenterWindow(HWND window, HWND over);

// Registers the window classes "CustEdit", "SpinnerControl" and "ColorSwatch".
CORE_API void InitCustomControls(HINSTANCE instance);

// Sent to every interactive dialog when the host's time changes; lParam: ticks.
const UINT MSG_TIME_CHANGE = 1059;

enum EditSpinnerKind {
    EDIT_KIND_INT = 0,
    EDIT_KIND_FLOAT = 1,
};

// Notifications that custom controls send to their parent window; the low
// word of wParam is the control's ID.
enum CustomControlMessage {
    MSG_SPINNER_CHANGE = 1624,
    MSG_SPINNER_BEGIN = 1625,
    MSG_SPINNER_END = 1626,    // high word: 1 keeps the change, 0 drops it
    MSG_SWATCH_CHANGE = 1627,
    MSG_SWATCH_BEGIN = 1630,
    MSG_SWATCH_END = 1631,     // high word: 1 keeps the change, 0 drops it
    MSG_EDIT_COMMIT = 1709,
};

class ISpinnerControl {
public:
    virtual void SpinnerAttachEdit(HWND edit, int kind) = 0;
    virtual void SpinnerSetIntRange(int minimum, int maximum, int limitCurrent) = 0;
    virtual void SpinnerSetFloatRange(float minimum, float maximum, int limitCurrent) = 0;
    virtual void SpinnerSetInt(int value, int notify) = 0;
    virtual void SpinnerSetFloat(float value, int notify) = 0;
    virtual int SpinnerInt() = 0;
    virtual float SpinnerFloat() = 0;
    virtual void SpinnerShowKeyMark(int show) = 0;
};

CORE_API ISpinnerControl* GetISpinner(HWND spinner);
CORE_API void ReleaseISpinner(ISpinnerControl* spinner);

class IColorSwatch {
public:
    virtual void SwatchSetColor(COLORREF color, int notify) = 0;
    virtual COLORREF SwatchColor() = 0;
};

CORE_API IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF color, const char* title);
CORE_API void ReleaseIColorSwatch(IColorSwatch* swatch);

// A plug-in class as the host sees it. The host calls these by position.
class ClassDesc {
public:
    virtual int ReservedQueryA() = 0;
    // Gives a new object of the class, which the host then owns, or null.
    virtual void* CreateFilter(int flags) = 0;
    virtual int ReservedQueryB(int argument) = 0;
    virtual int ReservedQueryC(int argument) = 0;
    virtual const char* ClassDisplayName() = 0;
    virtual int ClassKind() = 0;
    virtual ClassId ClassIdentity() = 0;
    virtual const char* ClassCategory() = 0;
    virtual int ReservedQueryD(int argument) = 0;
    virtual int ReservedQueryE() = 0;
    virtual void ReservedNoticeA(int argument) = 0;
    virtual void ReservedNoticeB(int argument) = 0;
    virtual int ReservedQueryF() = 0;
    virtual int ReservedQueryG(int argument) = 0;
    virtual int ReservedQueryH(int argument) = 0;
};

// The kind code of an image-filter class.
const int CLASS_KIND_IMAGE_FILTER = 0x0E00;
