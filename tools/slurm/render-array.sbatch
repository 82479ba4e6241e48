#!/usr/bin/env bash
# One task of a Slurm job array that glows a frame range:
#
#   sbatch --array=1-3 tools/slurm/render-array.sbatch IN%04d.png OUT%04d.png --frames 1-90 [options]
#
# Task K of the array's N renders the K-th of N shares of the range
# (render --chunk K/N) and leaves alone every frame whose OUT is already
# complete (--skip-existing), so a requeued or resubmitted task redoes only
# what is missing. The job runs in the folder it was submitted from, so
# relative paths are taken from there.
#
# ZELVANE_BIN  folder of zelvane-host.exe (default: build/bin in the submit folder)
# WINEPREFIX   Wine prefix (default: the wineprefix beside that bin folder, as ./zelvane uses)
#SBATCH --job-name=zelvane-render
#SBATCH --output=zelvane-render-%A_%a.log
#SBATCH --open-mode=append
#SBATCH --requeue
#SBATCH --ntasks=1
set -euo pipefail

say() { printf 'render-array: %s\n' "$*" >&2; }

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
    say "not a task of a job array: submit with sbatch --array=1-N tools/slurm/render-array.sbatch IN OUT --frames A-B ..."
    exit 2
fi
# The share is the task's place in the array, so the tasks of any range
# (1-3, 4-6, 5, 0-8:4) cover the whole frame range between them. A list
# such as 1,2,5 gives no place; every task refuses it, so none renders a
# share of a split the others do not make.
count="$SLURM_ARRAY_TASK_COUNT"
step="${SLURM_ARRAY_TASK_STEP:-1}"
offset=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN))
span=$((${SLURM_ARRAY_TASK_MAX:-$SLURM_ARRAY_TASK_ID} - SLURM_ARRAY_TASK_MIN))
if [ "$step" -lt 1 ] || [ $((offset % step)) -ne 0 ] || [ $((offset / step)) -ge "$count" ] ||
    { [ -n "${SLURM_ARRAY_TASK_MAX:-}" ] && [ "$span" -ne $(((count - 1) * step)) ]; }; then
    say "the array's task IDs are not a range: submit them as one, e.g. --array=1-$count"
    exit 2
fi
share="$((offset / step + 1))/$count"

BIN="${ZELVANE_BIN:-${SLURM_SUBMIT_DIR:-$PWD}/build/bin}"
if [ ! -f "$BIN/zelvane-host.exe" ]; then
    say "no zelvane-host.exe in $BIN: submit from a repository built with ./zelvane build, or set ZELVANE_BIN"
    exit 2
fi
command -v wine >/dev/null || { say "no wine on $(hostname -s)"; exit 2; }

export WINEPREFIX="${WINEPREFIX:-$(dirname "$BIN")/wineprefix}"
export WINEARCH="${WINEARCH:-win32}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Tasks that start together must not make the prefix twice.
mkdir -p "$WINEPREFIX"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i </dev/null >/dev/null 2>&1 || true
        wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
) 9>"$WINEPREFIX/.zelvane-farm.lock"

# Tasks on one node share the prefix's Wine server, and Slurm may end all
# that a task started when it ends (proctrack/cgroup does). So a task starts
# the server itself, in the foreground, and waits for it: with -p0 it ends
# when its last program does, whichever task's that is. While another
# task's server runs, this one quits at once. The second before the render
# lets it take the prefix before the render would start one of its own.
# Detached streams: Wine's programs must not hold the log open.
wineserver -f -p0 </dev/null >/dev/null 2>&1 &
server=$!
sleep 1

# A job that asked for memory (--mem, or --mem-per-cpu for each of its
# processors) may take only that, not all the node has free: it bounds the
# default workers. A --memory of the job's own options comes later and wins.
memory=()
if [ "${SLURM_MEM_PER_NODE:-0}" -gt 0 ]; then
    memory=(--memory "$SLURM_MEM_PER_NODE")
elif [ "${SLURM_MEM_PER_CPU:-0}" -gt 0 ] && [ "${SLURM_CPUS_ON_NODE:-0}" -gt 0 ]; then
    memory=(--memory "$((SLURM_MEM_PER_CPU * SLURM_CPUS_ON_NODE))")
fi

echo "render-array: task $SLURM_ARRAY_TASK_ID of job $SLURM_ARRAY_JOB_ID on $(hostname -s): share $share" >&2
status=0
wine "$BIN/zelvane-host.exe" render ${memory[@]+"${memory[@]}"} "$@" --chunk "$share" --skip-existing </dev/null ||
    status=$?
wait "$server" || true
exit "$status"
