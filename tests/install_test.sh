#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a C consumer against it: with CMake's
# find_package (shared and static targets) and with pkg-config (shared, and --static into a
# wholly static program). Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/cmake/consumer"
# The static one must run with no library to find: nothing of inklayout is loaded at run time.
env -u LD_LIBRARY_PATH "$work/cmake/consumer_static"
if ldd "$work/cmake/consumer_static" 2>/dev/null | grep -q inklayout; then
  echo "FAIL the static consumer loads the shared library"; exit 1
fi
pc_dir=$(dirname "$(find "$work/prefix" -name inklayout.pc | head -1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs inklayout)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$work/pc-consumer" "$source/tests/consumer/main.c" $flags
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer"
static_flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --static --cflags --libs inklayout)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -static -o "$work/pc-static-consumer" "$source/tests/consumer/main.c" $static_flags
env -u LD_LIBRARY_PATH "$work/pc-static-consumer"
[ -x "$work/prefix/bin/inklayout" ] && [ -f "$work/prefix/include/inklayout/inklayout.h" ]
echo "4 passed, 0 failed"
