#!/usr/bin/env bash
# The fuzz replay driver must fail when it checks nothing: no input, an empty folder, a path
# that does not exist, an entry it cannot read. Usage: replay_tests.sh REPLAY_PROGRAM SEED_FOLDER
set -u
replay=$1 seeds=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty" "$work/unreadable" "$work/unreadable/a-folder" "$work/dangling"
ln -s "$work/no-such-file" "$work/dangling/link"
passed=0 failed=0
expect() {  # expected-status description command...
  local want=$1 what=$2
  shift 2
  "$@" >/dev/null 2>&1
  local got=$?
  if { [ "$want" = 0 ] && [ "$got" = 0 ]; } || { [ "$want" != 0 ] && [ "$got" != 0 ]; }; then
    passed=$((passed + 1))
  else
    echo "FAIL $what: exit $got"
    failed=$((failed + 1))
  fi
}
expect 0 "the seed corpus" "$replay" "$seeds"
expect 1 "no argument" "$replay"
expect 1 "an empty folder" "$replay" "$work/empty"
expect 1 "a missing path" "$replay" "$seeds" "$work/no-such-folder"
expect 1 "a folder inside the folder" "$replay" "$seeds" "$work/unreadable"
expect 1 "a dangling link" "$replay" "$seeds" "$work/dangling"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
