// The filter's three parameter tracks: fixed identities under its node.
#pragma once

#include "../host/core.h"

const ClassId COLOR_TRACK_ID = {1, 16};
const ClassId THRESHOLD_TRACK_ID = {2, 32};
const ClassId SIZE_TRACK_ID = {3, 48};

// Controller kinds handed to EnsureTrack.
const int CONTROLLER_COLOR = 0;
const int CONTROLLER_FLOAT = 1;
