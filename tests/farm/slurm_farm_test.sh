#!/usr/bin/env bash
# Nine frames rendered by tools/slurm/render-array.sbatch as an array of
# three tasks on a one-node Slurm cluster started here (munged, slurmctld
# and slurmd of its own, in a temporary folder): every frame is the same,
# bit for bit, as a local --jobs 1 run, each task renders its own share,
# and after two outputs are deleted a resubmitted array and a requeued task
# render only what is missing. The daemons need root and Debian's slurm-wlm
# and munge; without them the test says why and is skipped (exit 77).
#
#   tests/farm/slurm_farm_test.sh BIN_FOLDER
set -euo pipefail

skip() { echo "slurm_farm_test: skipped, $*"; exit 77; }
fail() { echo "slurm_farm_test: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the Slurm daemons of a private cluster need root"

BIN="$(cd "$1" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOB_SCRIPT="$ROOT/tools/slurm/render-array.sbatch"
WAIT_SECONDS=180
for program in munged munge unmunge slurmctld slurmd sbatch squeue scontrol sinfo scancel python3; do
    command -v "$program" >/dev/null || PATH="$PATH:/usr/sbin" command -v "$program" >/dev/null ||
        skip "no $program here (Debian's slurm-wlm and munge provide the daemons and commands)"
done
export PATH="$PATH:/usr/sbin"

# Only this cluster's settings reach the Slurm commands, also when the test
# itself runs inside a Slurm job.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(SLURM|SBATCH|SALLOC|SRUN)_' || true)

WORK="$(mktemp -d)"
# Outside an array the job script says so in one line and renders nothing.
status=0
bash "$JOB_SCRIPT" in.png out.png 2>"$WORK/err" || status=$?
[ "$status" -ne 0 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "not a task of a job array" "$WORK/err" ||
    { rm -rf "$WORK"; fail "outside an array the job script gave exit status $status and: $(cat "$WORK/err")"; }

MUNGED_PID="" CTLD_PID="" SLURMD_PID=""
JOBS=()

stop_daemon() {
    local pid="$1" tries
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for tries in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local tries
    # Jobs still queued or running would outlive the daemons.
    if [ ${#JOBS[@]} -gt 0 ] && [ -n "$CTLD_PID" ] && kill -0 "$CTLD_PID" 2>/dev/null; then
        scancel "${JOBS[@]}" 2>/dev/null || true
        for tries in $(seq 100); do
            [ -z "$(squeue -h -o %i -j "$(IFS=,; echo "${JOBS[*]}")" 2>/dev/null)" ] && break
            sleep 0.2
        done
    fi
    stop_daemon "$SLURMD_PID"
    stop_daemon "$CTLD_PID"
    stop_daemon "$MUNGED_PID"
    rm -rf "$WORK"
}
trap cleanup EXIT

# munged insists that everyone may reach its socket's folder and that only
# its owner may read the key.
chmod 755 "$WORK"
mkdir -m 755 "$WORK/run"
mkdir -m 700 "$WORK/munge"
mkdir -p "$WORK/slurm/state" "$WORK/slurm/spool" "$WORK/farm/in"
SOCKET="$WORK/run/munge.socket"
dd if=/dev/urandom of="$WORK/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$WORK/munge/munge.key"
munged -F --socket="$SOCKET" --key-file="$WORK/munge/munge.key" --pid-file="$WORK/run/munged.pid" \
    --log-file="$WORK/munge/munged.log" --seed-file="$WORK/munge/munged.seed" \
    </dev/null >"$WORK/munge/out" 2>&1 &
MUNGED_PID=$!
for _ in $(seq 50); do
    [ -S "$SOCKET" ] && break
    kill -0 "$MUNGED_PID" 2>/dev/null || break
    sleep 0.1
done
if ! munge -S "$SOCKET" -n 2>/dev/null | unmunge -S "$SOCKET" >/dev/null 2>&1; then
    tail -n 5 "$WORK/munge/out" >&2
    skip "munged did not come up"
fi

# Two ports nobody listens on, from the system's own choice of free ones.
read -r CTLD_PORT SLURMD_PORT < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
HOST="$(hostname -s)"
read -r CPUS MEMORY < <(slurmd -C | sed -n 's/.*CPUs=\([0-9]*\).*RealMemory=\([0-9]*\).*/\1 \2/p')
[ -n "${CPUS:-}" ] || skip "slurmd -C does not tell this node's processors and memory"
: >"$WORK/slurm/plugstack.conf"
export SLURM_CONF="$WORK/slurm/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=zelvanefarm
SlurmctldHost=$HOST(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$SOCKET
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
PlugStackConfig=$WORK/slurm/plugstack.conf
StateSaveLocation=$WORK/slurm/state
SlurmdSpoolDir=$WORK/slurm/spool
SlurmctldPidFile=$WORK/slurm/slurmctld.pid
SlurmdPidFile=$WORK/slurm/slurmd.pid
SlurmctldLogFile=$WORK/slurm/slurmctld.log
SlurmdLogFile=$WORK/slurm/slurmd.log
NodeName=$HOST NodeAddr=127.0.0.1 CPUs=$CPUS RealMemory=$MEMORY State=UNKNOWN
PartitionName=farm Nodes=$HOST Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -f "$SLURM_CONF" </dev/null >"$WORK/slurm/slurmctld.out" 2>&1 &
CTLD_PID=$!
slurmd -D -N "$HOST" -f "$SLURM_CONF" </dev/null >"$WORK/slurm/slurmd.out" 2>&1 &
SLURMD_PID=$!
state=""
for _ in $(seq 150); do
    state="$(sinfo -h -n "$HOST" -o %t 2>/dev/null || true)"
    [ "$state" = idle ] && break
    kill -0 "$CTLD_PID" 2>/dev/null && kill -0 "$SLURMD_PID" 2>/dev/null || break
    sleep 0.2
done
if [ "$state" != idle ]; then
    tail -n 5 "$WORK/slurm/slurmctld.out" "$WORK/slurm/slurmd.out" >&2
    skip "the node did not come up idle (state '${state:-none}'); the daemons' last lines are above"
fi

# 320 x 200 frames: a dim ramp and a few bright pixels that move from frame to frame.
python3 - "$WORK/farm/in" <<'PYTHON'
import struct, sys, zlib
width, height = 320, 200
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for frame in range(1, 10):
    pixels = bytearray()
    for y in range(height):
        pixels += b"\0" + bytes(v for x in range(width) for v in ((x + y) % 120, y % 90, 40))
    for i in range(5):
        x, y = (37 * i + 23 * frame) % width, (29 * i + 11 * frame) % height
        at = y * (3 * width + 1) + 1 + 3 * x
        pixels[at:at + 3] = bytes((255, 200 - 20 * i, 60 + 30 * frame % 190))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(pixels), 6)) + chunk(b"IEND", b"")
    open(f"{sys.argv[1]}/{frame:04d}.png", "wb").write(png)
PYTHON

ARGS=(--frames 1-9 --threshold 150 --size 8 --key size@9=20 --jobs 1)
cd "$WORK/farm"
mkdir out local
# On one processor, as a small machine of the farm would: the bytes must
# not depend on the processors there are.
one_cpu=()
command -v taskset >/dev/null && one_cpu=(taskset -c "$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')")
"${one_cpu[@]}" wine "$BIN/zelvane-host.exe" render in/%04d.png local/%04d.png "${ARGS[@]}" --quiet </dev/null 2>"$WORK/local.err" ||
    fail "the local render failed: $(cat "$WORK/local.err")"

# The job finds the program through ZELVANE_BIN and Wine through the
# exported WINEPREFIX; its paths are relative to this folder.
export ZELVANE_BIN="$BIN"
JOB=""
submit() {
    JOB="$(sbatch --parsable "$@")" || fail "sbatch $* failed"
    JOB="${JOB%%;*}"
    JOBS+=("$JOB")
}

# Until no task of JOB is queued or running (all jobs together within
# WAIT_SECONDS); every task must have completed with exit status 0.
DEADLINE=$((SECONDS + WAIT_SECONDS))
wait_for() {
    local job="$1" tasks="$2" queued report
    while :; do
        queued="$(squeue -h -o %i -j "$job" 2>&1)" || fail "squeue -j $job: $queued"
        [ -z "$queued" ] && break
        [ "$SECONDS" -lt "$DEADLINE" ] || fail "the jobs took more than $WAIT_SECONDS s: $(squeue -j "$job")"
        sleep 0.2
    done
    report="$(scontrol -o show job "$job" 2>&1)" || fail "scontrol show job $job: $report"
    [ "$(grep -c "JobState=COMPLETED .*ExitCode=0:0" <<<"$report")" -eq "$tasks" ] ||
        fail "job $job: not all $tasks tasks completed with exit status 0:$(echo; grep -o "JobId=[^ ]*\|ArrayTaskId=[^ ]*\|JobState=[^ ]*\|ExitCode=[^ ]*" <<<"$report" | paste -sd' '; cat zelvane-render-"$job"_*.log 2>/dev/null)"
}

log_of() { echo "zelvane-render-$1_$2.log"; }

# The frames of LOG's lines "frame N: WORD", in order, e.g. "1 2 3".
frames_in() { sed -n "s/^frame \([0-9]*\): $2.*/\1/p" "$1" | paste -sd' '; }

same_as_local() {
    local frame name
    for frame in $(seq 1 9); do
        name="$(printf '%04d.png' "$frame")"
        [ -f "out/$name" ] || fail "out/$name was not rendered"
        cmp -s "out/$name" "local/$name" || fail "out/$name differs from the local render"
    done
}

# Each output's inode and modification time: rewriting a frame renames a new file over it.
snapshot() { stat -c '%n %i %y' out/*.png; }

submit --array=1-3 "$JOB_SCRIPT" in/%04d.png out/%04d.png "${ARGS[@]}"
first="$JOB"
wait_for "$first" 3
same_as_local
shares=("" "1 2 3" "4 5 6" "7 8 9")
for task in 1 2 3; do
    log="$(log_of "$first" "$task")"
    grep -q "share $task/3" "$log" || fail "$log does not tell share $task/3"
    [ "$(frames_in "$log" wrote)" = "${shares[$task]}" ] ||
        fail "task $task wrote frames '$(frames_in "$log" wrote)', expected '${shares[$task]}'"
done

# A resubmitted array renders only the deleted frames, each in its share.
before="$(snapshot)"
rm out/0005.png out/0008.png
submit --array=1-3 "$JOB_SCRIPT" in/%04d.png out/%04d.png "${ARGS[@]}"
second="$JOB"
wait_for "$second" 3
same_as_local
wrote=("" "" "5" "8")
skipped=("" "1 2 3" "4 6" "7 9")
for task in 1 2 3; do
    log="$(log_of "$second" "$task")"
    [ "$(frames_in "$log" wrote)" = "${wrote[$task]}" ] ||
        fail "resubmitted task $task wrote frames '$(frames_in "$log" wrote)', expected '${wrote[$task]}'"
    [ "$(frames_in "$log" skipped)" = "${skipped[$task]}" ] ||
        fail "resubmitted task $task skipped frames '$(frames_in "$log" skipped)', expected '${skipped[$task]}'"
done
after="$(snapshot)"
changed="$(diff <(grep -v -e 0005 -e 0008 <<<"$before") <(grep -v -e 0005 -e 0008 <<<"$after") || true)"
[ -z "$changed" ] || fail "frames that were complete were written again: $changed"

# A requeued task keeps its share, and its log goes on in the same file.
rm out/0002.png
log="$(log_of "$first" 1)"
scontrol requeue "${first}_1" || fail "scontrol requeue ${first}_1 failed"
# Slurm holds a requeued job back for two minutes; the test need not wait.
scontrol update JobId="${first}_1" StartTime=now || fail "the requeued task's start time cannot be set"
wait_for "$first" 3
same_as_local
[ "$(frames_in "$log" wrote)" = "1 2 3 2" ] ||
    fail "the requeued task's log tells frames '$(frames_in "$log" wrote)' written, expected '1 2 3 2'"
[ "$(frames_in "$log" skipped)" = "1 3" ] ||
    fail "the requeued task skipped frames '$(frames_in "$log" skipped)', expected '1 3'"
# A job that asks for 1 MB may take that alone: 320 x 200 frames want about
# 1.5 MB a worker, so its default is one worker, not one a processor.
mkdir out-small
submit --array=1-1 --mem=1 "$JOB_SCRIPT" in/%04d.png out-small/%04d.png --frames 1-3 --threshold 150 --stats
wait_for "$JOB" 1
grep -q "^3 frames, 1 worker$" "$(log_of "$JOB" 1)" ||
    fail "a job of 1 MB did not render with one worker: $(cat "$(log_of "$JOB" 1)")"
echo "slurm_farm_test: 9 frames in 3 shares as rendered locally; a resubmitted array and a requeued task redid only the deleted frames; a job's memory bounds its workers"
