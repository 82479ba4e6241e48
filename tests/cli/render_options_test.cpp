// The render command's options, read without running anything.
#include <gtest/gtest.h>

#include <sstream>

#include "../../filter/glow_settings.h"
#include "../../standin/app/render_options.h"

namespace {

// Splits at whitespace only and knows no quotes, so an empty argument or one with a space cannot
// be written in a test line. RefuseAnEmptyFileName builds its Arguments directly for such a case.
Arguments Split(const std::string& line) {
    Arguments words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and cannot stand
// in a function that returns one. After a failed parse the caller therefore carries on with
// whatever the options hold.
RenderOptions Parsed(const std::string& line) {
    RenderOptions options;
    std::string error;
    EXPECT_TRUE(ParseRenderOptions(Split(line), options, error)) << line << ": " << error;
    return options;
}

// The counterpart of Parsed for lines that must be refused. If the line is accepted after all, the
// failure is reported here and the caller still searches whatever text is in the error.
std::string ErrorOf(const std::string& line) {
    RenderOptions options;
    std::string error;
    EXPECT_FALSE(ParseRenderOptions(Split(line), options, error)) << line;
    return error;
}

// The width is a minimum, as in printf: %04d turns 7 into 0007 but leaves 123456 at its six
// digits, and without the zero the padding is spaces. Each %d in a pattern gets the same frame, %%
// becomes one percent sign, and a pattern without a number comes back unchanged, even an empty
// one.
TEST(FramePattern, PutsTheFrameNumberIn) {
    struct Case {
        const char* pattern;
        int frame;
        const char* path;
    } cases[] = {
        {"frame%d.png", 7, "frame7.png"},
        {"frame%04d.png", 7, "frame0007.png"},
        {"frame%04d.png", 123456, "frame123456.png"},
        {"f%3d.png", 5, "f  5.png"},
        {"100%%_%d.png", 2, "100%_2.png"},
        {"a%d/b%02d.png", 3, "a3/b03.png"},
        {"still.png", 9, "still.png"},
        {"", 9, ""},
    };
    for (const Case& c : cases) {
        std::string path, error;
        EXPECT_TRUE(ExpandFramePattern(c.pattern, c.frame, path, error)) << c.pattern << ": " << error;
        EXPECT_EQ(path, c.path) << c.pattern;
    }
}

TEST(FramePattern, RefusesWhatIsNotAFrameNumber) {
    // The refused forms are other conversions (%s, %x), a percent sign with no d to end it, a
    // minus flag and a width of two digits.
    for (const char* pattern : {"f%s.png", "f%.png", "f%", "f%04", "f%x.png", "f%-4d.png", "f%10d.png"}) {
        std::string path, error;
        EXPECT_FALSE(ExpandFramePattern(pattern, 1, path, error)) << pattern;
        // The message has to show a usable pattern, so the user sees what would be accepted.
        EXPECT_NE(error.find("%04d"), std::string::npos) << error;
    }
    EXPECT_TRUE(HasFramePattern("x%04d.png"));
    // An escaped percent sign is plain text and must not count as a place for the frame number.
    EXPECT_FALSE(HasFramePattern("x%%.png"));
}

TEST(RenderOptions, ValuesOfEachOption) {
    // Object and material numbers and the size sit at an end of their ranges here, and
    // --object-map=o.png shows the form with an equals sign beside the form with a separate word.
    RenderOptions o = Parsed(
        "in.png out.png --mode object --object-id 65535 --material-id 255 --threshold 12.5 --size 0 "
        "--color-source material --frame 4 --quiet --stats --material-map m.png --object-map=o.png --memory 512 --worker-processors 3");
    EXPECT_EQ(o.input, "in.png");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_EQ(*o.sourceMode, SOURCE_OBJECT_CHANNEL);
    EXPECT_EQ(*o.objectId, 65535);
    EXPECT_EQ(*o.materialId, 255);
    // 12.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(*o.threshold, 12.5f);
    EXPECT_EQ(*o.size, 0.0f);
    EXPECT_EQ(*o.colorSource, COLOR_FROM_MATERIAL);
    // A single --frame is stored as a range whose two ends are equal.
    EXPECT_EQ(o.firstFrame, 4);
    EXPECT_EQ(o.lastFrame, 4);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.materialMap, "m.png");
    EXPECT_EQ(o.objectMap, "o.png");
    // The option counts MiB and the field counts bytes: 512 shifted left by 20 is 536870912.
    EXPECT_EQ(o.memoryBytes, 512LL << 20);
    EXPECT_EQ(o.workerProcessors, 3);
    RenderOptions none = Parsed("in.png out.png");
    // These options stay empty when not given, which keeps an absent --size apart from the --size
    // 0 above. The memory limit has no such state and uses 0 for not given.
    EXPECT_FALSE(none.sourceMode || none.threshold || none.size || none.color || none.colorSource);
    EXPECT_EQ(none.memoryBytes, 0);
}

TEST(RenderOptions, ColoursInBothForms) {
    // Each pair of hex digits becomes the high byte and the low byte is filled with ones, so 80
    // gives 0x80FF and 00 gives 255, not 0. Decimal channels are taken as 16-bit values unchanged.
    struct Case {
        const char* text;
        WORD r, g, b;
    } cases[] = {
        {"#FF8000", 65535, 0x80FF, 0x00FF},
        {"#000000", 255, 255, 255},
        {"#ffffff", 65535, 65535, 65535},
        {"1,2,3", 1, 2, 3},
        {"65535,0,40000", 65535, 0, 40000},
    };
    for (const Case& c : cases) {
        RenderOptions o = Parsed(std::string("in.png out.png --color ") + c.text);
        // Must stop the test here, since the lines below read through the optional.
        ASSERT_TRUE(o.color) << c.text;
        EXPECT_EQ(o.color->r, c.r) << c.text;
        EXPECT_EQ(o.color->g, c.g) << c.text;
        EXPECT_EQ(o.color->b, c.b) << c.text;
    }
    for (const char* bad : {"#FF80", "#FF80001", "#GG0000", "1,2", "1,2,3,4", "70000,0,0", "-1,0,0", "1,,3", "red"})
        EXPECT_NE(ErrorOf(std::string("in.png out.png --color ") + bad).find("--color"), std::string::npos) << bad;
}

// Asking for a colour gets that colour, unless the colour source is given.
TEST(RenderOptions, AColourMakesTheColourSourceUser) {
    // A key on the colour track counts as asking for a colour, a key on the size track does not,
    // and an explicit --color-source wins over both.
    struct Case {
        const char* options;
        int colorSource;  // 0: not given
    } cases[] = {
        {"", 0},
        {"--color 1,2,3", COLOR_FROM_USER},
        {"--key color@3=#102030", COLOR_FROM_USER},
        {"--color 1,2,3 --color-source material", COLOR_FROM_MATERIAL},
        {"--color-source user", COLOR_FROM_USER},
        {"--key size@3=4", 0},
    };
    for (const Case& c : cases) {
        RenderOptions o = Parsed(std::string("in.png out.png ") + c.options);
        EXPECT_EQ(o.colorSource.value_or(0), c.colorSource) << c.options;
    }
}

TEST(RenderOptions, Keys) {
    // The keys stay in the order of the command line and are not sorted by frame: size@10 comes
    // before Threshold@0. The capital T is accepted beside the lower-case names.
    RenderOptions o = Parsed("in.png out.png --key size@10=40 --key Threshold@0=100.5 --key color@2=1,2,65535");
    ASSERT_EQ(o.keys.size(), 3u);
    EXPECT_EQ(o.keys[0].track, TRACK_SIZE);
    EXPECT_EQ(o.keys[0].frame, 10);
    EXPECT_EQ(o.keys[0].number, 40.0f);
    EXPECT_EQ(o.keys[1].track, TRACK_THRESHOLD);
    EXPECT_EQ(o.keys[1].number, 100.5f);
    EXPECT_EQ(o.keys[2].track, TRACK_COLOR);
    EXPECT_EQ(o.keys[2].frame, 2);
    EXPECT_EQ(o.keys[2].color.b, 65535);
}

TEST(RenderOptions, FrameRanges) {
    RenderOptions o = Parsed("in%d.png out%04d.png --frames 3-7");
    EXPECT_EQ(o.firstFrame, 3);
    EXPECT_EQ(o.lastFrame, 7);
    // A range of one frame may go to a plain OUT name. With more frames each would overwrite the
    // last, and --frames 1-2 with out.png is refused below.
    RenderOptions one = Parsed("in.png out.png --frames 5-5");
    EXPECT_EQ(one.firstFrame, 5);
}

TEST(RenderOptions, RefuseAnEmptyFileName) {
    for (const Arguments& names : {Arguments{"", "out.png"}, Arguments{"in.png", ""}}) {
        RenderOptions options;
        std::string error;
        EXPECT_FALSE(ParseRenderOptions(names, options, error));
        // Only one of the two names is empty in each round, so the first one tells which message
        // to expect.
        EXPECT_NE(error.find(names[0].empty() ? "IN is an empty name" : "OUT is an empty name"), std::string::npos)
            << error;
    }
}

TEST(RenderOptions, BadCommandLinesSayWhatIsWrong) {
    // Numeric limits are tried one step outside: 1001 for size, 256 for threshold, 65536 for
    // object id. The nan row matters because nan compares false with both bounds, so a check for
    // too small or too large alone would let it pass. A word such as -1 after an option is read as
    // its value, not as an unknown option.
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"in.png", "needs IN and OUT"},
        {"a.png b.png c.png", "two file names"},
        {"in.png out.png --frobnicate", "unknown option '--frobnicate'"},
        {"in.png out.png --frobnicate=3", "unknown option '--frobnicate'"},
        {"in.png out.png -x", "unknown option '-x'"},
        {"in.png out.png --size", "--size needs a value"},
        {"in.png out.png --quiet=1", "--quiet takes no value; got '--quiet=1'"},
        {"in.png out.png --size big", "--size: expected a number from 0 to 1000, got 'big'"},
        {"in.png out.png --size 1001", "--size: expected"},
        {"in.png out.png --size nan", "--size: expected"},
        {"in.png out.png --threshold -1", "--threshold: expected"},
        {"in.png out.png --threshold 256", "--threshold: expected"},
        {"in.png out.png --mode everything", "--mode: expected whole, material or object"},
        {"in.png out.png --color-source both", "--color-source: expected material or user"},
        {"in.png out.png --material-id 256", "--material-id: expected"},
        {"in.png out.png --object-id 65536", "--object-id: expected"},
        {"in.png out.png --object-id 1.5", "--object-id: expected"},
        {"in.png out.png --frame -1", "--frame: expected"},
        {"in.png out.png --frames 5-3", "--frames: expected"},
        {"in.png out.png --frames 5", "--frames: expected"},
        {"in.png out%d.png --frames 1-9 --jobs 0", "--jobs: expected a number of processors from 1 to 256"},
        {"in.png out%d.png --frames 1-9 --jobs many", "--jobs: expected"},
        {"in.png out%d.png --frames 1-9 --memory 0", "--memory: expected a number of MiB from 1 to 16777216"},
        {"in.png out%d.png --frames 1-9 --memory 4G", "--memory: expected"},
        {"in.png out%d.png --frames 1-9 --memory 16777217", "--memory: expected"},
        {"in.png out%d.png --frames 1-9 --chunk 4/3", "--chunk: expected K/N, a share K from 1 to N"},
        {"in.png out%d.png --frames 1-9 --chunk 0/3", "--chunk: expected"},
        {"in.png out%d.png --frames 1-9 --chunk 2", "--chunk: expected"},
        {"in.png out%d.png --frame 1 --frames 1-2", "either --frame or --frames"},
        {"in.png out.png --frames 1-2", "OUT needs a frame number pattern"},
        {"in.png out.png --settings a.bin --scene b.json", "use one of them"},
        {"in%s.png out.png", "a frame number pattern is"},
        {"in.png out.png --key size=3", "TRACK@FRAME=VALUE"},
        {"in.png out.png --key glow@1=3", "unknown track 'glow'"},
        {"in.png out.png --key size@x=3", "the frame must be"},
        {"in.png out.png --key size@1=-3", "a number from 0 to 1000"},
        {"in.png out.png --key color@1=3", "R,G,B"},
        {"in.png out.png --material-map=", "--material-map: expected a value"},
    };
    for (const Case& c : cases) {
        std::string error = ErrorOf(c.line);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << ": " << error;
        // Every message must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
    }
}

TEST(RenderOptions, HelpWinsOverEverythingElse) {
    EXPECT_TRUE(Parsed("--help").help);
    // The missing OUT and the unknown option both come before -h is reached, yet the parse must
    // succeed, so an earlier mistake may not end it before help is found.
    EXPECT_TRUE(Parsed("in.png --bogus -h").help);
    EXPECT_NE(std::string(RENDER_HELP).find("usage: zelvane-host render IN OUT"), std::string::npos);
}

}  // namespace
