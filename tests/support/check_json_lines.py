#!/usr/bin/python3
"""check_json_lines.py SCHEMA [FILE]: checks a command's standard output under --json.

SCHEMA is first checked as a JSON Schema (draft 2020-12) itself. Then every line of FILE
(standard input without one) must be one JSON value, valid against SCHEMA: under --json
standard output holds JSON lines and nothing else, so a line of text, an empty line, a line
that is not UTF-8, a number JSON has no word for (NaN) or a key given twice fails too. No line
at all passes: a command that found nothing prints nothing.

Each failing line is printed with its number and the validator's message. Exit 0 when every
line passes, 1 when one does not, 2 when SCHEMA or FILE cannot be used.

Run by Debian's /usr/bin/python3, whose python3-jsonschema scripts/install-deps installs.
"""

import json
import sys

try:
    import jsonschema
    from jsonschema import Draft202012Validator
except ImportError as error:
    sys.exit(f"check_json_lines.py: {error}: run scripts/install-deps (python3-jsonschema)")


class NotJson(ValueError):
    pass


def no_constant(word):
    raise NotJson(f"{word} is not JSON")


def no_repeated_key(pairs):
    keys = [key for key, _ in pairs]
    for key in keys:
        if keys.count(key) > 1:
            raise NotJson(f"the key {key!r} is given {keys.count(key)} times")
    return dict(pairs)


def problem(validator, raw):
    """What is wrong with one line, or None when nothing is."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        return f"not UTF-8: {error}"
    try:
        value = json.loads(text, parse_constant=no_constant, object_pairs_hook=no_repeated_key)
    except ValueError as error:
        return f"not one JSON value: {error}"
    error = jsonschema.exceptions.best_match(validator.iter_errors(value))
    if error is None:
        return None
    where = "".join(f"[{part!r}]" for part in error.absolute_path)
    found = f"{where or 'the line'}: {error.message}"
    # A line that fits none of oneOf's shapes: why it fails each, which says more than that.
    branches = {}
    for sub in error.context or []:
        branches.setdefault(sub.schema_path[0], sub)
    for branch, sub in sorted(branches.items()):
        where = "".join(f"[{part!r}]" for part in sub.absolute_path)
        found += f"\n    as shape {branch + 1}: {where or 'the line'}: {sub.message}"
    return found


def main(arguments):
    if len(arguments) not in (1, 2):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    schema_file = arguments[0]
    try:
        with open(schema_file, encoding="utf-8") as source:
            schema = json.load(source)
        Draft202012Validator.check_schema(schema)
    except (OSError, ValueError) as error:
        print(f"{schema_file}: {error}", file=sys.stderr)
        return 2
    except jsonschema.exceptions.SchemaError as error:
        print(f"{schema_file}: not a valid JSON Schema: {error.message}", file=sys.stderr)
        return 2
    validator = Draft202012Validator(schema)

    name = arguments[1] if len(arguments) == 2 else "standard input"
    try:
        if len(arguments) == 2:
            with open(arguments[1], "rb") as lines_file:
                data = lines_file.read()
        else:
            data = sys.stdin.buffer.read()
    except OSError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2

    failures = 0
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    for number, raw in enumerate(lines, start=1):
        found = problem(validator, raw)
        if found is not None:
            failures += 1
            print(f"{name}:{number}: {found}")
            print(f"    {raw.decode('utf-8', errors='backslashreplace')}")
    if failures:
        print(f"{name}: {failures} of {len(lines)} lines fail {schema_file}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
