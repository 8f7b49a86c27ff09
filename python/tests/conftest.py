"""Shared fixtures of the Python module's tests: the built korvel program
and the shared corpus of meshes written by others."""

import os
import pathlib
import subprocess

import pytest

KORVEL = os.environ.get("KORVEL_BINARY", "korvel")
SHARED = pathlib.Path(os.environ.get("KORVEL_SHARED_DIR", pathlib.Path(__file__).parents[3] / "shared"))
EXAMPLES = pathlib.Path(os.environ.get("KORVEL_SOURCE_DIR", pathlib.Path(__file__).parents[2])) / "examples"


def korvel_cli(*args, check=True):
    """Runs the korvel program headless; its standard output as text."""
    run = subprocess.run([KORVEL, "--console", *map(str, args)], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, env=dict(os.environ, XDG_CONFIG_HOME=os.environ.get("XDG_CONFIG_HOME", "/nonexistent")))
    if check and run.returncode not in (0, 3):
        raise AssertionError("korvel %s: %d\n%s" % (" ".join(map(str, args)), run.returncode, run.stderr))
    return run.stdout


@pytest.fixture(scope="session")
def corpus():
    """The shared corpus's folder of meshes; skips without it."""
    if not (SHARED / "corpus" / "obj").is_dir():
        pytest.skip("the shared corpus (%s) is absent" % (SHARED / "corpus"))
    return SHARED / "corpus"


@pytest.fixture(scope="session")
def cube():
    return EXAMPLES / "cube.obj"
