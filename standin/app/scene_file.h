// The host's persistence of a filter: a JSON scene file holding the settings
// block (hex) and the keys of the filter's three tracks.
#pragma once

#include <string>

#include "../../host/flt.h"

// Loads `path` into `filter`: the block through LoadConfigure, then the keys
// into the node's tracks (FilterUpdate is called first so they exist).
// On failure `error` says why in one line and the filter is unchanged.
bool LoadScene(const std::string& path, ImageFilter* filter, std::string& error);

// Writes the filter's block and tracks to `path` through a temporary file in
// the same folder, so a failure never leaves a partial scene.
bool SaveScene(const std::string& path, ImageFilter* filter, std::string& error);
