#!/usr/bin/env bash
# The program's --help, both manual pages, the bash completion, the README and the command
# line's page (docs/command-line.md) name the same commands with the same options, and the
# manual pages render without a warning. --help is the reference: the commands are the ones its
# usage lines name, so a command added to the program is missed in every other place until it
# is written there too.
#   docs_agree_test.sh VIRLOK_UPDATER SOURCE_DIR
set -euo pipefail
program=${1:?usage: docs_agree_test.sh VIRLOK_UPDATER SOURCE_DIR}
source_dir=${2:?usage: docs_agree_test.sh VIRLOK_UPDATER SOURCE_DIR}
packaging=$source_dir/packaging
completion_file=$(cd "$packaging" && pwd)/virlok-updater.bash-completion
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
# usage_block FILE HEADING: the first sh block in FILE's section HEADING (up to the next "## ").
usage_block() {
    sed -n "/^$2\$/,/^## /p" "$1" | sed -n '/^```sh/,/^```/p' | sed '/^```$/q'
}
# The README shows the usage block under "Command line", and the command line's own page opens
# with it.
usage_block "$source_dir/README.md" '## Command line' >"$work/readme.txt"
usage_block "$source_dir/docs/command-line.md" '# Command line' >"$work/command-line.txt"

# An option's name: words of small letters joined by dashes (--allow-unsigned).
option_name='--[a-z]+(-[a-z]+)*'
# joined FILE: FILE with each usage line that goes on below (a line of bracketed options alone,
# indented) joined into one.
joined() {
    awk '
        /^ *(\$ )?virlok-updater( |$)/ { if (line != "") print line; line = $0; next }
        line != "" && /^ +\[/ { line = line " " $0; next }
        { if (line != "") print line; line = ""; print }
        END { if (line != "") print line }' "$1"
}
# usage FILE: the options named in each usage line of FILE, one line per command, sorted. The
# command is the word after the program's name; "window" for a line that goes on with an
# option of the window's, "info" for --help and --version. A word no other file has, a
# misspelt command among them, is a line of its own that the comparison shows.
usage() {
    joined "$1" | grep -E '^ *(\$ )?virlok-updater( |$)' | sed -E 's/#.*//; s/^ *(\$ )?virlok-updater//' |
        while read -r line; do
            local command=${line%% *}
            case $command in
                --help | --version) command=info ;;
                '' | [[-]*) command=window ;;
            esac
            printf '%s:' "$command"
            { grep -oE -- "$option_name" <<<"$line" || true; } | sort -u | tr '\n' ' '
            echo
        done | sort -u
}

usage "$work/help.txt" >"$work/help.usage"
grep -vE '^(window|info):' "$work/help.usage" >"$work/help.commands" || true
commands=$(cut -d: -f1 "$work/help.commands" | tr '\n' ' ')
[[ -n $commands ]] || fail "--help names no command: $(cat "$work/help.txt")"
for source in packaging.txt ru.txt command-line.txt; do
    usage "$work/$source" >"$work/$source.usage"
    diff -u "$work/help.usage" "$work/$source.usage" >"$work/diff" ||
        fail "--help and $source differ in their usage lines: $(cat "$work/diff")"
done
# The README's block is the front page's summary: the same commands, each with options that
# --help gives it, though it may leave out the ones a technician seldom needs (--allow-older,
# --allow-unsigned), which the manual pages and docs/command-line.md give.
usage "$work/readme.txt" >"$work/readme.txt.usage"
cut -d: -f1 "$work/help.usage" >"$work/help.names"
cut -d: -f1 "$work/readme.txt.usage" >"$work/readme.names"
diff -u "$work/help.names" "$work/readme.names" >"$work/diff" ||
    fail "--help and the README name other commands: $(cat "$work/diff")"
while IFS=: read -r command options; do
    given=$(grep "^$command:" "$work/help.usage" | cut -d: -f2)
    for option in $options; do
        [[ " $given " == *" $option "* ]] ||
            fail "the README gives $command $option, which --help does not"
    done
done <"$work/readme.txt.usage"

# offered WORD...: what the completion offers for the last WORD, one a line, sorted; run as an
# interactive shell runs it (no errexit), in an empty folder, so that file names offered for
# --image cannot pass for options.
mkdir "$work/empty"
offered() {
    (
        set +euo pipefail
        cd "$work/empty" || exit 1
        # shellcheck source=/dev/null
        source "$completion_file"
        COMP_WORDS=(virlok-updater "$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _virlok_updater
        ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
    ) | sort -u
}

# Each command's options, --help aside, as the completion offers them after the command.
for command in $commands; do
    printf '%s:' "$command"
    offered "$command" "" | grep -vx -- '--help' | tr '\n' ' '
    echo
done >"$work/completion.commands"
diff -u "$work/help.commands" "$work/completion.commands" >"$work/diff" ||
    fail "--help and the completion differ in the commands' options: $(cat "$work/diff")"

# The first word: every command, the window's options, --help and --version.
wanted=$({
    tr ' ' '\n' <<<"$commands"
    grep -E '^(window|info):' "$work/help.usage" | cut -d: -f2 | tr ' ' '\n'
} | grep -v '^$' | sort -u | tr '\n' ' ')
first=$(offered "" | tr '\n' ' ')
[[ $first == "$wanted" ]] || fail "the completion's first words are '$first', not '$wanted'"

# Here-strings rather than process substitution: a minimal system (a fresh chroot) may have no
# /dev/fd.
# Past an option that takes a value (a placeholder follows it in --help's usage line) the
# completion offers no option: the program would take it for a missing value. Options that
# --help gives as alternatives ("[--a X | --b]") are not offered once one of them is given.
while read -r command line; do
    read -r -a words <<<"${line//[][|]/ }"
    for ((index = 0; index < ${#words[@]}; ++index)); do
        option=${words[index]}
        [[ $option == --* ]] || continue
        next=${words[index + 1]:-}
        [[ -n $next && $next != -* ]] || continue
        if offered "$command" "$option" "" | grep -q '^-'; then
            fail "the completion offers options as the value of $command $option:" \
                "$(offered "$command" "$option" "" | tr '\n' ' ')"
        fi
    done
    while read -r group; do
        [[ -n $group ]] || continue
        read -r -a parts <<<"${group//[][]/ }"
        mapfile -t alternatives <<<"$(grep -oE -- "$option_name" <<<"$group")"
        for given in "${alternatives[@]}"; do
            typed=("$given")
            # The word after it in the group, unless it is the bar or another option: its value.
            for ((index = 0; index + 1 < ${#parts[@]}; ++index)); do
                if [[ ${parts[index]} == "$given" && ${parts[index + 1]} != [-\|]* ]]; then
                    typed+=(x)
                fi
            done
            for other in "${alternatives[@]}"; do
                [[ $other != "$given" ]] || continue
                if offered "$command" "${typed[@]}" "" | grep -qx -- "$other"; then
                    fail "the completion offers $other after $command ${typed[*]}," \
                        "which --help gives as alternatives: $group"
                fi
            done
        done
    done <<<"$(grep -oE '\[[^]]*\|[^]]*\]' <<<"$line" || true)"
done <<<"$(joined "$work/help.txt" | grep -E '^ *virlok-updater [a-z]' | sed -E 's/^ *virlok-updater //')"

[[ $failures -eq 0 ]] || exit 1
echo "docs agree"
