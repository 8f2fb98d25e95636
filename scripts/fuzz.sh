#!/usr/bin/env bash
# Fuzzes the text and packets the tools read with clang's libFuzzer (Debian's clang and
# libclang-rt-14-dev, installed when missing), every target for SECONDS each (default 60; a long run: scripts/fuzz.sh 3600).
# Each starts from its committed corpus (tests/fuzz/corpus/NAME, which the ordinary test suite
# replays); what a run learns stays in build-fuzz/corpus/NAME, and a crash is written to
# build-fuzz/findings/NAME/ and makes the script fail: copy it into the committed corpus as a
# test case once it is fixed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
BUILD="${VYR_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
TARGETS="params keys midi_map presets osc"
source "$ROOT/scripts/packages.sh"
ensure_packages clang libclang-rt-14-dev

# Every library the targets reach is instrumented for coverage and the sanitizers; only the
# targets link libFuzzer's main.
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" >/dev/null
nice cmake --build "$BUILD" -j 2 --target $(for t in $TARGETS; do printf 'fuzz_%s ' "$t"; done)

TIMEFORMAT="%U s user, %S s system"
failed=0
for t in $TARGETS; do
  [ -x "$BUILD/tests/fuzz/fuzz_$t" ] || continue  # vyr-live's targets need its libraries
  mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t"
  echo "fuzz.sh: $t for ${SECONDS_EACH}s"
  # The machine may be shared: the process CPU time it got is said next to the wall time asked for.
  if ! { time nice "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$BUILD/findings/$t/" -print_final_stats=1 \
      "$BUILD/corpus/$t" "$ROOT/tests/fuzz/corpus/$t" 2> "$BUILD/findings/$t.log"; } 2> "$BUILD/findings/$t.cpu"; then
    echo "fuzz.sh: $t found a fault: $(ls "$BUILD/findings/$t")" >&2
    tail -30 "$BUILD/findings/$t.log" >&2
    failed=1
  fi
  grep -E 'stat::number_of_executed_units|cov:' "$BUILD/findings/$t.log" | tail -2
  echo "fuzz.sh: $t had $(cat "$BUILD/findings/$t.cpu") of CPU"
done
exit $failed
