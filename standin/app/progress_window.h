// The hidden window that a filter reports to while it renders: progress
// (MSG_RENDER_PROGRESS) shown on stderr, and the abort query
// (MSG_ABORT_QUERY) answered from Ctrl-C.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

class ProgressWindow {
public:
    enum Style {
        SILENT,  // nothing shown
        LINES,   // a line "frame N: P%" at every tenth
        BAR,     // one bar redrawn in place, for a terminal
    };

    // BAR when stderr is a console, LINES when it is a file or pipe.
    static Style StyleForStderr(bool quiet);

    explicit ProgressWindow(Style style, std::FILE* output = stderr);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool Create(std::string& error);
    HWND Handle() const { return window; }

    // Shows frame `frame` from 0 %, and then finishes its line.
    void BeginFrame(int frame);
    void EndFrame(bool done);
    // True once an abort query has been answered with "stop".
    bool AbortAnswered() const { return abortAnswered; }

    // Ctrl-C and Ctrl-Break ask the next abort query to stop the filter
    // instead of ending the process.
    static void WatchCtrlC();
    // A worker process also stops when the run it works for sets `event`.
    static void WatchStopEvent(HANDLE event);
    static void RequestCancel();
    static bool CancelRequested();
    static void ClearCancel();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ShowProgress(int line, int lastLine);
    void AnswerAbortQuery(int* flag);
    void Draw(int percent);
    void Write(const char* text);

    Style style;
    std::FILE* output;
    HWND window = nullptr;
    int frame = 0;
    int shownPercent = -1;
    bool drawn = false;
    bool abortAnswered = false;
};
