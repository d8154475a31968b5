#!/usr/bin/env bash
# Installs what is missing, builds Velmoria with its tests and runs all of them: the unit and
# integration tests (one private Xvfb for the GL tests), the same tests under the address and
# undefined-behaviour sanitizers, and a short run of every fuzz target.
#   VELM_SANITIZE_TESTS=0  skips the sanitizer build      VELM_FUZZ_SECONDS=N  seconds per fuzz target (0 skips;
#   VELM_TSAN_TESTS=0      skips the thread-sanitizer build    default 2 per core plus 4: 20 on 8 cores, 8 on 2)
#                          of the tests labelled tsan
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$here/setup.sh"
source "$here/env.sh"
cd "$VELM_ROOT"

summary=()
failed=0
stageMinutes=()

# Each stage's wall-clock minutes go into the closing lines, so a slow stage shows where the time went.
stageStarted=0
beginStage() { stageName=$1; stageStarted=$(date +%s); }
endStage() {
  local seconds=$(( $(date +%s) - stageStarted ))
  stageMinutes+=("$(printf 'minutes %s: %d.%d' "$stageName" $((seconds / 60)) $((seconds % 60 / 6)))")
}

startXvfb() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "test: Xvfb did not start" >&2; exit 1
}

# Tests never touch the user's own configuration, log or sound server.
isolateHome() {
  TEST_HOME=$(mktemp -d /tmp/velm-test-home.XXXXXX)
  export HOME=$TEST_HOME XDG_CONFIG_HOME=$TEST_HOME/.config XDG_RUNTIME_DIR=$TEST_HOME/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset PULSE_SERVER XDG_PICTURES_DIR XDG_VIDEOS_DIR XDG_MUSIC_DIR
}

cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${TEST_HOME:-}" ] && rm -rf "$TEST_HOME" || true
}
trap cleanup EXIT

failedNames() {  # the tests a ctest log lists as failed, one per line
  sed -n '/The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/p}' "$1" | sed 's/^[[:space:]]*//'
}

# Twice the cores as ctest's slots: a test that draws takes two (see velm_add_test), the many tests
# that wait for a server, a timeout or a child process take one and leave the cores to the others.
ctestSlots=$(( VELM_JOBS * 2 ))

# Runs the tests in parallel; a test that fails there runs once more on its own, so a test that only
# fails while the machine is loaded is told apart from one that fails. Both are named in the summary.
# ctest starts the tests that took longest in the last run first, so that on few cores no long test is left
# to run alone at the end; its record of test times is kept outside the clone for the next run.
runCtest() {  # runCtest <name> <build-dir> [ctest options...]
  local name=$1 dir=$2; shift 2
  local log="$VELM_ROOT/$dir/ctest-summary.log" again="$VELM_ROOT/$dir/ctest-again.log"
  local costs="$VELM_ROOT/$dir/Testing/Temporary/CTestCostData.txt" keptCosts="$VELM_CACHE/ctest-costs-$dir.txt"
  if [ ! -f "$costs" ] && [ -f "$keptCosts" ]; then mkdir -p "$(dirname "$costs")" && cp "$keptCosts" "$costs"; fi
  (cd "$dir" && ctest --output-on-failure -j "$ctestSlots" "$@" 2>&1 | tee "$log") || true
  if [ -f "$costs" ]; then mkdir -p "$VELM_CACHE" && cp "$costs" "$keptCosts"; fi
  local total bad
  total=$(sed -n 's/.*tests failed out of \([0-9]\+\).*/\1/p' "$log" | tail -n1)
  bad=$(sed -n 's/.* \([0-9]\+\) tests failed out of.*/\1/p' "$log" | tail -n1)
  total=${total:-0}; bad=${bad:-0}
  [ "$total" = 0 ] && failed=1
  local firstFailures
  firstFailures=$(failedNames "$log")
  local stillBad=0 alone=""
  if [ "$bad" != 0 ]; then
    (cd "$dir" && ctest --output-on-failure --rerun-failed -j 1 "$@" 2>&1 | tee "$again") || true
    stillBad=$(sed -n 's/.* \([0-9]\+\) tests failed out of.*/\1/p' "$again" | tail -n1)
    stillBad=${stillBad:-$bad}
    alone=$(failedNames "$again")
  fi
  [ "$stillBad" != 0 ] && failed=1
  local passed=$((total - stillBad))
  summary+=("$name: $passed passed, $stillBad failed")
  # The names go into the closing lines, where a shortened log still shows them.
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    local test=${line% (*}; test=${test#* - }
    if grep -qF -- " - $test (" <<<"$alone"; then summary+=("  failed: $line")
    else summary+=("  failed in the parallel run, passed alone: $test"); fi
  done <<<"$firstFailures"
  TOTAL_PASSED=$(( ${TOTAL_PASSED:-0} + passed )); TOTAL_FAILED=$(( ${TOTAL_FAILED:-0} + stillBad ))
}

# 1. The normal build: program, tests and benchmarks.
beginStage "build"
velmConfigure build
cmake --build build -j "$VELM_JOBS"
endStage

startXvfb
isolateHome
beginStage "tests"
runCtest "tests" build
endStage

# 2. The same tests with the sanitizers (tests labelled nosan stay out: GL drivers and sound servers
#    bring their own leaks).
if [ "${VELM_SANITIZE_TESTS:-1}" != 0 ]; then
  beginStage "sanitizer build"
  velmConfigure build-asan -DVELM_SANITIZE=ON -DVELM_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  cmake --build build-asan -j "$VELM_JOBS"
  endStage
  beginStage "sanitizer tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:suppressions=$VELM_ROOT/tests/ubsan.supp \
  LSAN_OPTIONS=suppressions=$VELM_ROOT/tests/lsan.supp runCtest "sanitizer tests" build-asan -LE nosan
  endStage
fi

# 2b. The tests whose threads share data (label tsan) under the thread sanitizer; only their programs
#     are built. A reported race fails the test (the sanitizer's exit code 66).
if [ "${VELM_TSAN_TESTS:-1}" != 0 ]; then
  beginStage "thread sanitizer"
  velmConfigure build-tsan -DVELM_TSAN=ON -DVELM_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  cmake -S "$VELM_ROOT" -B build-tsan >/dev/null  # the list of labelled programs as the tests are now
  tsanTests=$(cat build-tsan/tsan-tests.txt 2>/dev/null || true)
  if [ -n "$tsanTests" ]; then
    # shellcheck disable=SC2086
    cmake --build build-tsan -j "$VELM_JOBS" --target $tsanTests
    TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1 runCtest "thread sanitizer tests" build-tsan -L tsan
  fi
  endStage
fi

# 3. Fuzz targets, briefly, each on a copy of its corpus from fuzz/corpus/<name>: 20 s each with 8 cores,
# 8 s with 2, as many at once as there are cores.
fuzzOne() {  # fuzzOne <target> <seconds>: build-fuzz/<target>.result says passed or failed, .log the rest
  local f=$1 seconds=$2 work
  rm -f "build-fuzz/$f.result"
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$f" ] && cp -r "fuzz/corpus/$f/." "$work/"
  if UBSAN_OPTIONS=print_stacktrace=1:suppressions=$VELM_ROOT/tests/ubsan.supp \
     "build-fuzz/fuzz/$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/$f-" "$work" >"build-fuzz/$f.log" 2>&1; then
    echo passed >"build-fuzz/$f.result"
  else
    echo failed >"build-fuzz/$f.result"
  fi
  rm -rf "$work"
}
defaultFuzzSeconds=$(( VELM_JOBS * 2 + 4 ))
[ "$defaultFuzzSeconds" -lt 8 ] && defaultFuzzSeconds=8
[ "$defaultFuzzSeconds" -gt 20 ] && defaultFuzzSeconds=20
fuzzSeconds=${VELM_FUZZ_SECONDS:-$defaultFuzzSeconds}
if [ "$fuzzSeconds" != 0 ] && [ -f fuzz/CMakeLists.txt ]; then
  beginStage "fuzz"
  velmConfigure build-fuzz -DVELM_FUZZ=ON -DVELM_TESTS=OFF -DVELM_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fuzzers=$(cat build-fuzz/fuzzers.txt 2>/dev/null || true)
  if [ -n "$fuzzers" ]; then
    # shellcheck disable=SC2086
    cmake --build build-fuzz -j "$VELM_JOBS" --target $fuzzers
    # As many targets at once as there are cores; each is one process on one core for its seconds.
    export -f fuzzOne
    # shellcheck disable=SC2086
    printf '%s\n' $fuzzers | xargs -P "$VELM_JOBS" -I{} bash -c 'fuzzOne "$1" "$2"' _ {} "$fuzzSeconds" || true
    fuzzPassed=0; fuzzFailed=0; failedFuzzers=()
    for f in $fuzzers; do
      if [ "$(cat "build-fuzz/$f.result" 2>/dev/null)" = passed ]; then
        fuzzPassed=$((fuzzPassed + 1)); echo "fuzz $f: no crash in ${fuzzSeconds}s"
      else
        fuzzFailed=$((fuzzFailed + 1)); failed=1; echo "fuzz $f: FAILED"; tail -n 40 "build-fuzz/$f.log"
        failedFuzzers+=("  failed: fuzz $f")
      fi
    done
    summary+=("fuzz: $fuzzPassed passed, $fuzzFailed failed" "${failedFuzzers[@]}")
    TOTAL_PASSED=$(( ${TOTAL_PASSED:-0} + fuzzPassed )); TOTAL_FAILED=$(( ${TOTAL_FAILED:-0} + fuzzFailed ))
  fi
  endStage
fi

printf '%s\n' "${stageMinutes[@]}"
printf '%s\n' "${summary[@]}"
echo "all: ${TOTAL_PASSED:-0} passed, ${TOTAL_FAILED:-0} failed"
exit $failed
