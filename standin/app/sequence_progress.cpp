/*
 * Reports a sequence's progress on stderr, as a line redrawn in place or as a new line for each
 * further tenth finished. Show and Print share the flag that a bar is on screen, so a printed line
 * first clears it and the next Show draws it again. Finish comes last and ends the bar's line.
 */
#include "sequence_progress.h"

#include <cstdio>

#include "commands.h"

SequenceProgress::SequenceProgress(ProgressWindow::Style style, int total)
    : style(style), total(total), start(GetTickCount64()) {}

std::string SequenceProgress::Text(int done, int failed) const {
    double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    int finished = done + failed;
    char text[160];
    int length = std::snprintf(text, sizeof text, "frames %d of %d done", done, total);
    if (failed > 0) length += std::snprintf(text + length, sizeof text - length, ", %d failed", failed);
    if (finished > 0 && seconds > 0.0) {
        // Failed frames count as finished: 30 of 100 in 60 s give 0.50 frames/s and 140 s left.
        double rate = finished / seconds;
        length += std::snprintf(text + length, sizeof text - length, ", %.2f frames/s", rate);
        if (finished < total)
            std::snprintf(text + length, sizeof text - length, ", %.0f s left", (total - finished) / rate);
    }
    return text;
}

void SequenceProgress::Show(int done, int failed) {
    if (style == ProgressWindow::SILENT) return;
    if (style == ProgressWindow::BAR) {
        // The trailing spaces cover the end of a slightly longer previous text.
        Write("\r" + Text(done, failed) + "   ");
        drawn = true;
        return;
    }
    // Integer division: 7 of 25 is tenth 2.
    int tenth = total > 0 ? (done + failed) * 10 / total : 10;
    if (tenth <= shownTenth) return;
    shownTenth = tenth;
    Write(Text(done, failed) + "\n");
}

void SequenceProgress::Print(const std::string& line) {
    if (drawn) Write("\r" + std::string(79, ' ') + "\r");  // the bar cleared for the line that takes its place
    drawn = false;
    Write(line + "\n");
}

void SequenceProgress::Finish(int done, int failed) {
    Show(done, failed);
    if (drawn) Write("\n");
    drawn = false;
}

void SequenceProgress::Write(const std::string& text) { WriteText(stderr, text); }
