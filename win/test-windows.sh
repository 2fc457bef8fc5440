#!/usr/bin/env bash
# Builds the 32-bit Windows DLL, checks its exports, imports and version resource, runs the
# report program under Wine and compares its report with the Linux library's, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-win32
pages=(samples/12-businesscard-contoso-avery-smith.pbm samples/07-book-poem-line-numbers-150dpi.pbm)
[ -d ../shared/samples ] && pages+=(../shared/samples/05-book-kant-1784-p17-300dpi.pbm ../shared/samples/11-form-japanese-tax-150dpi.pbm)

# Exactly the names of the module-definition file, undecorated.
exports=$(i686-w64-mingw32-objdump -p "$build/bin/inklayout.dll" | sed -n '/Ordinal\/Name Pointer/,/^$/p' | grep -E '^\s+\[' | grep -oE '[A-Za-z_0-9@]+$' | sort | tr '\n' ' ')
expected=$(sed -n '/^EXPORTS/,$p' win/inklayout.def | grep -E '^\s+[A-Za-z_]' | awk '{print $1}' | sort | tr '\n' ' ')
if [ "$exports" != "$expected" ]; then
  echo "FAIL exports: $exports"; echo "     expected: $expected"; exit 1
fi
for classic in AutoLayout AnalysisOneRegion AutoDetect AdjustSkew; do
  case " $exports " in *" $classic "*) ;; *) echo "FAIL $classic is not exported"; exit 1 ;; esac
done
# The version resource names the project's version.
version=$(sed -n 's/^project(inklayout VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
resource=$(strings -el "$build/bin/inklayout.dll")
for field in FileVersion ProductVersion "$version" inklayout.dll; do
  if ! grep -qxF "$field" <<<"$resource"; then echo "FAIL the version resource lacks $field"; exit 1; fi
done
imports=$(i686-w64-mingw32-objdump -p "$build/bin/inklayout.dll" | grep 'DLL Name' | awk '{print $3}' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for dll in $imports; do
  case "$dll" in kernel32.dll|msvcrt.dll|user32.dll|api-ms-win-*) ;; *) echo "FAIL the DLL needs $dll beside it"; exit 1 ;; esac
done

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEARCH=win32
mkdir -p "$WINEPREFIX"
wine "$build/bin/abi_report.exe" inklayout.dll "$build/report-windows.txt" "${pages[@]}" </dev/null
build/bin/abi_report build/lib/libinklayout.so "$build/report-linux.txt" "${pages[@]}"
if ! cmp -s "$build/report-windows.txt" "$build/report-linux.txt"; then
  line=$(cmp "$build/report-windows.txt" "$build/report-linux.txt" | grep -oE 'line [0-9]+' | awk '{print $2}')
  echo "FAIL reports differ at line $line:"
  echo "  windows: $(sed -n "${line}p" "$build/report-windows.txt" | cut -c1-160)"
  echo "  linux:   $(sed -n "${line}p" "$build/report-linux.txt" | cut -c1-160)"
  exit 1
fi
# A 32-bit process cannot hold the 4 GiB column profile of a page 2^30 + 8 pixels wide: the
# analysis must find nothing, not wrap the size round to a small block and write past it.
wide=$(wine "$build/bin/abi_report.exe" --wide-page inklayout.dll </dev/null | tr -d '\r')
if [ "$wide" != "wide page: code 29 found 0" ]; then
  echo "FAIL $wide"; exit 1
fi
echo "windows: $(wc -w <<<"$exports") exports; version resource $version; imports $imports; $(wc -l <"$build/report-linux.txt") report lines identical; $wide"
echo "2 passed, 0 failed"
