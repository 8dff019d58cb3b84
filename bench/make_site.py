#!/usr/bin/env python3
"""Writes a made-up news site, the same for the same seed, for the benchmarks and the guide's example.

    make_site.py --out DIR [--articles N] [--sections S] [--seed K]
    make_site.py --corpus --out FILE [--articles N] [--sections S] [--seed K]

The site (standard library only, nothing fetched) is served as it lies, for instance with
`python3 -m http.server 8000 --bind 127.0.0.1 --directory DIR`:

    index.html                   front page: every section's page and the newest stories
    about/index.html             a page that is no news
    static/site.css, static/pixel.gif, static/logo.png
                                 the site's own files; logo.png is the source's logo
    SECTION/index.html           a section's page: links to every story of the section
    SECTION/aNNNNNN.html         a story page
    img/SECTION/aNNNNNN-K.png    the pictures of a story (none, one or two)

Story N (numbered from 1) belongs to section (N - 1) modulo S, so with ten sections "business" holds
a000002, a000012, ... Its page holds the story between <!--STORY--> and <!--/STORY-->: a div.story
with the headline (h1.headline), the byline (span.author), the dateline (a time element whose datetime
is YYYY-MM-DDTHH:MM:00Z) and div.story-body with the paragraphs, the pictures and, in about one
story of three, an advertisement (div.ad) among the paragraphs. The newest story is story 1.

With --corpus the stories go to FILE as text instead, one line each:
    ID TAB SECTION TAB YYYY-MM-DDTHH:MM:00Z TAB TITLE TAB PARAGRAPH [TAB PARAGRAPH ...]
Story N has the same title, date and paragraphs in both forms for the same seed and sections.
"""

import argparse
import datetime
import html
import random
import struct
import sys
import zlib
from pathlib import Path

SECTION_NAMES = ("world", "business", "sport", "science", "health", "politics", "travel", "culture", "tech",
                 "local", "weather", "opinion")

# The words of the stories, most frequent first. The short ones carry the text, the news words give
# searches something to find; made-up words fill the long tail. The list does not depend on --seed.
COMMON = """the of and to a in that is was for on it with as by at from his her they be this have are
not but had which one were their all there an has been who would more will no if out so up said what
its about into than them can only other new some could time these two may then do first any my now
such like our over also did back after use most where well year much before through when how three
many even way while down should because each just those people how too little state good very make
world still own see men work long get here between both life being under never day same another know
last might us great old year off come since against go came right used take three""".split()
NEWS = """minister election council harbour market budget storm bridge museum festival railway weather
court police hospital school river mayor report city region government company shares prices bank
workers strike union talks summit treaty border army ferry airport flight train road housing rent tax
vote party leader campaign result poll crowd match team coach league season goal record player final
cup race winner doctors vaccine virus study scientists climate energy power plant water flood drought
harvest farmers coast island village park library theatre concert artist film music book author prize
heritage tourism hotel visitors festival parade protest inquiry judge trial verdict prison charges
sales profits growth inflation jobs factory exports trade deal plans project funding grant charity
volunteers residents neighbours street square tower castle church station port ship cargo fishing""".split()
SYLLABLES = """ba be bi bo bu ca ce co da de di do fa fe fi ga go ha he hi ka ke ko la le li lo lu ma me mi
mo mu na ne ni no pa pe pi po ra re ri ro ru sa se si so ta te ti to tu va ve vi wa we ya yo za zo
bran cor dal fen gar hol jun kel lor mar nor pal quen ros sel tor val wen yst zar""".split()
FIRST_NAMES = """Ada Bruno Carla Dmitri Elena Farid Greta Hugo Ines Jonas Kira Luis Mira Nils Olga Pavel Rosa
Sami Tara Umar Vera Wim Yara Zeno""".split()
LAST_NAMES = """Abbas Berg Costa Duarte Eklund Farrow Gallo Haines Ivers Jansen Kovac Lindqvist Moreau Novak
Okafor Petrov Quinn Rossi Sato Tanaka Ueda Varga Weiss Young Zhou""".split()

NEWEST = datetime.datetime(2024, 6, 1, 8, 0)


def vocabulary():
    """The words in falling frequency and their cumulative weights (a Zipf law, weight 1 / rank)."""
    words = list(dict.fromkeys(COMMON + NEWS))
    maker = random.Random(20240601)  # the same tail whatever the seed
    seen = set(words)
    while len(words) < 3000:
        word = "".join(maker.choice(SYLLABLES) for _ in range(maker.randint(2, 4)))
        if word not in seen:
            seen.add(word)
            words.append(word)
    total, cumulative = 0.0, []
    for rank in range(1, len(words) + 1):
        total += 1.0 / rank
        cumulative.append(total)
    return words, cumulative


class Story:
    def __init__(self, number, section, when, title, authors, paragraphs, ad_after, pictures):
        self.number, self.section, self.when, self.title = number, section, when, title
        self.authors, self.paragraphs, self.ad_after, self.pictures = authors, paragraphs, ad_after, pictures

    @property
    def ident(self):
        return f"a{self.number:06d}"

    @property
    def stamp(self):
        return self.when.strftime("%Y-%m-%dT%H:%M:00Z")


def sentence(rng, words, cumulative, count):
    text = " ".join(rng.choices(words, cum_weights=cumulative, k=count))
    return text[0].upper() + text[1:] + "."


def stories(count, sections, seed):
    """The stories, newest first; each drawn from the seed in one fixed order, so both forms agree."""
    words, cumulative = vocabulary()
    rng = random.Random(seed)
    when = NEWEST
    for number in range(1, count + 1):
        when -= datetime.timedelta(minutes=rng.randint(3, 150))
        drawn = rng.choices(words, cum_weights=cumulative, k=rng.randint(4, 8))
        drawn[-1] = rng.choice(NEWS)  # a headline ends on a word of news, not on "the"
        title = " ".join(w.capitalize() if i == 0 or len(w) > 3 else w for i, w in enumerate(drawn))
        names = [f"{rng.choice(FIRST_NAMES)} {rng.choice(LAST_NAMES)}" for _ in range(rng.choice((1, 1, 1, 2)))]
        paragraphs = [" ".join(sentence(rng, words, cumulative, rng.randint(6, 18)) for _ in range(rng.randint(2, 5)))
                      for _ in range(rng.randint(2, 7))]
        ad_after = rng.randrange(len(paragraphs)) if rng.random() < 0.33 else None
        pictures = [(rng.randint(40, 160), rng.randint(30, 120), rng.randrange(1 << 24))
                    for _ in range(rng.choice((0, 1, 1, 2)))]
        yield Story(number, sections[(number - 1) % len(sections)], when, title, " and ".join(names), paragraphs,
                    ad_after, pictures)


def png(width, height, rgb):
    """A picture of two bands of one colour, lighter below: enough to tell pictures apart."""
    light = tuple(min(255, c + 60) for c in rgb)
    rows = b"".join(b"\x00" + bytes(rgb if y < height // 2 else light) * width for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# One transparent pixel, the usual counter picture of news pages.
PIXEL_GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
             b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
CSS = "body { font-family: sans-serif; margin: 1em 3em; }\n.ad { background: #eee; padding: 4px; }\n"


def page(title, body):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html.escape(title) +
            "</title><link rel=\"stylesheet\" href=\"/static/site.css\"></head><body>\n" + body +
            "<img src=\"/static/pixel.gif\" width=\"1\" height=\"1\" alt=\"\">\n</body></html>\n")


def navigation(sections):
    links = " ".join(f"<a href=\"/{s}/index.html\">{s.capitalize()}</a>" for s in sections)
    return f"<nav><a href=\"/index.html\">Example News</a> {links}</nav>\n"


def story_page(story, sections, related):
    body = [f"<div class=\"story\" id=\"story-{story.ident}\">",
            f"  <h1 class=\"headline\">{html.escape(story.title)}</h1>",
            f"  <p class=\"byline\">By <span class=\"author\">{html.escape(story.authors)}</span></p>",
            f"  <p class=\"dateline\"><time datetime=\"{story.stamp}\">"
            f"{story.when.strftime('%d %B %Y, %H:%M')} UTC</time></p>",
            "  <div class=\"story-body\">"]
    for i, paragraph in enumerate(story.paragraphs):
        body.append(f"    <p>{html.escape(paragraph)}</p>")
        if i == story.ad_after:
            body.append("    <div class=\"ad ad-inline\"><span class=\"ad-label\">Advertisement</span>"
                        "<a href=\"/about/index.html\">Advertise with us</a></div>")
        if i == 0:
            for k in range(len(story.pictures)):
                body.append(f"    <figure class=\"photo\"><img src=\"/img/{story.section}/{story.ident}-{k}.png\" "
                            "alt=\"\"></figure>")
    body += ["  </div>", "</div>"]
    text = (navigation(sections) + "<article>\n<!--STORY-->\n" + "\n".join(body) + "\n<!--/STORY-->\n" +
            f"<section class=\"related\"><a href=\"/{related.section}/{related.ident}.html\">"
            f"{html.escape(related.title)}</a></section>\n</article>\n"
            "<footer><a href=\"/about/index.html\">About us</a></footer>\n")
    return page(story.title, text)


def index_page(title, sections, listed):
    items = "".join(f"<li><a href=\"/{s.section}/{s.ident}.html\">{html.escape(s.title)}</a></li>\n" for s in listed)
    return page(title, navigation(sections) + f"<h2>{html.escape(title)}</h2>\n<ul class=\"teasers\">\n{items}</ul>\n"
                "<footer><a href=\"/about/index.html\">About us</a></footer>\n")


def write_site(out, all_stories, sections):
    out.mkdir(parents=True, exist_ok=True)
    (out / "static").mkdir(exist_ok=True)
    (out / "static" / "site.css").write_text(CSS)
    (out / "static" / "pixel.gif").write_bytes(PIXEL_GIF)
    (out / "static" / "logo.png").write_bytes(png(120, 30, (40, 70, 140)))
    (out / "about").mkdir(exist_ok=True)
    (out / "about" / "index.html").write_text(page("About us", "<p>Example News is made up.</p>\n"))
    by_section = {s: [] for s in sections}
    for story in all_stories:
        by_section[story.section].append(story)
    for section, listed in by_section.items():
        (out / section).mkdir(exist_ok=True)
        (out / "img" / section).mkdir(parents=True, exist_ok=True)
        (out / section / "index.html").write_text(index_page(section.capitalize(), sections, listed))
    for i, story in enumerate(all_stories):
        related = all_stories[(i + 1) % len(all_stories)]
        (out / story.section / f"{story.ident}.html").write_text(story_page(story, sections, related))
        for k, (width, height, colour) in enumerate(story.pictures):
            rgb = (colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF)
            (out / "img" / story.section / f"{story.ident}-{k}.png").write_bytes(png(width, height, rgb))
    (out / "index.html").write_text(index_page("Example News", sections, all_stories[:20]))


def write_corpus(out, all_stories):
    out.parent.mkdir(parents=True, exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        for s in all_stories:
            f.write("\t".join([s.ident, s.section, s.stamp, s.title] + s.paragraphs) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="the site's folder, or the corpus file with --corpus")
    parser.add_argument("--articles", type=int, default=100, help="how many stories (default 100)")
    parser.add_argument("--sections", type=int, default=10, help="how many sections (default 10)")
    parser.add_argument("--seed", type=int, default=1, help="the seed the stories are drawn from (default 1)")
    parser.add_argument("--corpus", action="store_true", help="write the stories as text lines, not as a site")
    args = parser.parse_args()
    if args.articles < 1 or args.sections < 1:
        parser.error("--articles and --sections must be at least 1")
    sections = [SECTION_NAMES[i] if i < len(SECTION_NAMES) else f"section{i + 1}" for i in range(args.sections)]
    all_stories = list(stories(args.articles, sections, args.seed))
    out = Path(args.out)
    try:
        if args.corpus:
            write_corpus(out, all_stories)
        else:
            write_site(out, all_stories, sections)
    except OSError as e:
        print(f"make_site.py: cannot write {out}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
