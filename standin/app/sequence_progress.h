// One progress line for a sequence rendered by several workers: frames
// done, frames a second and the time left, redrawn in place on a console,
// a line at every tenth of the frames otherwise.
#pragma once

#include <windows.h>

#include <string>

#include "progress_window.h"

class SequenceProgress {
public:
    SequenceProgress(ProgressWindow::Style style, int total);

    void Show(int done, int failed);
    // A line of its own (a frame's statistics, say), below the progress.
    void Print(const std::string& line);
    // The last state stays on screen.
    void Finish(int done, int failed);

private:
    std::string Text(int done, int failed) const;
    void Write(const std::string& text);

    ProgressWindow::Style style;
    int total;
    ULONGLONG start;
    int shownTenth = 0;
    bool drawn = false;
};
