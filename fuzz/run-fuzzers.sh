#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for
# a bounded time, starting from the committed seeds in fuzz/corpus/<target>/.
# Fails when any target reports a crash, a leak, a sanitizer finding, a failed
# check, a time-out or running out of memory.
#
# Usage: fuzz/run-fuzzers.sh [seconds-per-target] [target...]
#   seconds-per-target  default 20 (CI); the long run is 600
#   target              default: all seven
# Environment:
#   FUZZ_BUILD_DIR  build folder (default build/fuzz)
#   FUZZ_WORK_DIR   where new corpus entries, crash inputs and logs go (default
#                   a fresh folder under /tmp, kept and printed at the end);
#                   reuse one to continue a longer run in several parts
#   FUZZ_JOBS       parallel build jobs (default 2)
#   FUZZ_PARALLEL   targets fuzzed at once (default 1)
# Needs the Debian packages clang and libclang-rt-14-dev (libFuzzer).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"fuzz_http_reply fuzz_service_reply fuzz_gzip_reader fuzz_zip_load fuzz_archive_check fuzz_protected_value fuzz_settings_load"}
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build/fuzz}
work_dir=${FUZZ_WORK_DIR:-$(mktemp -d /tmp/vellamont-fuzz.XXXXXX)}
jobs=${FUZZ_JOBS:-2}

for tool in clang clang++ cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "run-fuzzers: $tool is not installed" >&2; exit 1; }
done

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  nice -n 10 cmake -S "$source_dir" -B "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLAMONT_FUZZ=ON -DVELLAMONT_BUILD_TESTS=OFF >/dev/null
fi
# shellcheck disable=SC2086
nice -n 10 cmake --build "$build_dir" -j "$jobs" --target $targets

mkdir -p "$work_dir"
failed=""
summary="$work_dir/summary.txt"
: >"$summary"

# One target's run, its exit code in $work_dir/<target>.rc.
run_target() {
  target=$1
  corpus="$work_dir/corpus/$target"
  artifacts="$work_dir/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the work corpus; the committed seeds are only read.
  set +e
  nice -n 10 "$build_dir/fuzz/$target" "$corpus" "$here/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$work_dir/$target.log" 2>&1
  echo $? >"$work_dir/$target.rc"
  set -e
}

# The targets run FUZZ_PARALLEL at a time (default 1), each on one processor.
parallel=${FUZZ_PARALLEL:-1}
set -- $targets
while [ $# -gt 0 ]; do
  batch=""
  while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$parallel" ]; do
    batch="$batch $1"
    shift
  done
  for target in $batch; do
    echo "== $target: $seconds s"
    run_target "$target" &
  done
  wait
done

for target in $targets; do
  log="$work_dir/$target.log"
  rc=$(cat "$work_dir/$target.rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 |
             sed -n 's/.*\(cov: [0-9]*\) \(ft: [0-9]*\) \(corp: [^ ]*\).*/\1 \2 \3/p')
  line="$target: ${execs:-?} executions, ${coverage:-no coverage line}, exit $rc"
  echo "$line" | tee -a "$summary"
  if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error:|FUZZ CHECK FAILED' "$log"; then
    failed="$failed $target"
    grep -E 'ERROR:|SUMMARY:|runtime error:|FUZZ CHECK FAILED|Test unit written' "$log" | head -n 20 >&2
  fi
done

echo "logs, corpus and crash inputs: $work_dir"
if [ -n "$failed" ]; then
  echo "run-fuzzers: findings in:$failed" >&2
  exit 1
fi
