#!/usr/bin/env python3
"""The Python module's audit against the command line's, and korvel.dask
on a local cluster of two processes against one.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build/app/korvel ../shared/corpus/obj

1. Per mesh: korvel.audit in one process (after the module is imported)
   against `korvel --report=json -n` over the same meshes in one batch
   (-j 1), both on one core, both timed whole (CPU time of the process
   doing the work).
2. The corpus's meshes taken 50 times, audited by korvel.dask on a
   LocalCluster of two worker processes against one.
"""

import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

import korvel
import korvel.dask
from dask.distributed import Client, LocalCluster


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def main():
    korvel_bin, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    meshes = [str(p) for p in sorted(folder.rglob("*")) if p.suffix.lower()[1:] in korvel.mesh_formats()]
    rounds = 5
    with tempfile.TemporaryDirectory() as tmp:
        listing = pathlib.Path(tmp) / "list.txt"
        listing.write_text("\n".join(meshes * rounds) + "\n")
        before = child_cpu()
        subprocess.run([korvel_bin, "--report=json", "-n", "-j", "1", "@%s" % listing], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, XDG_CONFIG_HOME=tmp))
        cli = child_cpu() - before
    start = time.process_time()
    for _ in range(rounds):
        for m in meshes:
            korvel._korvel.audit_lines(m, {})
    module = time.process_time() - start
    n = len(meshes) * rounds
    print("audit per mesh (%d meshes): command line %.2f ms, module %.2f ms, ratio %.2f" % (
        n, 1000 * cli / n, 1000 * module / n, module / cli))

    many = [folder] * 50
    times = {}
    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as c, \
                Client(c) as client:
            korvel.dask.audit_lines([folder], client)  # workers warm
            start = time.perf_counter()
            lines = korvel.dask.audit_lines(many, client)
            times[workers] = time.perf_counter() - start
    print("korvel.dask, the corpus x 50 (%d lines): 1 worker %.2f s, 2 workers %.2f s, speed-up %.2f" % (
        len(lines), times[1], times[2], times[1] / times[2]))


if __name__ == "__main__":
    main()
