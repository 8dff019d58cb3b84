#!/usr/bin/env python3
"""Turns a generated news site into one book mark-up file for the book compiler's benchmarks.

Each article page's story (between <!--STORY--> and <!--/STORY-->) becomes one paragraph: the
headline is its heading, the section, date and author are category values, the story's
paragraphs and pictures are its text. One selection per section. With --text, the stories'
plain text alone is written too: the input of the zlib floor the compile is measured against.

    make_book.py SITE_DIR BOOK.txt [--text TEXT.txt] [--no-pictures]

The book is written into the site folder's terms: picture paths are relative to SITE_DIR, so
the book file belongs in SITE_DIR itself.
"""

import argparse
import html
import os
import re
import sys

STORY = re.compile(r"<!--STORY-->(.*?)<!--/STORY-->", re.S)
HEADLINE = re.compile(r'<h1 class="headline">(.*?)</h1>', re.S)
AUTHOR = re.compile(r'<span class="author">(.*?)</span>', re.S)
DATE = re.compile(r'<time datetime="(\d{4}-\d{2}-\d{2})')
BODY = re.compile(r'<div class="story-body">(.*)</div>\s*</div>\s*$', re.S)
AD = re.compile(r'<div class="ad[^"]*">.*?</div>', re.S)
PARA = re.compile(r"<p>(.*?)</p>", re.S)
IMG = re.compile(r'<img\s[^>]*src="([^"]+)"[^>]*>')
TAG = re.compile(r"<[^>]+>")


def quoted(text):
    return '"' + text.replace('"', "'") + '"'


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("site")
    ap.add_argument("book")
    ap.add_argument("--text")
    ap.add_argument("--no-pictures", action="store_true")
    args = ap.parse_args()

    pages = []
    for section in sorted(os.listdir(args.site)):
        folder = os.path.join(args.site, section)
        if not os.path.isdir(folder) or section in ("img", "static"):
            continue
        for name in sorted(os.listdir(folder)):
            if re.fullmatch(r"a\d+\.html", name):
                pages.append((name, section, os.path.join(folder, name)))
    pages.sort()
    if not pages:
        sys.exit("make_book.py: no article pages under " + args.site)

    sections = sorted({s for _, s, _ in pages})
    out = ["<meta>title=\"Generated news\" author=\"make_site\" createddate=2024-6-1 skipnewlines=yes</meta>\n",
           "<catdef>name=Section</catdef>\n<catdef>name=Date</catdef>\n<catdef>name=Author</catdef>\n",
           "<selection>" + " ".join("name=%s query=Section=%s" % (s, s) for s in sections) + "</selection>\n"]
    plain = []
    for name, section, path in pages:
        with open(path, encoding="utf-8") as f:
            page = f.read()
        story = STORY.search(page)
        if not story:
            continue
        story = story.group(1)
        headline = html.unescape(TAG.sub("", HEADLINE.search(story).group(1))).strip()
        author = AUTHOR.search(story)
        date = DATE.search(story)
        body = BODY.search(story)
        body = AD.sub("", body.group(1)) if body else ""
        paras = PARA.findall(body)
        pictures = []
        for src in [] if args.no_pictures else IMG.findall(body):
            # Page-relative picture paths become paths relative to the site folder.
            path = src.lstrip("/") if src.startswith("/") else os.path.join(section, src)
            pictures.append(os.path.normpath(path).replace(os.sep, "/"))
        out.append("<new>%s\n" % headline)
        values = ["Section=%s" % section]
        if date:
            values.append("Date=%s" % date.group(1))
        if author:
            values.append("Author=%s" % quoted(html.unescape(author.group(1))))
        out.append("<catset>%s</catset>\n" % " ".join(values))
        for p in paras:
            out.append("<p>%s</p>\n" % p.strip())
            plain.append(html.unescape(TAG.sub("", p)).strip() + "\n")
        for src in pictures:
            out.append('<img src="%s" alt="picture">\n' % src)
    with open(args.book, "w", encoding="latin-1", errors="replace", newline="\n") as f:
        f.write("".join(out))
    if args.text:
        with open(args.text, "w", encoding="latin-1", errors="replace", newline="\n") as f:
            f.write("".join(plain))
    print("%d articles, %d sections" % (len(pages), len(sections)))


if __name__ == "__main__":
    main()
