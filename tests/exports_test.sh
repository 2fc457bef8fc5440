#!/usr/bin/env bash
# Every function of the public header is exported by name from the Windows DLL and from the
# shared library, and nothing else is: the module-definition file, the header and the .so's
# dynamic symbols list the same names. Usage: exports_test.sh HEADER DEF_FILE SHARED_LIBRARY
set -eu
header=$1 def=$2 library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -o 'INKLAYOUT_CALL [A-Za-z_0-9]*(' "$header" | sed 's/^INKLAYOUT_CALL //; s/($//' | sort >"$work/header"
sed -n '/^EXPORTS/,$p' "$def" | grep -E '^\s+[A-Za-z_]' | awk '{print $1}' | sort >"$work/def"
nm -D --defined-only "$library" | awk '$2 == "T" {print $3}' | sort >"$work/so"
status=0
if ! diff -u "$work/header" "$work/def" >"$work/diff"; then
  echo "FAIL header calls (-) and DLL exports (+) differ:"; cat "$work/diff"; status=1
fi
if ! diff -u "$work/header" "$work/so" >"$work/diff"; then
  echo "FAIL header calls (-) and shared library symbols (+) differ:"; cat "$work/diff"; status=1
fi
[ "$status" = 0 ] && echo "$(wc -l <"$work/header") calls; 1 passed, 0 failed"
exit "$status"
