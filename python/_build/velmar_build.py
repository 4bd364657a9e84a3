"""The package's own build backend (PEP 517, with PEP 660 for editable installs).

The package is pure Python, so a wheel is a zip of its files and their metadata: nothing is
needed to build it, and pip installs it in a fresh virtual environment without network,
setuptools or wheel (``pip install ./python``).
"""
from __future__ import annotations

import base64
import hashlib
import io
import re
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

ROOT = Path(__file__).resolve().parents[1]
PACKAGE = "velmar"
TAG = "py3-none-any"


def _version_file() -> Path:
    # The project's one version number: at the root of the source tree, or in an sdist beside
    # pyproject.toml.
    for candidate in (ROOT.parent / "VERSION", ROOT / "VERSION"):
        if candidate.is_file():
            return candidate
    raise RuntimeError("no VERSION file at the root of the tree or beside pyproject.toml")


def _project() -> Dict[str, str]:
    # The [project] fields this backend uses, read without a TOML parser (tomllib is 3.11+).
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    section = text.split("[project]", 1)[1].split("\n[", 1)[0]
    fields = dict(re.findall(r'^([a-z-]+) = "([^"]*)"', section, re.MULTILINE))
    fields["version"] = _version_file().read_text(encoding="ascii").strip()
    for needed in ("name", "description", "requires-python"):
        if needed not in fields:
            raise RuntimeError(f"pyproject.toml: [project] has no {needed}")
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", fields["version"]):
        raise RuntimeError(f"{_version_file()}: no version of the form MAJOR.MINOR.PATCH")
    return fields


def _metadata() -> str:
    project = _project()
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return (f"Metadata-Version: 2.1\nName: {project['name']}\nVersion: {project['version']}\n"
            f"Summary: {project['description']}\nLicense: MIT\nRequires-Python: {project['requires-python']}\n"
            f"Description-Content-Type: text/markdown\n\n{readme}")


def _dist_info() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}.dist-info"


def _package_files() -> List[Tuple[str, bytes]]:
    files = sorted(path for path in (ROOT / PACKAGE).iterdir()
                   if path.is_file() and (path.suffix == ".py" or path.name == "py.typed"))
    return [(f"{PACKAGE}/{path.name}", path.read_bytes()) for path in files]


def _write_wheel(directory: str, files: List[Tuple[str, bytes]]) -> str:
    project = _project()
    dist_info = _dist_info()
    files = files + [
        (f"{dist_info}/METADATA", _metadata().encode()),
        (f"{dist_info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: velmar_build\nRoot-Is-Purelib: true\nTag: {TAG}\n"
         .encode()),
        (f"{dist_info}/top_level.txt", f"{PACKAGE}\n".encode()),
    ]
    record = io.StringIO()
    for name, data in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.write(f"{name},sha256={digest},{len(data)}\n")
    record.write(f"{dist_info}/RECORD,,\n")
    files.append((f"{dist_info}/RECORD", record.getvalue().encode()))
    name = f"{project['name']}-{project['version']}-{TAG}.whl"
    with zipfile.ZipFile(Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for member, data in files:
            info = zipfile.ZipInfo(member, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return name


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    # A path file that puts the source folder on sys.path.
    return _write_wheel(wheel_directory, [(f"_{PACKAGE}_editable.pth", f"{ROOT}\n".encode())])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    project = _project()
    base = f"{project['name']}-{project['version']}"
    members = [(f"{base}/{name}", (ROOT / name).read_bytes()) for name in ("pyproject.toml", "README.md")]
    members.append((f"{base}/VERSION", _version_file().read_bytes()))
    members += [(f"{base}/{name}", data) for name, data in _package_files()]
    members.append((f"{base}/_build/velmar_build.py", Path(__file__).read_bytes()))
    members.append((f"{base}/PKG-INFO", _metadata().encode()))
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for member, data in members:
            info = tarfile.TarInfo(member)
            info.size, info.mode = len(data), 0o644
            sdist.addfile(info, io.BytesIO(data))
    return name
