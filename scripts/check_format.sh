#!/usr/bin/env bash
# Fails, naming the files, when a C++ source under src/, bench/ or fuzz/ differs from .clang-format.
# `bash scripts/check_format.sh --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over every file; clang-format names each file that differs in its warnings.
bad=$(clang-format --dry-run --Werror "${files[@]}" 2>&1 | grep -oE '^[^:]+\.(cpp|hpp|h):' | sort -u | tr -d ':' || true)
if [ -n "$bad" ]; then
  echo "not formatted (bash scripts/check_format.sh --fix):"
  echo "$bad"
  exit 1
fi
