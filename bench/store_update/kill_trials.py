#!/usr/bin/env python3
"""Kill trials of the news update: `cvstore update --images` over a generated loopback site, killed (SIGKILL)
at a random moment, then run once more as it is; afterwards every story must be in the index once, every
article file of aml/ indexed once, and no temporary file left in the articles folder.

The site comes from bench/make_site.py (1,500 articles in ten sections by default), served on
127.0.0.1 by nginx (or --server python). Each trial uses a fresh articles folder with the ten scripts of the
update benchmark. The moment of the kill is uniform over the time an undisturbed update takes.

Reported per trial and in total: the kill moment, whether the update had already ended, the stories lost
(in a reference run's index but not in the trial's), the records doubled (the same title and source, or the
same file, more than once), article files without a record, and temporary files left.

    python3 bench/store_update/kill_trials.py --cvstore build/bin/cvstore [--trials 24] [--seed N]
"""

import argparse
import collections
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))

from loopback_site import NginxServer, Server, end_run  # noqa: E402
from run_bench import worked_script  # noqa: E402


def unescape(field):
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and i + 1 < len(field):
            out.append({"\\": "\\", "0": "\0", "t": "\t", "r": "\r", "n": "\n"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def index_of(cvstore, folder, env):
    """(file name, title, source) of every record of the folder's index."""
    out = subprocess.run([cvstore, "dump", str(folder)], env=env, capture_output=True, text=True).stdout
    records = []
    for line in out.splitlines():
        if line.startswith("sort "):
            continue
        fields = line.split("\t")
        records.append((unescape(fields[4]), unescape(fields[5]), unescape(fields[6])))
    return records


def prepare(folder, scripts):
    (folder / "scripts").mkdir(parents=True)
    for name, text in scripts.items():
        (folder / "scripts" / name).write_text(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvstore", default=str(REPO / "build" / "bin" / "cvstore"))
    parser.add_argument("--site-maker", default=str(HERE.parent / "make_site.py"))
    parser.add_argument("--articles", type=int, default=1500)
    parser.add_argument("--sections", type=int, default=10)
    parser.add_argument("--trials", type=int, default=24)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--server", choices=("nginx", "python"), default="nginx")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)

    work = Path(tempfile.mkdtemp(prefix="corvane-kill-update-"))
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
        scripts = {}
        for section in sections:
            text = script.replace("http://127.0.0.1:8000", server.base).replace("business", section)
            scripts[f"example_{section}[01]harvo.txt"] = text.replace("ExampleBusiness",
                                                                      "Example" + section.capitalize())

        # The reference: an undisturbed update (the stories dated 2024 need the automatic purge off).
        reference = work / "reference"
        reference.mkdir()
        subprocess.run([args.cvstore, "update", str(reference)], env=env, check=True, stdout=subprocess.DEVNULL)
        with sqlite3.connect(work / "config" / "registry.db") as db:
            db.execute("UPDATE vals SET data = X'00000000' WHERE name = 'purgeVal'")
        shutil.rmtree(reference)
        prepare(reference, scripts)
        start = time.perf_counter()
        subprocess.run([args.cvstore, "update", str(reference), "--images"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        whole = time.perf_counter() - start
        expected = collections.Counter((title, source) for _, title, source in index_of(args.cvstore, reference, env))
        print(f"reference: {sum(expected.values())} stories in {whole:.2f} s; seed {seed}; served by {args.server}")

        totals = collections.Counter()
        for trial in range(args.trials):
            folder = work / f"trial{trial}"
            prepare(folder, scripts)
            delay = rng.uniform(0, whole)
            proc = subprocess.Popen([args.cvstore, "update", str(folder), "--images"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            ended = proc.poll() is not None
            if not ended:
                proc.send_signal(signal.SIGKILL)
            proc.wait()
            again = subprocess.run([args.cvstore, "update", str(folder), "--images"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            records = index_of(args.cvstore, folder, env)
            stories = collections.Counter((title, source) for _, title, source in records)
            files = collections.Counter(name for name, _, _ in records)
            lost = sum(1 for story in expected if stories[story] == 0)
            doubled = sum(n - 1 for n in stories.values() if n > 1) + sum(n - 1 for n in files.values() if n > 1)
            amls = {p.name for p in (folder / "aml").glob("*.aml")}
            unindexed = len(amls - set(files))
            temporary = sum(1 for sub in ("", "aml", "images", "scripts")
                            for p in (folder / sub).glob("*.tmp") if (folder / sub).is_dir())
            totals.update(lost=lost, doubled=doubled, unindexed=unindexed, temporary=temporary,
                          killed=0 if ended else 1, failed=1 if again.returncode != 0 else 0)
            print(f"trial {trial + 1:2d}: kill at {delay:5.2f} s{' (already ended)' if ended else ''}; re-run exit "
                  f"{again.returncode}; {len(records)} records; lost {lost}, doubled {doubled}, "
                  f"unindexed files {unindexed}, temporary files {temporary}", flush=True)
            shutil.rmtree(folder, ignore_errors=True)

        print(f"{args.trials} trials ({totals['killed']} killed while running): lost {totals['lost']}, doubled "
              f"{totals['doubled']}, unindexed article files {totals['unindexed']}, temporary files left "
              f"{totals['temporary']}, failed re-runs {totals['failed']}")
        bad = totals["lost"] + totals["doubled"] + totals["unindexed"] + totals["temporary"] + totals["failed"]
        return 0 if bad == 0 else 1
    finally:
        end_run(server, work, args.keep)


if __name__ == "__main__":
    sys.exit(main())
