#!/usr/bin/env python3
"""Engine site benchmark: one update run of harvo_run over a generated loopback news site, beside wget -r.

The site comes from bench/make_site.py, is served by
`python3 -m http.server` on 127.0.0.1 only, and both clients read it in the same run. Reported per
client: wall seconds, HTML pages and all requests (from the server's log), pages per second, CPU
seconds (user + system, and the system part alone), peak resident memory, and the share of the
wall time spent outside the network wait (CPU time / wall time: the clients are single-threaded,
so the rest of the time they wait for the server). The server's own CPU seconds show how much of
that wait is the server's work.

    python3 bench/engine_site/run_bench.py --harvo-run build/bin/harvo_run [--articles 2000]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE.parent))

from loopback_site import Server, end_run, server_cpu_seconds  # noqa: E402


def measure(name, argv, server):
    """Runs argv to its end; wall, CPU and peak memory of that process, and the requests it made."""
    offset = server.log_offset()
    cpu_before = server_cpu_seconds(server.proc.pid)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    output = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    time.sleep(0.2)  # the server's log lines of the last requests
    requests = server.requests_since(offset)
    return {
        "name": name,
        "exit": proc.returncode,
        "output": output,
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "sys": usage.ru_stime,
        "peak_mb": usage.ru_maxrss / 1024.0,
        "pages": sum(1 for r in requests if r.split("?")[0].endswith(".html")),
        "requests": len(requests),
        "server_cpu": server_cpu_seconds(server.proc.pid) - cpu_before,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--harvo-run", default=str(REPO / "build" / "bin" / "harvo_run"))
    parser.add_argument("--site-maker", default=str(HERE.parent / "make_site.py"))
    parser.add_argument("--articles", type=int, default=2000)
    parser.add_argument("--sections", type=int, default=10)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if shutil.which("wget") is None:
        raise SystemExit("wget is needed for the comparison run")

    work = Path(tempfile.mkdtemp(prefix="corvane-bench-site-"))
    server = None
    try:
        site = work / "site"
        subprocess.run([sys.executable, args.site_maker, "--articles", str(args.articles), "--sections",
                        str(args.sections), "--seed", "1", "--out", str(site)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = Server(site, work)

        articles = work / "articles"
        for folder in ("scripts", "logos", "Lozenge"):
            (articles / folder).mkdir(parents=True)
        script = work / "SiteBench[1]harvo.txt"
        script.write_text((HERE / "SiteBench[1]harvo.txt.in").read_text().replace("@BASE@", server.base))

        engine = measure("harvo_run --update --images",
                         [args.harvo_run, "--update", "--articles", str(articles), "--images", str(script)], server)
        engine["articles"] = sum(1 for line in engine["output"].splitlines() if line.startswith("ARTICLE "))
        pictures = len(list((articles / "images").iterdir())) if (articles / "images").exists() else 0
        wget = measure("wget -r", ["wget", "-r", "-l", "inf", "-e", "robots=off", "-q", "-P", str(work / "wget"),
                                   server.base + "/index.html"], server)

        print(f"site: {args.articles} articles in {args.sections} sections (make_site.py seed 1), served by "
              f"python3 -m http.server on {server.base}")
        print(f"engine: {engine['articles']} articles written, {pictures} pictures saved, exit {engine['exit']}")
        header = (f"{'client':<28} {'wall s':>7} {'pages':>6} {'requests':>8} {'pages/s':>8} {'req/s':>7} "
                  f"{'CPU s':>6} {'of it sys':>9} {'peak MB':>8} {'outside wait':>12} {'server CPU s':>12}")
        print(header)
        for r in (engine, wget):
            print(f"{r['name']:<28} {r['wall']:7.2f} {r['pages']:6d} {r['requests']:8d} "
                  f"{r['pages'] / r['wall']:8.1f} {r['requests'] / r['wall']:7.1f} {r['cpu']:6.2f} "
                  f"{r['sys']:9.2f} {r['peak_mb']:8.1f} {100.0 * r['cpu'] / r['wall']:11.1f}% {r['server_cpu']:12.2f}")
        return 0 if engine["exit"] == 0 and engine["articles"] > 0 else 1
    finally:
        end_run(server, work, args.keep)


if __name__ == "__main__":
    sys.exit(main())
