"""korvel.dask on a real local cluster of two worker processes."""

import json
import os
import subprocess
import sys

import pytest

from conftest import korvel_cli

distributed = pytest.importorskip("dask.distributed")
import korvel.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def test_cluster_gives_the_command_lines(corpus, client):
    folder = corpus / "obj"
    want = korvel_cli("--report=json", "-n", folder).splitlines()
    got = korvel.dask.audit_lines([folder], client, per_task=7)
    assert got == want
    rows = korvel.dask.audit([folder], client, per_task=7).compute()
    assert rows == [json.loads(line) for line in want]


def test_a_worker_that_dies_costs_no_row(corpus, tmp_path):
    marker = tmp_path / "died"
    os.environ["KORVEL_DASK_TEST_EXIT"] = str(marker)
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
        with distributed.Client(cluster) as c:
            got = korvel.dask.audit_lines([corpus / "obj"], c, per_task=5)
        cluster.close()
    finally:
        del os.environ["KORVEL_DASK_TEST_EXIT"]
    assert marker.exists(), "no worker took the exit switch"
    want = korvel_cli("--report=json", "-n", corpus / "obj").splitlines()
    assert got == want


def test_the_command(corpus, tmp_path):
    (tmp_path / "list.txt").write_text("# two meshes and one that is not there\n%s\n%s\n/nonexistent.obj\n" % (
        sorted((corpus / "obj").rglob("*.obj"))[0], sorted((corpus / "obj").rglob("*.obj"))[1]))
    args = ["--report=json", "-n", "@%s" % (tmp_path / "list.txt")]
    want = korvel_cli(*args, check=False)
    run = subprocess.run([sys.executable, "-m", "korvel.dask", "--workers", "2", "@%s" % (tmp_path / "list.txt")],
                         capture_output=True, text=True)
    assert run.stdout == want
    assert run.returncode == 1  # the missing mesh
    bad = subprocess.run([sys.executable, "-m", "korvel.dask", "--workers", "1", "--size", "0", "x.obj"],
                         capture_output=True, text=True)
    assert bad.returncode == 2 and "invalid size" in bad.stderr
