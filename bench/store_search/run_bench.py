#!/usr/bin/env python3
"""Article search benchmark: a three-word, whole-word, any-case AND search over 100,000 generated articles with
`cvstore search`, first with the indexing of every article into the search corpus, then repeated over the
corpus, beside `rg` doing the same three-word AND over the same article files in the same run.

The articles come from bench/make_site.py --corpus: each becomes an
article file in the aml folder (the engine's form: title line, category line, blank line, body) and a record of
the index file urlData.dat, written here in its documented layout. The rg pipeline lists the files holding the
first word and narrows that list by the second and the third (`rg -l -i -w`), which is what an AND over files
takes with rg.

    python3 bench/store_search/run_bench.py --cvstore build/bin/cvstore [--articles 100000] [--pairs 5]
        [--work DIR]   (DIR keeps the generated articles for the next run)

Each round starts from the same index without a corpus, runs the first search (which builds the corpus and saves
the index), the same search again, then the rg pipeline; the medians of the rounds and their ratios are printed.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
WORDS = ("minister", "election", "council")


def write_index(path, names_titles):
    """urlData.dat version 6: header, then one record per article (see store/ArticleIndexFile.cpp)."""
    out = bytearray(b"\x06\x01\x00\x00\x00\x00")
    for i, (name, title) in enumerate(names_titles):
        n, t = name.encode(), title.encode()
        out += struct.pack("<I", len(n)) + n + struct.pack("<I", len(t)) + t
        out += b"\x00\x00" + b"\x08Business\x00"
        for value in (1700000000 + i, 0, i + 1, 0x80000000):
            out += b"\x04" + struct.pack("<I", value)
    path.write_bytes(bytes(out))


def run(argv, env=None, shell=False):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, shell=shell,
                            text=True)
    output = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    return {"wall": time.perf_counter() - start, "cpu": usage.ru_utime + usage.ru_stime,
            "peak_mb": usage.ru_maxrss / 1024.0, "output": output, "exit": os.waitstatus_to_exitcode(status)}


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def load_average():
    return " ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvstore", default=str(REPO / "build" / "bin" / "cvstore"))
    parser.add_argument("--site-maker", default=str(REPO / "bench" / "make_site.py"))
    parser.add_argument("--articles", type=int, default=100000)
    parser.add_argument("--pairs", type=int, default=5, help="interleaved rounds (first, repeated, rg); medians")
    parser.add_argument("--work", help="folder to build the articles in and keep (reused when it holds them)")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    if shutil.which("rg") is None:
        raise SystemExit("rg is needed for the comparison (scripts/install-deps installs ripgrep)")

    work = Path(args.work) if args.work else Path(tempfile.mkdtemp(prefix="corvane-bench-search-"))
    keep = args.keep or bool(args.work)
    try:
        articles = work / "articles"
        aml = articles / "aml"
        pristine = work / "urlData.pristine"
        if not pristine.is_file():
            work.mkdir(parents=True, exist_ok=True)
            corpus = work / "corpus.txt"
            subprocess.run([sys.executable, args.site_maker, "--articles", str(args.articles), "--seed", "1",
                            "--corpus", "--out", str(corpus)], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            aml.mkdir(parents=True, exist_ok=True)
            records = []
            with open(corpus, encoding="utf-8") as lines:
                for line in lines:
                    ident, section, date, title, *paragraphs = line.rstrip("\n").split("\t")
                    stamp = date[0:4] + date[5:7] + date[8:10] + date[11:13] + date[14:16]
                    name = f"{stamp}_{section}_{ident}0.aml"
                    body = "\r\n".join(f"<p>{p}</p>" for p in paragraphs)
                    (aml / name).write_text(f"<new>{title}\r\n<catset>Source={section}</catset>\r\n\r\n{body}",
                                            encoding="utf-8")
                    records.append((name, title))
            corpus.unlink()
            records.reverse()  # newest first, as the store keeps them
            write_index(pristine, records)
        count = len(os.listdir(aml))

        env = dict(os.environ, CORVANE_HOME=str(work / "home"), CORVANE_CONFIG=str(work / "config"))
        search = [args.cvstore, "search", str(articles), "--whole-word", WORDS[0], "AND", WORDS[1], "AND", WORDS[2]]
        a, b, c = WORDS
        pipeline = f"rg -l -i -w {a} {aml} | xargs -d '\\n' rg -l -i -w {b} | xargs -d '\\n' rg -l -i -w {c}"
        print(f"{count} articles (make_site.py --corpus, seed 1); words: {' AND '.join(WORDS)}, whole word, any case; "
              f"{args.pairs} interleaved rounds, load average {load_average()}")
        first, repeated, rg = [], [], []
        ok = True
        for _ in range(args.pairs):
            # Each round starts without a corpus and with no article marked as in it.
            shutil.copyfile(pristine, articles / "urlData.dat")
            (articles / "findData.txt").unlink(missing_ok=True)
            first.append(run(search, env))
            repeated.append(run(search, env))
            rg.append(run(pipeline, shell=True))
            hits = {line.split("\t")[0][4:] for line in repeated[-1]["output"].splitlines() if line.startswith("HIT ")}
            rg_hits = {Path(line).name for line in rg[-1]["output"].splitlines()}
            ok = ok and first[-1]["exit"] == 0 and repeated[-1]["exit"] == 0 and hits == rg_hits
            ok = ok and first[-1]["output"] == repeated[-1]["output"]

        corpus_mb = (articles / "findData.txt").stat().st_size / 1e6
        print(f"corpus {corpus_mb:.1f} MB; hits {len(hits)} (rg {len(rg_hits)}){'' if ok else '; RESULTS DIFFER'}")
        print(f"{'median of ' + str(args.pairs):<34} {'wall s':>7} {'CPU s':>6} {'peak MB':>8}")
        for name, runs in (("cvstore search (with indexing)", first), ("cvstore search (repeated)", repeated),
                           ("rg -l -i -w, three-stage pipeline", rg)):
            print(f"{name:<34} {median([r['wall'] for r in runs]):7.2f} {median([r['cpu'] for r in runs]):6.2f} "
                  f"{median([r['peak_mb'] for r in runs]):8.1f}")
        rg_wall = median([r["wall"] for r in rg])
        print(f"first search / rg pipeline: {median([r['wall'] for r in first]) / rg_wall:.2f}   "
              f"repeated search / rg pipeline: {median([r['wall'] for r in repeated]) / rg_wall:.2f}   "
              f"(load average after: {load_average()})")
        return 0 if ok else 1
    finally:
        if keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
