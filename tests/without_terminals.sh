#!/bin/sh
# Runs a test command where no pseudo-terminal can be opened, as in a
# container that mounts no /dev/pts: in mount and user namespaces of its own,
# with an empty /dev/pts. Exits 77 (skipped) where such namespaces are not
# allowed.
unshare -rm true 2>/dev/null || { echo "no user and mount namespaces allowed here"; exit 77; }
exec unshare -rm sh -c 'mount -t tmpfs none /dev/pts || exit 77; exec "$@"' sh "$@"
