/*
 * Hands out a run's frames and works out how the run ended. Threads call Next for a frame and
 * Report with its result until Next gives none; one mutex guards the position, flags, counts and
 * failures they share. Succeeded sums up that state, so it belongs after the last Report: a frame
 * taken but not yet reported shows up in neither its failures nor its unrendered frames.
 */
#include "frame_sequence.h"

#include <algorithm>

#include "commands.h"

std::vector<int> ShareOfRange(int first, int last, int share, int shares) {
    // Widened before subtracting, as the length of a wide int range can overflow an int. Each
    // share ends where the next begins: frames 1 to 10 in 3 shares give 1 to 3, 4 to 6 and 7 to
    // 10.
    long long count = static_cast<long long>(last) - first + 1;
    long long begin = count * (share - 1) / shares, end = count * share / shares;
    std::vector<int> frames;
    for (long long i = begin; i < end; ++i) frames.push_back(static_cast<int>(first + i));
    return frames;
}

std::string FrameListText(const std::vector<int>& frames) {
    std::vector<int> sorted(frames);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> runs;
    for (size_t i = 0; i < sorted.size();) {
        // Extends the run while numbers are consecutive: 9, 4, 5, 1 becomes "1", "4 to 5", "9". A
        // repeated number starts a run of its own.
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        runs.push_back(std::to_string(sorted[i]) + (j > i ? " to " + std::to_string(sorted[j]) : ""));
        i = j + 1;
    }
    std::string text = sorted.size() == 1 ? "frame " : "frames ";
    for (size_t i = 0; i < runs.size(); ++i)
        text += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
    return text;
}

namespace {

std::string WereNot(const std::vector<int>& frames, const char* what) {
    return FrameListText(frames) + (frames.size() == 1 ? " was not " : " were not ") + what;
}

}  // namespace

FrameSequence::FrameSequence(std::vector<int> frames, bool keepGoing) : frames(std::move(frames)), keepGoing(keepGoing) {}

std::optional<int> FrameSequence::Next() {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped || nextIndex >= frames.size()) return std::nullopt;
    return frames[nextIndex++];
}

void FrameSequence::Report(const FrameResult& result) {
    std::lock_guard<std::mutex> lock(mutex);
    if (result.ok) {
        ++finished;
        return;
    }
    if (result.status != EXIT_CANCELLED) ++failed;
    if (result.status == EXIT_CANCELLED) {
        cancelled = stopped = true;
    } else if (GoesOn() || stopped) {
        // Told now: the line that ends the run names only the frame.
        ReportError(result.message);
    } else {
        stopped = true;
    }
    failures.push_back(result);
}

void FrameSequence::Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = stopped = true;
}

int FrameSequence::Finished() const {
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

int FrameSequence::Failed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

bool FrameSequence::Succeeded(int& status, std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex);
    // Frames are taken in list order, so those from nextIndex on were never handed out.
    std::vector<int> untaken(frames.begin() + static_cast<long>(nextIndex), frames.end());
    std::string notRendered = untaken.empty() ? "" : "; " + WereNot(untaken, "rendered");
    // A cancel outranks other failures. With frames 1 to 5, frame 3 cancelled and 4 and 5 untaken:
    // "cancelled; frame 3 was not written; frames 4 to 5 were not rendered".
    if (cancelled) {
        std::vector<int> unwritten;
        for (const FrameResult& failure : failures)
            if (failure.status == EXIT_CANCELLED) unwritten.push_back(failure.frame);
        status = EXIT_CANCELLED;
        message = "cancelled" + (unwritten.empty() ? "" : "; " + WereNot(unwritten, "written")) + notRendered;
        return false;
    }
    if (failures.empty() && untaken.empty()) return true;
    if (GoesOn()) {
        std::vector<int> failedFrames;
        for (const FrameResult& failure : failures) failedFrames.push_back(failure.frame);
        status = failedFrames.empty() ? EXIT_FAILED : EXIT_USAGE;
        message = failedFrames.empty() ? WereNot(untaken, "rendered")
                                       : FrameListText(failedFrames) + " failed" +
                                             (finished ? "; the others were written" : "") + notRendered;
        return false;
    }
    // Going on past failures ends with status 2 even where no frame was left
    // to go on to, as a farm's tasks expect of one command line.
    status = failures.empty() ? EXIT_FAILED : keepGoing ? EXIT_USAGE : failures.front().status;
    message = failures.empty() ? WereNot(untaken, "rendered") : failures.front().message + notRendered;
    return false;
}
