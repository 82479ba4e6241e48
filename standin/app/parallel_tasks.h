// Tasks shared out among the processors: one thread a processor (this one
// among them), each taking the next task until none is left, so that
// slow and quick tasks even out.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

inline int MachineProcessors() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// The processors this process's parallel work may take: the machine's,
// unless the run gave the process a share (a worker of a sequence takes
// its part of the processors, and --jobs bounds them all).
inline std::atomic<int>& ProcessorShare() {
    static std::atomic<int> share(0);
    return share;
}
inline void ShareProcessors(int count) { ProcessorShare() = count; }
inline int ProcessorCount() {
    int share = ProcessorShare();
    return share > 0 ? std::min(share, MachineProcessors()) : MachineProcessors();
}

// task(i) for every i in 0..count-1, from up to `threads` threads; returns
// when all are done. With no thread to be had, the ones there are (at
// least this one) do it all. A task that throws ends the handing out, and
// the first exception reaches the caller once every thread is done: none
// may leave a thread.
template <typename Task>
void RunTasks(size_t count, int threads, const Task& task) {
    std::atomic<size_t> next(0);
    std::mutex failing;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (size_t i = next++; i < count; i = next++) task(i);
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failing);
            if (!failure) failure = std::current_exception();
        }
    };
    const size_t wanted = std::min(count, static_cast<size_t>(std::max(1, threads)));
    std::vector<std::thread> helpers;
    helpers.reserve(wanted);
    for (size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}
