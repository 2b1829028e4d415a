#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own: installed silently, the Start-menu
# entry and the uninstaller in place, the installed program started (it answers --version and
# lists the system's devices, none under Wine), its console twin too (a console program that
# gives the exit code, and what a console runs for the bare name), Qt's plugins pinned to the
# program's folder by its qt.conf, uninstalled silently, and nothing left: no file, no folder,
# no entry, no registry key. Then a folder of the user's choice: given its access list by the
# system's icacls (Wine's only names what it was asked), or, where icacls fails, not
# installed into.
#   installer_test.sh WINE_RUN SETUP_EXE QT_PATHS_PROBE
set -euo pipefail
wine_run=$1 setup=$2 qt_paths_probe=$3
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

WINEDEBUG=-all,fixme+icacls "$wine_run" "$setup" /S 2>"$prefix/install" ||
    fail "the silent install exited $?: $(cat "$prefix/install")"
! grep -q icacls "$prefix/install" ||
    fail "Program Files' folder was given an access list of its own: $(cat "$prefix/install")"
[[ -x "$program_files/virlok-updater.exe" ]] || fail "no virlok-updater.exe in $program_files"
[[ -e "$program_files/virlok-updater.com" ]] || fail "no console twin in $program_files"
[[ -e "$program_files/platforms/qwindows.dll" ]] || fail "no platform plugin beside the program"
# Without it Qt derives its plugins' folder from where its libraries lie (a plugins folder
# that nothing installs) or from its build's prefix; the probe, run beside the program's own Qt,
# says where Qt looks.
[[ -e "$program_files/qt.conf" ]] || fail "no qt.conf beside the program"
tr -d '\r ' <"$program_files/qt.conf" | grep -qx 'Prefix=\.' &&
    tr -d '\r ' <"$program_files/qt.conf" | grep -qx 'Plugins=\.' ||
    fail "qt.conf does not pin Qt's paths to the program's folder: $(cat "$program_files/qt.conf")"
cp "$qt_paths_probe" "$program_files/"
"$wine_run" "$program_files/$(basename "$qt_paths_probe")" >"$prefix/qt-paths" 2>&1 ||
    fail "the Qt paths probe did not start: $(cat "$prefix/qt-paths")"
rm "$program_files/$(basename "$qt_paths_probe")"
grep -qx 'plugins C:/Program Files/virlok-updater' "$prefix/qt-paths" ||
    fail "Qt looks for its plugins elsewhere: $(cat "$prefix/qt-paths")"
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

# The subsystem a program's header names: 2 a desktop program, 3 a console one, which a console
# waits for.
subsystem() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tu2 -j$((header + 92)) -N2 "$1" | tr -d ' '
}
[[ $(subsystem "$program_files/virlok-updater.exe") == 2 ]] ||
    fail "virlok-updater.exe is no desktop program"
[[ $(subsystem "$program_files/virlok-updater.com") == 3 ]] ||
    fail "virlok-updater.com is no console program"
twin_version=$("$wine_run" "$program_files/virlok-updater.com" --version) ||
    fail "the console twin did not start"
[[ $twin_version == "$version" ]] || fail "the console twin said: $twin_version"
# Its exit code is the command's (64, a wrong argument).
code=0
"$wine_run" "$program_files/virlok-updater.com" stauts >"$prefix/typo" 2>&1 || code=$?
[[ $code -eq 64 ]] && grep -q 'может быть, status' "$prefix/typo" ||
    fail "the console twin with a wrong command exited $code: $(cat "$prefix/typo")"
# The bare name typed into a console, as a technician types it: the console runs the twin,
# waits for it and has its exit code. The desktop program alone would not be waited for, and
# the console would say 0.
printf 'cd /d "C:\\Program Files\\virlok-updater"\r\nvirlok-updater stauts\r\n%s\r\n' \
    'echo exit code %errorlevel%' >"$prefix/typed"
"$wine_run" cmd <"$prefix/typed" >"$prefix/console" 2>&1 || true
grep -q 'exit code 64' "$prefix/console" ||
    fail "typed into a console, the bare name was not waited for: $(cat "$prefix/console")"

"$wine_run" "$program_files/uninstall.exe" /S || fail "the silent uninstall exited $?"
# The uninstaller copies itself out of the folder it empties and goes on from there, without
# being waited for: the prefix's Wine server ends when the last of its programs has.
wine_bin=$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")
WINEPREFIX=$VIRLOK_WINEPREFIX "$wine_bin/wineserver" -w
left=$(find "$program_files" 2>/dev/null | head -5 || true)
[[ -z "$left" ]] || fail "left behind: $left"
[[ ! -e "$program_files/virlok-updater.com" ]] || fail "the console twin was left behind"
[[ ! -e "$shortcut" ]] || fail "the Start-menu entry was left behind"
if "$wine_run" reg query "$key" >/dev/null 2>&1; then
    fail "the uninstall entry was left behind"
fi

# A folder of the user's choice: the system's icacls is asked to give it the access list that
# lets only Administrators and SYSTEM write (Wine's icacls does nothing, and says what it was
# asked), and the program is installed into it; Program Files' own folder is left as it is.
# No blank in it: NSIS takes /D= to the end of its command line, quotes and all.
chosen='C:\Chosen\virlok-updater'
chosen_files=$VIRLOK_WINEPREFIX/drive_c/Chosen/virlok-updater
WINEDEBUG=-all,fixme+icacls "$wine_run" "$setup" /S "/D=$chosen" 2>"$prefix/chosen-install" ||
    fail "the silent install into a chosen folder exited $?: $(cat "$prefix/chosen-install")"
grep -F 'icacls' "$prefix/chosen-install" | tr -d '\r' >"$prefix/icacls" || true
for part in '/inheritance:r' '*S-1-5-32-544:(OI)(CI)F' '*S-1-5-18:(OI)(CI)F' \
    '*S-1-5-32-545:(OI)(CI)RX' 'Chosen\\virlok-updater'; do
    grep -qF -- "$part" "$prefix/icacls" ||
        fail "icacls was not asked for $part: $(cat "$prefix/chosen-install")"
done
[[ -x "$chosen_files/virlok-updater.exe" ]] || fail "no virlok-updater.exe in the chosen folder"
"$wine_run" "$chosen_files/uninstall.exe" /S || fail "the silent uninstall from the chosen folder exited $?"
WINEPREFIX=$VIRLOK_WINEPREFIX "$wine_bin/wineserver" -w
[[ ! -e "$chosen_files" ]] || fail "left behind in the chosen folder: $(ls "$chosen_files")"

# Where icacls fails (here: not there at all), the chosen folder is not installed into: the
# installer ends with 2 and has written nothing.
code=0
WINEDLLOVERRIDES='mscoree,mshtml=;icacls.exe=d' "$wine_run" "$setup" /S "/D=$chosen" \
    >"$prefix/refused" 2>&1 || code=$?
[[ $code -eq 2 ]] || fail "an unprotectable folder was installed into (exit $code): $(cat "$prefix/refused")"
[[ ! -e "$chosen_files/virlok-updater.exe" ]] || fail "the program was written into an unprotectable folder"
if "$wine_run" reg query "$key" >/dev/null 2>&1; then
    fail "a refused install left an uninstall entry"
fi
WINEPREFIX=$VIRLOK_WINEPREFIX "$wine_bin/wineserver" -w
echo "installer: installed, started (${version%%$'\n'*}), Qt's plugins in its folder, uninstalled, nothing left; a chosen folder given its access list, one that cannot be given it refused"
