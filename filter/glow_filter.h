// The glow filter object: identification, settings block, parameter tracks,
// the render entries and the setup dialog's handler. The pass's working state
// lives in the render pass (render/), not here.
#pragma once

#include "../host/flt.h"
#include "glow_settings.h"

class GlowNodeNotifier;

// Answers the five identification operations from the module-level values.
class FilterIdentityBase : public ImageFilter {
public:
    const char* FilterName() override;
    const char* AuthorCredit() override;
    const char* CopyrightLine() override;
    int VersionNumber() override;
    int FilterFlags() override;
};

class GlowFilter : public FilterIdentityBase {
public:
    GlowFilter();

    int OpenAbout(HWND parent) override;
    int ShowControl(HWND parent) override;
    int Render(HWND progressWindow) override;
    DWORD EvaluateConfigure() override;
    int LoadConfigure(void* block) override;
    int SaveConfigure(void* block) override;
    DWORD ChannelsRequired() override;
    void FilterUpdate() override;

    // Parameter tracks. A negative time stands for the host's current time.
    int EnsureTrack(ClassId id, void* seed, const char* name, int kind);
    int GetTrackValue(ClassId id, void* value, TimeValue t);
    int SetTrackValue(ClassId id, void* value, TimeValue t);
    int EvalTrackAtFrame(ClassId id, void* value);

    // The straightforward pass that visits every kernel cell of every source
    // pixel; Render gives the same bits faster.
    int RenderReference(HWND progressWindow);

    int HandleSetupMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    GlowNodeNotifier* notifier;
    Control* currentControl;  // left by the last track operation

    // The settings, in block order (see GlowSettings). Render leaves the
    // threshold, size and colour it evaluated at the frame.
    int version;
    int sourceMode;
    int objectId;
    int materialId;
    float threshold;
    float size;
    BMM_Color_64 color;
    int colorSource;
};
