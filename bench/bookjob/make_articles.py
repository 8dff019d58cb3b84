#!/usr/bin/env python3
"""Turns the corpus of make_site.py (--corpus: id, section, date, title, paragraphs per line) into
an articles folder: one article file per story in ARTICLES/aml, in the form the engine writes them
(title line, category line, base line, the body as paragraphs, the original-address footer; CR LF).

    python3 make_articles.py CORPUS.txt ARTICLES_DIR
"""

import html
import sys
from pathlib import Path


def main():
    corpus, folder = Path(sys.argv[1]), Path(sys.argv[2])
    aml = folder / "aml"
    aml.mkdir(parents=True, exist_ok=True)
    count = 0
    for line in corpus.read_text(encoding="utf-8").splitlines():
        fields = line.split("\t")
        if len(fields) < 5:
            continue
        ident, section, date, title, paragraphs = fields[0], fields[1], fields[2], fields[3], fields[4:]
        digits = "".join(c for c in date if c.isdigit())[:12].ljust(12, "0")
        url = f"http://127.0.0.1/{section}/{ident}.html"
        source = section.capitalize()
        text = f"<new>{html.escape(title, quote=False)}\n"
        text += (f"<catset>Source={source}</catset><catset>\"Primary Category\"=\"{section}\"</catset>"
                 f"<catset>Region=\"Harbour City\"</catset><catset>Date=\"{date[:10]}\"</catset>"
                 f"<catset>Year={digits[:4]}</catset>\n")
        text += f"\n<base href=\"{url}\">\n"
        for p in paragraphs:
            text += f"<p>{html.escape(p, quote=False)}</p>\n"
        text += f"<BR><HR>Original URL:<a href ={url}>{url}</a><HR>"
        name = f"{digits}_{source}_{int(ident):08d}.aml" if ident.isdigit() else f"{digits}_{source}_{ident}.aml"
        (aml / name).write_bytes(text.replace("\n", "\r\n").encode("utf-8"))
        count += 1
    print(f"{count} article files in {aml}")


if __name__ == "__main__":
    main()
