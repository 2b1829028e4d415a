#!/usr/bin/env bash
# Builds the Debian package from the build tree given as $1 with CPack, unpacks it into a
# temporary root and checks what it installs and what it declares; lintian, appstreamcli and
# desktop-file-validate judge it where they are installed. $2 tells what the build carries:
# `placeholder` (cpack must refuse it unless a test package is asked for) or `firmware`. Exits 77
# (skipped) when the Debian tools are missing.
set -euo pipefail

build=${1:?usage: package_test.sh BUILD_DIR placeholder|firmware}
carries=${2:?usage: package_test.sh BUILD_DIR placeholder|firmware}
for tool in dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is missing (install dpkg and cmake: scripts/install-deps --all)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A build that carries the placeholder image is refused unless a test package is asked for; one
# with firmware is packaged as it is.
test_package=
if [[ $carries == placeholder ]]; then
    if VIRLOK_TEST_PACKAGE= cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/refused" \
        >"$work/refused.log" 2>&1; then
        echo "FAILED: cpack packaged the placeholder image without VIRLOK_TEST_PACKAGE=1"
        exit 1
    fi
    grep -q 'placeholder firmware image' "$work/refused.log" || {
        cat "$work/refused.log"
        echo "FAILED: the refusal does not say why"
        exit 1
    }
    test_package=1
fi
if ! VIRLOK_TEST_PACKAGE=$test_package cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack could not build the package"
    exit 1
fi
packages=("$work"/out/virlok-updater_*.deb)
if [[ ${#packages[@]} -ne 1 || ! -f ${packages[0]} ]]; then
    ls -l "$work/out"
    echo "FAILED: expected one virlok-updater_*.deb"
    exit 1
fi
package=${packages[0]}
echo "built $(basename "$package")"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

root="$work/root"
dpkg-deb -x "$package" "$root"
for file in usr/bin/virlok-updater \
            usr/lib/udev/rules.d/70-virlok.rules \
            usr/share/applications/virlok-updater.desktop \
            usr/share/icons/hicolor/scalable/apps/virlok-updater.svg \
            usr/share/metainfo/ru.virlok.updater.metainfo.xml \
            usr/share/doc/virlok-updater/copyright \
            usr/share/doc/virlok-updater/changelog.gz \
            usr/share/man/man1/virlok-updater.1.gz \
            usr/share/man/ru/man1/virlok-updater.1.gz \
            usr/share/bash-completion/completions/virlok-updater; do
    [[ -f "$root/$file" ]] || fail "missing /$file"
done
[[ -x "$root/usr/bin/virlok-updater" ]] || fail "/usr/bin/virlok-updater is not executable"
strays=$(find "$root" -name '*demo*' -o -name '*screenshot*')
[[ -z $strays ]] || fail "the demo has no place in the package: $strays"
grep -q 'ATTRS{idVendor}=="ff4d", ATTRS{idProduct}=="f520", TAG+="uaccess"' \
    "$root/usr/lib/udev/rules.d/70-virlok.rules" || fail "the udev rule does not tag the device"
grep -qx 'Exec=virlok-updater' "$root/usr/share/applications/virlok-updater.desktop" ||
    fail "the desktop entry does not start virlok-updater"
grep -qx 'Name\[ru\]=Вирлок-18: обновление прошивки' \
    "$root/usr/share/applications/virlok-updater.desktop" || fail "the desktop entry lacks Name[ru]"
grep -q '<modalias>usb:vFF4DpF520d\*</modalias>' \
    "$root/usr/share/metainfo/ru.virlok.updater.metainfo.xml" ||
    fail "the metainfo does not name the device's USB IDs"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/ru.virlok.updater.metainfo.xml" ||
        fail "appstreamcli validate"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/virlok-updater.desktop" ||
        fail "desktop-file-validate"
fi

field() { dpkg-deb -f "$package" "$1"; }
[[ $(field Package) == virlok-updater ]] || fail "package name is $(field Package)"
depends=$(field Depends)
for needed in libqt6widgets6 libqt6gui6 libhidapi-hidraw0 libudev1 libsqlite3-0 libsodium23; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
for recommended in fonts-wine qt6-wayland; do
    [[ $(field Recommends) == *"$recommended"* ]] || fail "Recommends lacks $recommended"
done
control=$(dpkg-deb --ctrl-tarfile "$package" | tar -t)
[[ $control == *./postinst* ]] || fail "no postinst to apply the udev rule"
[[ $control == *./postrm* ]] || fail "no postrm to withdraw the udev rule"
if command -v objdump >/dev/null && objdump -h "$root/usr/bin/virlok-updater" | grep -q '\.comment'; then
    fail "the program keeps its .comment section"
fi
if command -v lintian >/dev/null; then
    # Errors and warnings fail; lintian's own exit status covers errors only.
    lintian --no-tag-display-limit --fail-on error,warning "$package" || fail "lintian"
fi

echo "Depends: $depends"
if [[ $failures -ne 0 ]]; then
    exit 1
fi
echo "package ok"
