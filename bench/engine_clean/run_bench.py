#!/usr/bin/env python3
"""Article cleaner benchmark: one update run of harvo_run per page, each page written as one article.

The pages are served by `python3 -m http.server` on 127.0.0.1 only:

    embeds.html    100,000 "<embed>" (no closing tag, as an embed never has one), about 700 KB
    comments.html  100,000 short comments, about 1 MB
    large.html     story pages of bench/make_site.py repeated to just under the 32 MiB page bound
    embeds-large.html  "<embed>" to just under the 32 MiB page bound

Reported per page: wall seconds, CPU seconds, peak resident memory and its ratio to the page's size,
and the article file's size. A run that passes --timeout seconds is stopped and reported as such.

    python3 bench/engine_clean/run_bench.py --harvo-run build/bin/harvo_run [--only embeds] [--timeout 600]
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

from loopback_site import Server, end_run  # noqa: E402

PAGE_BOUND = 32 << 20

SCRIPT = """BEGIN_DEF
    HS_VERSION 1.008
    Start_URL "@URL@"
    source    "CleanBench"
    CALL Page
END

BEGIN_PROCESS Page
    DOWNLOAD_PAGE
    TITLE "Cleaner bench"
    WRITE_ARTICLE
END
"""


def story_pages(work):
    """The story pages of a small generated site, as bytes."""
    site = work / "made"
    subprocess.run([sys.executable, str(HERE.parent / "make_site.py"), "--articles", "40", "--sections", "4",
                    "--seed", "1", "--out", str(site)], check=True, stdout=subprocess.DEVNULL)
    return [p.read_bytes() for p in sorted(site.glob("*/a*.html"))]


def write_pages(site, work):
    pages = {
        "embeds": b"<html><body>" + b"<embed>" * 100000 + b"</body></html>",
        "comments": b"<html><body>" + b"<!-- c -->" * 100000 + b"</body></html>",
    }
    stories = story_pages(work)
    chunks, size, i = [], 0, 0
    limit = PAGE_BOUND - 4096
    while True:
        story = stories[i % len(stories)]
        if size + len(story) > limit:
            break
        chunks.append(story)
        size += len(story)
        i += 1
    pages["large"] = b"".join(chunks)
    pages["embeds-large"] = b"<embed>" * ((PAGE_BOUND - 4096) // 7)
    for name, data in pages.items():
        (site / f"{name}.html").write_bytes(data)
    return {name: len(data) for name, data in pages.items()}


def run_one(harvo_run, base, name, work, timeout):
    articles = work / f"articles-{name}"
    (articles / "scripts").mkdir(parents=True)
    script = work / f"{name}[1]harvo.txt"
    script.write_text(SCRIPT.replace("@URL@", f"{base}/{name}.html"))
    start = time.perf_counter()
    proc = subprocess.Popen([harvo_run, "--update", "--articles", str(articles), str(script)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    deadline = start + timeout
    status = usage = None
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            _, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.05)
    wall = time.perf_counter() - start
    timed_out = os.WIFSIGNALED(status)
    written = list((articles / "aml").glob("*.aml")) if (articles / "aml").exists() else []
    return {
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "peak": usage.ru_maxrss * 1024,
        "exit": "stopped" if timed_out else str(os.waitstatus_to_exitcode(status)),
        "article": written[0].stat().st_size if written else 0,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--harvo-run", required=True)
    parser.add_argument("--only", action="append", choices=["embeds", "comments", "large", "embeds-large"])
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds before a run is stopped")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="corvane-bench-clean-"))
    server = None
    try:
        site = work / "site"
        site.mkdir()
        sizes = write_pages(site, work)
        server = Server(site, work)
        print(f"{'page':<12} {'bytes':>10} {'wall s':>8} {'CPU s':>8} {'peak MB':>8} {'peak/page':>9} "
              f"{'article bytes':>13} {'exit':>7}")
        for name in args.only or ["embeds", "comments", "large", "embeds-large"]:
            r = run_one(args.harvo_run, server.base, name, work, args.timeout)
            print(f"{name:<12} {sizes[name]:10d} {r['wall']:8.2f} {r['cpu']:8.2f} {r['peak'] / 1e6:8.1f} "
                  f"{r['peak'] / sizes[name]:9.1f} {r['article']:13d} {r['exit']:>7}", flush=True)
        return 0
    finally:
        end_run(server, work, args.keep)


if __name__ == "__main__":
    sys.exit(main())
