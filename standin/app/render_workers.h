// Frames of a sequence rendered by worker processes. A worker is this
// program's own `render` with the run's command line and `--worker`: it
// makes its filter from the same options, settings and scene, so its frames
// are the frames a single process would write, and the plug-in, which is
// single-threaded, runs once in each process. The run hands a worker one
// frame number at a time on its stdin; the worker answers each with one
// line on its stdout. An inherited event asks every worker to stop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "commands.h"
#include "frame_sequence.h"

// How a run shares out its processors: `workers` processes render frames
// at once (1: the run's own), each writing and reading its files on
// `processorsEach` threads.
struct WorkerPlan {
    int workers;
    int processorsEach;
};

// The run takes `jobs` processors (0: the machine's `machineProcessors`).
// With --jobs there are as many workers; otherwise one a processor, as far
// as `memory` (0: not known) holds `perWorker` bytes for each. Never more
// workers than `frames`; the processors they leave go to their threads.
WorkerPlan PlanWorkers(int frames, int jobs, int machineProcessors, long long memory, double perWorker);

// Whether a worker's command line, the run's arguments and its own, fits
// the system's limit.
bool WorkersTakeArguments(const Arguments& arguments);

// The frames of `sequence` rendered by up to `plan.workers` workers
// started with `arguments` (the run's own, after "render"). `announce` is
// called for each result, one call at a time; `tick` now and then from this
// thread while the workers run. False with `error` when no worker could
// start.
bool RenderWithWorkers(const Arguments& arguments, const WorkerPlan& plan, FrameSequence& sequence,
                       const std::function<void(const FrameResult&)>& announce, const std::function<void()>& tick,
                       std::string& error);

// The worker's side: frame numbers read from stdin one line at a time,
// each rendered by `render`, its result written as one line on stdout.
int ServeFrames(const std::function<FrameResult(int frame)>& render);

// The command line of a program and its arguments, each quoted so that the
// C runtime's parsing gives it back unchanged.
std::string CommandLine(const std::string& program, const Arguments& arguments);
