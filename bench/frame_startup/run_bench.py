#!/usr/bin/env python3
"""Start-up benchmark of the desktop program with an index of 100,000 articles.

The articles come from a corpus of ../shared/bench/sitegen.py (relative to the repository), registered in a
fresh articles folder by bench_frame_index, which also sets the desktop settings so that the start neither
updates nor purges. CVNewUI then starts under its own Xvfb server (xvfb-run), in fresh data and config roots,
several times with "-nologo" and several times with its splash. Reported per start (median over the runs):

  created  the main window exists (hidden) and the index is loaded      ("FRAME created")
  window   the main window is shown, the page having loaded              ("FRAME window shown")
  page     the page is set up: sinks connected, start-up tasks posted    ("FRAME page set up")
  memory   resident (RSS) and proportional (PSS) memory of the whole process tree (the program and its
           browser processes), 3 seconds after the page was set up

    python3 bench/frame_startup/run_bench.py --program build/bin/CVNewUI \
        --indexer build/bin/bench_frame_index [--sitegen PATH] [--runs 3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
SITEGEN = REPO.parent / "shared" / "bench" / "sitegen.py"
MARKS = {"created": "FRAME created", "window": "FRAME window shown", "page": "FRAME page set up"}


def tree(pid):
    """The process and all its descendants."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry.name))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory_kb(pids):
    rss = pss = 0
    for p in pids:
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def one_start(program, env, splash):
    args = [program] + ([] if splash else ["-nologo"])
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, bufsize=1)
    seen = {}
    deadline = start + 120
    for line in proc.stderr:
        now = time.monotonic() - start
        for key, mark in MARKS.items():
            if mark in line and key not in seen:
                seen[key] = now
        if "page" in seen or time.monotonic() > deadline:
            break
    time.sleep(3)
    rss, pss = memory_kb(tree(proc.pid))
    proc.terminate()
    try:
        proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
    seen["rss"], seen["pss"] = rss / 1024, pss / 1024
    seen["exit"] = proc.returncode
    return seen


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True, help="the CVNewUI program")
    ap.add_argument("--indexer", required=True, help="bench_frame_index")
    ap.add_argument("--articles", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sitegen", default=str(SITEGEN))
    ap.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    opts = ap.parse_args()

    if not opts.inner and not os.environ.get("DISPLAY"):
        # One Xvfb for the whole run.
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable, __file__,
                                  "--inner"] + sys.argv[1:]))

    if not Path(opts.sitegen).is_file():
        raise SystemExit(f"sitegen.py not found at {opts.sitegen}; pass --sitegen")
    work = Path(tempfile.mkdtemp(prefix="frame-startup-"))
    try:
        corpus = work / "corpus.txt"
        subprocess.run([sys.executable, opts.sitegen, "--articles", str(opts.articles), "--sections", "10",
                        "--seed", "1", "--corpus-only", "--out", str(corpus)], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ)
        env.update({"CORVANE_HOME": str(work / "home"), "CORVANE_CONFIG": str(work / "config"),
                    "XDG_RUNTIME_DIR": str(work / "run"), "XDG_CACHE_HOME": str(work / "cache"),
                    "XDG_DATA_HOME": str(work / "data"), "XDG_CONFIG_HOME": str(work / "xdgconfig")})
        (work / "run").mkdir(mode=0o700)
        articles = work / "home" / "articles"
        made = subprocess.run([opts.indexer, str(corpus), str(articles), str(opts.articles)], env=env, check=True,
                              capture_output=True, text=True)
        size = (articles / "urlData.dat").stat().st_size
        print(f"index: {made.stdout.strip()}, urlData.dat {size / 1048576:.1f} MiB")

        for splash in (False, True):
            runs = [one_start(opts.program, env, splash) for _ in range(opts.runs)]
            print(f"\n{'with the splash' if splash else '-nologo'} ({opts.runs} starts, median):")
            for key in ("created", "window", "page"):
                values = [r[key] for r in runs if key in r]
                if values:
                    print(f"  {key:8s} {statistics.median(values):7.3f} s   (runs: "
                          + ", ".join(f"{v:.3f}" for v in values) + ")")
            print(f"  memory   RSS {statistics.median(r['rss'] for r in runs):6.0f} MiB, "
                  f"PSS {statistics.median(r['pss'] for r in runs):6.0f} MiB of the process tree")
            print(f"  exit     {', '.join(str(r['exit']) for r in runs)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
