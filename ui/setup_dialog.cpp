// The setup dialog: opening, the enable rules, OK and Cancel, live edits of
// the three animated values under the host's undo hold, and following the
// tracks when the node changes or the host's time moves.
#include "setup_dialog.h"

#include <new>
#include <utility>

#include "../filter/color_forms.h"
#include "../filter/glow_filter.h"
#include "../filter/tracks.h"
#include "../host/bmm.h"
#include "../plugin/plugin_info.h"
#include "../resources/resource_ids.h"
#include "glow_node_notifier.h"

static_assert(IDC_WHOLE_IMAGE == SOURCE_WHOLE_IMAGE && IDC_MATERIAL_CHANNEL == SOURCE_MATERIAL_CHANNEL &&
                  IDC_OBJECT_CHANNEL == SOURCE_OBJECT_CHANNEL && IDC_COLOR_MATERIAL == COLOR_FROM_MATERIAL &&
                  IDC_COLOR_USER == COLOR_FROM_USER,
              "the settings store the radio buttons' IDs");

namespace {

// The module state of the one dialog that may be open.
// The filter whose dialog is open; null before the first WM_INITDIALOG and
// again from the end of WM_DESTROY.
GlowFilter* dialogFilter = nullptr;
// Fetched at WM_INITDIALOG, released and nulled at WM_DESTROY.
ISpinnerControl* materialSpinner = nullptr;
ISpinnerControl* objectSpinner = nullptr;
ISpinnerControl* thresholdSpinner = nullptr;
ISpinnerControl* sizeSpinner = nullptr;
IColorSwatch* colorSwatch = nullptr;
COLORREF swatchColor = 0;    // the colour last loaded into the swatch
bool holdOpen = false;       // the dialog began an undo hold not yet closed
bool reloadPending = false;  // the node changed: reload at the next paint

const TimeValue CURRENT_TIME = -1;
const char UNDO_NAME[] = "Parameter Change";

const int MATERIAL_ID_MAX = 15;
const int OBJECT_ID_MAX = 65535;
const float THRESHOLD_MIN = 0.0f;
const float THRESHOLD_MAX = 255.0f;
const float GLOW_SIZE_MIN = 1.0f;
const float GLOW_SIZE_MAX = 100.0f;

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

// Begin calls of this dialog that no Accept or Cancel has closed yet. A
// begin while a hold is open nests on the host's hold, and the flag alone
// cannot tell how deep: closing the dialog closes every level.
int holdDepth = 0;

// Hold steps. The flag follows the dialog's own Begin, Accept and Cancel.
void BeginHold() {
    theHold.Begin();
    ++holdDepth;
    holdOpen = true;
}

void BeginHoldIfNeeded() {
    if (!holdOpen) BeginHold();
}

void CloseHold(bool keep) {
    if (keep)
        theHold.Accept(UNDO_NAME);
    else
        theHold.Cancel();
    if (holdDepth > 0) --holdDepth;
    holdOpen = false;
}

void EndHold(bool keep) {
    if (holdOpen) CloseHold(keep);
}

// A hold left open would swallow every later change in the host; the live
// edits it holds become undo entries named like the others.
void AcceptOpenHolds() {
    while (holdDepth > 0) CloseHold(true);
    holdOpen = false;
}

// Reads the Color track into `color`; after a failed read `color` stays.
void ReadColorTrack(GlowFilter& filter, TimeValue t) {
    FloatColor value;
    if (filter.GetTrackValue(COLOR_TRACK_ID, &value, t)) FloatToColor16(value, &filter.color);
}

// The Color, Threshold and Size tracks at the host's current time; a value
// whose read fails stays.
void ReadTracksNow(GlowFilter& filter) {
    ReadColorTrack(filter, CURRENT_TIME);
    filter.GetTrackValue(THRESHOLD_TRACK_ID, &filter.threshold, CURRENT_TIME);
    filter.GetTrackValue(SIZE_TRACK_ID, &filter.size, CURRENT_TIME);
}

// Asks the controller the last read left behind about a key at the host's
// current time, which need not be the time that was read.
void ShowKeyMark(GlowFilter& filter, ISpinnerControl* spinner) {
    Interface* host = filter.Max();
    if (!host || !filter.currentControl || !spinner) return;
    spinner->SpinnerShowKeyMark(filter.currentControl->ControlHasKeyAt(host->CurrentTime(), 0));
}

void SetSpinnerFloat(ISpinnerControl* spinner, float value) {
    if (spinner) spinner->SpinnerSetFloat(value, 0);
}

void SetSwatchColor(COLORREF value) {
    if (colorSwatch) colorSwatch->SwatchSetColor(value, 0);
}

ISpinnerControl* SetUpIntSpinner(HWND dialog, int spinnerId, int editId, int maximum, int value) {
    ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, spinnerId));
    if (!spinner) return nullptr;
    spinner->SpinnerAttachEdit(GetDlgItem(dialog, editId), EDIT_KIND_INT);
    spinner->SpinnerSetIntRange(0, maximum, 0);
    spinner->SpinnerSetInt(value, 0);
    return spinner;
}

ISpinnerControl* SetUpFloatSpinner(HWND dialog, int spinnerId, int editId, float minimum, float maximum,
                                   float value) {
    ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, spinnerId));
    if (!spinner) return nullptr;
    spinner->SpinnerAttachEdit(GetDlgItem(dialog, editId), EDIT_KIND_FLOAT);
    spinner->SpinnerSetFloatRange(minimum, maximum, 0);
    spinner->SpinnerSetFloat(value, 0);
    return spinner;
}

void WatchNode(GlowFilter& filter, HWND dialog) {
    if (!filter.Node()) return;
    filter.notifier = new (std::nothrow) GlowNodeNotifier(dialog);
    if (filter.notifier) filter.Node()->NodeWatch(filter.notifier);
}

int InitDialog(GlowFilter& filter, HWND dialog) {
    holdOpen = false;
    holdDepth = 0;
    reloadPending = false;
    filter.MakeDlgInteractive(dialog);
    CenterWindow(dialog, TheManager->AppWnd());
    filter.FilterUpdate();
    WatchNode(filter, dialog);
    ReadTracksNow(filter);

    CheckRadioButton(dialog, IDC_WHOLE_IMAGE, IDC_OBJECT_CHANNEL, filter.sourceMode);
    CheckRadioButton(dialog, IDC_COLOR_MATERIAL, IDC_COLOR_USER, filter.colorSource);

    Color16ToColorRef(filter.color, &swatchColor);
    const char* title = LoadResString(IDS_GLOW_COLOR);
    colorSwatch = GetIColorSwatch(GetDlgItem(dialog, IDC_COLOR_SWATCH), swatchColor, title);

    materialSpinner = SetUpIntSpinner(dialog, IDC_MATERIAL_SPINNER, IDC_MATERIAL_EDIT, MATERIAL_ID_MAX,
                                      filter.materialId);
    objectSpinner = SetUpIntSpinner(dialog, IDC_OBJECT_SPINNER, IDC_OBJECT_EDIT, OBJECT_ID_MAX, filter.objectId);
    thresholdSpinner = SetUpFloatSpinner(dialog, IDC_THRESHOLD_SPINNER, IDC_THRESHOLD_EDIT, THRESHOLD_MIN,
                                         THRESHOLD_MAX, filter.threshold);
    sizeSpinner = SetUpFloatSpinner(dialog, IDC_SIZE_SPINNER, IDC_SIZE_EDIT, GLOW_SIZE_MIN, GLOW_SIZE_MAX, filter.size);

    UpdateEnables(dialog);
    return 1;  // the platform focuses the first tab stop, OK
}

// With several source buttons checked the highest-numbered one wins; with
// none the stored mode stays. The ID fields are taken even when disabled.
void ApplyOk(GlowFilter& filter, HWND dialog) {
    for (int id = IDC_WHOLE_IMAGE; id <= IDC_OBJECT_CHANNEL; ++id)
        if (IsChecked(dialog, id)) filter.sourceMode = id;
    if (materialSpinner) filter.materialId = materialSpinner->SpinnerInt();
    if (objectSpinner) filter.objectId = objectSpinner->SpinnerInt();
    if (thresholdSpinner) filter.threshold = thresholdSpinner->SpinnerFloat();
    if (sizeSpinner) filter.size = sizeSpinner->SpinnerFloat();
    filter.colorSource = IsChecked(dialog, IDC_COLOR_MATERIAL) ? COLOR_FROM_MATERIAL : COLOR_FROM_USER;
    if (colorSwatch) ColorRefToColor16(colorSwatch->SwatchColor(), &filter.color);
}

int Command(GlowFilter& filter, HWND dialog, WPARAM wParam) {
    int id = LOWORD(wParam);
    if (id >= IDC_WHOLE_IMAGE && id <= IDC_COLOR_USER) {
        UpdateEnables(dialog);
    } else if (id == IDOK) {
        // No track is written: they already hold every live edit.
        ApplyOk(filter, dialog);
        EndDialog(dialog, 1);
    } else if (id == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return 1;
}

void ReleaseSpinner(ISpinnerControl*& spinner) {
    if (!spinner) return;
    ReleaseISpinner(spinner);
    spinner = nullptr;
}

int Destroy(GlowFilter& filter) {
    if (filter.Node() && filter.notifier) {
        filter.Node()->NodeUnwatch(filter.notifier);
        delete filter.notifier;
        filter.notifier = nullptr;
    }
    ReleaseSpinner(materialSpinner);
    ReleaseSpinner(objectSpinner);
    ReleaseSpinner(thresholdSpinner);
    ReleaseSpinner(sizeSpinner);
    if (colorSwatch) {
        ReleaseIColorSwatch(colorSwatch);
        colorSwatch = nullptr;
    }
    // Done last, once nothing watches the node for this dialog any more.
    AcceptOpenHolds();
    return 0;
}

void ReloadAtPaint(GlowFilter& filter) {
    if (!reloadPending) return;
    ReadTracksNow(filter);
    Color16ToColorRef(filter.color, &swatchColor);
    SetSwatchColor(swatchColor);
    SetSpinnerFloat(thresholdSpinner, filter.threshold);
    SetSpinnerFloat(sizeSpinner, filter.size);
    reloadPending = false;
}

// Shows the values at `t`; the key marks tell about the host's current time.
void ShowTime(GlowFilter& filter, TimeValue t) {
    ReadColorTrack(filter, t);
    Color16ToColorRef(filter.color, &swatchColor);
    SetSwatchColor(swatchColor);

    int read = filter.GetTrackValue(THRESHOLD_TRACK_ID, &filter.threshold, t);
    SetSpinnerFloat(thresholdSpinner, filter.threshold);
    if (read) ShowKeyMark(filter, thresholdSpinner);

    read = filter.GetTrackValue(SIZE_TRACK_ID, &filter.size, t);
    SetSpinnerFloat(sizeSpinner, filter.size);
    if (read) ShowKeyMark(filter, sizeSpinner);
}

// A live edit: the field first, then its track at the current time.
void SpinnerChanged(GlowFilter& filter, int id) {
    if (id == IDC_SIZE_SPINNER) {
        BeginHoldIfNeeded();
        if (sizeSpinner) filter.size = sizeSpinner->SpinnerFloat();
        filter.SetTrackValue(SIZE_TRACK_ID, &filter.size, CURRENT_TIME);
    } else if (id == IDC_THRESHOLD_SPINNER) {
        BeginHoldIfNeeded();
        if (thresholdSpinner) filter.threshold = thresholdSpinner->SpinnerFloat();
        filter.SetTrackValue(THRESHOLD_TRACK_ID, &filter.threshold, CURRENT_TIME);
    }
}

// swatchColor keeps the last loaded colour: the swatch shows its own.
void SwatchChanged(GlowFilter& filter) {
    BeginHoldIfNeeded();
    if (colorSwatch) ColorRefToColor16(colorSwatch->SwatchColor(), &filter.color);
    FloatColor value;
    Color16ToFloat(filter.color, &value);
    filter.SetTrackValue(COLOR_TRACK_ID, &value, CURRENT_TIME);
}

bool IsAnimatedSpinner(int id) { return id == IDC_SIZE_SPINNER || id == IDC_THRESHOLD_SPINNER; }

void ControlMessage(GlowFilter& filter, UINT message, WPARAM wParam) {
    int id = LOWORD(wParam);
    bool keep = HIWORD(wParam) != 0;
    switch (message) {
    case MSG_SPINNER_CHANGE:
        SpinnerChanged(filter, id);
        break;
    case MSG_SPINNER_BEGIN:
        if (IsAnimatedSpinner(id)) BeginHold();
        break;
    case MSG_SPINNER_END:
        if (IsAnimatedSpinner(id)) EndHold(keep);
        break;
    case MSG_EDIT_COMMIT:
        if (IsAnimatedSpinner(id)) EndHold(true);
        break;
    case MSG_SWATCH_CHANGE:
        SwatchChanged(filter);
        break;
    case MSG_SWATCH_BEGIN:
        if (id == IDC_COLOR_SWATCH) BeginHold();
        break;
    case MSG_SWATCH_END:
        if (id == IDC_COLOR_SWATCH) EndHold(keep);
        break;
    default:
        break;
    }
}

}  // namespace

void UpdateEnables(HWND dialog) {
    bool material = IsChecked(dialog, IDC_MATERIAL_CHANNEL);
    bool object = IsChecked(dialog, IDC_OBJECT_CHANNEL);
    Enable(dialog, IDC_MATERIAL_EDIT, material);
    Enable(dialog, IDC_MATERIAL_SPINNER, material);
    Enable(dialog, IDC_OBJECT_EDIT, object);
    Enable(dialog, IDC_OBJECT_SPINNER, object);
    Enable(dialog, IDC_COLOR_SWATCH, IsChecked(dialog, IDC_COLOR_USER));
}

// Once its dialog is destroyed the filter may be gone: messages from then
// until the next WM_INITDIALOG (WM_NCDESTROY among them) reach no filter.
INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) dialogFilter = reinterpret_cast<GlowFilter*>(lParam);
    if (!dialogFilter) return 0;
    int result = dialogFilter->HandleSetupMessage(dialog, message, wParam, lParam);
    if (message == WM_DESTROY) dialogFilter = nullptr;
    return result;
}

int GlowFilter::ShowControl(HWND parent) {
    return static_cast<int>(DialogBoxParamA(libraryInstance, MAKEINTRESOURCEA(setupDialogId & 0xFFFF), parent,
                                            SetupDlgProc, reinterpret_cast<LPARAM>(this)));
}

int GlowFilter::HandleSetupMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(*this, dialog);
    case WM_COMMAND:
        return Command(*this, dialog, wParam);
    case WM_DESTROY:
        return Destroy(*this);
    case WM_PAINT:
        ReloadAtPaint(*this);
        return 0;  // the platform paints
    case MSG_TRACKS_CHANGED:
        reloadPending = true;
        return 0;
    case MSG_TIME_CHANGE:
        ShowTime(*this, static_cast<TimeValue>(lParam));
        return 0;
    case MSG_SPINNER_CHANGE:
    case MSG_SPINNER_BEGIN:
    case MSG_SPINNER_END:
    case MSG_SWATCH_CHANGE:
    case MSG_SWATCH_BEGIN:
    case MSG_SWATCH_END:
    case MSG_EDIT_COMMIT:
        ControlMessage(*this, message, wParam);
        return 0;
    default:
        return 0;
    }
}

SetupDialogView ViewSetupDialog() {
    return {dialogFilter, materialSpinner, objectSpinner, thresholdSpinner, sizeSpinner, colorSwatch,
            swatchColor,  holdOpen,        reloadPending};
}

void LeaveSetupDialogFlags(bool hold, bool reload) {
    holdOpen = hold;
    reloadPending = reload;
}

void ExchangeSetupDialogControls(SetupDialogControls* controls) {
    std::swap(materialSpinner, controls->materialSpinner);
    std::swap(objectSpinner, controls->objectSpinner);
    std::swap(thresholdSpinner, controls->thresholdSpinner);
    std::swap(sizeSpinner, controls->sizeSpinner);
    std::swap(colorSwatch, controls->colorSwatch);
}
