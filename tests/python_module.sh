#!/bin/sh
# The Python module's tests as a user runs them: a fresh virtual environment,
# the package installed from the source tree with no network, then pytest
# against the tools of this build.
#   python_module.sh PYTHON SOURCE WORK OMBRISK-PACK OMBRISK-UNPACK
set -eu
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
python=$1 source=$(absolute "$2") work=$(absolute "$3") pack=$(absolute "$4") unpack=$(absolute "$5")
rm -rf "$work"
"$python" -m venv --system-site-packages "$work"
"$work/bin/pip" install --no-build-isolation --no-index --disable-pip-version-check --root-user-action=ignore --no-cache-dir -q "$source/python"
cd "$work"  # not python/: its ombrisk/ is the package without the extension
OMBRISK_PACK=$pack OMBRISK_UNPACK=$unpack "$work/bin/python" -m pytest -p no:cacheprovider -q -rs "$source/python/tests"
