/*
 * Turns the arguments of render into one RenderOptions, or stops at the first problem with a
 * reason. ParseRenderOptions walks the arguments once, sorting them into file names, flags and
 * options with a value. ApplyOption checks and stores a value as it comes, while rules that span
 * several options wait for CheckCombination at the end, when the order of the arguments no longer
 * matters. Settings left out stay empty optionals, so the caller can tell them from values that
 * were given. Frame patterns in file names are tried out on the first frame, so a malformed one
 * fails during parsing.
 */
#include "render_options.h"

#include <algorithm>
#include <cctype>

#include "commands.h"
#include "numbers.h"
#include "zelvane_binding.h"

// The header's extern declaration gives this constant external linkage; a const array at namespace
// scope is otherwise private to its source file. Ranges and defaults are written out as text, so a
// change to a limit such as MAX_SIZE or MAX_JOBS has to be repeated here.
const char RENDER_HELP[] =
    "usage: zelvane-host render IN OUT [options]\n"
    "\n"
    "Glows the PNG frame IN with the Zelvane filter and writes OUT, a 16-bit RGBA PNG.\n"
    "IN may have 8 or 16 bits per channel: grey, grey with alpha, RGB, RGBA or a palette\n"
    "(grey also 1, 2 or 4 bits).\n"
    "\n"
    "Which pixels glow (a source is a pixel whose HSV value reaches the threshold):\n"
    "  --mode whole|material|object  any pixel (default), pixels of one material-effects ID,\n"
    "                                or pixels of one object ID\n"
    "  --material-id N               the material-effects ID of --mode material (0 to 255, default 0)\n"
    "  --object-id N                 the object ID of --mode object (0 to 65535, default 0)\n"
    "  --material-map FILE           the material-effects channel: 8-bit grey PNG, the byte is the ID\n"
    "  --object-map FILE             the object channel: grey PNG, the 8- or 16-bit value is the ID\n"
    "  --threshold T                 the brightness a source needs, 0 to 255 (default 0)\n"
    "\n"
    "The glow:\n"
    "  --size S                      glow radius in pixels, 0 to 1000 (default 20; below 2 adds none)\n"
    "  --color R,G,B | '#RRGGBB'     glow colour: 16-bit channels, or 8-bit ones in hexadecimal\n"
    "  --color-source material|user  what a source spreads: its own colour (material, the default)\n"
    "                                or the glow colour (user; the default once --color or a\n"
    "                                colour key is given)\n"
    "\n"
    "Animation (a frame is 160 ticks):\n"
    "  --key TRACK@FRAME=VALUE       keys the track color, threshold or size at FRAME; repeatable\n"
    "                                (a colour as R,G,B or '#RRGGBB', as --color takes it).\n"
    "                                A track's first key at a frame other than 0 also keys, at\n"
    "                                frame 0, the value the track had before, as animate mode does\n"
    "  --frame N                     the frame to render (default 0)\n"
    "  --frames A-B                  frames A to B; a %d, %4d or %04d in IN, OUT and the map names\n"
    "                                becomes the frame number (%4d pads with spaces, %04d with\n"
    "                                zeros), and %% a %\n"
    "\n"
    "Settings:\n"
    "  --settings FILE               load the filter's 36-byte settings block\n"
    "  --save-settings FILE          write the settings block as configured (not the\n"
    "                                values the tracks take at a frame)\n"
    "  --scene FILE                  load a JSON scene: the settings block and the tracks' keys\n"
    "  --save-scene FILE             write one (both are written only after every frame is done)\n"
    "                                Options given beside --settings or --scene override them.\n"
    "\n"
    "Output:\n"
    "  --quiet                       no progress on stderr\n"
    "  --stats                       per frame, the time in the filter, reading and writing\n"
    "  --keep-going                  after a frame fails, render the others; exit status 2 names the\n"
    "                                frames that failed (without it, the first failure ends the run)\n"
    "\n"
    "Sequences:\n"
    "  --jobs N                      the processors the render takes (1 to 256): a sequence's frames\n"
    "                                are rendered at once by N worker processes, one processor each,\n"
    "                                and a single frame's file is written on N (default: every\n"
    "                                processor, with one worker a processor as far as memory allows)\n"
    "  --memory MB                   the memory the default workers may take together, in MiB\n"
    "                                (default: the memory that is free; a farm task's limit)\n"
    "  --chunk K/N                   only the K-th of N consecutive, even shares of the frames\n"
    "                                (a farm task's share; K from 1 to N)\n"
    "  --skip-existing               leave alone every frame whose OUT is already a complete PNG\n"
    "  --help                        this text\n"
    "\n"
    "OUT is written through a temporary file in its folder, so a failed or cancelled run leaves\n"
    "no partial file. Exit status: 0 done, 1 the filter could not render, 2 bad input or option,\n"
    "130 cancelled with Ctrl-C.\n"
    "\n"
    "example:\n"
    "  zelvane-host render frame.png glow.png --mode object --object-id 2 --object-map ids.png \\\n"
    "      --threshold 180 --size 12 --color '#FF8020'\n";


namespace {

const int MAX_MATERIAL_ID = 255;
const int MAX_OBJECT_ID = 65535;
// Shared by --threshold and the threshold keys, as MAX_SIZE is by --size and the size keys, so a
// key cannot hold a value the plain option refuses.
const float MAX_THRESHOLD = 255.0f;
const float MAX_SIZE = 1000.0f;
const int MAX_WORKER_PROCESSORS = 65536;

// "a number from 0 to 255": what a value must be, from the limit it is held to.
std::string FromZeroTo(const char* kind, double maximum) {
    // The cast drops the decimals std::to_string prints for a double: 255.0 gives 255, not
    // 255.000000.
    return std::string(kind) + " from 0 to " + std::to_string(static_cast<long long>(maximum));
}

// Gives -1 for a character that is no hexadecimal digit; callers must test for it before combining
// digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes #RRGGBB or R,G,B and sets alpha to 65535. On failure color may be partly overwritten, so
// callers pass a scratch value or give up the whole parse.
bool ParseColor(const std::string& text, BMM_Color_64& color) {
    color = BMM_Color_64{0, 0, 0, 65535};
    WORD* channels[3] = {&color.r, &color.g, &color.b};
    if (!text.empty() && text[0] == '#') {
        // Besides refusing short forms, this keeps the indexes below inside the text.
        if (text.size() != 7) return false;
        for (int i = 0; i < 3; ++i) {
            // Channel i has its digits at 1 + 2i and 2 + 2i. For #FF8020 the pairs give 255, 128
            // and 32, which SwatchChannel maps to the stored channels.
            int high = HexValue(text[1 + 2 * i]), low = HexValue(text[2 + 2 * i]);
            if (high < 0 || low < 0) return false;
            *channels[i] = zelvane::SwatchChannel(static_cast<unsigned int>(high * 16 + low));
        }
        return true;
    }
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t comma = text.find(',', start);
        bool last = i == 2;
        // A comma must follow the first two numbers and none the third, so both 1,2 and 1,2,3,4
        // fail here.
        if (last != (comma == std::string::npos)) return false;
        long long value = 0;
        if (!ParseInteger(text.substr(start, last ? std::string::npos : comma - start), 0, 65535, value))
            return false;
        *channels[i] = static_cast<WORD>(value);
        start = comma + 1;
    }
    return true;
}

std::string Lower(std::string text) {
    // std::tolower is undefined for most negative values, so a char, which may be signed, goes
    // through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Case is ignored. An unknown name leaves track as it was.
bool ParseTrackName(const std::string& text, TrackName& track) {
    std::string name = Lower(text);
    if (name == "color" || name == "colour") track = TRACK_COLOR;
    else if (name == "threshold") track = TRACK_THRESHOLD;
    else if (name == "size") track = TRACK_SIZE;
    else return false;
    return true;
}

// Splits the text at the first @ and the first = from there on: size@10=40 has them at 4 and 7,
// which gives the track size, frame 10 and the value 40. The track is read first because it
// decides how the value is parsed and which range applies.
bool ParseKey(const std::string& text, KeyOption& key, std::string& error) {
    size_t at = text.find('@');
    // An = in front of the @ does not count, so size=10@40 is refused as malformed.
    size_t equals = text.find('=', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || equals == std::string::npos) {
        error = "--key needs TRACK@FRAME=VALUE, for example size@10=40; got '" + Abridged(text) + "'";
        return false;
    }
    if (!ParseTrackName(text.substr(0, at), key.track)) {
        error = "--key: unknown track '" + Abridged(text.substr(0, at)) + "'; the tracks are color, threshold and size";
        return false;
    }
    long long frame = 0;
    if (!ParseInteger(text.substr(at + 1, equals - at - 1), 0, MAX_FRAME, frame)) {
        error = "--key: the frame must be a whole number from 0 to " + std::to_string(MAX_FRAME) + "; got '" +
                Abridged(text.substr(at + 1, equals - at - 1)) + "'";
        return false;
    }
    key.frame = static_cast<int>(frame);
    std::string value = text.substr(equals + 1);
    // Both value fields get defined contents, since the switch fills just the one that belongs to
    // the track.
    key.number = 0.0f;
    key.color = BMM_Color_64{0, 0, 0, 65535};
    bool ok = true;
    switch (key.track) {
        case TRACK_COLOR: ok = ParseColor(value, key.color); break;
        case TRACK_THRESHOLD: ok = ParseNumber(value, 0.0f, MAX_THRESHOLD, key.number); break;
        case TRACK_SIZE: ok = ParseNumber(value, 0.0f, MAX_SIZE, key.number); break;
    }
    if (!ok) {
        std::string wanted = key.track == TRACK_COLOR       ? "R,G,B (0 to 65535 each) or #RRGGBB"
                             : key.track == TRACK_THRESHOLD ? FromZeroTo("a number", MAX_THRESHOLD)
                                                            : FromZeroTo("a number", MAX_SIZE);
        error = "--key: the value must be " + wanted + "; got '" + Abridged(value) + "'";
    }
    return ok;
}

// One option with its value; false with `error` set when the option is
// unknown or its value is bad.
bool ApplyOption(const std::string& name, const std::string& value, RenderOptions& options, bool& frameGiven,
                 bool& rangeGiven, std::string& error) {
    // Returns false itself, so a branch can set the message and reject its value in one return
    // statement.
    auto bad = [&](const std::string& wanted) {
        error = name + ": expected " + wanted + ", got '" + Abridged(value) + "'";
        return false;
    };
    long long integer = 0;
    float number = 0.0f;
    // Settings go into optionals, so giving one marks it as set even if the value equals the
    // default. A repeated option replaces its earlier value, except --key, which adds to a list.
    if (name == "--mode") {
        int mode = 0;
        if (!zelvane::SourceModeNamed(Lower(value), &mode)) return bad("whole, material or object");
        options.sourceMode = mode;
    } else if (name == "--color-source") {
        int source = 0;
        if (!zelvane::ColorSourceNamed(Lower(value), &source)) return bad("material or user");
        options.colorSource = source;
    } else if (name == "--material-id") {
        if (!ParseInteger(value, 0, MAX_MATERIAL_ID, integer)) return bad(FromZeroTo("a whole number", MAX_MATERIAL_ID));
        options.materialId = static_cast<int>(integer);
    } else if (name == "--object-id") {
        if (!ParseInteger(value, 0, MAX_OBJECT_ID, integer)) return bad(FromZeroTo("a whole number", MAX_OBJECT_ID));
        options.objectId = static_cast<int>(integer);
    } else if (name == "--threshold") {
        if (!ParseNumber(value, 0.0f, MAX_THRESHOLD, number)) return bad(FromZeroTo("a number", MAX_THRESHOLD));
        options.threshold = number;
    } else if (name == "--size") {
        if (!ParseNumber(value, 0.0f, MAX_SIZE, number)) return bad(FromZeroTo("a number", MAX_SIZE));
        options.size = number;
    } else if (name == "--color") {
        BMM_Color_64 color;
        if (!ParseColor(value, color)) return bad("R,G,B with 16-bit channels (0 to 65535) or #RRGGBB");
        options.color = color;
    } else if (name == "--material-map") {
        options.materialMap = value;
    } else if (name == "--object-map") {
        options.objectMap = value;
    } else if (name == "--key") {
        KeyOption key;
        if (!ParseKey(value, key, error)) return false;
        // Kept in the order given; two keys for the same track and frame both stay in the list.
        options.keys.push_back(key);
    } else if (name == "--frame") {
        if (!ParseInteger(value, 0, MAX_FRAME, integer)) return bad("a frame number from 0 to " + std::to_string(MAX_FRAME));
        // A single frame is a range with equal ends: --frame 12 gives 12 to 12. frameGiven is
        // noted separately because the fields alone cannot tell --frame 0 from the default.
        options.firstFrame = options.lastFrame = static_cast<int>(integer);
        frameGiven = true;
    } else if (name == "--frames") {
        // Writes the same two fields as --frame. Without rangeGiven the later of the two options
        // would silently win instead of being refused in CheckCombination.
        if (!ParseIntegerPair(value, '-', 0, MAX_FRAME, options.firstFrame, options.lastFrame))
            return bad("A-B, two frame numbers from 0 to " + std::to_string(MAX_FRAME) + " with A <= B");
        rangeGiven = true;
    } else if (name == "--jobs") {
        if (!ParseInteger(value, 1, MAX_JOBS, integer)) return bad("a number of processors from 1 to " + std::to_string(MAX_JOBS));
        options.jobs = static_cast<int>(integer);
    } else if (name == "--memory") {
        if (!ParseInteger(value, 1, MAX_MEMORY_MIB, integer))
            return bad("a number of MiB from 1 to " + std::to_string(MAX_MEMORY_MIB));
        // MiB to bytes: 512 becomes 536870912. The largest value allowed, 2^24 MiB, gives 2^44
        // bytes, which a long long holds easily.
        options.memoryBytes = integer << 20;
    } else if (name == "--chunk") {
        // MAX_FRAME is also the limit on the number of shares. The message spells that number out,
        // so the two must change together.
        if (!ParseIntegerPair(value, '/', 1, MAX_FRAME, options.chunk, options.chunks))
            return bad("K/N, a share K from 1 to N of N shares (N up to 1000000)");
    } else if (name == "--worker") {
        // The parent run passes this option and --worker-processors to its children; the help text
        // leaves both out. The handle arrives as a decimal number and must fit the 32 bits of an
        // unsigned long on Windows. Zero, the null handle, is refused.
        long long handle = 0;
        if (!ParseInteger(value, 1, 0xFFFFFFFFLL, handle)) return bad("a handle");
        options.worker = true;
        options.stopEvent = static_cast<unsigned long>(handle);
    } else if (name == "--worker-processors") {
        if (!ParseInteger(value, 1, MAX_WORKER_PROCESSORS, integer)) return bad("a number of processors");
        options.workerProcessors = static_cast<int>(integer);
    } else if (name == "--settings") {
        options.settingsFile = value;
    } else if (name == "--save-settings") {
        options.saveSettingsFile = value;
    } else if (name == "--scene") {
        options.sceneFile = value;
    } else if (name == "--save-scene") {
        options.saveSceneFile = value;
    } else {
        error = "unknown option '" + Abridged(name) + "'; " + TryHint("render --help");
        return false;
    }
    // Catches the options that store their text unchecked, such as --material-map. An empty file
    // name would otherwise look as if the option had not been given.
    if (value.empty()) return bad("a value");
    return true;
}

bool TakesValue(const std::string& name) {
    // Must list the same options as the branches of ApplyOption. One missing here would still work
    // as --name=value, but --name value would be reported as unknown.
    static const char* const NAMES[] = {"--mode", "--color-source", "--material-id", "--object-id", "--threshold",
                                        "--size", "--color", "--material-map", "--object-map", "--key", "--frame",
                                        "--frames", "--jobs", "--memory", "--chunk", "--worker", "--worker-processors", "--settings", "--save-settings", "--scene", "--save-scene"};
    for (const char* known : NAMES)
        if (name == known) return true;
    return false;
}

// The option's field, for an option that takes no value; null for others.
bool RenderOptions::*FlagField(const std::string& name) {
    // A pointer to member lets ParseRenderOptions set whichever flag was named with one statement,
    // and null tells it that the name is no flag. A new flag needs a line here and no change in
    // the parser.
    if (name == "--quiet" || name == "-q") return &RenderOptions::quiet;
    if (name == "--stats") return &RenderOptions::stats;
    if (name == "--keep-going") return &RenderOptions::keepGoing;
    if (name == "--skip-existing") return &RenderOptions::skipExisting;
    return nullptr;
}

// Checks what no single option can decide and fills in the colour source, a default that depends
// on other options. It has to run after the whole command line is read.
bool CheckCombination(RenderOptions& options, bool frameGiven, bool rangeGiven, size_t positionals,
                      std::string& error) {
    // Tested before the empty names, because a missing name is empty as well and calls for this
    // message instead.
    if (positionals != 2) {
        error = std::string(positionals < 2 ? "render needs IN and OUT; " : "render takes two file names, IN and OUT; ") +
                TryHint("render --help");
        return false;
    }
    if (options.input.empty() || options.output.empty()) {
        error = options.input.empty() ? "IN is an empty name" : "OUT is an empty name";
        return false;
    }
    if (frameGiven && rangeGiven) {
        error = "give either --frame or --frames, not both";
        return false;
    }
    // Windows file names hold no control characters, and a line break would
    // also cut the lines workers report in.
    const std::pair<const char*, const std::string*> names[] = {{"IN", &options.input},
                                                                 {"OUT", &options.output},
                                                                 {"--material-map", &options.materialMap},
                                                                 {"--object-map", &options.objectMap},
                                                                 {"--settings", &options.settingsFile},
                                                                 {"--save-settings", &options.saveSettingsFile},
                                                                 {"--scene", &options.sceneFile},
                                                                 {"--save-scene", &options.saveSceneFile}};
    // Names that were not given are empty and pass. Where char is signed, bytes from 0x80 up are
    // negative, and c > 0 lets them through, so names with non-ASCII letters are accepted.
    for (const auto& name : names)
        if (std::any_of(name.second->begin(), name.second->end(), [](char c) { return c > 0 && c < ' '; })) {
            error = std::string(name.first) + ": a file name cannot hold control characters such as a line break";
            return false;
        }
    if (!options.settingsFile.empty() && !options.sceneFile.empty()) {
        error = "--settings and --scene both give the settings: use one of them";
        return false;
    }
    // Without a pattern the frames would all go to the same OUT. A range of one frame, such as
    // 5-5, needs none. IN is not held to this: without a pattern, one picture serves the whole
    // range.
    if (options.lastFrame > options.firstFrame && !HasFramePattern(options.output)) {
        error = "OUT needs a frame number pattern such as %04d when several frames are rendered";
        return false;
    }
    // A colour key counts as asking for a colour, just as --color does. An explicit --color-source
    // still wins, since the default below is set only where none was given.
    bool colourAsked = options.color.has_value();
    for (const KeyOption& key : options.keys) colourAsked = colourAsked || key.track == TRACK_COLOR;
    // Asking for a colour gets that colour.
    if (colourAsked && !options.colorSource) options.colorSource = zelvane::UserColorSource();
    // A trial for its error alone; the expanded name is thrown away. One frame is enough, because
    // whether a pattern is accepted does not depend on the number put into it. An empty map name
    // passes.
    for (const std::string* path : {&options.input, &options.output, &options.materialMap, &options.objectMap}) {
        std::string expanded;
        if (!ExpandFramePattern(*path, options.firstFrame, expanded, error)) return false;
    }
    return true;
}

}  // namespace

// Starts from fresh defaults, so nothing from an earlier parse survives. After false, options may
// be partly filled. After true, callers must look at help first: when it is set, the file names
// are empty and nothing was checked.
bool ParseRenderOptions(const Arguments& arguments, RenderOptions& options, std::string& error) {
    options = RenderOptions();
    // Searched for ahead of the real parse, so help is given even beside a faulty option, or where
    // --help stands in the place of another option's value.
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
    bool frameGiven = false, rangeGiven = false;
    std::vector<std::string> positionals;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone - count as file names; longer arguments that begin with -
        // are options.
        if (argument.size() < 2 || argument[0] != '-') {
            positionals.push_back(argument);
            continue;
        }
        if (bool RenderOptions::*flag = FlagField(argument)) {
            options.*flag = true;
            continue;
        }
        std::string name = argument, value;
        size_t equals = argument.find('=');
        // The first = splits, so --key=size@10=40 gives the name --key and the value size@10=40.
        // Short options such as -q do not take this form.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            if (FlagField(name)) {
                error = name + " takes no value; got '" + Abridged(argument) + "'";
                return false;
            }
        } else if (!TakesValue(name)) {
            error = "unknown option '" + Abridged(name) + "'; " + TryHint("render --help");
            return false;
        } else if (i + 1 < arguments.size()) {
            // The next argument is the value even if it begins with -, so --size --quiet hands
            // --quiet to the size check. Advancing i keeps it from being read again as an option.
            value = arguments[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        if (!ApplyOption(name, value, options, frameGiven, rangeGiven, error)) return false;
    }
    // A missing name stays empty and surplus names are dropped here; the count passed on lets
    // CheckCombination report both.
    for (size_t i = 0; i < positionals.size() && i < 2; ++i) (i == 0 ? options.input : options.output) = positionals[i];
    return CheckCombination(options, frameGiven, rangeGiven, positionals.size(), error);
}

// True for a % that is not part of a %% pair, whether or not a valid pattern follows;
// ExpandFramePattern judges that. For 100%%.png the pair is skipped and the answer is false.
bool HasFramePattern(const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Frame 37 turns %04d into 0037, %4d into two spaces and 37, and %d into 37; a name may hold
// several patterns. path is cleared first, so it must not be the same string as pattern. On
// failure it holds the part built so far.
bool ExpandFramePattern(const std::string& pattern, int frame, std::string& path, std::string& error) {
    path.clear();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            path += pattern[i];
            continue;
        }
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            path += '%';
            i = j;
            continue;
        }
        // A 0 right after the % selects the padding and is not counted into the width.
        bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int width = 0;
        // Stopping once width reaches 100 keeps a long run of digits from overflowing the int;
        // such a width is refused below in any case.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // Refuses a % at the end of the name, a letter other than d and a width above 9, so %s and
        // %12d both fail.
        if (j >= pattern.size() || pattern[j] != 'd' || width > 9) {
            error = "'" + pattern + "': a frame number pattern is %d, %4d or %04d (and %% for a %)";
            return false;
        }
        std::string digits = std::to_string(frame);
        // The width is a minimum: frame 1234 under %2d stays 1234.
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
        path += digits;
        i = j;
    }
    return true;
}
