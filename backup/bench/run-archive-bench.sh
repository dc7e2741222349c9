#!/bin/sh
# Times the backup archive path against gzip -dc + zip -P -6 on a generated SQL
# dump (256 MiB unless a size in MiB is given) and prints both figures and
# their ratio. A measurement, not a test: it never fails on time.
#
#   backup/bench/run-archive-bench.sh [SIZE_MIB]
#
# BENCH_BUILD_DIR (default /tmp/vellamont-bench-build) holds the Release build,
# BENCH_WORK_DIR (default a fresh temporary folder, removed afterwards) the
# dump and the archives; a dump.gz already there is reused.
set -eu
size=${1:-256}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${BENCH_BUILD_DIR:-/tmp/vellamont-bench-build}
jobs=${BENCH_JOBS:-2}

for tool in gzip zip unzip cmp; do
  command -v "$tool" >/dev/null 2>&1 || { echo "run-archive-bench: $tool is missing" >&2; exit 1; }
done

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVELLAMONT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target archive_bench -j"$jobs" >/dev/null

if [ -n "${BENCH_WORK_DIR:-}" ]; then
  work_dir=$BENCH_WORK_DIR
  mkdir -p "$work_dir"
else
  work_dir=$(mktemp -d /tmp/vellamont-bench.XXXXXX)
  trap 'rm -rf "$work_dir"' EXIT INT TERM
fi

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo n/a)"
"$build_dir/backup/archive_bench" --dir "$work_dir" --size-mib "$size"
