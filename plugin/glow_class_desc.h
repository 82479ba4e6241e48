// The class descriptor of GlowFilter. The host calls its operations by position.
#pragma once

#include "../host/core.h"

class ImageFilter;

class GlowClassDesc : public ClassDesc {
public:
    int ReservedQueryA() override;
    void* CreateFilter(int flags) override;
    int ReservedQueryB(int argument) override;
    int ReservedQueryC(int argument) override;
    const char* ClassDisplayName() override;
    int ClassKind() override;
    ClassId ClassIdentity() override;
    const char* ClassCategory() override;
    int ReservedQueryD(int argument) override;
    int ReservedQueryE() override;
    void ReservedNoticeA(int argument) override;
    void ReservedNoticeB(int argument) override;
    int ReservedQueryF() override;
    int ReservedQueryG(int argument) override;
    int ReservedQueryH(int argument) override;
};

// The one descriptor object; every call gives the same one.
ClassDesc* GetGlowClassDesc();

// A new filter of the class with default settings, or null without memory.
// The filter (filter/) defines it: the plug-in frame knows filters only
// through the host's ImageFilter.
ImageFilter* NewGlowFilter();
