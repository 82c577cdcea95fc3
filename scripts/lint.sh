#!/usr/bin/env bash
# Formatting of every C++ file, and clang-tidy (.clang-tidy) over the whole
# C++ tree this platform compiles: the library, its headers, the tool, the
# tests and the examples.
#   MORVELT_LINT_BUILD_DIR  build directory for the compile commands (default build-lint)
#   MORVELT_JOBS            parallel clang-tidy processes (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVELT_LINT_BUILD_DIR:-build-lint}
git ls-files '*.h' '*.hpp' '*.cpp' | xargs clang-format --dry-run -Werror
cmake --preset dev -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DMORVELT_BUILD_BENCHMARKS=OFF \
  >/dev/null
# Every source of ours in the compile commands, whatever files the tree gains;
# the libFuzzer harnesses and benchmarks build in their own configurations.
# GCC needs no -std flag for C++17, clang-tidy does.
python3 - "$build/compile_commands.json" <<'PY' |
import json, os, sys
ours = ("src", "include", "tools", "tests", "examples")
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]))
    if path.split(os.sep)[0] in ours and path not in seen:
        seen.add(path)
        print(path)
PY
  grep -v '\.c$' |
  xargs -P "${MORVELT_JOBS:-$(nproc)}" -n 4 clang-tidy --quiet -p "$build" --extra-arg=-std=c++17
# The C examples (examples/c) as C.
git ls-files 'examples/c/*.c' | xargs -r clang-tidy --quiet -p "$build"
echo "lint: clean"
