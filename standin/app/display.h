// Whether windows can be shown: the dialog commands need a display.
#pragma once

// Without a display the dialog commands fail with this line.
extern const char NO_DISPLAY_MESSAGE[];

bool DisplayAvailable();
