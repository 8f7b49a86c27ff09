#!/usr/bin/python3
"""Two korvel builds side by side: each command run by both in turn (the
order swapped every round), medians of wall-clock and processor time (user
and system, of the started program alone) and the second build's ratio to
the first.  For a change's cost, the build before it against the one after.

    bench/two_builds.py OLD/app/korvel NEW/app/korvel [ROUNDS]

ROUNDS (default 200) runs of each quick command, a tenth of that of the
batch of 200 tiny meshes (-j 2).  No display in the environment, output to
/dev/null, an empty settings folder.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    builds = {"old": os.path.abspath(sys.argv[1]), "new": os.path.abspath(sys.argv[2])}
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    work = tempfile.mkdtemp(prefix="korvel-two-builds-")
    tiny = os.path.join(work, "tiny.obj")
    with open(tiny, "w") as f:
        f.write("vt 0.1 0.1\nvt 0.9 0.1\nvt 0.1 0.9\nf 1/1 2/2 3/3\n")
    lib = os.path.join(work, "lib")
    os.mkdir(lib)
    for i in range(200):
        os.symlink(tiny, os.path.join(lib, "m%d.obj" % i))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CONFIG_HOME"] = os.path.join(work, "no-settings")

    def once(args):
        t0 = time.perf_counter()
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env)
        _, _, use = os.wait4(p.pid, 0)
        return time.perf_counter() - t0, use.ru_utime + use.ru_stime

    commands = [
        ("korvel --version", ["--version"], rounds),
        ("korvel --console -y -o out.bmp tiny.obj", ["--console", "-y", "-o", os.path.join(work, "out.bmp"), tiny],
         rounds),
        ("korvel -y -j 2 -o out/ lib (200 tiny meshes)", ["-y", "-j", "2", "-o", os.path.join(work, "out") + "/", lib],
         max(rounds // 10, 3)),
    ]
    print("| command | wall ms old / new | processor ms old / new | ratio new : old (wall / processor) |")
    print("|---|---|---|---|")
    for name, args, n in commands:
        times = {"old": [], "new": []}
        for i in range(n):
            for who in ("old", "new") if i % 2 == 0 else ("new", "old"):
                times[who].append(once([builds[who]] + args))
        wall = {w: statistics.median(t[0] for t in times[w]) * 1000 for w in times}
        cpu = {w: statistics.median(t[1] for t in times[w]) * 1000 for w in times}
        print("| %s | %.1f / %.1f | %.1f / %.1f | %.2f / %.2f |" % (
            name, wall["old"], wall["new"], cpu["old"], cpu["new"], wall["new"] / wall["old"], cpu["new"] / cpu["old"]))
    subprocess.run(["rm", "-rf", work])


main()
