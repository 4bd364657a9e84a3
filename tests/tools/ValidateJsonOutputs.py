"""Checks every JSON document the test suites captured from the velmar tool against its schema.

    python3 ValidateJsonOutputs.py <schema folder> <capture folder>
    python3 ValidateJsonOutputs.py --reset <capture folder>     an empty folder, before the suites

A capture is named <command>.<test>.<n>.json and is checked against <schema folder>/<command>.json.
Fails when a schema is not a valid JSON Schema, a capture is no JSON or breaks its schema, a
command has no schema, or nothing was captured at all. Needs python3-jsonschema.
"""
import json
import sys
from collections import Counter
from pathlib import Path

import jsonschema


def main(schema_dir: Path, capture_dir: Path) -> int:
    validators = {}
    for path in sorted(schema_dir.glob("*.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        validators[path.stem] = jsonschema.Draft202012Validator(schema)
    captures = sorted(capture_dir.glob("*.json")) if capture_dir.is_dir() else []
    if not captures:
        print(f"no JSON document was captured in {capture_dir}", file=sys.stderr)
        return 1
    failures = 0
    checked = Counter()
    for path in captures:
        command = path.name.split(".", 1)[0]
        validator = validators.get(command)
        if validator is None:
            print(f"{path.name}: no schema {command}.json", file=sys.stderr)
            failures += 1
            continue
        try:
            document = json.loads(path.read_bytes())
        except ValueError as error:
            print(f"{path.name}: not JSON: {error}", file=sys.stderr)
            failures += 1
            continue
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        for error in errors[:5]:
            where = "/".join(map(str, error.absolute_path)) or "(document)"
            print(f"{path.name}: {where}: {error.message}", file=sys.stderr)
        failures += bool(errors)
        checked[command] += 1
    summary = ", ".join(f"{command} {count}" for command, count in sorted(checked.items()))
    print(f"{len(captures)} documents checked against {schema_dir}: {summary}; {failures} failed")
    return 1 if failures else 0


def reset(capture_dir: Path) -> int:
    if capture_dir.is_dir():
        for path in capture_dir.glob("*.json"):
            path.unlink()
    capture_dir.mkdir(parents=True, exist_ok=True)
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--reset":
        sys.exit(reset(Path(sys.argv[2])))
    sys.exit(main(Path(sys.argv[1]), Path(sys.argv[2])))
