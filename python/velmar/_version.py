"""The package's version: the project's one version number, in the VERSION file at the root of
the source tree. An installed package reads it from its own metadata."""
from pathlib import Path


def _read() -> str:
    tree = Path(__file__).resolve().parents[2]
    if (tree / "VERSION").is_file() and (tree / "python" / "pyproject.toml").is_file():
        return (tree / "VERSION").read_text(encoding="ascii").strip()
    from importlib.metadata import version
    return version("velmar")


__version__ = _read()
