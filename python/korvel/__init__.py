"""korvel: UV layouts of 3-D meshes, audited and drawn, for pipeline scripts.

The same engine as the korvel command line, with its options named as the
command line names them (``uv_set=1`` is ``--uv-set 1``)::

    import korvel
    row = korvel.audit("chair.obj", size=2048)          # one --report=json line, as a dict
    rgba = korvel.layout("chair.obj", size=1024)        # H x W x 4 uint8 numpy array
    korvel.write("chair.obj", "chair.png", edges=True)  # a picture, as korvel -o would write it
    mesh = korvel.read_mesh("chair.obj")                # numpy views of its arrays

Errors raise korvel.Error: korvel.FileError (also an OSError) for a mesh
or picture that cannot be read or written, korvel.OptionError (also a
ValueError) for an option korvel does not take; their text is the command
line's.  Reading and drawing release the GIL, so threads audit meshes on
every core.
"""

import json as _json

from ._korvel import Error, FileError, Mesh, OptionError, mesh_formats
from . import _korvel

__all__ = ["Error", "FileError", "OptionError", "Mesh", "audit", "layout", "write", "read_mesh", "mesh_formats"]


def audit(path, *, size=640, uv_set=0, split=None, min_padding=2, max_stretch=0.5, max_density_ratio=2,
          **options):
    """The UV audit of the mesh at path: the keys and values of its
    ``korvel --report=json -n`` line, as a dict (a list of dicts, one a
    part, with ``split='material'`` or ``'object'``).

    size: the grid the coverage, overlap, texel density and gaps are
    measured on (an int, or (width, height)); uv_set: the UV set audited;
    min_padding, max_stretch, max_density_ratio: the thresholds of the
    padding, stretch and density findings.  Other options as the command
    line's: v_up, material, object, fail_on, ...

    Raises FileError when the mesh cannot be read, OptionError for a bad
    option.
    """
    lines = _korvel.audit(str(path), dict(options, size=size, uv_set=uv_set, split=split, min_padding=min_padding,
                                          max_stretch=max_stretch, max_density_ratio=max_density_ratio))
    rows = [_json.loads(line) for line in lines.splitlines()]
    return rows if split else rows[0]


def layout(path, *, size=640, edges=True, fill=True, points=False, v_up=False, color_by=None, over=None,
           **options):
    """The layout picture of the mesh at path as a numpy array of
    height x width x 4 uint8 (red, green, blue, alpha), handed over
    without a copy.  The ground is transparent, or the picture over
    (a BMP, PCX, GIF, PNG, JPEG or TGA file, scaled to size when size is
    given).  Other options as the command line's: range, uv_set, material,
    object, ...
    """
    if color_by is not None:
        options["color_by"] = color_by
    return _korvel.layout(str(path), dict(options, size=size, edges=edges, fill=fill, points=points, v_up=v_up,
                                          over=None if over is None else str(over)))


def write(path, out, *, replace=False, **options):
    """Writes the pictures of the mesh at path into out, as
    ``korvel -o out`` would (its format by out's extension; tiles and split
    parts named from it); returns the names written.  An existing file is
    replaced only with replace=True.
    """
    return _korvel.write(str(path), str(out), replace, options)


def read_mesh(path, uv_set=0):
    """Reads the mesh at path (any format korvel reads: mesh_formats())
    with its positions; the Mesh's arrays are numpy views of its own
    memory: uv (N x 2), positions (N x 3), face_ends, corners,
    corner_positions, face_materials, face_objects, and the names of its
    materials and objects.
    """
    return _korvel.read_mesh(str(path), uv_set)
