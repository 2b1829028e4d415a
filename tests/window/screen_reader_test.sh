#!/usr/bin/env bash
# The window as a screen reader sees it (screen_reader_test.py), on a private session bus that
# starts its own accessibility bus. Skipped (77) where what it needs is not installed:
# scripts/install-deps --all brings it.
set -euo pipefail
demo=${1:?usage: screen_reader_test.sh VIRLOK_UPDATER_DEMO}

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v dbus-run-session >/dev/null || missing+=(dbus-daemon)
[[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi2-core)
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "skipped: ${missing[*]} not installed (scripts/install-deps --all)"
    exit 77
fi

# Nothing of the caller's desktop: no display for the accessibility bus to announce itself on,
# no accessibility bus of its own.
unset DISPLAY WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen_reader_test.py" "$demo"
