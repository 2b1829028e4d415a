#!/usr/bin/env bash
# The program's --help, both manual pages, the bash completion and the README name the same
# commands with the same options, and the manual pages render without a warning.
#   docs_agree_test.sh VIRLOK_UPDATER SOURCE_DIR
set -euo pipefail
program=${1:?usage: docs_agree_test.sh VIRLOK_UPDATER SOURCE_DIR}
source_dir=${2:?usage: docs_agree_test.sh VIRLOK_UPDATER SOURCE_DIR}
packaging=$source_dir/packaging
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

for page in "$packaging/virlok-updater.1" "$packaging/ru/virlok-updater.1"; do
    name=$(basename "$(dirname "$page")")
    MANWIDTH=200 man --warnings=w -E UTF-8 -l "$page" >"$work/$name.page" 2>"$work/warnings" ||
        fail "man could not render $page"
    [[ ! -s $work/warnings ]] || fail "$page renders with warnings: $(cat "$work/warnings")"
    sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' "$work/$name.page" >"$work/$name.txt"
done
# The usage part of --help, up to its first blank line.
"$program" --help | sed '/^$/q' >"$work/help.txt"
# The README's first block under "Command line".
sed -n '/^## Command line/,/^## /p' "$source_dir/README.md" | sed -n '/^```sh/,/^```/p' |
    sed '/^```$/q' >"$work/readme.txt"

# usage FILE WHAT: the options named in each usage line of FILE, one line per command
# ("window" for the line without one), sorted.
usage() {
    grep -E '^ *(\$ )?virlok-updater( |$)' "$1" | sed -E 's/#.*//' | while read -r line; do
        local command=window word
        for word in $line; do
            case $word in
                list | status | update) command=$word ;;
                --help | --version) command=info ;;
            esac
        done
        printf '%s:' "$command"
        { grep -oE -- '--[a-z]+' <<<"$line" || true; } | sort -u | tr '\n' ' '
        echo
    done | sort -u
}
# The completion's per-command options (--help aside) and its first words.
completion() {
    sed -nE 's/^ *(list|status|update)\) options="([^"]*)".*/\1 \2/p' \
        "$packaging/virlok-updater.bash-completion" | while read -r command options; do
        printf '%s:' "$command"
        tr ' ' '\n' <<<"$options" | grep -vx -- '--help' | sort -u | tr '\n' ' '
        echo
    done
}

usage "$work/help.txt" >"$work/help.usage"
grep -E '^(list|status|update):' "$work/help.usage" >"$work/help.commands"
for source in packaging.txt ru.txt readme.txt; do
    usage "$work/$source" >"$work/$source.usage"
    diff -u "$work/help.usage" "$work/$source.usage" >"$work/diff" ||
        fail "--help and $source differ in their usage lines: $(cat "$work/diff")"
done
completion >"$work/completion.commands"
diff -u "$work/help.commands" "$work/completion.commands" >"$work/diff" ||
    fail "--help and the completion differ in the commands' options: $(cat "$work/diff")"
first=$(grep -oE 'compgen -W "(list [^"]*)"' "$packaging/virlok-updater.bash-completion" |
    grep -oE -- '(--)?[a-z]+' | grep -vx compgen | sort | tr '\n' ' ')
wanted="--help --image --version list status update "
[[ $first == "$wanted" ]] || fail "the completion's first words are '$first', not '$wanted'"

[[ $failures -eq 0 ]] || exit 1
echo "docs agree"
