/*
 * Holds the glow's settings as one run of fields inside the filter object, laid out exactly like
 * GlowSettings, so that saving and loading are each a single memcpy starting at version. The
 * compile-time checks guard that layout. The constructor sets the defaults, a load replaces them
 * all at once, and the channel request follows whichever source mode is then current.
 */
#include "glow_filter.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "../plugin/plugin_info.h"

// offsetof on a class with virtual operations is conditionally supported;
// GCC gives the plain layout offset, which is what the block relies on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(GlowFilter, colorSource) - offsetof(GlowFilter, version) ==
                  offsetof(GlowSettings, colorSource),
              "the settings fields lie in block order without gaps");
static_assert(offsetof(GlowFilter, color) - offsetof(GlowFilter, version) == offsetof(GlowSettings, color),
              "the colour lies where the block has it");
#pragma GCC diagnostic pop

const char* FilterIdentityBase::FilterName() { return filterNameText; }
const char* FilterIdentityBase::AuthorCredit() { return authorCreditText; }
const char* FilterIdentityBase::CopyrightLine() { return copyrightText; }
int FilterIdentityBase::VersionNumber() { return filterVersion; }
int FilterIdentityBase::FilterFlags() { return filterFlags; }

GlowFilter::GlowFilter()
    : notifier(nullptr),
      currentControl(nullptr),
      version(SETTINGS_VERSION),
      sourceMode(SOURCE_WHOLE_IMAGE),
      objectId(0),
      materialId(0),
      threshold(0.0f),
      size(20.0f),
      color{65535, 65535, 65535, 65535},
      colorSource(COLOR_FROM_MATERIAL) {}

// Gives null rather than throwing when memory runs out, so the caller must test the result.
ImageFilter* NewGlowFilter() { return new (std::nothrow) GlowFilter(); }

DWORD GlowFilter::EvaluateConfigure() { return sizeof(GlowSettings); }

int GlowFilter::LoadConfigure(void* block) {
    if (!block) return 0;
    int blockVersion;
    // Copied out rather than read through a cast pointer, so the block needs no particular
    // alignment.
    std::memcpy(&blockVersion, block, sizeof blockVersion);
    // Checked before anything is written: a block of another version returns 0 and leaves the
    // current settings untouched.
    if (blockVersion != version) return 0;
    // Runs past version on purpose, filling every field through colorSource; a field added to only
    // one of the two layouts would break this copy.
    std::memcpy(&version, block, sizeof(GlowSettings));
    return 1;
}

int GlowFilter::SaveConfigure(void* block) {
    if (!block) return 0;
    std::memcpy(block, &version, sizeof(GlowSettings));
    return 1;
}

DWORD GlowFilter::ChannelsRequired() {
    switch (sourceMode) {
    case SOURCE_MATERIAL_CHANNEL:
        return CHANNEL_MATERIAL_EFFECTS;
    case SOURCE_OBJECT_CHANNEL:
        return CHANNEL_OBJECT;
    default:
        // Whole-image mode, like any other unlisted value, asks for no extra channel.
        return 0;
    }
}
