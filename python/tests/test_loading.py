"""Where the library is looked for and how it is loaded, on Windows too: the Windows branch
runs here with a stand-in for ctypes.WinDLL, so what it proves is the choice of the file and
of the loader and the prototypes declared, not a call into a real DLL."""
from __future__ import annotations

import ctypes

import pytest

from velmar import _kivsdk


class FakeFunction:
    def __init__(self):
        self.restype = self.argtypes = None


class FakeWinDLL:
    """Records how it was made; every export is a function object whose prototype can be set."""
    loaded = []

    def __init__(self, path):
        if "missing" in path:
            raise OSError(f"[WinError 126] The specified module could not be found: '{path}'")
        FakeWinDLL.loaded.append(path)
        self.functions = {}

    def __getattr__(self, name):
        if not name.startswith("KivSDK_"):
            raise AttributeError(name)
        return self.functions.setdefault(name, FakeFunction())


def no_library(name):
    return None


def test_the_library_is_looked_for_in_order(tmp_path):
    for windows, own, other in ((True, "Velmar.dll", "libvelmar.so.1"), (False, "libvelmar.so.1", "Velmar.dll")):
        folder = tmp_path / ("windows" if windows else "posix")
        folder.mkdir()
        (folder / other).write_bytes(b"")
        asked = []
        found = lambda name: asked.append(name) or f"/system/{name}"  # noqa: E731
        # VELMAR_LIBRARY first, then a file of this system's name next to the package, then the system.
        explicit = {"VELMAR_LIBRARY": r"C:\fake\Velmar.dll"}
        assert _kivsdk.locate(windows, explicit, folder, found) == r"C:\fake\Velmar.dll"
        assert _kivsdk.locate(windows, {}, folder, found) == ("/system/Velmar" if windows else "/system/velmar")
        (folder / own).write_bytes(b"")
        assert _kivsdk.locate(windows, {}, folder, found) == str(folder / own)
        assert asked == ["Velmar" if windows else "velmar"]
    # Found nowhere: Windows says so; elsewhere the dynamic loader searches for the soname.
    with pytest.raises(OSError, match="VELMAR_LIBRARY"):
        _kivsdk.locate(True, {}, tmp_path, no_library)
    assert _kivsdk.locate(False, {}, tmp_path, no_library) == "libvelmar.so.1"


def test_windows_loads_through_windll_with_every_prototype(monkeypatch):
    monkeypatch.setattr(ctypes, "WinDLL", FakeWinDLL, raising=False)
    FakeWinDLL.loaded.clear()
    loaded = _kivsdk.load(r"C:\fake\Velmar.dll", windows=True)
    assert isinstance(loaded, FakeWinDLL) and FakeWinDLL.loaded == [r"C:\fake\Velmar.dll"]
    assert sorted(loaded.functions) == sorted(_kivsdk._PROTOTYPES)
    assert len(loaded.functions) == 12
    for name, (restype, argtypes) in _kivsdk._PROTOTYPES.items():
        assert (loaded.functions[name].restype, loaded.functions[name].argtypes) == (restype, argtypes), name
    # The handle is 64 bits wide in every call that takes one, whatever the pointer size.
    assert all(argtypes[0] is ctypes.c_int64 for name, (_, argtypes) in _kivsdk._PROTOTYPES.items()
               if name not in ("KivSDK_OpenFile", "KivSDK_GetVidInfoDetail", "KivSDK_FreeVidInfoDetail"))
    with pytest.raises(OSError, match=r"cannot be loaded from C:\\missing\\Velmar.dll .*WinError 126"):
        _kivsdk.load(r"C:\missing\Velmar.dll", windows=True)


def test_a_library_that_cannot_be_loaded_says_what_to_do(tmp_path):
    broken = tmp_path / "libvelmar.so.1"
    broken.write_bytes(b"not a shared object")
    with pytest.raises(OSError, match="set VELMAR_LIBRARY"):
        _kivsdk.load(str(broken), windows=False)
