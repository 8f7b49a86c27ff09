"""korvel's Python module against the command line: the same audit lines,
the same pictures, the same messages."""

import json
import os
import pathlib
import threading

import numpy as np
import pytest

import korvel
from conftest import korvel_cli


def test_audit_lines_are_the_command_lines(corpus):
    meshes = [str(p) for p in sorted((corpus / "obj").rglob("*")) if p.suffix.lower() == ".obj"]
    meshes += [str(p) for p in sorted((corpus / "mesh").rglob("*")) if p.suffix.lower()[1:] in korvel.mesh_formats()]
    assert len(meshes) > 20
    cli = korvel_cli("--report=json", "-n", "-j", "2", *meshes).splitlines()
    assert len(cli) == len(meshes)
    failed = 0
    for path, line in zip(meshes, cli):
        assert korvel._korvel.audit_lines(path, {}) == line + "\n"
        row = json.loads(line)
        if "error" in row:
            failed += 1
            with pytest.raises(korvel.FileError):
                korvel.audit(path)
        else:
            assert korvel.audit(path) == row
    assert failed < len(meshes)


def test_options_as_the_command_line_names_them(cube, tmp_path):
    row = korvel.audit(cube, size=(256, 128), v_up=True, min_padding=4, fail_on=["padding"])
    line = korvel_cli("--report=json", "-n", "-s", "256x128", "--v-up", "--min-padding", "4", "--fail-on",
                      "padding", cube)
    assert row == json.loads(line)
    assert row["grid"] == [256, 128]
    assert "padding" in row["findings"]
    (tmp_path / "two.obj").write_text("vt 0 0\nvt 1 0\nvt 1 1\nusemtl a\nf 1/1 1/2 1/3\nusemtl b\nf 1/1 1/2 1/3\n")
    parts = korvel.audit(tmp_path / "two.obj", split="material")
    assert [p["material"] for p in parts] == ["a", "b"]


def test_layout_is_the_picture_the_command_line_writes(cube, tmp_path):
    PIL = pytest.importorskip("PIL.Image")
    for options, args in [({}, ["-e", "-f"]), (dict(fill=False, v_up=True), ["-e", "--v-up"]),
                          (dict(edges=False, fill=False, points=True), ["-p"])]:
        got = korvel.layout(cube, size=96, **options)
        out = tmp_path / "cli.png"
        korvel_cli("-y", "-s", "96", *args, "-o", out, cube)
        want = np.asarray(PIL.open(out).convert("RGBA"))
        assert got.shape == (96, 96, 4) and got.dtype == np.uint8
        assert np.array_equal(got, want), options
    # The array owns its pixels: writable, contiguous, not a copy of a copy.
    assert got.flags["C_CONTIGUOUS"] and got.base is not None


def test_write_and_read_mesh(cube, tmp_path):
    out = tmp_path / "cube.png"
    assert korvel.write(cube, out, edges=True) == [str(out)]
    with pytest.raises(korvel.FileError, match="this file exists"):
        korvel.write(cube, out, edges=True)
    assert korvel.write(cube, out, edges=True, replace=True) == [str(out)]
    m = korvel.read_mesh(cube)
    assert len(m) == 1536 and m.uv.shape == (1734, 2) and m.positions.shape[1] == 3
    assert m.face_ends[-1] == len(m.corners) == len(m.corner_positions)
    assert m.corners.max() < len(m.uv) and m.corner_positions.max() < len(m.positions)
    assert m.materials[0] == "" and m.face_materials.shape == (1536,)
    # The views keep the mesh alive.
    uv = korvel.read_mesh(cube).uv
    assert uv.shape == (1734, 2) and float(uv.max()) <= 1.0


@pytest.mark.parametrize("call, kind, text", [
    (lambda: korvel.audit("/nonexistent/m.obj"), korvel.FileError, "I can't open this file"),
    (lambda: korvel.audit(__file__, size=0), korvel.OptionError, "invalid size"),
    (lambda: korvel.audit(__file__, colour=1), korvel.OptionError, "unknown option 'colour'"),
    (lambda: korvel.audit(__file__, jobs=2), korvel.OptionError, "belongs to the command line"),
    (lambda: korvel.layout(__file__, tiles=True), korvel.OptionError, "one picture"),
    (lambda: korvel.read_mesh("/nonexistent.glb"), korvel.FileError, ""),
])
def test_errors(call, kind, text):
    with pytest.raises(kind, match=text):
        call()
    assert issubclass(korvel.FileError, OSError) and issubclass(korvel.OptionError, ValueError)
    assert issubclass(kind, korvel.Error)


def test_threads_give_what_one_gives(corpus):
    meshes = sorted(p for p in (corpus / "obj").rglob("*.obj"))[:24]
    one = [korvel._korvel.audit_lines(str(p), {}) for p in meshes]
    got = [None] * len(meshes)

    def work(k0):
        for k in range(k0, len(meshes), 2):
            got[k] = korvel._korvel.audit_lines(str(meshes[k]), {})

    threads = [threading.Thread(target=work, args=(k,)) for k in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == one


def test_other_formats_are_read_in_the_reader_program(corpus):
    """assimp reads in korvel-read, a process started afresh: never this
    one forked, with the locks its other threads held at that moment."""
    if "glb" not in korvel.mesh_formats():
        pytest.skip("a build without assimp")
    korvel.audit(str(next((corpus / "mesh").rglob("*.glb"))))

    def child_program(proc):
        try:
            parent = int((proc / "stat").read_text().rpartition(")")[2].split()[1])
            return os.readlink(proc / "exe") if parent == os.getpid() else None
        except (OSError, ValueError, IndexError):
            return None

    programs = [child_program(p) for p in pathlib.Path("/proc").iterdir() if p.name.isdigit()]
    assert any(p and os.path.basename(p) == "korvel-read" for p in programs), programs


def test_help_is_readable():
    assert "report=json" in korvel.audit.__doc__
    assert "numpy" in korvel.layout.__doc__
