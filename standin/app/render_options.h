// The command line of `render`, read into values the command applies.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../../host/bmm.h"
#include "commands.h"
#include "numbers.h"

enum TrackName { TRACK_COLOR, TRACK_THRESHOLD, TRACK_SIZE };

// --key TRACK@FRAME=VALUE; a colour key holds 16-bit channels in r, g, b.
struct KeyOption {
    TrackName track;
    int frame;
    float number;
    BMM_Color_64 color;
};

struct RenderOptions {
    std::string input;
    std::string output;
    std::optional<int> sourceMode;
    std::optional<int> materialId;
    std::optional<int> objectId;
    std::optional<float> threshold;
    std::optional<float> size;
    std::optional<BMM_Color_64> color;
    std::optional<int> colorSource;
    std::string materialMap;
    std::string objectMap;
    std::vector<KeyOption> keys;
    int firstFrame = 0;
    int lastFrame = 0;
    std::string settingsFile;
    std::string saveSettingsFile;
    std::string sceneFile;
    std::string saveSceneFile;
    bool quiet = false;
    bool stats = false;
    bool keepGoing = false;  // render the other frames after one fails
    int jobs = 0;            // the processors the run takes, a worker each; 0 for the machine's
    long long memoryBytes = 0;  // what the default workers may take together; 0 for the free memory
    int chunk = 1;           // the chunk-th of `chunks` shares of the range (from 1)
    int chunks = 1;
    bool skipExisting = false;  // leave alone a frame whose OUT is a complete PNG
    // A worker of a parallel render: frames come on stdin, results go to
    // stdout, and `stopEvent` (an inherited handle) asks it to stop.
    bool worker = false;
    unsigned long stopEvent = 0;
    int workerProcessors = 0;  // the threads a worker's files are written and read on; 0 for every processor
    bool help = false;
};

const int MAX_JOBS = 256;
const long long MAX_MEMORY_MIB = 1LL << 24;

const int MAX_FRAME = 1000000;

extern const char RENDER_HELP[];

// On failure `error` says why in one line.
bool ParseRenderOptions(const Arguments& arguments, RenderOptions& options, std::string& error);

// Puts `frame` into the printf-style %d, %4d or %04d of `pattern` (%% is a
// %); a pattern without one is used as it is.
bool ExpandFramePattern(const std::string& pattern, int frame, std::string& path, std::string& error);
bool HasFramePattern(const std::string& pattern);
