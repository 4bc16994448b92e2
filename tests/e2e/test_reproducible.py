"""Reproducible modules: the sources built again in another directory, later,
in another time zone, give the same bytes as the build make test made, for
every module."""
import os
import pathlib
import shutil
import subprocess

import pytest

from conftest import FLAVOURS, ROOT, Target

# Left behind at the top of the tree: what builds and packages produce.
PRODUCTS = {"build", "dist", ".git"}


@pytest.fixture(scope="module")
def elsewhere(tmp_path_factory):
    """A copy of the sources (as they are in the tree, uncommitted changes
    included) under a path of another length than the original."""
    copy = tmp_path_factory.mktemp("reproduce") / "another" / "place" / "for" / "Kestrova"
    shutil.copytree(ROOT, copy, ignore=lambda d, names: PRODUCTS & set(names) if d == str(ROOT) else [])
    return copy


@pytest.mark.parametrize("preset,bits", [("win32", 32), ("win64", 64)])
def test_module_builds_to_the_same_bytes_elsewhere(elsewhere, preset, bits):
    originals = [Target(preset, bits, f).xll for f in FLAVOURS]
    for original in originals:
        if not original.is_file():
            pytest.fail(f"{original} is not built: cmake --preset {preset} && cmake --build --preset {preset}")
    env = dict(os.environ, TZ="Pacific/Kiritimati", LC_ALL="C")
    modules = [f.module for f in FLAVOURS]
    for step in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset, "-j2", "--target", *modules]):
        run = subprocess.run(step, cwd=elsewhere, env=env, capture_output=True, text=True, timeout=1800)
        assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    for original in originals:
        rebuilt = pathlib.Path(elsewhere / "build" / preset / original.name)
        assert rebuilt.read_bytes() == original.read_bytes(), f"{rebuilt} differs from {original}"
