// The frames of one render run and what became of each: which frame comes
// next, when the run stops (the first failure, unless asked to keep going;
// a cancel always), and the line that sums up a run that did not finish.
// Frames may be taken and reported from several threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The times of one frame's steps, in milliseconds.
struct FrameTimes {
    double read = 0.0;
    double render = 0.0;
    double write = 0.0;
};

struct FrameResult {
    int frame = 0;
    bool ok = true;
    int status = 0;       // the exit status a failure ends the run with
    std::string message;  // one line, for a failure
    FrameTimes times;
};

// The frames of `first`..`last` in the `share`-th of `shares` consecutive
// shares as even as they can be (share from 1); empty when the share holds
// none.
std::vector<int> ShareOfRange(int first, int last, int share, int shares);

// "frame 4", "frames 4 to 7", "frames 1, 4 to 7 and 9".
std::string FrameListText(const std::vector<int>& frames);

class FrameSequence {
public:
    FrameSequence(std::vector<int> frames, bool keepGoing);

    // The next frame to render, or none once every frame is taken or the
    // run has stopped.
    std::optional<int> Next();
    // A taken frame's result. Failures other than a cancel are told on
    // stderr as they come when the run goes on past them.
    void Report(const FrameResult& result);
    // Ctrl-C: no more frames are handed out.
    void Cancel();

    int Total() const { return static_cast<int>(frames.size()); }
    // Frames written, and frames failed (a cancelled one is neither).
    int Finished() const;
    int Failed() const;

    // Every frame written: true. Otherwise the status and line of the run:
    // the message of the first failure reported (or a cancel; the later ones
    // were told as they came), the frames that were not rendered, or, going
    // on past failures, the list of them.
    bool Succeeded(int& status, std::string& message) const;

private:
    // Going on past failures, which a single frame has none to go on to:
    // its failure is told as without --keep-going.
    bool GoesOn() const { return keepGoing && frames.size() > 1; }

    const std::vector<int> frames;
    const bool keepGoing;
    mutable std::mutex mutex;
    size_t nextIndex = 0;
    bool stopped = false;
    bool cancelled = false;
    int finished = 0;
    int failed = 0;
    std::vector<FrameResult> failures;
};
