/*
 * Translates between the host program's terms and the filter's: tracks to class ids and titles,
 * colours to track values, option names to setting values. Settings travel as one GlowSettings
 * block copied out of the filter, and ApplyOptionSettings edits that copy and loads it back. Each
 * function that reads the block first compares the filter's reported size with its own struct,
 * because SaveConfigure gets a bare pointer and no length. No state is kept here between calls.
 */
#include "zelvane_binding.h"

#include <cstdio>

#include "../../filter/color_forms.h"
#include "../../filter/glow_settings.h"
#include "../../filter/tracks.h"

namespace zelvane {

ClassId TrackId(TrackName track) {
    switch (track) {
        case TRACK_COLOR: return COLOR_TRACK_ID;
        case TRACK_THRESHOLD: return THRESHOLD_TRACK_ID;
        case TRACK_SIZE: return SIZE_TRACK_ID;
    }
    // A value that matches no case falls back to the colour track's id, whereas TrackTitle answers
    // an empty string for it.
    return COLOR_TRACK_ID;
}

const char* TrackTitle(TrackName track) {
    switch (track) {
        case TRACK_COLOR: return "Color";
        case TRACK_THRESHOLD: return "Threshold";
        case TRACK_SIZE: return "Size";
    }
    return "";
}

void TrackColor(BMM_Color_64 color, float value[3]) {
    FloatColor converted;
    Color16ToFloat(color, &converted);
    value[0] = converted.r;
    value[1] = converted.g;
    value[2] = converted.b;
}

// The byte goes into the low eight bits of the COLORREF, where red sits, so the widened value is
// read back from r. Higher bits are dropped: 0x1FF counts as 0xFF.
WORD SwatchChannel(unsigned int byte) {
    BMM_Color_64 color = {};
    ColorRefToColor16(static_cast<COLORREF>(byte & 0xFF), &color);
    return color.r;
}

namespace {

struct NamedValue {
    const char* name;
    int value;
};

// COUNT is deduced from the table, so a new row needs no change here. The match is exact and
// case-sensitive, and `value` is left untouched when nothing matches.
template <size_t COUNT>
bool Named(const NamedValue (&choices)[COUNT], const std::string& name, int* value) {
    for (const NamedValue& choice : choices)
        if (name == choice.name) {
            *value = choice.value;
            return true;
        }
    return false;
}

const NamedValue SOURCE_MODES[] = {
    {"whole", SOURCE_WHOLE_IMAGE}, {"material", SOURCE_MATERIAL_CHANNEL}, {"object", SOURCE_OBJECT_CHANNEL}};
const NamedValue COLOR_SOURCES[] = {{"material", COLOR_FROM_MATERIAL}, {"user", COLOR_FROM_USER}};

}  // namespace

bool SourceModeNamed(const std::string& name, int* mode) { return Named(SOURCE_MODES, name, mode); }
bool ColorSourceNamed(const std::string& name, int* source) { return Named(COLOR_SOURCES, name, source); }
int UserColorSource() { return COLOR_FROM_USER; }

bool ApplyOptionSettings(ImageFilter* filter, const RenderOptions& options, std::string* error) {
    GlowSettings settings;
    if (filter->EvaluateConfigure() != sizeof settings || !filter->SaveConfigure(&settings)) {
        *error = "the filter's settings block is not the 36-byte block this host knows";
        return false;
    }
    // The block already holds the filter's current settings, so an option that was not given keeps
    // its value.
    if (options.sourceMode) settings.sourceMode = *options.sourceMode;
    if (options.materialId) settings.materialId = *options.materialId;
    if (options.objectId) settings.objectId = *options.objectId;
    if (options.threshold) settings.threshold = *options.threshold;
    if (options.size) settings.size = *options.size;
    if (options.color) {
        settings.color.r = options.color->r;
        settings.color.g = options.color->g;
        settings.color.b = options.color->b;
    }
    // A colour given above does not change the colour source by itself; only this option does.
    if (options.colorSource) settings.colorSource = *options.colorSource;
    if (!filter->LoadConfigure(&settings)) {
        *error = "the filter refuses its own settings block";
        return false;
    }
    return true;
}

std::string UnusualSettings(ImageFilter* filter) {
    GlowSettings settings;
    if (filter->EvaluateConfigure() != sizeof settings || !filter->SaveConfigure(&settings)) return "";
    std::string said;
    bool knownMode = false, knownSource = false;
    for (const NamedValue& named : SOURCE_MODES) knownMode = knownMode || named.value == settings.sourceMode;
    for (const NamedValue& named : COLOR_SOURCES) knownSource = knownSource || named.value == settings.colorSource;
    if (!knownMode)
        said = "source mode " + std::to_string(settings.sourceMode) + " is none of the dialog's; the filter takes it as the whole image";
    if (!knownSource)
        said += std::string(said.empty() ? "" : "; ") + "colour source " + std::to_string(settings.colorSource) +
                " is none of the dialog's; the filter spreads the glow colour";
    return said;
}

// For a 640 x 480 frame at size 5000, side is 10001 and the sum is 2457600 + 1200240012 + 5120
// bytes, reported as 1147 MB. The products start from a double, so large frames do not overflow
// int.
std::string RenderRefusal(ImageFilter* filter, int width, int height) {
    GlowSettings settings;
    if (filter->EvaluateConfigure() != sizeof settings || !filter->SaveConfigure(&settings)) return "";
    float size = settings.size;
    // Only a NaN differs from itself.
    if (size != size) return "its size is not a number";
    // The limit is 2 to the 31st, the first value the cast to int below could not hold.
    if (!(size < 2147483648.0f)) return "its size is beyond any radius";
    // A size below zero has no kernel cells, however far below zero.
    double side = size > -1.0f ? 2.0 * static_cast<int>(size) + 1.0 : 0.0;
    // The straightforward pass's memory for the call: the accumulation
    // image, the two kernels and a line.
    double megabytes = (8.0 * width * height + 12.0 * side * side + 8.0 * width) / 1048576.0;
    char text[160];
    std::snprintf(text, sizeof text, "at size %g the frame and its kernels need %.0f MB", size, megabytes);
    return text;
}

}  // namespace zelvane
