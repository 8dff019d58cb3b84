#!/usr/bin/env python3
"""News update benchmark: one `cvstore update --images` of ten site scripts over a generated loopback site,
beside `wget2 -r --max-threads=5` of the same site, in interleaved pairs in the same run.

The site comes from bench/make_site.py: 2,000 articles in ten sections,
served on 127.0.0.1 only by nginx (apt-get install nginx-light; found in PATH or /usr/sbin), which is not the
bottleneck: python3 -m http.server (--server python) spends more CPU than the clients it serves and hides their
differences. Each section gets one site script: the worked script of docs/HARVO_SCRIPT.md with the section's name
and the server's address put in. The update runs them as the program's update button does: six script threads,
then five at a time, every article registered in the store, the index file saved and the latest lists kept.
Every pair starts from an empty articles folder and an empty wget2 folder.

Reported per client: the median over the pairs of wall seconds and CPU seconds (user + system), the requests
(from the server's log) and peak resident memory, and the ratios update / wget2 of both, with the load average.

With --tmpfs the work folder (the site, both clients' outputs and the update's articles folder) lies on a tmpfs
(/dev/shm), so that neither client waits on the disk's flushes; otherwise in the system's temporary folder.

    python3 bench/store_update/run_bench.py --cvstore build/bin/cvstore [--articles 2000] [--pairs 5] [--tmpfs]
"""

import argparse
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE.parent))

from loopback_site import NginxServer, Server, end_run, median, server_cpu_seconds, worked_script  # noqa: E402


def measure(name, argv, server, env=None):
    offset = server.log_offset()
    cpu_before = server_cpu_seconds(server.proc.pid)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    output = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    time.sleep(0.2)  # the server's log lines of the last requests
    return {
        "name": name,
        "exit": os.waitstatus_to_exitcode(status),
        "output": output,
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "peak_mb": usage.ru_maxrss / 1024.0,
        "requests": len(server.requests_since(offset)),
        "server_cpu": server_cpu_seconds(server.proc.pid) - cpu_before,
    }


def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvstore", default=str(REPO / "build" / "bin" / "cvstore"))
    parser.add_argument("--site-maker", default=str(HERE.parent / "make_site.py"))
    parser.add_argument("--articles", type=int, default=2000)
    parser.add_argument("--sections", type=int, default=10)
    parser.add_argument("--pairs", type=int, default=5, help="interleaved update / wget2 pairs")
    parser.add_argument("--server", choices=("nginx", "python"), default="nginx")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--tmpfs", nargs="?", const="/dev/shm", default=None, metavar="DIR",
                        help="put the work folder on a tmpfs (default /dev/shm)")
    args = parser.parse_args()
    if shutil.which("wget2") is None:
        raise SystemExit("wget2 is needed for the comparison run (scripts/install-deps installs it)")

    if args.tmpfs and not Path(args.tmpfs).is_dir():
        raise SystemExit(f"{args.tmpfs} is not a folder")
    work = Path(tempfile.mkdtemp(prefix="corvane-bench-update-", dir=args.tmpfs))
    server = None
    try:
        site = work / "site"
        subprocess.run([sys.executable, args.site_maker, "--articles", str(args.articles), "--sections",
                        str(args.sections), "--seed", "1", "--out", str(site)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sections = sorted(p.name for p in site.iterdir()
                          if p.is_dir() and (p / "index.html").is_file() and any(p.glob("a0*.html")))
        server = NginxServer(site, work) if args.server == "nginx" else Server(site, work)

        env = dict(os.environ, CORVANE_HOME=str(work / "home"), CORVANE_CONFIG=str(work / "config"))
        script = worked_script()
        load_before = load()
        updates, wgets = [], []
        for pair in range(args.pairs):
            articles = work / f"articles{pair}"
            (articles / "scripts").mkdir(parents=True)
            if pair == 0:
                # A first update without scripts writes the settings with their defaults; the generated
                # stories are dated June 2024, so the automatic purge age (a week by default) is switched off.
                subprocess.run([args.cvstore, "update", str(articles)], env=env, check=True,
                               stdout=subprocess.DEVNULL)
                with sqlite3.connect(work / "config" / "registry.db") as db:
                    db.execute("UPDATE vals SET data = X'00000000' WHERE name = 'purgeVal'")
            for section in sections:
                text = script.replace("http://127.0.0.1:8000", server.base).replace("business", section)
                text = text.replace("ExampleBusiness", "Example" + section.capitalize())
                (articles / "scripts" / f"example_{section}[01]harvo.txt").write_text(text)
            update = measure("cvstore update --images", [args.cvstore, "update", str(articles), "--images"],
                             server, env)
            update["articles"] = sum(1 for line in update["output"].splitlines() if line.startswith("ARTICLE "))
            update["pictures"] = (len(list((articles / "images").iterdir()))
                                  if (articles / "images").exists() else 0)
            wget2 = measure("wget2 -r --max-threads=5",
                            ["wget2", "-r", "--max-threads=5", "--robots=off", "-q", "-P", str(work / f"wget2-{pair}"),
                             server.base + "/index.html"], server)
            updates.append(update)
            wgets.append(wget2)
            print(f"pair {pair + 1}: update {update['wall']:.2f} s wall, {update['cpu']:.2f} s CPU, "
                  f"{update['articles']} articles, exit {update['exit']}; wget2 {wget2['wall']:.2f} s wall, "
                  f"{wget2['cpu']:.2f} s CPU; load {load()}", flush=True)
        load_after = load()

        print(f"site: {args.articles} articles in {len(sections)} sections (make_site.py seed 1), served by "
              f"{args.server} on {server.base}; outputs in {work.parent} "
              f"({'tmpfs' if args.tmpfs else 'temporary folder'})")
        print(f"update: {len(sections)} scripts, {updates[-1]['articles']} articles registered, "
              f"{updates[-1]['pictures']} pictures saved")
        print(f"{'client (median of ' + str(args.pairs) + ')':<28} {'wall s':>7} {'CPU s':>6} {'requests':>8} "
              f"{'peak MB':>8} {'server CPU s':>12}")
        rows = {}
        for name, runs in (("cvstore update --images", updates), ("wget2 -r --max-threads=5", wgets)):
            rows[name] = {key: median([r[key] for r in runs]) for key in ("wall", "cpu", "peak_mb", "server_cpu")}
            rows[name]["requests"] = runs[-1]["requests"]
            r = rows[name]
            print(f"{name:<28} {r['wall']:7.2f} {r['cpu']:6.2f} {r['requests']:8d} {r['peak_mb']:8.1f} "
                  f"{r['server_cpu']:12.2f}")
        u, w = rows["cvstore update --images"], rows["wget2 -r --max-threads=5"]
        if updates[-1]["articles"]:
            print(f"update CPU per article: {1000.0 * u['cpu'] / updates[-1]['articles']:.3f} ms")
        print(f"ratio update / wget2: wall {u['wall'] / w['wall']:.2f}, CPU {u['cpu'] / w['cpu']:.2f}")
        print(f"load average (1/5/15 min): {load_before} before, {load_after} after")
        ok = all(r["exit"] == 0 and r["articles"] > 0 for r in updates)
        return 0 if ok else 1
    finally:
        end_run(server, work, args.keep)


if __name__ == "__main__":
    sys.exit(main())
