"""The package's own build backend: the wheel pip installs holds the package and true records."""
from __future__ import annotations

import base64
import hashlib
import subprocess
import sys
import tarfile
import zipfile

import velmar
from conftest import ROOT

sys.path.insert(0, str(ROOT / "python" / "_build"))
import velmar_build  # noqa: E402


def test_the_wheel_holds_the_package_with_its_records(tmp_path):
    name = velmar_build.build_wheel(str(tmp_path))
    assert name == f"velmar-{velmar.__version__}-py3-none-any.whl"
    package = sorted(path.name for path in (ROOT / "python" / "velmar").iterdir()
                     if path.suffix == ".py" or path.name == "py.typed")
    with zipfile.ZipFile(tmp_path / name) as wheel:
        names = wheel.namelist()
        dist_info = f"velmar-{velmar.__version__}.dist-info"
        assert sorted(n.split("/", 1)[1] for n in names if n.startswith("velmar/")) == package
        assert {f"{dist_info}/{n}" for n in ("METADATA", "WHEEL", "RECORD", "top_level.txt")} <= set(names)
        assert f"Version: {velmar.__version__}\n" in wheel.read(f"{dist_info}/METADATA").decode()
        rows = [line.split(",") for line in wheel.read(f"{dist_info}/RECORD").decode().splitlines()]
        assert sorted(row[0] for row in rows) == sorted(names)
        for member, digest, size in rows:
            if member.endswith("RECORD"):
                continue
            data = wheel.read(member)
            assert digest == "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert int(size) == len(data)
        assert wheel.read("velmar/__init__.py") == (ROOT / "python" / "velmar" / "__init__.py").read_bytes()


def test_the_sdist_builds_the_same_wheel(tmp_path):
    name = velmar_build.build_sdist(str(tmp_path))
    with tarfile.open(tmp_path / name) as sdist:
        sdist.extractall(tmp_path / "unpacked")
    base = tmp_path / "unpacked" / f"velmar-{velmar.__version__}"
    assert (base / "VERSION").read_text().strip() == velmar.__version__ and (base / "PKG-INFO").is_file()
    # Built from the unpacked sdist alone, with its own copy of the backend.
    (tmp_path / "from-sdist").mkdir()
    (tmp_path / "from-tree").mkdir()
    script = (f"import sys; sys.path.insert(0, {str(base / '_build')!r}); import velmar_build; "
              f"print(velmar_build.build_wheel({str(tmp_path / 'from-sdist')!r}))")
    built = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True).stdout.strip()
    velmar_build.build_wheel(str(tmp_path / "from-tree"))
    with zipfile.ZipFile(tmp_path / "from-sdist" / built) as a, zipfile.ZipFile(tmp_path / "from-tree" / built) as b:
        assert [(i.filename, a.read(i)) for i in a.infolist()] == [(i.filename, b.read(i)) for i in b.infolist()]
