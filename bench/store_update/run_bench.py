#!/usr/bin/env python3
"""News update benchmark: one `cvstore update --images` of ten site scripts over a generated loopback site,
beside `wget2 -r --max-threads=5` of the same site in the same run.

The site comes from ../shared/bench/sitegen.py (relative to the repository): 2,000 articles in ten sections,
served by `python3 -m http.server` on 127.0.0.1 only. Each section gets one site script: the worked script of
docs/HARVO_SCRIPT.md with the section's name and the server's address put in. The update runs them as the
program's update button does: six script threads, then five at a time, every article registered in the store,
the index file saved and the latest lists kept.

Reported per client: wall seconds, requests (from the server's log), CPU seconds (user + system), peak resident
memory, and for the update the articles registered and its CPU time per article. The time ratio is the
update's wall time over wget2's.

    python3 bench/store_update/run_bench.py --cvstore build/bin/cvstore [--articles 2000]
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

from loopback_site import Server, server_cpu_seconds  # noqa: E402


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


def worked_script():
    """The first ```harvo block of docs/HARVO_SCRIPT.md."""
    text = (REPO / "docs" / "HARVO_SCRIPT.md").read_text()
    match = re.search(r"```harvo\n(.*?)```", text, re.S)
    if not match:
        raise SystemExit("docs/HARVO_SCRIPT.md holds no ```harvo block")
    return match.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvstore", default=str(REPO / "build" / "bin" / "cvstore"))
    parser.add_argument("--sitegen", default=str(REPO.parent / "shared" / "bench" / "sitegen.py"))
    parser.add_argument("--articles", type=int, default=2000)
    parser.add_argument("--sections", type=int, default=10)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if not Path(args.sitegen).is_file():
        raise SystemExit(f"sitegen.py not found at {args.sitegen}; pass --sitegen")
    if shutil.which("wget2") is None:
        raise SystemExit("wget2 is needed for the comparison run (scripts/install-deps installs it)")

    work = Path(tempfile.mkdtemp(prefix="corvane-bench-update-"))
    server = None
    try:
        site = work / "site"
        subprocess.run([sys.executable, args.sitegen, "--articles", str(args.articles), "--sections",
                        str(args.sections), "--seed", "1", "--out", str(site)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sections = sorted(p.name for p in site.iterdir()
                          if p.is_dir() and (p / "index.html").is_file() and any(p.glob("a0*.html")))
        server = Server(site, work)

        env = dict(os.environ, CORVANE_HOME=str(work / "home"), CORVANE_CONFIG=str(work / "config"))
        articles = work / "articles"
        (articles / "scripts").mkdir(parents=True)
        # A first update without scripts writes the settings with their defaults; the generated stories
        # are dated June 2024, so the automatic purge age (a week by default) is switched off.
        subprocess.run([args.cvstore, "update", str(articles)], env=env, check=True, stdout=subprocess.DEVNULL)
        with sqlite3.connect(work / "config" / "registry.db") as db:
            db.execute("UPDATE vals SET data = X'00000000' WHERE name = 'purgeVal'")
        script = worked_script()
        for section in sections:
            text = script.replace("http://127.0.0.1:8000", server.base).replace("business", section)
            text = text.replace("ExampleBusiness", "Example" + section.capitalize())
            (articles / "scripts" / f"example_{section}[01]harvo.txt").write_text(text)

        update = measure("cvstore update --images", [args.cvstore, "update", str(articles), "--images"], server, env)
        update["articles"] = sum(1 for line in update["output"].splitlines() if line.startswith("ARTICLE "))
        pictures = len(list((articles / "images").iterdir())) if (articles / "images").exists() else 0
        wget2 = measure("wget2 -r --max-threads=5",
                        ["wget2", "-r", "--max-threads=5", "--robots=off", "-q", "-P", str(work / "wget2"),
                         server.base + "/index.html"], server)

        print(f"site: {args.articles} articles in {len(sections)} sections (sitegen seed 1), served by "
              f"python3 -m http.server on {server.base}")
        print(f"update: {len(sections)} scripts, {update['articles']} articles registered, {pictures} pictures "
              f"saved, exit {update['exit']}")
        print(f"{'client':<28} {'wall s':>7} {'requests':>8} {'CPU s':>6} {'peak MB':>8} {'server CPU s':>12}")
        for r in (update, wget2):
            print(f"{r['name']:<28} {r['wall']:7.2f} {r['requests']:8d} {r['cpu']:6.2f} {r['peak_mb']:8.1f} "
                  f"{r['server_cpu']:12.2f}")
        if update["articles"]:
            print(f"update CPU per article: {1000.0 * update['cpu'] / update['articles']:.3f} ms")
        print(f"wall time ratio (update / wget2): {update['wall'] / wget2['wall']:.2f}")
        return 0 if update["exit"] == 0 and update["articles"] > 0 else 1
    finally:
        if server:
            server.stop()
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
