#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a consumer against it twice: with CMake's
# find_package and with pkg-config. Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/cmake/consumer"
pc_dir=$(dirname "$(find "$work/prefix" -name inklayout.pc | head -1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs inklayout)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$work/pc-consumer" "$source/tests/consumer/main.c" $flags
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer"
[ -x "$work/prefix/bin/inklayout" ] && [ -f "$work/prefix/include/inklayout/inklayout.h" ]
echo "1 passed, 0 failed"
