#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own: installed silently, the Start-menu
# entry and the uninstaller in place, the installed program started (it answers --version and
# lists the system's devices, none under Wine), uninstalled silently, and nothing left: no
# file, no folder, no entry, no registry key.
#   installer_test.sh WINE_RUN SETUP_EXE
set -euo pipefail
wine_run=$1 setup=$2
prefix=$(mktemp -d)
export VIRLOK_WINEPREFIX=$prefix/wine
trap 'rm -rf "$prefix"' EXIT
program_files=$VIRLOK_WINEPREFIX/drive_c/Program\ Files/virlok-updater
start_menu=$VIRLOK_WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
shortcut="$start_menu/Вирлок-18 — обновление прошивки.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\virlok-updater'

fail() {
    echo "installer: FAILED: $*"
    exit 1
}

"$wine_run" "$setup" /S || fail "the silent install exited $?"
[[ -x "$program_files/virlok-updater.exe" ]] || fail "no virlok-updater.exe in $program_files"
[[ -e "$program_files/platforms/qwindows.dll" ]] || fail "no platform plugin beside the program"
[[ -e "$shortcut" ]] || fail "no Start-menu entry"
"$wine_run" reg query "$key" /v UninstallString >/dev/null || fail "no uninstall entry"

version=$("$wine_run" "$program_files/virlok-updater.exe" --version) ||
    fail "the installed program did not start"
[[ $version == virlok-updater\ [0-9]* ]] || fail "the installed program said: $version"
# Wine's HID bus has a mouse and a keyboard, and no Вирлок-18.
code=0
"$wine_run" "$program_files/virlok-updater.exe" list >"$prefix/list" 2>&1 || code=$?
[[ $code -eq 2 ]] && grep -q 'Вирлок-18 не найден' "$prefix/list" ||
    fail "the installed program's list exited $code: $(cat "$prefix/list")"

"$wine_run" "$program_files/uninstall.exe" /S || fail "the silent uninstall exited $?"
# The uninstaller copies itself out of the folder it empties and goes on from there, without
# being waited for: the prefix's Wine server ends when the last of its programs has.
wine_bin=$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")
WINEPREFIX=$VIRLOK_WINEPREFIX "$wine_bin/wineserver" -w
left=$(find "$program_files" 2>/dev/null | head -5 || true)
[[ -z "$left" ]] || fail "left behind: $left"
[[ ! -e "$shortcut" ]] || fail "the Start-menu entry was left behind"
if "$wine_run" reg query "$key" >/dev/null 2>&1; then
    fail "the uninstall entry was left behind"
fi
echo "installer: installed, started (${version%%$'\n'*}), uninstalled, nothing left"
