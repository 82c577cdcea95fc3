#!/usr/bin/env bash
# Reliability jobs, after the main tests:
#   1. the whole CTest suite (except tests labelled `external`) under
#      AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the concurrency tests (the C interface's too) and the batch tests
#      under ThreadSanitizer,
#   3. every libFuzzer harness (*_fuzzer) for a bounded time, all at once,
#   4. the host-loading test under valgrind's memcheck.
# Every job runs; the script exits non-zero if any of them failed.
#
#   MORVELT_FUZZ_SECONDS  seconds per harness (default 60)
#   MORVELT_FUZZ_MAX_LEN  largest fuzz input in bytes (default: libFuzzer's choice;
#                         the reader harnesses 1 MiB, enough for the zero-run
#                         expansion and the long N42 lists that once cost
#                         quadratic time)
#   MORVELT_FUZZ_FORK     worker processes per harness (default: one process)
#   MORVELT_JOBS          build and test parallelism (default: nproc)
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${MORVELT_FUZZ_SECONDS:-60}
jobs=${MORVELT_JOBS:-$(nproc)}
failed=()
started=$SECONDS

step() { printf '\n=== %s (%ds)\n' "$*" $((SECONDS - started)); }
fail() {
  echo "FAILED: $*" >&2
  failed+=("$*")
}

if ! command -v clang++ >/dev/null; then
  echo "ci-reliability: SKIPPED sanitizer and fuzz jobs: clang++ not found (scripts/setup.sh installs it)"
  have_clang=0
else
  have_clang=1
fi

if [ "$have_clang" = 1 ]; then
  step "ASan + UBSan: configure and build (build-asan)"
  if cmake --preset asan >/dev/null && cmake --build --preset asan --parallel "$jobs"; then
    step "ASan + UBSan: test suite, excluding label external"
    ctest --preset asan --parallel "$jobs" || fail "test suite under ASan + UBSan"
  else
    fail "ASan + UBSan build"
  fi

  step "TSan: configure and build the concurrency and batch tests (build-tsan)"
  if cmake --preset tsan >/dev/null &&
    cmake --build --preset tsan --parallel "$jobs" \
      --target morvelt_concurrency_test morvelt_analysis_tests morvelt_tools_tests morvelt_cli \
      morvelt_c_interface_tests; then
    step "TSan: concurrency and batch tests"
    ctest --preset tsan -R '^(Concurrency|analysis\.Batch|tools\.MemoryBudget|c_interface\.CInterface\.Concurrent)' \
      --no-tests=error ||
      fail "concurrency and batch tests under TSan"
  else
    fail "TSan build"
  fi

  step "libFuzzer: configure and build (build-fuzz)"
  if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --parallel "$jobs"; then
    mapfile -t fuzzers < <(find build-fuzz -type f -perm -u+x -name '*_fuzzer' | sort)
    if [ "${#fuzzers[@]}" -eq 0 ]; then
      fail "no *_fuzzer executable in build-fuzz"
    fi
    step "libFuzzer: ${#fuzzers[@]} harness(es), ${fuzz_seconds}s each, in parallel"
    pids=()
    for fuzzer in "${fuzzers[@]}"; do
      name=$(basename "$fuzzer")
      work="build-fuzz/runs/$name"
      rm -rf "$work" && mkdir -p "$work/corpus"
      # New inputs go to the scratch corpus first in the list; the committed
      # seeds are only read.
      corpora=("$work/corpus")
      seeds="fuzz/corpus/${name%_fuzzer}"
      [ -d "$seeds" ] && corpora+=("$seeds")
      options=(-max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=4096
        -print_final_stats=1 -artifact_prefix="$work/")
      max_len=${MORVELT_FUZZ_MAX_LEN:-}
      case "$name" in
      *_reader_fuzzer) max_len=${max_len:-1048576} ;;
      esac
      [ -n "$max_len" ] && options+=(-max_len="$max_len")
      # A reader's dictionary: the names and markup it looks for.
      dict="fuzz/readers/${name%_fuzzer}.dict"
      [ -f "$dict" ] && options+=(-dict="$dict")
      [ -n "${MORVELT_FUZZ_FORK:-}" ] && options+=(-fork="$MORVELT_FUZZ_FORK")
      "$fuzzer" "${options[@]}" "${corpora[@]}" >"$work/log" 2>&1 &
      pids+=($!)
    done
    for i in "${!fuzzers[@]}"; do
      name=$(basename "${fuzzers[$i]}")
      work="build-fuzz/runs/$name"
      if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
        # Fork mode prints no final statistics, only its running total.
        [ -z "$runs" ] && runs=$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' "$work/log" | tail -1)
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
        cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1)
        echo "$name: ${runs:-?} executions (${rate:-?}/s), $cov, no crash"
      else
        tail -n 40 "$work/log"
        fail "$name found a crash (inputs and log in $work/)"
      fi
    done
  else
    fail "fuzz build"
  fi
fi

if command -v valgrind >/dev/null; then
  step "memcheck: host-loading test and reader tests (build-memcheck)"
  # --partial-loads-ok=no: a vector load that reaches past an array's end
  # is an error even when the lanes beyond it are never used.
  memcheck=(valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --partial-loads-ok=no)
  if cmake --preset default -B build-memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-memcheck --parallel "$jobs" --target morvelt_host_test; then
    "${memcheck[@]}" build-memcheck/tests/morvelt_host_test || fail "host-loading test under memcheck"
  else
    fail "memcheck build"
  fi
  # The inputs of 256 MiB are left to the native run: under memcheck they
  # take minutes and say nothing more.
  if cmake --build build-memcheck --parallel "$jobs" --target morvelt_readers_tests; then
    "${memcheck[@]}" build-memcheck/tests/readers/morvelt_readers_tests \
      --gtest_filter='-Bounds.*:ReadFile.SizeCap*' || fail "reader tests under memcheck"
  else
    fail "memcheck build of the reader tests"
  fi
else
  echo "ci-reliability: SKIPPED memcheck: valgrind not found (scripts/setup.sh installs it)"
fi

step "done"
if [ "${#failed[@]}" -gt 0 ]; then
  printf 'ci-reliability: %d job(s) failed:\n' "${#failed[@]}" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "ci-reliability: all jobs passed"
