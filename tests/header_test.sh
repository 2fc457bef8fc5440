#!/usr/bin/env bash
# The public header compiles on its own as C89, C99, C11 and C++ (98, 11, 17) with GCC and
# Clang, warnings as errors, and its layout checks still bite in every one of those modes.
# Usage: header_test.sh INCLUDE_DIR
set -u
include=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/use.c" <<'SRC'
#include <inklayout/inklayout.h>
int main(void) {
  LayoutRequest request;
  request.mode = INKLAYOUT_MODE_GENERAL;
  return (int)sizeof(BlockRect) + request.mode - 20;
}
SRC
cat >"$work/broken.c" <<'SRC'
#include <inklayout/inklayout.h>
INKLAYOUT_STATIC_ASSERT(sizeof(BlockRect) == 21, "a wrong size must not compile");
int main(void) { return 0; }
SRC
passed=0 failed=0
check() {  # expect(ok|fail) compiler language standard file
  local expect=$1 compiler=$2 language=$3 standard=$4 file=$5
  if "$compiler" -x "$language" -std="$standard" -Wall -Wextra -Wpedantic -Werror -I"$include" \
      -o "$work/a.out" "$work/$file" >"$work/log" 2>&1; then
    got=ok
  else
    got=fail
  fi
  if [ "$got" = "$expect" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $compiler -std=$standard $file: expected $expect, got $got"
    sed 's/^/  /' "$work/log" | head -5
    failed=$((failed + 1))
  fi
}
for compiler in gcc clang; do
  command -v "$compiler" >/dev/null || { echo "FAIL $compiler is missing"; failed=$((failed + 1)); continue; }
  for standard in c89 c99 c11; do
    check ok "$compiler" c "$standard" use.c
    check fail "$compiler" c "$standard" broken.c
  done
  cxx=g++
  [ "$compiler" = clang ] && cxx=clang++
  for standard in c++98 c++11 c++17; do
    check ok "$cxx" c++ "$standard" use.c
    check fail "$cxx" c++ "$standard" broken.c
  done
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
