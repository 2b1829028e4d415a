#!/usr/bin/env bash
# A firmware image of the wrong size stops the configure step with a message that names the
# file and both sizes, and stops a rebuild after the file was cut short; one of the right size
# is accepted. Without an image the configure step warns of the placeholder.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

image="$scratch/firmware with blanks.bin"
head -c 1000 /dev/zero >"$image"
if cmake -S "$source_dir" -B "$scratch/wrong" -G Ninja -DVIRLOK_BUILD_TESTS=OFF \
    -DVIRLOK_BUILD_BENCH=OFF -DVIRLOK_FIRMWARE_IMAGE="$image" >"$scratch/wrong.log" 2>&1; then
    echo "a 1000-byte image was accepted" >&2
    exit 1
fi
for expected in "$image" "1000 bytes" "114688 bytes"; do
    if ! grep -qF "$expected" "$scratch/wrong.log"; then
        echo "the message does not name '$expected':" >&2
        cat "$scratch/wrong.log" >&2
        exit 1
    fi
done

head -c 114688 /dev/urandom >"$image"
cmake -S "$source_dir" -B "$scratch/right" -G Ninja -DVIRLOK_BUILD_TESTS=OFF \
    -DVIRLOK_BUILD_BENCH=OFF -DVIRLOK_FIRMWARE_IMAGE="$image" >"$scratch/right.log" 2>&1 || {
    cat "$scratch/right.log" >&2
    exit 1
}
ninja -C "$scratch/right" virlok_firmware_image >/dev/null
# The bytes built into the program are the file's, unchanged.
object=$(find "$scratch/right" -name 'firmware_image.S.o' -print -quit)
objcopy -O binary --only-section=.rodata "$object" "$scratch/embedded.bin"
cmp "$image" "$scratch/embedded.bin"

# A file cut short after the configure step cannot be embedded either.
head -c 1000 /dev/urandom >"$image"
if ninja -C "$scratch/right" virlok_firmware_image >"$scratch/shorter.log" 2>&1; then
    echo "a 1000-byte image was embedded by a rebuild" >&2
    exit 1
fi
if ! grep -qF "exactly 114688 bytes" "$scratch/shorter.log"; then
    echo "the rebuild's failure does not say why:" >&2
    cat "$scratch/shorter.log" >&2
    exit 1
fi

# Without an image the build carries the placeholder, and the configure step says so.
cmake -S "$source_dir" -B "$scratch/placeholder" -G Ninja -DVIRLOK_BUILD_TESTS=OFF \
    -DVIRLOK_BUILD_BENCH=OFF >"$scratch/placeholder.log" 2>&1
if ! grep -qF "placeholder image" "$scratch/placeholder.log"; then
    echo "configuring without an image gives no warning:" >&2
    cat "$scratch/placeholder.log" >&2
    exit 1
fi
