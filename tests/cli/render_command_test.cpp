// `zelvane-host render` end to end on small PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "cli_support.h"

namespace {

// The four channels are 16-bit in the order r, g, b, a, so CLEAR is transparent as well as black.
// A glow therefore shows on it in alpha as well as in colour.
const BMM_Color_64 CLEAR = {0, 0, 0, 0};
// On a scale of 0 to 255 this grey is about 155.6 (40000 / 257). It passes threshold 150 and fails
// 157, and the threshold cases below rely on both.
const BMM_Color_64 GREY = {40000, 40000, 40000, 65535};

// A 4 x 1 frame: two bright grey pixels at x = 1 and 2 between clear black
// ones. With threshold 150 and size 2 only the grey ones are sources.
const std::vector<BMM_Color_64> PAIR = {CLEAR, GREY, GREY, CLEAR};
// Each source spreads its own accumulated colour: the right one spreads
// after the left one has raised it.
const std::vector<BMM_Color_64> PAIR_OWN = {
    {284, 284, 284, 466}, {40286, 40286, 40286, 65535}, {40284, 40284, 40284, 65535}, {286, 286, 286, 466}};
// Each source spreads the white glow colour.
const std::vector<BMM_Color_64> PAIR_WHITE = {
    {466, 466, 466, 466}, {40466, 40466, 40466, 65535}, {40466, 40466, 40466, 65535}, {466, 466, 466, 466}};

// Starts with a space so that it can be appended to other options. At size 2 a source adds
// 466/65535 of the colour it spreads to the pixel beside it. White adds 466. In its own colour the
// left source adds 40000 * 466 / 65535 = 284, which raises the right one to 40284, and that one
// then adds 286 to both of its neighbours.
const char PAIR_GLOW[] = " --threshold 150 --size 2";

// The default settings block.
const unsigned char DEFAULT_BLOCK[36] = {0x64, 0, 0, 0, 0xE9, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0xA0, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xEC, 0x03, 0, 0};

// Spells a frame for failure messages, with a space after each pixel. A frame that could not be
// rendered comes out as an empty text.
std::string Pixels(const std::vector<BMM_Color_64>& pixels) {
    std::string text;
    for (const BMM_Color_64& p : pixels) text += PixelText(p) + " ";
    return text;
}

// Compares channel values through SamePixel and treats frames of different length as unequal. An
// empty result from a failed render thus never passes for a four-pixel expectation.
bool SamePixels(const std::vector<BMM_Color_64>& a, const std::vector<BMM_Color_64>& b) {
    // Has to come before the loop, which indexes b with a's length.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SamePixel(a[i], b[i])) return false;
    return true;
}

// Builds a settings block that differs from the default in one field. The caller must keep offset
// + size within the 36 bytes, because the copy is not bounds-checked. The tests use offset 0 for
// the version, 4 for the mode and 20 for the size.
Bytes Block(int offset, const void* value, size_t size) {
    Bytes block(DEFAULT_BLOCK, DEFAULT_BLOCK + sizeof DEFAULT_BLOCK);
    // Copies the value's bytes as they lie in memory, so the caller passes a variable of the
    // field's exact width.
    std::memcpy(block.data() + offset, value, size);
    return block;
}

// Gives each test its own folder with one frame and two maps that mark the same two pixels. The
// same expected frames can therefore serve the whole, material and object modes.
class RenderCommandTest : public testing::Test {
protected:
    // googletest calls this before each test on a new fixture object, so files a test adds or
    // overwrites do not carry over through `folder`.
    void SetUp() override {
        folder = FreshFolder();
        PutRgba16(In("pair.png"), 4, 1, PAIR);
        // Material ID 5 lies on the two grey pixels and 0 on the clear ones. The map has 8 bits
        // because a 16-bit material map is refused, as the error cases show.
        PutFile(In("material.png"), PngOf(4, 1, PNG_GREY, 8, {0, 5, 5, 0}));
        // ID 300 does not fit in 8 bits, so this map also shows that object IDs are read at their
        // full 16 bits.
        PutFile(In("object.png"), PngOf(4, 1, PNG_GREY, 16, {0, 300, 300, 0}));
    }

    // Joins without adding a separator, so `folder` has to end in one.
    std::string In(const std::string& name) const { return folder + name; }
    // The form for command lines. File helpers such as FileBytes and PutFile take the unquoted
    // name from In instead.
    std::string Q(const std::string& name) const { return Quoted(In(name)); }

    // Renders the pair into `out` with `options`; expects success.
    std::vector<BMM_Color_64> RenderPair(const std::string& options, const std::string& out = "out.png") {
        ProcessResult result = RunRender(Q("pair.png") + " " + Q(out) + " " + options);
        // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and so
        // cannot be used in a function that returns a vector.
        EXPECT_EQ(result.exitCode, 0u) << options << "\n" << result.err;
        // The failure is already recorded. The empty frame makes the caller's comparison fail too,
        // instead of reading an output that may be missing or left from an earlier run.
        if (result.exitCode != 0) return {};
        return ReadBack(In(out)).pixels;
    }

    // Set by SetUp and used as a plain prefix for the names that In and Q build.
    std::string folder;
};

// The colour source chooses the splat in every mode; the mode chooses the sources.
TEST_F(RenderCommandTest, ModesAndColourSources) {
    // The user-colour cases give no colour or white, and both are expected to spread white. An ID
    // one off from the map's, 4 for 5 or 301 for 300, selects no source, so the frame must come
    // back unchanged.
    struct Case {
        const char* name;
        std::string options;
        // Points at one of the shared frames above, which outlive the table.
        const std::vector<BMM_Color_64>* expected;
    } cases[] = {
        {"whole, own colour (the default)", "", &PAIR_OWN},
        {"whole, user colour", "--color-source user", &PAIR_WHITE},
        {"whole, --color alone means user", "--color 65535,65535,65535", &PAIR_WHITE},
        {"whole, '#FFFFFF'", "--color #FFFFFF", &PAIR_WHITE},
        {"material, own colour", "--mode material --material-id 5 --material-map " + Q("material.png"), &PAIR_OWN},
        {"material, user colour",
         "--mode material --material-id 5 --material-map " + Q("material.png") + " --color-source user", &PAIR_WHITE},
        {"material ID that matches no pixel", "--mode material --material-id 4 --material-map " + Q("material.png"), &PAIR},
        {"object, user colour", "--mode object --object-id 300 --object-map " + Q("object.png") + " --color-source user",
         &PAIR_WHITE},
        {"object, own colour", "--mode object --object-id 300 --object-map " + Q("object.png"), &PAIR_OWN},
        {"object ID that matches no pixel", "--mode object --object-id 301 --object-map " + Q("object.png"), &PAIR},
        {"threshold above the sources", "--mode whole --threshold 157", &PAIR},
    };
    for (const Case& c : cases) {
        // The case with "threshold" in its name brings its own threshold, so the glow options are
        // left out for it. The test goes by the name, so another case whose name holds that word
        // would lose them as well.
        std::vector<BMM_Color_64> out = RenderPair(c.options + (std::strstr(c.name, "threshold") ? "" : PAIR_GLOW));
        EXPECT_TRUE(SamePixels(out, *c.expected)) << c.name << ": " << Pixels(out);
    }
}

TEST_F(RenderCommandTest, OutputIsASixteenBitRgbaPng) {
    // An 8-bit file without alpha makes the reader widen the samples and supply the alpha, so a
    // 16-bit RGBA result cannot simply be the input's format passed through.
    PutFile(In("rgb8.png"), PngOf(2, 1, PNG_RGB, 8, {10, 20, 30, 255, 0, 128}));
    // With size 0 nothing is spread, not even from the bright second pixel, so the output shows
    // the format conversion alone.
    ProcessResult result = RunRender(Q("rgb8.png") + " " + Q("out.png") + " --size 0");
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    PngHeader header;
    // ASSERT, because the fields checked next mean nothing if the header could not be read.
    ASSERT_TRUE(ReadPngHeader(FileBytes(In("out.png")), header));
    EXPECT_EQ(header.bitDepth, 16);
    EXPECT_EQ(header.colorType, PNG_RGBA);
    // Widening multiplies by 257, which maps 0 to 0 and 255 to 65535 exactly: 10 becomes 2570 and
    // 128 becomes 32896. The missing alpha becomes fully opaque.
    std::vector<BMM_Color_64> expected = {{10 * 257, 20 * 257, 30 * 257, 65535}, {65535, 0, 128 * 257, 65535}};
    EXPECT_TRUE(SamePixels(ReadBack(In("out.png")).pixels, expected)) << Pixels(ReadBack(In("out.png")).pixels);
}

TEST_F(RenderCommandTest, FrameRangeFillsThePatternsOfInputOutputAndMaps) {
    // Frame f has its own colour, and only frame 2's map holds object 300.
    for (int f = 1; f <= 3; ++f) {
        // The greys are 40001, 40002 and 40003, so a frame written under another frame's number
        // would be noticed.
        WORD v = static_cast<WORD>(40000 + f);
        // The zero is written by hand to match the %02d of the IN pattern: frame 2 is in02.png.
        PutRgba16(In("in" + std::string(f < 10 ? "0" : "") + std::to_string(f) + ".png"), 4, 1,
                  {CLEAR, {v, v, v, 65535}, {v, v, v, 65535}, CLEAR});
        // ID 7 on the other frames is not the one asked for, so a map read for the wrong frame
        // would move the glow to another output.
        unsigned id = f == 2 ? 300 : 7;
        PutFile(In("obj" + std::to_string(f) + ".png"), PngOf(4, 1, PNG_GREY, 16, {0, id, id, 0}));
    }
    // The three patterns have different widths, so each has to be filled on its own: frame 2 reads
    // in02.png and obj2.png and writes out0002.png.
    ProcessResult result =
        RunRender(Q("in%02d.png") + " " + Q("out%04d.png") + " --frames 1-3 --mode object --object-id 300 " +
                  "--object-map " + Q("obj%d.png") + " --color-source user" + PAIR_GLOW);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    for (int f = 1; f <= 3; ++f) {
        std::vector<BMM_Color_64> out = ReadBack(In("out000" + std::to_string(f) + ".png")).pixels;
        // Guards the indexing below, since a vector of another length would be read out of bounds.
        ASSERT_EQ(out.size(), 4u) << f;
        // Frame 2 gains 466 from the white glow of its neighbour, 40002 + 466 = 40468. Frames 1
        // and 3 have no source and keep 40001 and 40003.
        EXPECT_EQ(out[1].r, f == 2 ? 40000 + f + 466 : 40000 + f) << "frame " << f;
        // The clear pixel's alpha shows the glow without depending on the frame's grey.
        EXPECT_EQ(out[0].a, f == 2 ? 466 : 0) << "frame " << f;
    }
}

TEST_F(RenderCommandTest, AMissingFrameStopsTheRangeThere) {
    PutRgba16(In("in1.png"), 4, 1, PAIR);
    PutRgba16(In("in3.png"), 4, 1, PAIR);
    // One job takes the frames in order, so it is certain that frame 1 is written before frame 2
    // fails and that frame 3 is not begun. Several workers would leave that to timing.
    ProcessResult result = RunRender(Q("in%d.png") + " " + Q("out%d.png") + " --frames 1-3 --quiet --jobs 1");
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_NE(result.err.find("in2.png: no such file"), std::string::npos) << result.err;
    // What was finished before the failure stays on disk.
    EXPECT_TRUE(FileExists(In("out1.png")));
    EXPECT_FALSE(FileExists(In("out2.png")));
    EXPECT_FALSE(FileExists(In("out3.png")));
}

// Each frame renders with the tracks' values at that frame.
TEST_F(RenderCommandTest, KeysAtTwoFramesRenderEachFrameWithItsOwnValues) {
    // The reference for size 3 comes from a run without keys, so the cases below compare a keyed
    // value with the same value given as a plain option.
    std::vector<BMM_Color_64> sizeThree = RenderPair("--threshold 150 --size 3", "size3.png");
    // The colour case names no colour source, yet the key's colour is what spreads. Red at frame 0
    // adds 466 to red and alpha alone, so a grey pixel becomes 40466, 40000, 40000.
    struct Case {
        const char* name;
        std::string options;
        std::vector<BMM_Color_64> frame0;
        std::vector<BMM_Color_64> frame1;
    } cases[] = {
        {"size keyed at both frames", "--threshold 150 --key size@0=2 --key size@1=3", PAIR_OWN, sizeThree},
        {"the first key at frame 1 keeps the value before at frame 0", "--threshold 150 --size 2 --key size@1=3",
         PAIR_OWN, sizeThree},
        {"threshold keyed", "--size 2 --key threshold@0=200 --key threshold@1=150", PAIR, PAIR_OWN},
        {"colour keyed", "--threshold 150 --size 2 --key color@0=65535,0,0 --key color@1=0,65535,0",
         {{466, 0, 0, 466}, {40466, 40000, 40000, 65535}, {40466, 40000, 40000, 65535}, {466, 0, 0, 466}},
         {{0, 466, 0, 466}, {40000, 40466, 40000, 65535}, {40000, 40466, 40000, 65535}, {0, 466, 0, 466}}},
    };
    for (const Case& c : cases) {
        // IN holds no pattern, so both frames read the same picture and differ through the tracks
        // alone. Each case overwrites key0.png and key1.png of the one before.
        ProcessResult result = RunRender(Q("pair.png") + " " + Q("key%d.png") + " --frames 0-1 " + c.options);
        ASSERT_EQ(result.exitCode, 0u) << c.name << ": " << result.err;
        std::vector<BMM_Color_64> frame0 = ReadBack(In("key0.png")).pixels;
        std::vector<BMM_Color_64> frame1 = ReadBack(In("key1.png")).pixels;
        EXPECT_TRUE(SamePixels(frame0, c.frame0)) << c.name << ", frame 0: " << Pixels(frame0);
        EXPECT_TRUE(SamePixels(frame1, c.frame1)) << c.name << ", frame 1: " << Pixels(frame1);
        // Makes sure the two expectations of a case really differ. If size 3 looked like size 2,
        // the size cases would pass without showing that a key has an effect.
        EXPECT_FALSE(SamePixels(frame0, frame1)) << c.name;
    }
}

TEST_F(RenderCommandTest, SceneRoundTrip) {
    // Sets a mode, an ID, a plain value and keys on two tracks, so the scene has to carry each of
    // these kinds of setting.
    std::string options = " --frames 0-1 --mode object --object-id 300 --object-map " + Q("object.png") +
                          " --threshold 150 --key size@0=2 --key size@1=3 --key color@1=0,65535,0";
    ProcessResult first = RunRender(Q("pair.png") + " " + Q("a%d.png") + options + " --save-scene " + Q("a.json"));
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    // Mode, ID, threshold and keys are left out here and have to come from the scene. The frame
    // range and the map are given again.
    ProcessResult second = RunRender(Q("pair.png") + " " + Q("b%d.png") + " --frames 0-1 --object-map " +
                                     Q("object.png") + " --scene " + Q("a.json") + " --save-scene " + Q("b.json"));
    ASSERT_EQ(second.exitCode, 0u) << second.err;
    // Equal pixels show that the loaded scene renders alike. The byte comparison of the two scenes
    // then shows that loading and saving again adds, drops and rounds nothing.
    for (const char* frame : {"0", "1"})
        EXPECT_TRUE(SamePixels(ReadBack(In(std::string("a") + frame + ".png")).pixels,
                               ReadBack(In(std::string("b") + frame + ".png")).pixels))
            << "frame " << frame;
    EXPECT_EQ(FileBytes(In("a.json")), FileBytes(In("b.json")));
    Bytes sceneFile = FileBytes(In("a.json"));
    std::string scene(sceneFile.begin(), sceneFile.end());
    EXPECT_NE(scene.find("\"format\": \"zelvane-scene\""), std::string::npos) << scene;
    EXPECT_NE(scene.find("\"name\": \"Size\""), std::string::npos) << scene;
    // Scenes hold times in ticks, 160 to a frame here, so the key at frame 1 is saved as time 160.
    EXPECT_NE(scene.find("\"time\": 160"), std::string::npos) << scene;

    // Options beside a scene override it: no pixel reaches threshold 200.
    std::vector<BMM_Color_64> overridden =
        RenderPair("--object-map " + Q("object.png") + " --scene " + Q("a.json") + " --threshold 200", "c.png");
    // The run gives no --frames and renders frame 0. Threshold 200 is 51400 on the 16-bit scale,
    // above the grey's 40000, so the input comes back unchanged although the scene itself says
    // 150.
    EXPECT_TRUE(SamePixels(overridden, PAIR)) << Pixels(overridden);
}

// Every kind of value a track holds comes back from a scene bit for bit: a
// colour of three components, a number that no short decimal spells, one
// spelt as its bits, the largest float (whose shortest decimal lies above
// it), keys, and what the tracks come to hold by editing: colours outside 0
// to 1 (keys shifted together past 1) and values that are not numbers (the
// seeds of a settings block holding them).
TEST_F(RenderCommandTest, SceneValuesOfEveryKindRoundTrip) {
    // Written by hand rather than saved by the program, so it can hold values that command-line
    // options do not give. Times are multiples of 160, the ticks of one frame, and a value may be
    // a JSON number or a string with the eight hex digits of a float's bits.
    PutText(In("kinds.json"),
            "{\"format\": \"zelvane-scene\", \"version\": 1, \"settings\": "
            "\"64000000E90300000000000000000000000000000000A041FFFFFFFFFFFFFFFFEC030000\", \"tracks\": ["
            "{\"name\": \"Color\", \"id\": [1, 16], \"value\": [0.1, 1e-07, 1.0], "
            "\"keys\": [{\"time\": 320, \"value\": [0.5, 0.25, 0.125]}, "
            "{\"time\": 640, \"value\": [1.25, -0.25, \"0x7FC00000\"]}]},"
            "{\"name\": \"Threshold\", \"id\": [2, 32], \"value\": \"0x42C80000\", "
            "\"keys\": [{\"time\": 480, \"value\": \"0x7F7FFFFF\"}, {\"time\": 640, \"value\": \"0xFF800000\"}]},"
            "{\"name\": \"Size\", \"id\": [3, 48], \"value\": 0.3333333432674408, "
            "\"keys\": [{\"time\": 0, \"value\": 2.5}, {\"time\": 160, \"value\": 1e30}]}]}");
    // One frame is enough, as the test is about the saved text. The first run turns the
    // hand-written spellings into the program's own.
    ProcessResult first = RunRender(Q("pair.png") + " " + Q("a.png") + " --scene " + Q("kinds.json") +
                                    " --save-scene " + Q("a.json"));
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    ProcessResult second = RunRender(Q("pair.png") + " " + Q("b.png") + " --scene " + Q("a.json") +
                                     " --save-scene " + Q("b.json"));
    ASSERT_EQ(second.exitCode, 0u) << second.err;
    // The first save is already in the program's spelling, so a value that lost a bit on loading
    // would show as a difference in the second.
    EXPECT_EQ(FileBytes(In("a.json")), FileBytes(In("b.json")));
    Bytes saved = FileBytes(In("a.json"));
    std::string scene(saved.begin(), saved.end());
    // Finite values are saved as short decimals: the bits 0x42C80000 come back as 100 and
    // 0.3333333432674408 as 0.33333334. A NaN and an infinity have no JSON number, so they stay
    // strings of bits.
    for (const char* kept : {"\"value\": 100", "3.4028235e+38", "1e+30", "0.1", "1e-07", "0.33333334", "2.5", "0.125",
                             "1.25", "-0.25", "\"0x7FC00000\"", "\"0xFF800000\""})
        EXPECT_NE(scene.find(kept), std::string::npos) << kept << " in " << scene;
}

// Frames 1 to 5 with frame 3 missing, in one process: the run stops there
// and names the frames it did not render, or with --keep-going renders the
// others and names the one that failed.
TEST_F(RenderCommandTest, ABadFrameInASequence) {
    // Leaves out in3.png. The same inputs serve both cases.
    for (int frame : {1, 2, 4, 5}) PutRgba16(In("in" + std::to_string(frame) + ".png"), 4, 1, PAIR);
    struct Case {
        const char* name;
        const char* option;
        std::vector<int> written;
        // The start of the final error line, up to the scene's path, which is added in the check
        // because it depends on the folder.
        const char* lastLine;
    } cases[] = {
        {"stops", "", {1, 2}, "in3.png: no such file; frames 4 to 5 were not rendered; "},
        {"keeps going", " --keep-going", {1, 2, 4, 5}, "frame 3 failed; the others were written; "},
    };
    for (const Case& c : cases) {
        // Removes what the previous case wrote, as an old out4.png would look like a frame that
        // was rendered now. On the first pass there is nothing to delete and the failed calls do
        // no harm.
        for (int frame = 1; frame <= 5; ++frame) DeleteFileA(In("out" + std::to_string(frame) + ".png").c_str());
        // One job fixes the order, so frames 1 and 2 are finished and 4 and 5 not begun when frame
        // 3 stops the run.
        ProcessResult result = RunRender(Q("in%d.png") + " " + Q("out%d.png") + " --frames 1-5 --quiet --jobs 1" +
                                         PAIR_GLOW + c.option + " --save-scene " + Q("scene.json"));
        EXPECT_EQ(result.exitCode, 2u) << c.name << ": " << result.err;
        std::string err = WithoutCarriageReturns(result.err);
        // Takes the last line with its line end. The search starts before the final newline, so
        // for "a\nb\n" it finds the first one and leaves "b\n". With a single line it finds
        // nothing, and npos + 1 wraps to 0, which keeps the whole text.
        std::string last = err.substr(err.find_last_of('\n', err.size() - 2) + 1);
        EXPECT_NE(last.find(c.lastLine + In("scene.json") + " not saved"), std::string::npos) << c.name << ": " << err;
        // Searches the whole output, because with --keep-going the missing file is not named in
        // the expected last line.
        EXPECT_NE(err.find("in3.png: no such file"), std::string::npos) << c.name << ": " << err;
        for (int frame = 1; frame <= 5; ++frame) {
            // A check in both directions: listed frames must exist and the others must not.
            bool wanted = std::count(c.written.begin(), c.written.end(), frame) > 0;
            EXPECT_EQ(FileExists(In("out" + std::to_string(frame) + ".png")), wanted) << c.name << ", frame " << frame;
        }
        EXPECT_FALSE(FileExists(In("scene.json"))) << c.name << ": a scene saved after a failed frame";
    }
}

// Frames 0 to 7, each its own, with the size and colour keyed: workers
// write the very bytes one process writes, and tell each frame.
TEST_F(RenderCommandTest, WorkersWriteTheFramesOneProcessWrites) {
    for (int frame = 0; frame <= 7; ++frame) {
        std::vector<BMM_Color_64> pixels(24 * 16, CLEAR);
        // Frame f lights the pixels f, f + 37, f + 74 and so on, eleven of the 384, with its own
        // green. No two inputs are alike, so frames mixed up between workers would differ in their
        // bytes.
        for (int i = frame; i < 24 * 16; i += 37) pixels[i] = {65535, WORD(30000 + 900 * frame), 20000, 65535};
        PutRgba16(In("in" + std::to_string(frame) + ".png"), 24, 16, pixels);
    }
    // The keys lie at the end of the range, so a worker that takes late frames has to work from
    // the same tracks as a single process to match it.
    const std::string glow = " --frames 0-7 --threshold 150 --key size@6=9 --key color@7=#FF8000";
    struct Run {
        const char* name;
        const char* jobs;
    } runs[] = {{"one", " --jobs 1"}, {"three", " --jobs 3"}, {"default", ""}};
    // The "one" run has to stay first: it writes the files the other two are compared with. Its
    // own comparison is with itself and shows merely that the files can be read.
    for (const Run& run : runs) {
        ProcessResult result = RunRender(Q("in%d.png") + " " + Q(std::string(run.name) + "%d.png") + glow + run.jobs + " --stats");
        ASSERT_EQ(result.exitCode, 0u) << run.name << ": " << result.err;
        for (int frame = 0; frame <= 7; ++frame) {
            std::string f = std::to_string(frame);
            EXPECT_EQ(FileBytes(In(run.name + f + ".png")), FileBytes(In("one" + f + ".png"))) << run.name << ", frame " << f;
            // The timing line has to arrive from each frame, also when a worker process rendered
            // it.
            EXPECT_NE(result.err.find("frame " + f + ": render "), std::string::npos) << run.name << ": " << result.err;
        }
    }
}

// The default workers hold about three frames each in the memory they may
// take: 256 x 128 frames take 768 KiB a worker, and --jobs wins over it. The
// largest frame counts, though the first be smaller.
TEST_F(RenderCommandTest, DefaultWorkersFitTheMemoryGiven) {
    // At 8 bytes a pixel such a frame takes 256 KiB, and three of them the 768 KiB a worker needs.
    // One MiB then has room for one worker and two MiB for two (2048 / 768 = 2.7, rounded down).
    for (int frame = 1; frame <= 4; ++frame) {
        PutRgba16(In("big" + std::to_string(frame) + ".png"), 256, 128, std::vector<BMM_Color_64>(256 * 128, CLEAR));
        // Just the first frame of the mixed sequence is tiny. Judged by that frame, 1 MiB would
        // have room for far more than the one worker expected.
        if (frame == 1)
            PutRgba16(In("mixed1.png"), 4, 1, PAIR);
        else
            PutRgba16(In("mixed" + std::to_string(frame) + ".png"), 256, 128, std::vector<BMM_Color_64>(256 * 128, CLEAR));
    }
    struct Case {
        const char* input;
        const char* options;
        // Ends in the line break, so that the count and its singular or plural have to match up to
        // the end of the line.
        const char* says;
    } cases[] = {
        {"big%d.png", " --memory 1", "4 frames, 1 worker\n"},
        {"big%d.png", " --memory 2", "4 frames, 2 workers\n"},
        {"big%d.png", " --memory 1 --jobs 3", "4 frames, 3 workers\n"},
        {"mixed%d.png", " --memory 1", "4 frames, 1 worker\n"},
    };
    for (const Case& c : cases) {
        ProcessResult result = RunRender(Q(c.input) + " " + Q("glow%d.png") + " --frames 1-4 --quiet --stats" + c.options);
        ASSERT_EQ(result.exitCode, 0u) << c.options << ": " << result.err;
        // Carriage returns are taken out first, since one before the newline would keep the
        // expected text from matching.
        EXPECT_NE(WithoutCarriageReturns(result.err).find(c.says), std::string::npos) << c.options << ": " << result.err;
    }
}

// Checksums that hold over rows that do not decode make no complete frame:
// such an OUT is rendered again, beside a whole one that is left alone.
TEST_F(RenderCommandTest, SkippingRendersAgainRowsThatDoNotDecode) {
    for (int frame = 1; frame <= 2; ++frame) PutRgba16(In("in" + std::to_string(frame) + ".png"), 4, 1, PAIR);
    const std::string range = Q("in%d.png") + " " + Q("out%d.png") + " --frames 1-2 --jobs 1" + PAIR_GLOW;
    // Renders both frames whole. The loop then damages frame 1 alone, and frame 2 stays as the one
    // to be skipped.
    ASSERT_EQ(RunRender(range + " --quiet").exitCode, 0u);
    // Both inputs are the same picture, so frame 2's file also serves as the expected bytes of a
    // re-rendered frame 1.
    const Bytes whole = FileBytes(In("out2.png"));
    // A row of four 16-bit RGBA pixels takes one filter byte and 4 * 8 bytes of samples, 33 in
    // all. The second buffer has 32, one too few.
    Bytes unknownFilter(1 + 4 * 8, 0), shortRow(4 * 8, 0);
    // PNG defines the filter types 0 to 4, so a decoder cannot undo this row.
    unknownFilter[0] = 9;
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"a filter PNG does not have", PngWithRows(4, 1, PNG_RGBA, 16, unknownFilter)},
        {"a row a byte short", PngWithRows(4, 1, PNG_RGBA, 16, shortRow)},
        {"rows of another colour type", PngWithRows(4, 1, PNG_RGB, 16, unknownFilter)},
    };
    for (const Case& c : cases) {
        // Each case damages out1.png anew, because the rerun of the case before has repaired it.
        PutFile(In("out1.png"), c.file);
        ProcessResult rerun = RunRender(range + " --skip-existing");
        ASSERT_EQ(rerun.exitCode, 0u) << c.name << ": " << rerun.err;
        std::string err = WithoutCarriageReturns(rerun.err);
        // Frame 1 must not be reported as skipped, and the byte comparison below shows that it was
        // in fact rendered again and not merely left out of the messages.
        EXPECT_EQ(err.find("frame 1: skipped"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("frame 2: skipped"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(FileBytes(In("out1.png")), whole) << c.name;
    }
}

// A share of the range, then a rerun that skips what is complete: a frame
// whose OUT is a whole PNG is left alone even if it holds something else, a
// cut one and a missing one are rendered again.
TEST_F(RenderCommandTest, ChunksAndSkippingWhatIsComplete) {
    for (int frame = 1; frame <= 5; ++frame) PutRgba16(In("in" + std::to_string(frame) + ".png"), 4, 1, PAIR);
    const std::string range = Q("in%d.png") + " " + Q("out%d.png") + " --frames 1-5" + PAIR_GLOW;
    // The second half of five frames is 3 to 5, so the odd frame goes to the later share.
    ProcessResult share = RunRender(range + " --chunk 2/2 --quiet");
    ASSERT_EQ(share.exitCode, 0u) << share.err;
    for (int frame = 1; frame <= 5; ++frame)
        EXPECT_EQ(FileExists(In("out" + std::to_string(frame) + ".png")), frame >= 3) << "frame " << frame;

    // Has to be read before out4.png is cut below, as it is what the re-rendered file is compared
    // with.
    Bytes original = FileBytes(In("out4.png"));
    // A complete PNG of the right size and format but without a glow. If frame 3 were rendered
    // again, its bytes would change.
    Bytes other = FileBytes(In("pair.png"));
    PutFile(In("out3.png"), other);
    // Half of a valid file, as an interrupted write might leave it. It exists and starts like a
    // PNG, so the mere presence of the file or of its header is not enough to skip it.
    PutFile(In("out4.png"), Bytes(original.begin(), original.begin() + static_cast<long>(original.size() / 2)));
    DeleteFileA(In("out5.png").c_str());
    // Meets the three states in one run: frame 3 whole, frame 4 cut and frame 5 missing.
    ProcessResult rerun = RunRender(range + " --chunk 2/2 --skip-existing --jobs 1");
    ASSERT_EQ(rerun.exitCode, 0u) << rerun.err;
    EXPECT_EQ(FileBytes(In("out3.png")), other);
    EXPECT_EQ(FileBytes(In("out4.png")), original);
    EXPECT_TRUE(FileExists(In("out5.png")));
    std::string err = WithoutCarriageReturns(rerun.err);
    EXPECT_NE(err.find("frame 3: skipped, "), std::string::npos) << err;
    EXPECT_EQ(err.find("frame 4: skipped"), std::string::npos) << err;

    // With more chunks than frames some shares are empty. That counts as success with a message,
    // so a script that hands out a fixed number of chunks does not fail on a short range.
    ProcessResult empty = RunRender(Q("in%d.png") + " " + Q("none%d.png") + " --frames 1-2 --chunk 2/5");
    EXPECT_EQ(empty.exitCode, 0u) << empty.err;
    EXPECT_NE(empty.err.find("chunk 2/5 of frames 1 to 2 holds no frames"), std::string::npos) << empty.err;
}

// Frames 1 to 6 with frame 3 missing, rendered by three workers: going on
// past it writes every other frame; stopping writes no frame 3 and names it.
TEST_F(RenderCommandTest, ABadFrameAmongWorkers) {
    for (int frame : {1, 2, 4, 5, 6}) PutRgba16(In("in" + std::to_string(frame) + ".png"), 4, 1, PAIR);
    // With three workers the frames may finish in any order, so the checks below rest on nothing
    // that depends on timing.
    const std::string range = Q("in%d.png") + " " + Q("out%d.png") + " --frames 1-6 --jobs 3 --quiet" + PAIR_GLOW;
    ProcessResult going = RunRender(range + " --keep-going");
    EXPECT_EQ(going.exitCode, 2u) << going.err;
    EXPECT_NE(going.err.find("in3.png: no such file"), std::string::npos) << going.err;
    EXPECT_NE(going.err.find("frame 3 failed; the others were written"), std::string::npos) << going.err;
    for (int frame : {1, 2, 4, 5, 6}) EXPECT_TRUE(FileExists(In("out" + std::to_string(frame) + ".png"))) << frame;

    // Clears the first run's outputs so that the second is judged by its own.
    for (int frame = 1; frame <= 6; ++frame) DeleteFileA(In("out" + std::to_string(frame) + ".png").c_str());
    ProcessResult stopping = RunRender(range);
    EXPECT_EQ(stopping.exitCode, 2u) << stopping.err;
    // The failure is told once, however many workers were running when it happened.
    EXPECT_EQ(LineCount(stopping.err), 1) << stopping.err;
    EXPECT_NE(stopping.err.find("in3.png: no such file"), std::string::npos) << stopping.err;
    // Nothing is claimed about the other frames, since how many the workers finish before the stop
    // can vary from run to run.
    EXPECT_FALSE(FileExists(In("out3.png")));
}

// Values the dialog never stores render as the filter takes them, with one
// warning that says how.
TEST_F(RenderCommandTest, UnusualSettingsRenderWithAWarning) {
    // Neither value is one the options write: the mode belongs at offset 4 and the colour source
    // at offset 32 of the block.
    int mode = 9999, source = 7;
    Bytes block = Block(4, &mode, 4);
    // Puts the second odd value into the same block, so that one run has to report both.
    std::memcpy(block.data() + 32, &source, 4);
    PutFile(In("odd.bin"), block);
    // The block brings mode and colour source, and the options beside it replace threshold and
    // size. The warning has to appear despite --quiet.
    ProcessResult result = RunRender(Q("pair.png") + " " + Q("out.png") + " --settings " + Q("odd.bin") + PAIR_GLOW +
                                     " --quiet");
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    // Two odd values still make one line of output.
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
    for (const char* says : {"warning: source mode 9999 is none of the dialog's; the filter takes it as the whole image",
                             "colour source 7 is none of the dialog's; the filter spreads the glow colour"})
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
    // The pixels have to bear out the warning: both grey pixels are sources, as for the whole
    // image, and they spread the white glow colour instead of their own.
    EXPECT_TRUE(SamePixels(ReadBack(In("out.png")).pixels, PAIR_WHITE)) << Pixels(ReadBack(In("out.png")).pixels);
}

TEST_F(RenderCommandTest, SettingsBlockRoundTrip) {
    // Gives a material ID although the mode is object, so the block must keep a value the current
    // mode does not use. The colour is given without a colour source, which is then saved as the
    // user colour.
    ProcessResult saved = RunRender(Q("pair.png") + " " + Q("out.png") +
                                    " --mode object --object-id 300 --object-map " + Q("object.png") +
                                    " --material-id 9 --threshold 150 --size 2.5 --color 1,2,3 --save-settings " +
                                    Q("a.bin"));
    ASSERT_EQ(saved.exitCode, 0u) << saved.err;
    Bytes block = FileBytes(In("a.bin"));
    // ASSERT, because the loop below copies four bytes from offsets up to 32, which needs the full
    // 36.
    ASSERT_EQ(block.size(), 36u);
    // Offset by offset, the values the options above should leave. The floats are compared as
    // bits, so 150 and 2.5 have to be exact. The colour between offsets 24 and 31 is not listed;
    // the round trip covers it.
    struct Field {
        int offset;
        unsigned value;
    } fields[] = {{0, 100}, {4, 1003}, {8, 300}, {12, 9}, {16, 0x43160000u /* 150.0f */}, {20, 0x40200000u /* 2.5f */},
                  {32, 1005}};
    for (const Field& f : fields) {
        unsigned value;
        // Copies the bytes out rather than casting the pointer, which avoids alignment and
        // aliasing trouble.
        std::memcpy(&value, block.data() + f.offset, 4);
        EXPECT_EQ(value, f.value) << "offset " << f.offset;
    }
    // The map is named again while mode, IDs, threshold, size and colour come from the block.
    ProcessResult loaded = RunRender(Q("pair.png") + " " + Q("out2.png") + " --object-map " + Q("object.png") +
                                     " --settings " + Q("a.bin") + " --save-settings " + Q("b.bin"));
    ASSERT_EQ(loaded.exitCode, 0u) << loaded.err;
    EXPECT_EQ(FileBytes(In("b.bin")), block);
    EXPECT_EQ(FileBytes(In("out.png")), FileBytes(In("out2.png")));
}

// Adds a set of malformed files to the base folder and remembers the resulting file list, so that
// a test can show that a failed run neither adds nor removes a file.
class RenderErrorTest : public RenderCommandTest {
protected:
    void SetUp() override {
        // Has to run first: it creates the folder, and the files below are made from its pair.png
        // and material.png.
        RenderCommandTest::SetUp();
        PutText(In("text.png"), "not an image\n");
        Bytes good = FileBytes(In("pair.png"));
        PutFile(In("truncated.png"), Bytes(good.begin(), good.begin() + good.size() / 2));
        Bytes oneBit = FileBytes(In("material.png"));
        // Byte 24 is the bit depth in a PNG's header chunk, after the 8-byte signature, the
        // chunk's length and type (8 bytes) and width and height (8 bytes).
        oneBit[24] = 1;
        // Without matching checksums the reader could reject the file as damaged before it came to
        // the bit depth, and the case would test something else.
        FixChunkCrcs(oneBit);
        PutFile(In("one-bit.png"), oneBit);
        PutFile(In("wide.png"), PngOf(5, 1, PNG_GREY, 8, {0, 0, 0, 0, 0}));
        // Four pixels of three samples each. The size fits the frame, so the colour type is the
        // one thing left to refuse.
        PutFile(In("rgb-map.png"), PngOf(4, 1, PNG_RGB, 8, std::vector<unsigned>(12, 1)));
        PutFile(In("short.bin"), Bytes(10, 0));
        for (int frame = 1; frame <= 4; ++frame) PutRgba16(In("in" + std::to_string(frame) + ".png"), 4, 1, PAIR);
        // There is an o1 and an o2 but no o3, so an OUT pattern with the frame number in the
        // folder name fails at frame 3 alone.
        CreateDirectoryA(In("o1").c_str(), nullptr);
        CreateDirectoryA(In("o2").c_str(), nullptr);
        int version = 101;
        PutFile(In("v101.bin"), Block(0, &version, 4));
        PutText(In("broken.json"), "{\"format\": ");
        PutText(In("v7.json"), "{\"format\": \"zelvane-scene\", \"version\": 7}");
        PutText(In("other.json"), "{\"format\": \"zelvane-scene\", \"version\": 1, \"filter\": \"Other\"}");
        // Ends inside the open list of tracks, so each text appended to it has to bring its tracks
        // and then the closing "]}".
        const std::string head =
            "{\"format\": \"zelvane-scene\", \"version\": 1, \"settings\": "
            "\"64000000E90300000000000000000000000000000000A041FFFFFFFFFFFFFFFFEC030000\", \"tracks\": [";
        PutText(In("twice.json"), head + "{\"name\": \"Size\", \"id\": [3, 48], \"value\": 2, \"keys\": ["
                                         "{\"time\": 160, \"value\": 3}, {\"time\": 160, \"value\": 4}]}]}");
        // The track's value has three components and its key a single number.
        PutText(In("key-shape.json"), head + "{\"name\": \"Color\", \"id\": [1, 16], \"value\": [1, 1, 1], "
                                             "\"keys\": [{\"time\": 0, \"value\": 0.5}]}]}");
        PutText(In("four.json"), head + "{\"name\": \"Threshold\", \"id\": [2, 32], \"value\": [1, 2, 3, 4]}]}");
        // 1e39 is a valid JSON number, but the largest float is about 3.4e38.
        PutText(In("huge.json"), head + "{\"name\": \"Size\", \"id\": [3, 48], \"value\": 1e39}]}");
        PutText(In("word.json"), head + "{\"name\": \"Size\", \"id\": [3, 48], \"value\": \"infinity\"}]}");
        PutText(In("foreign.json"),
                "{\"format\": \"zelvane-scene\", \"version\": 1, \"settings\": \"64000000E9030000000000000000000000000000"
                "0000A041FFFFFFFFFFFFFFFFEC030000\", \"tracks\": [{\"name\": \"Glow\", \"id\": [9, 9], \"value\": 1}]}");
        // Balanced brackets keep this valid JSON, so the depth has to be what is refused. Reading
        // it level by level without a limit could use up the stack.
        PutText(In("deep.json"), "{\"format\": \"zelvane-scene\", \"version\": 1, \"filter\": " +
                                     std::string(20000, '[') + std::string(20000, ']') + "}");
        PutText(In("listed-filter.json"), "{\"format\": \"zelvane-scene\", \"version\": 1, \"filter\": [1]}");
        // The document and 31 lists are 32 levels, the most a file may nest.
        PutText(In("deep-32.json"), "{\"x\": " + std::string(31, '[') + std::string(31, ']') + "}");
        // One list more than the file above: the document and 32 lists make 33 levels, the first
        // depth to be refused.
        PutText(In("deep-33.json"), "{\"x\": " + std::string(32, '[') + std::string(32, ']') + "}");
        // Deeper than the limit and also never closed. The expected message is the one for invalid
        // JSON, not the one for depth.
        PutText(In("deep-broken.json"), "{\"x\": " + std::string(40, '['));
        // A string that ends in an escaped backslash ends at its quote.
        PutText(In("deep-after-backslash.json"), "{\"f\": \"\\\\\", \"x\": " + std::string(50000, '[') +
                                                     std::string(50000, ']') + ", \"format\": \"zelvane-scene\"}");
        // Brackets inside a string are text and add no level. The escaped quote before them checks
        // that the string is not taken to end there, which would make the 40 brackets count.
        PutText(In("brackets.json"), "{\"format\": \"zelvane-scene\", \"version\": 1, \"filter\": \"\\\"" +
                                         std::string(40, '[') + "\"}");
        // The keys after a deep value once copied it, a stack frame a level.
        PutText(In("deep-first.json"), "{\"x\": " + std::string(50000, '[') + std::string(50000, ']') +
                                           ", \"format\": \"zelvane-scene\", \"version\": 1}");
        PutText(In("two-sizes.json"), head + "{\"name\": \"Size\", \"id\": [3, 48], \"value\": 2}, "
                                             "{\"name\": \"Size\", \"id\": [3, 48], \"value\": 3}]}");
        // As long as a real bit pattern, "0x" and eight characters, but with a minus sign among
        // them. A number parser that accepts a sign would let it through.
        PutText(In("signed-bits.json"), head + "{\"name\": \"Size\", \"id\": [3, 48], \"value\": \"0x-1000000\"}]}");
        // The JSON escape gives the name a real line break, and the incomplete ID provokes an
        // error that quotes the name. The message must still fit on one line.
        PutText(In("line-break.json"), head + "{\"name\": \"Si\\nze\", \"id\": [3]}]}");
        // Another name of pair.png itself.
        CreateHardLinkA(In("linked.png").c_str(), In("pair.png").c_str(), nullptr);
        // Has to stay the last step, because a file made after it would look like something a
        // failed run left behind.
        inputs = FilesIn(folder);
    }

    // The folder's content before a run. A test that adds files of its own has to take the list
    // again.
    std::vector<std::string> inputs;
};

TEST_F(RenderErrorTest, BadInputIsOneClearLineAndExitStatusTwo) {
    std::string out = " " + Q("out.png");
    std::string pair = Q("pair.png") + out;
    // Each case should fail for a single reason, told in `says`. That is a std::string because
    // some messages contain the folder's path. For the pattern in%d0.png frame 1 gives in10.png,
    // which clashes with the IN of frame 10 even though no such file exists yet.
    struct Case {
        const char* name;
        std::string arguments;
        std::string says;
    } cases[] = {
        {"missing input", Q("absent.png") + out, "absent.png: no such file"},
        {"input that is not a PNG", Q("text.png") + out, "text.png: not a PNG file"},
        {"input cut short", Q("truncated.png") + out, "truncated.png: the file is cut short"},
        {"map of fewer than 8 bits", pair + " --mode object --object-map " + Q("one-bit.png"),
         "one-bit.png: unsupported PNG (1-bit grey; a map holds 8 or 16 bits)"},
        {"map of another size", pair + " --mode material --material-map " + Q("wide.png"),
         "wide.png: the map is 5 x 1, the frame is 4 x 1"},
        {"16-bit material map", pair + " --mode material --material-map " + Q("object.png"),
         "must be an 8-bit grey PNG"},
        {"colour map", pair + " --mode object --object-map " + Q("rgb-map.png"), "must be a grey PNG"},
        {"mode without its map", pair + " --mode object", "give --object-map FILE"},
        {"unknown option", pair + " --glow 3", "unknown option '--glow'"},
        {"bad value", pair + " --size huge", "--size: expected a number"},
        {"bad value of 5000 characters, its middle left out", pair + " --size " + std::string(5000, '9'),
         "characters left out] 9999"},
        {"missing settings file", pair + " --settings " + Q("absent.bin"), "absent.bin: no such file"},
        {"short settings block", pair + " --settings " + Q("short.bin"), "a settings block has 36 bytes, this file has 10"},
        {"refused settings block", pair + " --settings " + Q("v101.bin"), "refuses this settings block (version 101"},
        {"scene that is not JSON", pair + " --scene " + Q("broken.json"), "not valid JSON"},
        {"scene of another format version", pair + " --scene " + Q("v7.json"), "scene format version 7"},
        {"scene of another filter", pair + " --scene " + Q("other.json"), "a scene of the filter \"Other\", not of"},
        {"scene of a filter named by a deeply nested list", pair + " --scene " + Q("deep.json"),
         "deep.json: not a scene file (its values nest deeper than 32 levels)"},
        {"scene of a filter whose name opens 40 lists", pair + " --scene " + Q("brackets.json"),
         "a scene of the filter \"\\\"[[[["},
        {"scene whose first value nests deep", pair + " --scene " + Q("deep-first.json"),
         "deep-first.json: not a scene file (its values nest deeper than 32 levels)"},
        {"scene nested 32 levels, read", pair + " --scene " + Q("deep-32.json"), "not a Zelvane scene (no \"format\""},
        {"scene nested 33 levels", pair + " --scene " + Q("deep-33.json"), "nest deeper than 32 levels"},
        {"scene cut short in deep lists", pair + " --scene " + Q("deep-broken.json"), "not valid JSON"},
        {"scene nesting deep after an escaped backslash", pair + " --scene " + Q("deep-after-backslash.json"),
         "nest deeper than 32 levels"},
        {"scene of a filter named by a list", pair + " --scene " + Q("listed-filter.json"),
         "a scene of the filter [...], not of"},
        {"scene with two tracks of one id", pair + " --scene " + Q("two-sizes.json"), "two tracks with the id (3, 48)"},
        {"scene value in bits with a sign", pair + " --scene " + Q("signed-bits.json"), "up to three numbers"},
        {"scene track name with a line break", pair + " --scene " + Q("line-break.json"),
         "track 1 (Si\\nze): \"id\" must be"},
        {"scene with a track the filter lacks", pair + " --scene " + Q("foreign.json"),
         "which the filter does not have"},
        {"scene with two keys at one time", pair + " --scene " + Q("twice.json"), "two keys at time 160"},
        {"scene key of another shape than its track", pair + " --scene " + Q("key-shape.json"),
         "needs a \"value\" like the track's"},
        {"scene value of four components", pair + " --scene " + Q("four.json"), "up to three numbers"},
        {"scene number beyond a float", pair + " --scene " + Q("huge.json"), "up to three numbers"},
        {"scene value spelt as a word", pair + " --scene " + Q("word.json"), "up to three numbers"},
        {"output folder missing", Q("pair.png") + " " + Q("absent\\out.png"), "does not exist"},
        {"output folder missing, told once for every worker", Q("in%d.png") + " " + Q("absent\\o%d.png") +
                                                                  " --frames 1-4 --jobs 4",
         "does not exist"},
        {"output folder missing for a later frame", Q("in%d.png") + " " + Q("o%d\\out.png") + " --frames 1-3",
         "o3\\out.png: cannot write"},
        {"OUT over IN", Q("pair.png") + " " + Q("pair.png"), "is also IN: it would replace that file"},
        // The file functions drop a name's trailing dots and spaces.
        {"OUT over IN, spelt with a trailing dot", Q("pair.png") + " " + Q("PAIR.png. "), "is also IN"},
        {"OUT over IN by another of its names", Q("pair.png") + " " + Q("linked.png"),
         "OUT " + In("linked.png") + " is also IN: it would replace that file"},
        {"OUT over IN, named in the \\\\?\\ form", Q("pair.png") + " " + Quoted("\\\\?\\" + In("pair.png")),
         "is also IN: it would replace that file"},
        {"OUT of one frame over the IN of a later one", Q("in%d.png") + " " + Q("in%d0.png") + " --frames 1-10",
         "OUT " + In("in10.png") + " of frame 1 is also IN of frame 10: it would replace that file"},
        {"OUT over its map", Q("in%d.png") + " " + Q("m%d.png") + " --frames 1-2 --mode object --object-map " +
                                 Q("m%d.png"),
         "is also --object-map of frame 1"},
        {"a line break in OUT", Q("pair.png") + " " + Q("a\nb.png"), "OUT: a file name cannot hold control characters"},
        {"scene folder missing, told before rendering", pair + " --save-scene " + Q("absent\\s.json"),
         "absent\\s.json: cannot write"},
        {"scene saved over OUT", pair + " --save-scene " + Q("OUT.png"), "is also OUT: it would replace that file"},
        {"scene saved over IN", pair + " --save-scene " + Q("pair.png"), "is also IN: it would replace that file"},
        {"scene saved over IN by another of its names", pair + " --save-scene " + Q("linked.png"),
         "is also IN: it would replace that file"},
        {"scene saved over a map", pair + " --mode object --object-map " + Q("object.png") + " --save-scene " +
                                       Q("object.png"),
         "is also --object-map"},
        {"scene saved over a later frame", Q("pair.png") + " " + Q("o%d.png") + " --frames 1-3 --save-scene " +
                                               Q("o3.png"),
         "is also OUT of frame 3"},
        {"settings and scene saved to one file", pair + " --save-scene " + Q("saved.bin"),
         "--save-settings and --save-scene name the same file"},
    };
    for (const Case& c : cases) {
        // Each case also asks for a settings file, so the file list below shows that a failed run
        // does not save one. The case that names saved.bin for the scene depends on this option
        // for its clash.
        ProcessResult result = RunRender(c.arguments + " --save-settings " + Q("saved.bin"));
        EXPECT_EQ(result.exitCode, 2u) << c.name << ": " << result.err;
        EXPECT_EQ(LineCount(result.err), 1) << c.name << ": " << result.err;
        // Keeps messages readable even when the argument they quote has 5000 characters.
        EXPECT_LT(result.err.size(), 1100u) << c.name;
        // The prefix is 14 characters long, and comparing from position 0 makes sure nothing comes
        // before it.
        EXPECT_EQ(result.err.compare(0, 14, "zelvane-host: "), 0) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
        // The cases share one folder, so a file left by one of them would also fail those that
        // follow.
        EXPECT_EQ(FilesIn(folder), inputs) << c.name << ": a failed run left a file";
    }
}

// Names in the system's code page (here é, 0xE9 in Windows-1252) are told
// in UTF-8, as a Linux terminal and the tools reading the output expect.
TEST_F(RenderCommandTest, NamesAreToldInUtf8) {
    // The byte escapes below mean these letters in code page 1252 alone, so elsewhere the test
    // stops here with a clear reason.
    ASSERT_EQ(GetACP(), 1252u);
    // A hex escape takes in all hex digits that follow it. These names work because an n, a t or a
    // dot comes next; a letter from a to f would have to go into a separate literal.
    PutRgba16(In("sc\xE8ne.png"), 4, 1, PAIR);
    ProcessResult wrote = RunRender(Q("sc\xE8ne.png") + " " + Q("\xE9t\xE9.png"));
    ASSERT_EQ(wrote.exitCode, 0u) << wrote.err;
    // The same name in two encodings: the byte E9 went in on the command line and C3 A9, its UTF-8
    // form, must come out.
    EXPECT_NE(wrote.err.find("wrote " + In("\xC3\xA9t\xC3\xA9.png")), std::string::npos) << wrote.err;
    ProcessResult missing = RunRender(Q("absent \xE9.png") + " " + Q("out.png"));
    EXPECT_EQ(missing.exitCode, 2u);
    EXPECT_NE(missing.err.find("absent \xC3\xA9.png: no such file"), std::string::npos) << missing.err;
}

// The file functions take names in the system's code page; one it cannot
// hold would come out as another name, so it is refused before anything is
// read or written.
TEST_F(RenderErrorTest, ANameOutsideTheCodePageIsRefused) {
    // Converts from the system's code page in two calls. The first one, given length -1, returns
    // the size including the terminating null; the second fills the buffer, and pop_back drops the
    // null so that more text can be appended.
    auto wide = [](const std::string& text) {
        std::wstring result(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0)), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &result[0], static_cast<int>(result.size()));
        result.pop_back();
        return result;
    };
    // The quote opened before `folder` is closed after the file name. The capital omega is not in
    // code page 1252, so the narrow strings of RunRender could not carry it and the command line
    // is built wide.
    std::wstring line = wide("\"" + BinFolder() + "zelvane-host.exe\" render " + Q("pair.png") + " \"" + folder) +
                        L"\u03A9-out.png\" --quiet";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // The caller owns both handles, and the process handle has to stay open until the exit code
    // has been read.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 2u);
    // Had the name been converted with a substitute letter, the output would appear here as an
    // extra file.
    EXPECT_EQ(FilesIn(folder), inputs) << "the run wrote a file under another name";
}

// A size that is not a number cannot be met: Render answers 0.
TEST_F(RenderErrorTest, RenderAnsweringZeroIsExitStatusOneAndWritesNothing) {
    // Held as bits so that exactly this NaN gets into the block; offset 20 is the size.
    unsigned nan = 0x7FC00000u;
    PutFile(In("nan-size.bin"), Block(20, &nan, 4));
    // Stands in for the output of an earlier run, which a failed render must leave as it was.
    PutText(In("out.png"), "an earlier result");
    // Taken again because the two files above were made after SetUp recorded the folder.
    inputs = FilesIn(folder);
    ProcessResult result = RunRender(Q("pair.png") + " " + Q("out.png") + " --settings " + Q("nan-size.bin") +
                                     " --save-scene " + Q("saved.json"));
    // Status 1 means that the filter failed on valid input, while bad input gives status 2.
    EXPECT_EQ(result.exitCode, 1u) << result.err;
    EXPECT_NE(result.err.find("zelvane-host: the filter could not render frame 0 (Render answered 0: its size is not a number)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(FileBytes(In("out.png")), Bytes({'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'e', 's',
                                                'u', 'l', 't'}));
    // Neither the scene asked for nor a partly written output may remain.
    EXPECT_EQ(FilesIn(folder), inputs);
}

TEST_F(RenderCommandTest, ProgressStatsAndQuiet) {
    ProcessResult plain = RunRender(Q("pair.png") + " " + Q("out.png") + " --stats");
    ASSERT_EQ(plain.exitCode, 0u) << plain.err;
    // Lets the checks below match whole lines whatever carriage returns the output holds.
    plain.err = WithoutCarriageReturns(plain.err);
    EXPECT_NE(plain.err.find("frame 0: 100%\n"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("frame 0: wrote "), std::string::npos) << plain.err;
    // Times vary from run to run, so just the form is checked: the order of the three figures, one
    // decimal each, and the line end.
    std::regex stats("frame 0: render [0-9]+\\.[0-9] ms, read [0-9]+\\.[0-9] ms, write [0-9]+\\.[0-9] ms\n");
    EXPECT_TRUE(std::regex_search(plain.err, stats)) << plain.err;
    ProcessResult quiet = RunRender(Q("pair.png") + " " + Q("out.png") + " --quiet");
    EXPECT_EQ(quiet.exitCode, 0u);
    // Quiet means silent on success, on both streams. Warnings still get through, as the test of
    // unusual settings shows.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
}

// Uses TEST without the fixture, since no frame is rendered and no folder is needed.
TEST(RenderHelp, HelpTextAndTheCommandList) {
    ProcessResult help = RunRender("--help");
    EXPECT_EQ(help.exitCode, 0u);
    for (const char* text : {"usage: zelvane-host render IN OUT", "--color-source", "--key TRACK@FRAME=VALUE",
                             "--save-scene", "--stats", "Exit status"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    ProcessResult list = RunProcess(HostCommand("help"));
    EXPECT_NE(list.out.find("render IN OUT"), std::string::npos) << list.out;
    // Lines end in LF alone, on stdout and on stderr.
    ProcessResult bad = RunRender("--size");
    EXPECT_NE(bad.err.find("zelvane-host: "), std::string::npos) << bad.err;
    // Checks the raw text, without the helper that strips carriage returns, since here their
    // absence is the point.
    for (const std::string* text : {&help.out, &list.out, &bad.err})
        EXPECT_EQ(text->find('\r'), std::string::npos) << *text;
}

// Run by a script that names itself, the usage lines and the hints name the
// script, which is what the user types; error lines still start with the
// program's own name.
TEST(RenderHelp, UsageAndHintsNameTheCommandTheUserRuns) {
    // Set in the test's own environment, which the processes started below inherit.
    SetEnvironmentVariableA("ZELVANE_COMMAND", "./zelvane");
    ProcessResult render = RunRender("--help"), info = RunProcess(HostCommand("info --help")),
                  bad = RunRender("--bogus"), unknown = RunProcess(HostCommand("bogus"));
    // Cleared right after the runs and before the checks, so that later tests in this process get
    // the program's own name in their messages again.
    SetEnvironmentVariableA("ZELVANE_COMMAND", nullptr);
    struct Case {
        const char* name;
        // Refers to the results above instead of copying them; they live to the end of the test.
        const std::string& text;
        const char* wanted;
    } cases[] = {
        {"render help", render.out, "usage: ./zelvane render IN OUT"},
        {"render example", render.out, "\n  ./zelvane render frame.png glow.png"},
        {"info help", info.out, "usage: ./zelvane info [PLUGIN]"},
        {"bad option", bad.err, "zelvane-host: unknown option '--bogus'; try './zelvane render --help'\n"},
        {"unknown command", unknown.err, "zelvane-host: unknown command 'bogus'; try './zelvane help'\n"},
    };
    for (const Case& c : cases) EXPECT_NE(c.text.find(c.wanted), std::string::npos) << c.name << ": " << c.text;
    // The whole help text must use the script's name. The error cases above still begin with the
    // program's own name and differ in the hint alone.
    EXPECT_EQ(render.out.find("zelvane-host"), std::string::npos) << render.out;
    EXPECT_EQ(info.exitCode, 0u) << info.err;
}

}  // namespace
