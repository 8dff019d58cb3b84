#!/usr/bin/env python3
"""A large news update in the program's window beside the same update by `cvstore update`, in interleaved pairs.

A generated site of --articles stories in ten sections is served by nginx on 127.0.0.1; each section gets one site
script (the worked script of docs/HARVO_SCRIPT.md, as bench/store_update does). Both runs start from copies of one
profile whose article index already holds --existing articles (made by bench_frame_index from a corpus of another
seed, so none of them is a duplicate of a new one):

  window   bench_frame_update under xvfb-run: the program's window on its real page presses the update button and
           reports, from the press: the last registration, the update's end, and the moment the list shows every
           new article (settled); and how long a message posted to the main thread every 50 ms waited for it,
           which is how long a command from the page (Search, a click on a title) waits
  command  cvstore update --images: the same update without a window, wall time of the process

Printed per pair and as medians: the window's end and settled times against cvstore's wall time (the ratio
window / cvstore), the time from the last registration to settled, and the longest wait of a command. The load
average is printed beside every pair; compare only figures of one run.

    python3 bench/frame_update/run_bench.py --window build/bin/bench_frame_update --cvstore build/bin/cvstore \\
        --indexer build/bin/bench_frame_index [--articles 2000] [--existing 30000] [--pairs 3] [--tmpfs]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE.parent))

from loopback_site import NginxServer, end_run, median, worked_script  # noqa: E402

# The project's site generator: a seeded site of N stories in sections, or the same stories as a corpus.
SITEGEN = HERE.parent / "make_site.py"


def load():
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def profile_env(root):
    env = dict(os.environ, CORVANE_HOME=str(root / "home"), CORVANE_CONFIG=str(root / "config"), TZ="UTC",
               LC_ALL="C")
    # No session bus: balloons fall back to the page's notice, the same in every run.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--window", required=True, help="bench_frame_update")
    parser.add_argument("--cvstore", required=True)
    parser.add_argument("--indexer", required=True, help="bench_frame_index")
    parser.add_argument("--sitegen", default=str(SITEGEN))
    parser.add_argument("--articles", type=int, default=2000, help="stories of the site (the new articles)")
    parser.add_argument("--existing", type=int, default=30000, help="articles the index holds before the update")
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--limit", type=int, default=900, help="seconds one window run may take")
    parser.add_argument("--tmpfs", nargs="?", const="/dev/shm", default=None, metavar="DIR",
                        help="put the work folder on a tmpfs (default /dev/shm)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--no-balloons", action="store_true", help="the window runs with its balloons off")
    args = parser.parse_args()
    if not Path(args.sitegen).is_file():
        raise SystemExit(f"the site generator is not at {args.sitegen}; pass --sitegen")
    if shutil.which("xvfb-run") is None:
        raise SystemExit("xvfb-run is needed (scripts/install-deps installs it)")

    work = Path(tempfile.mkdtemp(prefix="corvane-bench-frame-update-", dir=args.tmpfs))
    server = None
    try:
        site = work / "site"
        subprocess.run([sys.executable, args.sitegen, "--articles", str(args.articles), "--sections", "10",
                        "--seed", "1", "--out", str(site)], check=True, stdout=subprocess.DEVNULL)
        sections = sorted(p.name for p in site.iterdir()
                          if p.is_dir() and (p / "index.html").is_file() and any(p.glob("a0*.html")))
        server = NginxServer(site, work)

        # The profile every run starts from: the existing articles, the settings, the ten scripts. It is made
        # where the runs take place (the settings hold its path) and kept aside as a copy.
        pristine = work / "live"
        env = profile_env(pristine)
        articles = pristine / "home" / "articles"
        if args.existing > 0:
            corpus = work / "corpus.tsv"
            subprocess.run([sys.executable, args.sitegen, "--articles", str(args.existing), "--sections", "10",
                            "--seed", "2", "--corpus", "--out", str(corpus)], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run([args.indexer, str(corpus), str(articles), str(args.existing), "0"], env=env,
                           check=True, stdout=subprocess.DEVNULL)
        else:
            articles.mkdir(parents=True)
            subprocess.run([args.indexer, "/dev/null", str(articles), "0", "0"], env=env, check=True,
                           stdout=subprocess.DEVNULL)
        (articles / "scripts").mkdir(parents=True, exist_ok=True)
        script = worked_script()
        for section in sections:
            text = script.replace("http://127.0.0.1:8000", server.base).replace("business", section)
            text = text.replace("ExampleBusiness", "Example" + section.capitalize())
            (articles / "scripts" / f"example_{section}[01]harvo.txt").write_text(text)
        master = work / "master"
        shutil.copytree(pristine, master, symlinks=True)

        print(f"site: {args.articles} stories in {len(sections)} sections on {server.base}; index before the "
              f"update: {args.existing} articles; work folder on {work.parent}", flush=True)
        rows = []
        for pair in range(args.pairs):
            result = {"load": load()}
            for kind in (("window", "command") if pair % 2 == 0 else ("command", "window")):
                root = pristine
                shutil.rmtree(root, ignore_errors=True)
                shutil.copytree(master, root, symlinks=True)
                renv = profile_env(root)
                if kind == "command":
                    start = time.perf_counter()
                    out = subprocess.run([args.cvstore, "update", str(root / "home" / "articles"), "--images"],
                                         env=renv, capture_output=True, text=True)
                    result["command"] = time.perf_counter() - start
                    result["command_added"] = int((re.search(r"^ADDED (\d+)", out.stdout, re.M) or [0, 0])[1])
                    if out.returncode != 0:
                        print(f"cvstore update exited {out.returncode}: {out.stderr[-500:]}", file=sys.stderr)
                else:
                    out = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", args.window, "--limit",
                                          str(args.limit)] + (["--no-balloons"] if args.no_balloons else []), env=renv, capture_output=True, text=True)
                    figures = dict(kv.split("=", 1) for kv in out.stdout.split() if "=" in kv)
                    if out.returncode != 0 or "settled" not in figures:
                        print(f"window run failed ({out.returncode}): {out.stdout[-300:]} {out.stderr[-800:]}",
                              file=sys.stderr)
                    result.update({f"window_{k}": float(v) for k, v in figures.items()})
            result["load_after"] = load()
            rows.append(result)
            print(f"pair {pair + 1}: window ended {result.get('window_ended', -1):.2f} s, settled "
                  f"{result.get('window_settled', -1):.2f} s (last article {result.get('window_last_article', -1):.2f}"
                  f" s), {int(result.get('window_added', 0))} added, longest command wait "
                  f"{result.get('window_probe_max', -1):.3f} s at {result.get('window_probe_max_at', -1):.2f} s "
                  f"({int(result.get('window_probes_over_0.5', 0))} of "
                  f"{int(result.get('window_probes', 0))} over 0.5 s); cvstore update "
                  f"{result.get('command', -1):.2f} s, {result.get('command_added', 0)} added; load "
                  f"{result['load']} -> {result['load_after']}", flush=True)

        ok = [r for r in rows if "window_settled" in r and "command" in r]
        if ok:
            ended = median([r["window_ended"] for r in ok])
            settled = median([r["window_settled"] for r in ok])
            command = median([r["command"] for r in ok])
            after_last = median([r["window_settled"] - r["window_last_article"] for r in ok])
            wait = median([r["window_probe_max"] for r in ok])
            print(f"median of {len(ok)}: window ended {ended:.2f} s, settled {settled:.2f} s, cvstore update "
                  f"{command:.2f} s; ratio window / cvstore: ended {ended / command:.2f}, settled "
                  f"{settled / command:.2f}; settled after the last article {after_last:.2f} s; longest command "
                  f"wait {wait:.3f} s")
        return 0 if len(ok) == len(rows) else 1
    finally:
        end_run(server, work, args.keep)


if __name__ == "__main__":
    sys.exit(main())
