#!/usr/bin/env bash
# The command-line tool as a user meets it: each case is a command, its exit status, and what
# must (not) appear on standard output and standard error.
# Usage: tool_tests.sh TOOL MAKE_IMAGES SAMPLES_DIR
set -u
tool=$1 make_images=$2 samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
card=$samples/12-businesscard-contoso-avery-smith.pbm
poem=$samples/07-book-poem-line-numbers-150dpi.pbm

check() {  # name expected-status command...
  local name=$1 expected=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit $status, expected $expected"; sed 's/^/  stderr: /' "$work/err" | head -5
    failures=$((failures + 1)); return 1
  fi
  passed=$((passed + 1)); return 0
}
expect_err_line() {  # name pattern: stderr is exactly one line and matches
  if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q -- "$2" "$work/err"; then
    echo "FAIL $1: stderr should be one line matching '$2':"; sed 's/^/  /' "$work/err" | head -5
    failures=$((failures + 1))
  fi
}

# Bad input: one line naming the file and the reason, non-zero exit, no output document left.
printf '' >"$work/empty.pbm"
printf 'P4\n64 64\n\x00\x01' >"$work/truncated.pbm"
printf 'P4\n-3 x\n' >"$work/corrupt.pbm"
printf 'P4\n100000 100000\n\x00\x00\x00\x00' >"$work/huge.pbm"
printf 'P1\n4 4\n0 1 0' >"$work/short-plain.pbm"
printf 'hello, this is not an image at all\n' >"$work/note.txt"
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x10\x00\x00\x00\x10\x08\x00\x00\x00\x00garbage' >"$work/corrupt.png"
printf 'II*\x00\x08\x00\x00\x00\x00\x00\x08\x00\x00\x00' >"$work/looping.tif"
mkdir -p "$work/folder"
for f in missing.pbm empty.pbm truncated.pbm corrupt.pbm huge.pbm short-plain.pbm note.txt folder corrupt.png looping.tif; do
  check "bad input $f" 1 "$tool" "$work/$f" --output "$work/result-$f.json" && expect_err_line "bad input $f" "$f: "
  [ -e "$work/result-$f.json" ] && { echo "FAIL bad input $f: output file left behind"; failures=$((failures + 1)); }
done

# A batch goes on past a bad file and says that something failed.
check "batch with a bad file" 1 "$tool" --layout classic --format jsonl "$work/missing.pbm" "$card"
[ "$(wc -l <"$work/out")" -eq 1 ] && grep -q '"found":11' "$work/out" || { echo "FAIL batch: good page missing"; failures=$((failures + 1)); }

# Usage errors.
check "unknown option" 2 "$tool" --frobnicate "$card"
check "bad mode" 2 "$tool" --mode x "$card"
check "bad scale" 2 "$tool" --scale 2 "$card"
check "no input" 2 "$tool"
check "help" 0 "$tool" --help && grep -q 'Exit status' "$work/out" || { echo "FAIL help"; failures=$((failures + 1)); }
check "version" 0 "$tool" --version && grep -q '^inklayout [0-9]' "$work/out" || { echo "FAIL version"; failures=$((failures + 1)); }

# An output that cannot be written: status 3 and nothing half-written.
check "unwritable output" 3 "$tool" "$card" --output "$work/no/such/dir/out.json"

# Formats: every XML document is well-formed and has the elements its readers need.
check "json default" 0 "$tool" "$card" --scale none && grep -q '"schema":"inklayout/2"' "$work/out" && grep -q '{"kind":"text",' "$work/out" || { echo "FAIL json: structure by default"; failures=$((failures + 1)); }
check "json classic" 0 "$tool" --layout classic "$card" --scale none && grep -q '"schema":"inklayout/1"' "$work/out" || { echo "FAIL json classic"; failures=$((failures + 1)); }
check "mode is classic" 0 "$tool" --mode 4 "$card" --scale none && grep -q '"schema":"inklayout/1"' "$work/out" || { echo "FAIL mode chooses classic"; failures=$((failures + 1)); }
check "mode with structure" 2 "$tool" --layout structure --mode 4 "$card" && expect_err_line "mode with structure" "classic"
for format in page hocr alto; do
  check "format $format" 0 "$tool" --layout classic --format "$format" --scale none "$card" --output "$work/card.$format.xml"
  if ! xmllint --noout "$work/card.$format.xml" 2>"$work/xmlerr"; then
    echo "FAIL format $format: not well-formed"; head -3 "$work/xmlerr"; failures=$((failures + 1))
  fi
done
"$tool" --layout classic --format tsv --scale none "$card" >"$work/card.tsv"
blocks=$(($(wc -l <"$work/card.tsv") - 1))
grep -q '<PcGts xmlns="http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15"' "$work/card.page.xml" &&
  grep -q '<Page imageFilename=".*" imageWidth="1050" imageHeight="680">' "$work/card.page.xml" &&
  [ "$(grep -c '<TextRegion id=' "$work/card.page.xml")" -eq "$blocks" ] &&
  grep -q '<Coords points="' "$work/card.page.xml" || { echo "FAIL PAGE-XML elements"; failures=$((failures + 1)); }
grep -q 'class="ocr_page"' "$work/card.hocr.xml" && [ "$(grep -c 'class="ocr_carea"' "$work/card.hocr.xml")" -eq "$blocks" ] &&
  grep -q 'name="ocr-system"' "$work/card.hocr.xml" && grep -q 'name="ocr-capabilities"' "$work/card.hocr.xml" ||
  { echo "FAIL hOCR elements"; failures=$((failures + 1)); }
grep -q '<MeasurementUnit>pixel</MeasurementUnit>' "$work/card.alto.xml" && [ "$(grep -c '<TextBlock ' "$work/card.alto.xml")" -eq "$blocks" ] ||
  { echo "FAIL ALTO elements"; failures=$((failures + 1)); }
# Exclusive edges: a right edge r is the PAGE point r - 1 and gives the ALTO width r - left.
read -r _ _ _ left top right bottom _ < <(sed -n 2p "$work/card.tsv")
grep -q "points=\"$left,$top $((right - 1)),$top" "$work/card.page.xml" &&
  grep -q "HPOS=\"$left\" VPOS=\"$top\" WIDTH=\"$((right - left))\" HEIGHT=\"$((bottom - top))\"" "$work/card.alto.xml" &&
  grep -q "bbox $left $top $right $bottom\"" "$work/card.hocr.xml" || { echo "FAIL edge mapping"; failures=$((failures + 1)); }
# File names are escaped, never spliced into markup.
cp "$card" "$work/a&b<c>\"d'.pbm"
check "escaped names" 0 "$tool" --format page "$work/a&b<c>\"d'.pbm" --output "$work/escaped.xml"
xmllint --noout "$work/escaped.xml" 2>/dev/null || { echo "FAIL escaped file name"; failures=$((failures + 1)); }

# Real formats: a PNG, a grey PNG and a two-page G4 TIFF give what the PBM pages give.
if "$make_images" "$work" "$card" "$poem"; then
  "$tool" --format jsonl --scale none "$card" | sed 's/"image":"[^"]*",//' >"$work/card.jsonl"
  for image in first.png first-grey.png; do
    "$tool" --format jsonl --scale none "$work/$image" | sed 's/"image":"[^"]*",//' >"$work/$image.jsonl"
    cmp -s "$work/card.jsonl" "$work/$image.jsonl" && passed=$((passed + 1)) || { echo "FAIL $image differs from the PBM"; failures=$((failures + 1)); }
  done
  "$tool" --format jsonl --scale none "$card" "$poem" | sed 's/"image":"[^"]*",//; s/"page":[0-9]*,//' >"$work/pair.jsonl"
  "$tool" --format jsonl --scale none "$work/two-pages.tif" | sed 's/"image":"[^"]*",//; s/"page":[0-9]*,//' >"$work/tiff.jsonl"
  cmp -s "$work/pair.jsonl" "$work/tiff.jsonl" && passed=$((passed + 1)) || { echo "FAIL multi-page TIFF differs"; failures=$((failures + 1)); }
  check "overlay per page" 0 "$tool" "$work/two-pages.tif" --overlay "$work/ov.png"
  [ -s "$work/ov-1.png" ] && [ -s "$work/ov-2.png" ] || { echo "FAIL overlays"; failures=$((failures + 1)); }
  check "output dir" 0 "$tool" --format page "$work/two-pages.tif" --output-dir "$work/pages"
  [ -s "$work/pages/two-pages.tif.page.xml" ] && [ -s "$work/pages/two-pages.tif-p2.page.xml" ] || { echo "FAIL output dir"; failures=$((failures + 1)); }
  check "PAGE-XML of two pages needs a folder" 2 "$tool" --format page "$work/two-pages.tif"
else
  echo "FAIL could not make test images"; failures=$((failures + 1))
fi

# The image libraries are loaded by the pages that need them: none for a PBM, libpng for a PNG.
loaded() {  # the shared objects that the loader initialised for one run of the tool
  rm -f "$work"/ld.*
  LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$tool" --format jsonl "$@" >/dev/null 2>&1
  cat "$work"/ld.* 2>/dev/null | grep 'calling init:'
}
if [ -n "$(loaded "$card")" ]; then  # a loader that reports (glibc's)
  loaded "$card" | grep -q 'liblept\|libtiff\|libpng\|libjpeg' && { echo "FAIL a PBM page loaded an image library"; failures=$((failures + 1)); } || passed=$((passed + 1))
  if [ -f "$work/first.png" ]; then
    loaded "$work/first.png" | grep -q 'libpng' && passed=$((passed + 1)) || { echo "FAIL a PNG page did not load libpng"; failures=$((failures + 1)); }
  fi
fi

# A grey original (a JPEG scan) is binarised and analysed.
jpeg=$samples/../../shared/samples/11-form-japanese-tax-150dpi.jpg
if [ -f "$jpeg" ]; then
  check "grey JPEG original" 0 "$tool" --layout classic --format jsonl "$jpeg" && grep -q '"found":[1-9]' "$work/out" ||
    { echo "FAIL JPEG original"; failures=$((failures + 1)); }
  check "sauvola" 0 "$tool" --format jsonl --binarize sauvola "$jpeg"
  check "threshold" 0 "$tool" --format jsonl --binarize threshold=128 "$jpeg"
fi

# Region analysis with profiles and a plot.
check "region" 0 "$tool" region --scale none "$card" --format json --profiles-plot "$work/plot.png"
grep -q '"rowProfile":\[' "$work/out" && grep -q '"rowPeaks":\[' "$work/out" && [ -s "$work/plot.png" ] ||
  { echo "FAIL region outputs"; failures=$((failures + 1)); }

# Independent pages: the same output whatever the number of jobs.
"$tool" --format jsonl --independent --jobs 1 "$samples"/*.pbm >"$work/j1" 2>/dev/null
"$tool" --format jsonl --independent --jobs 8 "$samples"/*.pbm >"$work/j8" 2>/dev/null
cmp -s "$work/j1" "$work/j8" && passed=$((passed + 1)) || { echo "FAIL --jobs changed independent results"; failures=$((failures + 1)); }
# Recursive folders.
mkdir -p "$work/tree/sub" && cp "$card" "$work/tree/sub/" && cp "$poem" "$work/tree/"
check "recursive" 0 "$tool" -r --format jsonl "$work/tree" && [ "$(wc -l <"$work/out")" -eq 2 ] || { echo "FAIL recursive"; failures=$((failures + 1)); }

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
