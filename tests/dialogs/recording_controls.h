// Stand-ins for the open dialog's control interfaces that record every call
// the dialog makes. A test puts them into the dialog's module state while the
// dialog is open and puts the real ones back before it closes, so the host
// releases only what it handed out.
#pragma once

#include <string>
#include <vector>

#include "../../ui/setup_dialog.h"

class RecordingSpinner : public ISpinnerControl {
public:
    void SpinnerAttachEdit(HWND, int kind) override { calls.push_back("AttachEdit " + std::to_string(kind)); }
    void SpinnerSetIntRange(int, int, int) override { calls.push_back("SetIntRange"); }
    void SpinnerSetFloatRange(float, float, int) override { calls.push_back("SetFloatRange"); }
    void SpinnerSetInt(int v, int) override {
        intValue = v;
        calls.push_back("SetInt " + std::to_string(v));
    }
    void SpinnerSetFloat(float v, int) override {
        floatValue = v;
        calls.push_back("SetFloat " + Text(v));
    }
    int SpinnerInt() override { return intValue; }
    float SpinnerFloat() override { return floatValue; }
    void SpinnerShowKeyMark(int show) override { calls.push_back(show ? "KeyMark on" : "KeyMark off"); }

    static std::string Text(float v) { return std::to_string(v); }

    int intValue = 0;
    float floatValue = 0.0f;
    std::vector<std::string> calls;
};

class RecordingSwatch : public IColorSwatch {
public:
    void SwatchSetColor(COLORREF c, int) override {
        color = c;
        calls.push_back("SetColor " + std::to_string(c));
    }
    COLORREF SwatchColor() override { return color; }

    COLORREF color = 0;
    std::vector<std::string> calls;
};

// The five recorders, in the dialog's module state for as long as this lives.
class RecordedControls {
public:
    RecordedControls() : exchanged{&material, &object, &threshold, &size, &swatch} {
        ExchangeSetupDialogControls(&exchanged);
    }
    ~RecordedControls() { ExchangeSetupDialogControls(&exchanged); }
    RecordedControls(const RecordedControls&) = delete;
    RecordedControls& operator=(const RecordedControls&) = delete;

    RecordingSpinner material, object, threshold, size;
    RecordingSwatch swatch;

private:
    SetupDialogControls exchanged;  // the dialog's own while these are in
};
