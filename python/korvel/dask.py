"""korvel's audit on a Dask cluster, for asset libraries bigger than one
machine.

    from dask.distributed import Client
    import korvel.dask
    rows = korvel.dask.audit(["assets/"], client=Client("tcp://scheduler:8786"), size=2048)
    df = korvel.dask.audit_frame(["assets/"])        # through pandas

    python3 -m korvel.dask --scheduler tcp://scheduler:8786 assets/ @more.txt > audit.jsonl

The meshes are listed as the command line lists them (a folder's meshes
sorted, @LIST files' lines), split into tasks of many meshes each, and
audited on the workers, which must see the same files.  A mesh that cannot
be read is a row with "error", never a lost one; a worker that dies costs
time, not rows: Dask runs its tasks again, and every mesh appears once.
"""

import json
import os
import sys

import dask.bag

from . import _korvel

__all__ = ["audit", "audit_lines", "audit_frame", "MESHES_PER_TASK"]

# Meshes a task: enough that scheduling a task (a millisecond or so) does
# not weigh on meshes audited in about as much.
MESHES_PER_TASK = 64


def _die_once_for_tests():
    """A test's switch: the worker that first sees it exits at once, as a
    crashed one would (KORVEL_DASK_TEST_EXIT names a file that marks it
    done)."""
    marker = os.environ.get("KORVEL_DASK_TEST_EXIT")
    if not marker:
        return
    try:
        fd = os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
    except FileExistsError:
        return
    os.close(fd)
    os._exit(70)


def _audit_task(items, options):
    """The report lines of a task's meshes, in order."""
    lines = []
    for k, (path, failure) in enumerate(items):
        if k == len(items) // 2:
            _die_once_for_tests()
        if failure:
            lines.append(_korvel.failure_line(path, failure))
        else:
            lines.append(_korvel.audit_lines(path, options))
    return lines


def _bag(paths_or_folders, options, per_task):
    if isinstance(paths_or_folders, (str, os.PathLike)):
        paths_or_folders = [paths_or_folders]
    items = _korvel.mesh_paths([os.fspath(p) for p in paths_or_folders])
    tasks = [items[k:k + per_task] for k in range(0, len(items), per_task)] or [[]]
    return dask.bag.from_sequence(tasks, npartitions=len(tasks)).map(_audit_task, options)


def audit_lines(paths_or_folders, client=None, *, per_task=MESHES_PER_TASK, **options):
    """The lines ``korvel --report=json -n`` prints for the meshes, as a
    list of strings, one a mesh (one a part with split), in order."""
    bag = _bag(paths_or_folders, options, per_task)
    groups = client.compute(bag).result() if client is not None else bag.compute()
    return [line for group in groups for text in group for line in text.splitlines()]


def audit(paths_or_folders, client=None, *, per_task=MESHES_PER_TASK, **options):
    """The audit rows of every mesh (dicts of the --report=json keys) as a
    Dask bag, in the order the meshes are listed; compute it, or give
    client to have it persisted on that cluster."""
    bag = _bag(paths_or_folders, options, per_task).flatten().map(str.splitlines).flatten().map(json.loads)
    return client.persist(bag) if client is not None else bag


def audit_frame(paths_or_folders, client=None, **options):
    """The audit rows as a pandas DataFrame (pandas must be installed)."""
    import pandas
    rows = audit(paths_or_folders, client, **options)
    return pandas.DataFrame(client.compute(rows).result() if client is not None else rows.compute())


# ------------------------------------------------------------ the command

_TAKES_VALUE = {"size", "uv-set", "material", "object", "split", "range", "min-padding", "max-stretch",
                "max-density-ratio", "fail-on", "color-by"}

_USAGE = """usage: python3 -m korvel.dask [--scheduler ADDRESS | --workers N] [OPTION]... MESH|FOLDER|@LIST...

Prints the lines 'korvel --report=json -n' prints for the meshes, one a
mesh in the order given, computed on a Dask cluster: the scheduler at
ADDRESS (tcp://host:8786), or a local cluster of N worker processes
(default: one a core).  OPTION is any of korvel's audit options (--size,
--uv-set, --split, --material, --object, --v-up, --min-padding,
--max-stretch, --max-density-ratio, --fail-on, --range).
Exit status: 0; 1 when a mesh could not be audited; 3 when a --fail-on
finding is present.
"""


def _parse(argv):
    scheduler, workers, options, meshes = None, None, {}, []
    k = 0
    while k < len(argv):
        a = argv[k]
        if a in ("-h", "--help"):
            sys.stdout.write(_USAGE)
            sys.exit(0)
        if a == "--":
            meshes.extend(argv[k + 1:])
            break
        if not a.startswith("--") or a == "-":
            meshes.append(a)
        else:
            name, eq, value = a[2:].partition("=")
            if name in ("scheduler", "workers") or name in _TAKES_VALUE:
                if not eq:
                    k += 1
                    if k >= len(argv):
                        raise _korvel.OptionError("option '--" + name + "' needs a value")
                    value = argv[k]
                if name == "scheduler":
                    scheduler = value
                elif name == "workers":
                    workers = int(value)
                else:
                    options[name.replace("-", "_")] = value
            elif eq:
                raise _korvel.OptionError("option '--" + name + "' takes no value")
            else:
                options[name.replace("-", "_")] = True
        k += 1
    return scheduler, workers, options, meshes


def main(argv=None):
    try:
        scheduler, workers, options, meshes = _parse(sys.argv[1:] if argv is None else argv)
    except (_korvel.OptionError, ValueError) as e:
        sys.stderr.write("korvel.dask: %s\n%s" % (e, _USAGE))
        return 2
    if not meshes:
        sys.stderr.write("korvel.dask: no mesh given\n" + _USAGE)
        return 2
    from dask.distributed import Client, LocalCluster
    try:
        if scheduler:
            client = Client(scheduler)
        else:
            cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        with client:
            lines = audit_lines(meshes, client, **options)
    except _korvel.OptionError as e:
        sys.stderr.write("korvel.dask: %s\n" % e)
        return 2
    status = 0
    fail_on = set(filter(None, str(options.get("fail_on", "")).split(",")))
    out = sys.stdout
    for line in lines:
        out.write(line + "\n")
        row = json.loads(line)
        if "error" in row:
            status = 1
        elif status == 0 and fail_on & set(row.get("findings", ())):
            status = 3
    out.flush()
    return status


if __name__ == "__main__":
    # Through the module's own name, so that the workers find the tasks'
    # functions (a function of __main__ cannot be sent to them).
    from korvel.dask import main as _main
    sys.exit(_main())
