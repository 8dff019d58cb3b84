#!/usr/bin/env python3
"""Article search benchmark: a three-word, whole-word, any-case AND search over 100,000 generated articles with
`cvstore search`, first with the indexing of every article into the search corpus, then repeated over the
corpus, beside `rg` doing the same three-word AND over the same article files in the same run.

The articles come from ../shared/bench/sitegen.py --corpus-only (relative to the repository): each becomes an
article file in the aml folder (the engine's form: title line, category line, blank line, body) and a record of
the index file urlData.dat, written here in its documented layout. The rg pipeline lists the files holding the
first word and narrows that list by the second and the third (`rg -l -i -w`), which is what an AND over files
takes with rg.

    python3 bench/store_search/run_bench.py --cvstore build/bin/cvstore [--articles 100000]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cvstore", default=str(REPO / "build" / "bin" / "cvstore"))
    parser.add_argument("--sitegen", default=str(REPO.parent / "shared" / "bench" / "sitegen.py"))
    parser.add_argument("--articles", type=int, default=100000)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    if not Path(args.sitegen).is_file():
        raise SystemExit(f"sitegen.py not found at {args.sitegen}; pass --sitegen")
    if shutil.which("rg") is None:
        raise SystemExit("rg is needed for the comparison (scripts/install-deps installs ripgrep)")

    work = Path(tempfile.mkdtemp(prefix="corvane-bench-search-"))
    try:
        corpus = work / "corpus.txt"
        subprocess.run([sys.executable, args.sitegen, "--articles", str(args.articles), "--seed", "1",
                        "--corpus-only", "--out", str(corpus)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        articles = work / "articles"
        aml = articles / "aml"
        aml.mkdir(parents=True)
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
        records.reverse()  # newest first, as the store keeps them
        write_index(articles / "urlData.dat", records)

        env = dict(os.environ, CORVANE_HOME=str(work / "home"), CORVANE_CONFIG=str(work / "config"))
        search = [args.cvstore, "search", str(articles), "--whole-word", WORDS[0], "AND", WORDS[1], "AND", WORDS[2]]
        first = run(search, env)
        repeated = run(search, env)
        hits = sum(1 for line in repeated["output"].splitlines() if line.startswith("HIT "))
        a, b, c = WORDS
        rg = run(f"rg -l -i -w {a} {aml} | xargs -d '\\n' rg -l -i -w {b} | xargs -d '\\n' rg -l -i -w {c}",
                 shell=True)
        rg_hits = len(rg["output"].splitlines())

        print(f"{args.articles} articles (sitegen --corpus-only, seed 1); corpus "
              f"{(articles / 'findData.txt').stat().st_size / 1e6:.1f} MB; words: {' AND '.join(WORDS)}, whole word, "
              f"any case")
        print(f"{'run':<34} {'wall s':>7} {'CPU s':>6} {'peak MB':>8} {'hits':>6}")
        for name, r, n in (("cvstore search (with indexing)", first, hits), ("cvstore search (repeated)", repeated, hits),
                           ("rg -l -i -w, three-stage pipeline", rg, rg_hits)):
            print(f"{name:<34} {r['wall']:7.2f} {r['cpu']:6.2f} {r['peak_mb']:8.1f} {n:6d}")
        print(f"repeated search / rg pipeline: {repeated['wall'] / rg['wall']:.2f}")
        return 0 if first["exit"] == 0 and repeated["exit"] == 0 and hits == rg_hits else 1
    finally:
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
