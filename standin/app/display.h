// Whether windows can be shown: the dialog commands need a display.
#pragma once

#include <string>

// Without a display the dialog commands fail with this line.
extern const char NO_DISPLAY_MESSAGE[];

bool DisplayAvailable();

// Why a window could not be opened: no display named, or the one DISPLAY
// names does not answer.
std::string DisplayFailure();
