#!/usr/bin/env python3
"""Kill test of the search corpus: `cvstore search` killed (SIGKILL) at random moments while it builds the corpus
findData.txt and saves the index, then run again to the end; the corpus must then hold every article once, whole,
and the index must mark every article as in it.

A killed run can stop anywhere: while appending entries, after the appends but before the index with their marks is
saved, inside the save. The articles are generated here (the engine's file form: title line, category line, blank
line, body), with an index file written in its documented layout; one run without a kill gives the reference corpus
and the reference hits.

    python3 bench/store_search/kill_search.py --cvstore build/bin/cvstore [--articles 20000] [--trials 40]

Prints per trial where the kill landed, then the totals: entries doubled, missing or damaged, articles left unmarked,
searches whose hits differ from the reference. Exit status 0 when all are 0.
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run_bench import write_index  # noqa: E402  (the same index layout as the search benchmark)

IN_CORPUS = 0x40000000
WORDS = ("harbour", "storm", "council", "budget", "river", "school", "museum", "bridge", "festival", "trial")


def make_articles(folder, count, rng):
    aml = folder / "aml"
    aml.mkdir(parents=True)
    records = []
    for i in range(count):
        name = f"2027{1 + i % 12:02d}{1 + i % 28:02d}{i % 24:02d}{i % 60:02d}_Src{i % 9}_{i:06d}.aml"
        title = " ".join(rng.choice(WORDS) for _ in range(5)) + f" {i}"
        body = "\r\n".join("<p>" + " ".join(rng.choice(WORDS) for _ in range(40)) + "</p>" for _ in range(6))
        (aml / name).write_bytes(f"<new>{title}\r\n<catset>Source=S</catset>\r\n\r\n{body}".encode())
        records.append((name, title))
    records.reverse()
    return records


def corpus_entries(path):
    """(name, text) of each entry, in corpus order."""
    data = path.read_bytes() if path.exists() else b""
    entries = []
    for part in data.split(b"<CVFILE>")[1:]:
        name, _, text = part.partition(b"\n")
        entries.append((name.decode(), text))
    return entries


def unmarked(index_path):
    """Names of the index's records without the in-corpus mark (version-6 layout)."""
    data = index_path.read_bytes()
    pos, names = 6, []
    while pos < len(data):
        n = struct.unpack_from("<I", data, pos)[0]
        name = data[pos + 4:pos + 4 + n].decode()
        pos += 4 + n
        n = struct.unpack_from("<I", data, pos)[0]
        pos += 4 + n
        for _ in range(4):
            pos += 1 + data[pos]
        flags = struct.unpack_from("<I", data, pos + 15 + 1)[0]
        pos += 20
        if not flags & IN_CORPUS:
            names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvstore", default=str(HERE.parents[1] / "build" / "bin" / "cvstore"))
    parser.add_argument("--articles", type=int, default=20000)
    parser.add_argument("--trials", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = Path(tempfile.mkdtemp(prefix="corvane-kill-search-"))
    try:
        articles = work / "articles"
        pristine = work / "urlData.pristine"
        write_index(pristine, make_articles(articles, args.articles, rng))
        env = dict(os.environ, CORVANE_HOME=str(work / "home"), CORVANE_CONFIG=str(work / "config"))
        search = [args.cvstore, "search", str(articles), "--whole-word", "storm", "AND", "bridge"]
        corpus = articles / "findData.txt"
        index = articles / "urlData.dat"

        def fresh():
            shutil.copyfile(pristine, index)
            corpus.unlink(missing_ok=True)
            for leftover in articles.glob("*.tmp"):
                leftover.unlink()

        fresh()
        start = time.perf_counter()
        reference_hits = subprocess.run(search, env=env, capture_output=True, check=True).stdout
        duration = time.perf_counter() - start
        reference = dict(corpus_entries(corpus))
        assert len(reference) == args.articles, "the reference run must index every article"

        totals = {"doubled": 0, "missing": 0, "damaged": 0, "unmarked": 0, "hits differ": 0, "left over": 0}
        landed = 0
        print(f"{args.articles} articles; an uninterrupted first search takes {duration:.2f} s; {args.trials} trials")
        for trial in range(args.trials):
            fresh()
            # One or two killed runs (the second one kills a run that is mending the first one's leftovers).
            kills = []
            for _ in range(1 if rng.random() < 0.5 else 2):
                proc = subprocess.Popen(search, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                delay = rng.uniform(0.0, duration * 1.1)
                time.sleep(delay)
                running = proc.poll() is None
                if running:
                    proc.send_signal(signal.SIGKILL)
                    landed += 1
                proc.wait()
                size = corpus.stat().st_size if corpus.exists() else 0
                kills.append(f"{delay:.3f}s{'' if running else ' (had ended)'}, corpus {size / 1e6:.1f} MB")
            hits = subprocess.run(search, env=env, capture_output=True).stdout
            entries = corpus_entries(corpus)
            names = [name for name, _ in entries]
            seen = set(names)
            result = {
                "doubled": len(names) - len(seen),
                "missing": len(set(reference) - seen),
                "damaged": sum(1 for name, text in entries if reference.get(name) != text),
                "unmarked": len(unmarked(index)),
                "hits differ": int(hits != reference_hits),
                "left over": len([p for p in articles.iterdir() if p.name.endswith(".tmp")]),
            }
            for key, value in result.items():
                totals[key] += value
            bad = {k: v for k, v in result.items() if v}
            print(f"trial {trial + 1:3d}: killed at {'; '.join(kills)} -> {bad if bad else 'every article once'}")
        print(f"{args.trials} trials, {landed} kills landed while cvstore ran; " +
              ", ".join(f"{k} {v}" for k, v in totals.items()))
        return 0 if not any(totals.values()) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
