#!/usr/bin/env bash
# pip installs the package offline, with the library beside it, and a sample page analyses
# from packed bytes. Usage: python_install_test.sh PYTHON PACKAGE_DIR LIBRARY
set -eu
python=$1 package=$2 library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$package" "$work/src"
rm -rf "$work/src/build" "$work/src"/*.egg-info
cp "$library" "$work/src/inklayout/"
"$python" -m pip install --quiet --no-index --no-build-isolation --target "$work/site" "$work/src" 2>/dev/null ||
  "$python" -m pip install --quiet --no-index --target "$work/site" "$work/src"
cd "$work"
env -u INKLAYOUT_LIBRARY PYTHONPATH="$work/site" "$python" -c "
import inklayout
print(inklayout.library_version(), inklayout.analyze(bytes([0xff] * 4 * 30), width=32, height=30, mode=4))
"
echo "1 passed, 0 failed"
