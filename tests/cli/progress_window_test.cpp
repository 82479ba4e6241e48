// The progress window a filter reports to: what it shows and how it answers
// the abort query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "../../host/flt.h"
#include "../../standin/app/progress_window.h"

namespace {

// Gives each test a temporary file in place of the terminal, so the exact text a window writes can
// be read back and compared.
class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The cancel request is static, so it outlives a window; clearing it here and in TearDown
        // keeps one test's request from aborting another's frames.
        ProgressWindow::ClearCancel();
        output = std::tmpfile();
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override {
        ProgressWindow::ClearCancel();
        // TearDown also runs when the assertion in SetUp fails, and then output is null.
        if (output) std::fclose(output);
    }

    std::string Shown() {
        // Flushing and rewinding come first, because the same stream was just written to. Reading
        // runs to the end, so each call returns the whole text since the file was opened.
        std::fflush(output);
        std::rewind(output);
        std::string text;
        // An int keeps EOF distinct from a byte of 0xFF.
        int c;
        while ((c = std::fgetc(output)) != EOF) text += static_cast<char>(c);
        return text;
    }

    // One frame's messages as Render sends them, line by line.
    void RenderFrame(ProgressWindow& window, int frame, int height) {
        window.BeginFrame(frame);
        for (int line = 0; line < height; ++line) {
            // The message carries the index of the last line, not the line count: a height of 200
            // sends 0 to 199 with 199.
            SendMessageA(window.Handle(), MSG_RENDER_PROGRESS, line, height - 1);
            int abort = 0;
            SendMessageA(window.Handle(), MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&abort));
        }
        window.EndFrame(true);
    }

    std::FILE* output = nullptr;
};

TEST_F(ProgressWindowTest, AbortQueryIsAnsweredOnlyAfterCtrlC) {
    ProgressWindow window(ProgressWindow::SILENT, output);
    std::string error;
    ASSERT_TRUE(window.Create(error)) << error;
    int abort = 0;
    SendMessageA(window.Handle(), MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&abort));
    EXPECT_EQ(abort, 0);
    EXPECT_FALSE(window.AbortAnswered());
    ProgressWindow::RequestCancel();
    SendMessageA(window.Handle(), MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&abort));
    EXPECT_NE(abort, 0);
    EXPECT_TRUE(window.AbortAnswered());
    // A query without a flag is ignored rather than written through.
    EXPECT_EQ(SendMessageA(window.Handle(), MSG_ABORT_QUERY, 0, 0), 0);
}

TEST_F(ProgressWindowTest, PlainLinesAtEveryTenthAndOneAtTheEnd) {
    ProgressWindow window(ProgressWindow::LINES, output);
    std::string error;
    ASSERT_TRUE(window.Create(error)) << error;
    RenderFrame(window, 12, 200);
    std::string expected;
    for (int percent = 10; percent <= 100; percent += 10) expected += "frame 12: " + std::to_string(percent) + "%\n";
    EXPECT_EQ(Shown(), expected);
}

TEST_F(ProgressWindowTest, ShortFramesAndFramesOfOneLine) {
    struct Case {
        int height;
        const char* shown;
    } cases[] = {
        {1, "frame 0: 100%\n"},
        {3, "frame 0: 30%\nframe 0: 60%\nframe 0: 100%\n"},
    };
    for (const Case& c : cases) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        // The old file is closed only once its replacement exists, so output stays valid for
        // TearDown if tmpfile fails.
        std::fclose(output);
        output = file;
        ProgressWindow window(ProgressWindow::LINES, output);
        std::string error;
        ASSERT_TRUE(window.Create(error)) << error;
        RenderFrame(window, 0, c.height);
        EXPECT_EQ(Shown(), c.shown) << c.height;
    }
}

TEST_F(ProgressWindowTest, AFrameThatFailsDoesNotReachOneHundred) {
    ProgressWindow window(ProgressWindow::LINES, output);
    std::string error;
    ASSERT_TRUE(window.Create(error)) << error;
    window.BeginFrame(3);
    SendMessageA(window.Handle(), MSG_RENDER_PROGRESS, 5, 9);
    window.EndFrame(false);
    EXPECT_EQ(Shown(), "frame 3: 50%\n");
}

TEST_F(ProgressWindowTest, TheBarIsRedrawnInPlaceAndEndsTheLine) {
    ProgressWindow window(ProgressWindow::BAR, output);
    std::string error;
    ASSERT_TRUE(window.Create(error)) << error;
    RenderFrame(window, 2, 4);
    std::string shown = Shown();
    EXPECT_EQ(shown.find("\rframe 2 [----------------------------------------]   0%"), 0u) << shown;
    EXPECT_NE(shown.find("\rframe 2 [####################--------------------]  50%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 100%\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n');
    // Redraws start with a carriage return, so the single newline is the closing one.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1);
}

TEST_F(ProgressWindowTest, SilentShowsNothing) {
    ProgressWindow window(ProgressWindow::SILENT, output);
    std::string error;
    ASSERT_TRUE(window.Create(error)) << error;
    RenderFrame(window, 1, 50);
    EXPECT_EQ(Shown(), "");
}

}  // namespace
