// What a render run makes of its frames: shares for a farm, the order and
// stopping of a sequence, how an unfinished run is told, how its workers
// share the processors, and the command line they get.
#include <algorithm>
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include "../../standin/app/commands.h"
#include "../../standin/app/frame_sequence.h"
#include "../../standin/app/render_workers.h"

namespace {

TEST(FrameSequence, SharesOfARange) {
    struct Case {
        int first, last, share, shares;
        std::vector<int> frames;
    } cases[] = {
        {1, 9, 1, 3, {1, 2, 3}},  {1, 9, 3, 3, {7, 8, 9}},      {0, 9, 2, 3, {3, 4, 5}},
        {0, 9, 3, 3, {6, 7, 8, 9}}, {5, 5, 1, 1, {5}},         {1, 2, 1, 5, {}},
        {1, 2, 5, 5, {2}},        {0, 1000000, 1000001, 1000001, {1000000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareOfRange(c.first, c.last, c.share, c.shares), c.frames)
            << c.share << "/" << c.shares << " of " << c.first << "-" << c.last;
    // Every frame in exactly one share.
    std::vector<int> all;
    for (int share = 1; share <= 7; ++share)
        for (int frame : ShareOfRange(3, 40, share, 7)) all.push_back(frame);
    EXPECT_EQ(all, ShareOfRange(3, 40, 1, 1));
}

TEST(FrameSequence, ListsOfFrames) {
    struct Case {
        std::vector<int> frames;
        const char* text;
    } cases[] = {
        {{4}, "frame 4"},
        {{4, 5, 6, 7}, "frames 4 to 7"},
        {{9, 1}, "frames 1 and 9"},
        {{1, 4, 5, 6, 7, 9}, "frames 1, 4 to 7 and 9"},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameListText(c.frames), c.text);
}

FrameResult Failed(int frame, int status, const std::string& message) {
    FrameResult result;
    result.frame = frame;
    result.ok = false;
    result.status = status;
    result.message = message;
    return result;
}

// Frames taken in turn; some of them fail, or one is cancelled.
TEST(FrameSequence, HowARunThatDidNotFinishIsTold) {
    const std::vector<int> five = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        std::vector<int> frames;
        bool keepGoing;
        std::vector<int> badFrames;
        int status;  // of each failure
        std::vector<int> taken;
        const char* says;
        int ends = -1;  // the run's status, where not the failure's
    } cases[] = {
        {"stops at a failure", five, false, {2}, EXIT_USAGE, {1, 2}, "in2.png: no such file; frames 3 to 5 were not rendered"},
        {"fails at the last frame", five, false, {5}, EXIT_FAILED, five, "in5.png: no such file"},
        {"goes on past a failure", five, true, {2}, EXIT_USAGE, five, "frame 2 failed; the others were written"},
        {"goes on past every frame", {1, 2, 3}, true, {1, 2, 3}, EXIT_USAGE, {1, 2, 3}, "frames 1 to 3 failed"},
        {"a single frame going on", {7}, true, {7}, EXIT_FAILED, {7}, "in7.png: no such file", EXIT_USAGE},
        {"cancelled", five, true, {3}, EXIT_CANCELLED, {1, 2, 3},
         "cancelled; frame 3 was not written; frames 4 to 5 were not rendered"},
    };
    for (const Case& c : cases) {
        FrameSequence sequence(c.frames, c.keepGoing);
        std::vector<int> taken;
        while (std::optional<int> frame = sequence.Next()) {
            taken.push_back(*frame);
            FrameResult result;
            result.frame = *frame;
            if (std::count(c.badFrames.begin(), c.badFrames.end(), *frame))
                result = Failed(*frame, c.status, "in" + std::to_string(*frame) + ".png: no such file");
            sequence.Report(result);
        }
        EXPECT_EQ(taken, c.taken) << c.name;
        int status = 0;
        std::string message;
        EXPECT_FALSE(sequence.Succeeded(status, message)) << c.name;
        EXPECT_EQ(status, c.ends < 0 ? c.status : c.ends) << c.name;
        EXPECT_EQ(message, c.says) << c.name;
    }
    FrameSequence whole({1, 2}, false);
    while (std::optional<int> frame = whole.Next()) whole.Report(FrameResult{*frame, true, 0, "", {}});
    int status = 0;
    std::string message;
    EXPECT_TRUE(whole.Succeeded(status, message)) << message;
}

// --jobs N takes N processors, a worker each; by default the machine's,
// as far as the memory holds the workers; threads take what is left.
TEST(FrameSequence, WorkersShareTheProcessors) {
    const double FRAME = 50e6;  // bytes a worker
    struct Case {
        const char* name;
        int frames, jobs, machine;
        long long memory;
        int workers, processorsEach;
    } cases[] = {
        {"default, memory to spare", 32, 0, 15, 1LL << 40, 15, 1},
        {"default, memory unknown", 32, 0, 15, 0, 15, 1},
        {"default, memory for three", 32, 0, 15, 160000000, 3, 5},
        {"default, memory for none", 32, 0, 15, 1000, 1, 15},
        {"default, two frames", 2, 0, 15, 1LL << 40, 2, 7},
        {"default, one frame", 1, 0, 15, 1LL << 40, 1, 15},
        {"--jobs 1", 32, 1, 15, 1LL << 40, 1, 1},
        {"--jobs 4, memory for one", 32, 4, 15, 1000, 4, 1},
        {"--jobs 20 on 15 processors", 32, 20, 15, 1LL << 40, 20, 1},
        {"--jobs 8, one frame", 1, 8, 15, 1LL << 40, 1, 8},
        {"--jobs 8, three frames", 3, 8, 15, 1LL << 40, 3, 2},
        {"no frames", 0, 0, 4, 1LL << 40, 1, 4},
    };
    for (const Case& c : cases) {
        WorkerPlan plan = PlanWorkers(c.frames, c.jobs, c.machine, c.memory, FRAME);
        EXPECT_EQ(plan.workers, c.workers) << c.name;
        EXPECT_EQ(plan.processorsEach, c.processorsEach) << c.name;
    }
}

// Spaces, quotes and backslashes reach a worker as they were given.
TEST(FrameSequence, WorkersGetTheArgumentsAsGiven) {
    Arguments arguments = {"render", "C:\\a folder\\in%04d.png", "plain", "", "say \"hi\"", "ends\\", "ends in space\\",
                           "back\\\\slashes\\\"quote", "--color", "#FF8000"};
    std::string line = CommandLine("C:\\Program Files\\zelvane-host.exe", arguments);
    std::wstring wide(line.begin(), line.end());
    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::wstring got(parsed[i + 1]);
        EXPECT_EQ(std::string(got.begin(), got.end()), arguments[i]) << line;
    }
    LocalFree(parsed);
}

// A worker's command line, the run's options and its own, must fit the
// system's 32 767 characters; a run whose options do not renders in its
// own process.
TEST(FrameSequence, WorkersTakeOnlyCommandLinesThatFit) {
    struct Case {
        const char* name;
        size_t optionLength;
        bool fits;
    } cases[] = {
        {"short options", 10, true},
        {"options that fit alone but not with the worker's own", 32700, false},
        {"options too long for any process", 40000, false},
    };
    for (const Case& c : cases) {
        Arguments arguments = {"in.png", "out.png", "--scene", std::string(c.optionLength, 's')};
        EXPECT_EQ(WorkersTakeArguments(arguments), c.fits) << c.name;
    }
}

}  // namespace
