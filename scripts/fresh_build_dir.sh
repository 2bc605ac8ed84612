#!/usr/bin/env bash
# fresh_build_dir.sh DIR: forgets the configuration of a build folder that an earlier compiler
# set up (the build is clang 19's alone; CMake keeps a folder's compiler for good), so the next
# `cmake -S . -B DIR` configures it afresh. The compiled objects stay, for ccache to match.
set -euo pipefail
dir=$1
cache=$dir/CMakeCache.txt
[ -f "$cache" ] || exit 0
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
if [ -z "$compiler" ]; then
  # Chosen by cmake/compiler.cmake: the folder's compiler file names it.
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null | head -1)
fi
case "$(basename "${compiler:-clang++}")" in
  clang++*) ;;
  *)
    echo "$dir: configured with ${compiler}; configuring it afresh with clang"
    rm -rf "$cache" "$dir/CMakeFiles"
    ;;
esac
