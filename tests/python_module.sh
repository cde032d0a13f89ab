#!/bin/sh
# The Python module's tests as a user runs them: a fresh virtual environment,
# the package installed from the source tree with no network, then pytest
# against the tools of this build.
#   python_module.sh PYTHON SOURCE WORK OMBRISK-PACK OMBRISK-UNPACK
set -eu
python=$1 source=$2 work=$3
rm -rf "$work"
"$python" -m venv --system-site-packages "$work"
"$work/bin/pip" install --no-build-isolation --no-index --disable-pip-version-check --root-user-action=ignore --no-cache-dir -q "$source/python"
cd "$work"
OMBRISK_PACK=$4 OMBRISK_UNPACK=$5 "$work/bin/python" -m pytest -p no:cacheprovider -q -rs "$source/python/tests"
