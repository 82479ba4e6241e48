// All that the host program knows of Zelvane beyond the host interface: its
// settings block, its tracks, and how the render command's options become
// its settings. Every other file of the program speaks only the interface of
// host/ (class descriptors, ImageFilter, bitmaps, controllers, nodes).
#pragma once

#include <string>

#include "../../host/flt.h"
#include "render_options.h"

namespace zelvane {

ClassId TrackId(TrackName track);
// The track's name under the filter's node.
const char* TrackTitle(TrackName track);

// The colour track's value of a 16-bit colour, by the filter's own rule, so
// a colour comes back from the track as the filter's own.
void TrackColor(BMM_Color_64 color, float value[3]);
// An 8-bit channel widened as the setup dialog's swatch widens it.
WORD SwatchChannel(unsigned int byte);

// The setting values of the --mode and --color-source names; false for a
// name that has none.
bool SourceModeNamed(const std::string& name, int* mode);
bool ColorSourceNamed(const std::string& name, int* source);
// Asking for a colour gets that colour: the colour source that spreads it.
int UserColorSource();

// The options' plain settings into the filter, through its settings block
// as the host's own settings would go; false with the reason in `error`.
bool ApplyOptionSettings(ImageFilter* filter, const RenderOptions& options, std::string* error);

// How the filter takes a source mode or colour source that is none of the
// setup dialog's values, in one line; empty when both are the dialog's.
std::string UnusualSettings(ImageFilter* filter);

// What the host can tell of why Render answered 0, from the settings the
// filter evaluated for the frame: a few words, or empty.
std::string RenderRefusal(ImageFilter* filter, int width, int height);

}  // namespace zelvane
