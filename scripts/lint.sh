#!/usr/bin/env bash
# Formatting of every C++ file, and clang-tidy over the library sources.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVELT_LINT_BUILD_DIR:-build-lint}
git ls-files '*.h' '*.hpp' '*.cpp' | xargs clang-format --dry-run -Werror
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DMORVELT_BUILD_TESTS=OFF \
  -DMORVELT_BUILD_EXAMPLES=OFF >/dev/null
# The library sources this platform compiles, whatever files it gains.
python3 - "$build/compile_commands.json" <<'PY' | xargs clang-tidy --quiet -p "$build"
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(entry["file"])
    if path.startswith("src" + os.sep):
        print(path)
PY
echo "lint: clean"
