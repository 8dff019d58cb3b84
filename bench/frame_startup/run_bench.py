#!/usr/bin/env python3
"""Start-up of the desktop program against a GTK + WebKitGTK feed reader, side by side under one Xvfb.

Both programs start in turns (interleaved pairs) on one Xvfb server, each on a profile that holds the same
articles: CVNewUI on an article index made by bench_frame_index from a corpus of bench/make_site.py, the anchor (liferea,
Debian's feed reader; `apt-get install liferea`, for this bench only) on one feed holding the same stories in
its database, that feed selected. A second scenario starts both on an empty profile (no articles); a third starts
CVNewUI with its automatic purge due for every article (the stories are older than its one-week setting). Each program
has one untimed start per scenario before the timed ones, so that the timed starts find warm caches. Measured
from outside, the same way for both programs (README.md says more):

  shown    the first top-level window that is not a pop-up (override-redirect) is mapped
  settled  the first moment after "shown" from which, for --quiet-ms (1000) milliseconds, the screen did not
           change (Xvfb's frame buffer, hashed every 50 ms) and the process tree used under 5 % of one CPU
  PSS      proportional memory of the process tree (the program and its web and network processes) at the end
           of that quiet period; beside it the tree's memory counted alone (each page it maps once, see
           memory_mib), which other programs that share its libraries do not lower

The time to the first web process (forked, read from /proc at the end of each run) is shown for both. CVNewUI also
reports its own marks on stderr ("FRAME created", "FRAME window shown", "FRAME page set up"); their medians are
shown for reference. Ratios are CVNewUI / anchor, medians of the interleaved starts. --baseline adds a second CVNewUI
build (before a change, say) to the same turns.

    python3 bench/frame_startup/run_bench.py --program build/bin/CVNewUI \
        --indexer build/bin/bench_frame_index [--baseline OTHER/CVNewUI] [--articles 2000] [--pairs 5] [--no-anchor]
"""

import argparse
import calendar
import ctypes
import ctypes.util
import html
import mmap
import os
import select
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
# The generator lives in the shared folder beside the checkout (or beside the folder of worktrees).
SITE_MAKER = REPO / "bench" / "make_site.py"
ANCHOR = "liferea"
MARKS = {"frame_created": "FRAME created", "frame_shown": "FRAME window shown", "frame_page": "FRAME page set up"}
SAMPLE_S = 0.05
TICK = os.sysconf("SC_CLK_TCK")


# ---- the process tree ----------------------------------------------------------------------------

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


def cpu_seconds(pids):
    total = 0
    for p in pids:
        try:
            fields = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def start_ticks(pid):
    """The process's start (fork) in clock ticks since boot, or None."""
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def web_process_start(pid):
    """Seconds from the program's start to its first web process's, at the clock tick's resolution (10 ms);
    read from /proc while the tree runs, so that nothing polls during the start."""
    own = start_ticks(pid)
    starts = []
    for p in tree(pid)[1:]:
        try:
            if not Path(f"/proc/{p}/comm").read_text().startswith("WebKitWebProces"):
                continue
        except OSError:
            continue
        ticks = start_ticks(p)
        if ticks is not None:
            starts.append(ticks)
    return (min(starts) - own) / TICK if own is not None and starts else None


def memory_mib(pids):
    """RSS and PSS of the tree, and its memory counted alone: every page the tree maps once, whether or not
    other programs map it too. PSS splits a page among everyone who maps it, so it falls when other programs
    on the machine happen to use the same libraries (say, tests of the same web engine); the tree's own
    figure does not."""
    rss = pss = private = 0
    shared = {}  # (device, inode) -> {pid: kB}; anonymous shared memory by its mapping
    for p in pids:
        try:
            text = Path(f"/proc/{p}/smaps").read_text()
        except OSError:
            continue
        key = None
        for line in text.splitlines():
            head = line.split(None, 5)
            if len(head) >= 5 and "-" in head[0] and ":" in head[3]:
                key = (head[3], head[4]) if head[4] != "0" else (p, head[0])
                continue
            if line.startswith("Rss:"):
                rss += int(line.split()[1])
            elif line.startswith("Pss:"):
                pss += int(line.split()[1])
            elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
            elif line.startswith(("Shared_Clean:", "Shared_Dirty:")):
                per = shared.setdefault(key, {})
                per[p] = per.get(p, 0) + int(line.split()[1])
    alone = private + sum(max(per.values()) for per in shared.values())
    return rss / 1024, pss / 1024, alone / 1024


def stop(proc):
    """SIGTERM (both programs save and end on it), then whatever is left of the tree is killed."""
    pids = tree(proc.pid)
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for p in pids[1:]:
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass


# ---- the X server: its frame buffer and the windows mapped on it -----------------------------------

class XEventWatch:
    """Records the time of every MapNotify of a top-level window (children of the root) on the display."""

    class MapEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                    ("override_redirect", ctypes.c_int)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("type", ctypes.c_int), ("xmap", MapEvent), ("pad", ctypes.c_long * 24)]

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise SystemExit(f"cannot open the display {display}")
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self.dpy)
        self.maps = []  # (monotonic time, override_redirect)
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        fd = self.x.XConnectionNumber(self.dpy)
        ev = self.Event()
        while self.running:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.type == self.MAP_NOTIFY and ev.xmap.event != ev.xmap.window:
                    with self.lock:
                        self.maps.append((time.monotonic(), bool(ev.xmap.override_redirect)))
            select.select([fd], [], [], 0.02)

    def first_window_after(self, start):
        with self.lock:
            for t, popup in self.maps:
                if t >= start and not popup:
                    return t
        return None

    def close(self):
        self.running = False
        self.thread.join()


class FrameBuffer:
    """Xvfb's screen as a file (-fbdir): a hash of its pixels tells whether anything was drawn."""

    def __init__(self, path):
        self.path = path

    def digest(self):
        try:
            with open(self.path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
                return zlib.crc32(m)
        except (OSError, ValueError):
            return None


def start_xvfb(fbdir):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-fbdir",
                             str(fbdir), "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


# ---- one start -----------------------------------------------------------------------------------

def one_start(args, env, watch, fb, quiet_s, limit_s=60.0):
    """Start, wait until settled (or the limit), measure, stop. Times in seconds from the start."""
    marks = {}
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, bufsize=1)

    def read_marks():
        for line in proc.stderr:
            for key, mark in MARKS.items():
                if mark in line and key not in marks:
                    marks[key] = time.monotonic() - start

    reader = threading.Thread(target=read_marks, daemon=True)
    reader.start()

    shown = None
    candidate = None  # (time, cpu, digest): the start of the current quiet stretch
    settled = None
    result = {}
    while time.monotonic() - start < limit_s:
        time.sleep(SAMPLE_S)
        now = time.monotonic()
        if proc.poll() is not None:
            result["died"] = proc.returncode
            break
        if shown is None:
            shown = watch.first_window_after(start)
            if shown is None:
                continue
        cpu = cpu_seconds(tree(proc.pid))
        digest = fb.digest()
        if candidate is None or digest != candidate[2] or cpu - candidate[1] >= 0.05 * quiet_s:
            candidate = (now, cpu, digest)
        elif now - candidate[0] >= quiet_s:
            settled = candidate[0]
            break
    rss, pss, alone = memory_mib(tree(proc.pid))
    webproc = web_process_start(proc.pid)
    stop(proc)
    reader.join(timeout=5)
    result.update({"shown": None if shown is None else shown - start,
                   "settled": None if settled is None else max(settled, shown) - start,
                   "rss": rss, "pss": pss, "alone": alone, "webproc": webproc})
    result.update(marks)
    return result


# ---- the profiles --------------------------------------------------------------------------------

def common_env(root, display):
    """The environment both programs share: their own XDG folders, no session bus (so no accessibility bus
    either), settings in a key file, and no blinking caret (a screen that blinks never settles)."""
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update({"DISPLAY": display, "HOME": str(root / "home"), "XDG_CONFIG_HOME": str(root / "config"),
                "XDG_DATA_HOME": str(root / "data"), "XDG_CACHE_HOME": str(root / "cache"),
                "XDG_RUNTIME_DIR": str(root / "run"), "GSETTINGS_BACKEND": "keyfile", "NO_AT_BRIDGE": "1",
                "LC_ALL": "C.UTF-8", "CORVANE_HOME": str(root / "corvane-data"),
                "CORVANE_CONFIG": str(root / "corvane-config")})
    for name in ("home", "config/gtk-3.0", "data", "cache", "run"):
        (root / name).mkdir(parents=True, exist_ok=True)
    os.chmod(root / "run", 0o700)
    (root / "config" / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-cursor-blink=false\n")
    return env


def corvane_profile(root, display, indexer, corpus, count, purge=0):
    env = common_env(root, display)
    subprocess.run([indexer, str(corpus), str(root / "corvane-data" / "articles"), str(count), str(purge)], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    return env


def index_keeper(env):
    """Puts the article index back as it was made before every start (a purge at the start empties it)."""
    index = Path(env["CORVANE_HOME"]) / "articles" / "urlData.dat"
    kept = index.with_name("urlData.dat.bench")
    shutil.copyfile(index, kept)
    return lambda: shutil.copyfile(kept, index)


def corpus_items(corpus, count):
    """(id, section, epoch seconds, title, text) of the first count stories of the corpus."""
    items = []
    with open(corpus, encoding="utf-8") as f:
        for line in f:
            if len(items) >= count:
                break
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            ident, section, iso, title, body = parts[:5]
            stamp = calendar.timegm(time.strptime(iso, "%Y-%m-%dT%H:%M:%SZ"))
            items.append((ident, section, stamp, title, body[:400]))
    return items


def anchor_settings(env):
    # Its window as large as CVNewUI's (the work area), its one feed selected as a user leaves it, no update at
    # the start (CVNewUI's profile does not update either).
    keyfile = Path(env["XDG_CONFIG_HOME"]) / "glib-2.0" / "settings" / "keyfile"
    keyfile.parent.mkdir(parents=True, exist_ok=True)
    keyfile.write_text("[org/gnome/liferea]\nstartup-feed-action=1\nmaxitemcount=100000\n"
                       "last-node-selected='benchfeed'\nshow-tray-icon=false\nlast-window-state=0\n"
                       "last-window-width=1280\nlast-window-height=800\nlast-window-x=0\nlast-window-y=0\n")


def anchor_profile(root, display, corpus, count, watch, fb, quiet_s):
    """The anchor's profile: a feed list of one feed, whose items are the corpus's stories.

    The anchor does not read a local feed while it believes itself offline (as it does without a network
    manager), so its own first start makes its database and the stories are then written into it the way it
    stores fetched items.
    """
    env = common_env(root, display)
    feedlist = Path(env["XDG_CONFIG_HOME"]) / "liferea" / "feedlist.opml"
    feedlist.parent.mkdir(parents=True, exist_ok=True)
    source = "http://news.invalid/rss.xml"
    feedlist.write_text('<?xml version="1.0"?>\n<opml version="1.0"><head><title>Feeds</title></head><body>'
                        + (f'<outline title="News" text="News" type="rss" id="benchfeed" xmlUrl="{source}" '
                           'updateInterval="-1" cacheLimit="100000"/>' if count else "")
                        + "</body></opml>\n")
    anchor_settings(env)
    one_start([ANCHOR], env, watch, fb, quiet_s)
    if count:
        db = Path(env["XDG_DATA_HOME"]) / "liferea" / "liferea.db"
        rows = [(n + 1, 0, "benchfeed", "benchfeed", title, 0, 0, 0, 0, f"http://news.invalid/{section}/{ident}.html",
                 ident, 1, html.escape(text), stamp, None, 0)
                for n, (ident, section, stamp, title, text) in enumerate(corpus_items(corpus, count))]
        with sqlite3.connect(db) as c:
            c.executemany("INSERT INTO items VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
            c.execute("INSERT OR REPLACE INTO subscription VALUES ('benchfeed', ?, ?, NULL, -1, -1, 0, 1)",
                      (source, source))
        c.close()
        anchor_settings(env)
    return env


# ---- the report ----------------------------------------------------------------------------------

def median(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


def show(value, unit):
    return "    -   " if value is None else f"{value:7.3f} {unit}" if unit == "s" else f"{value:7.0f} {unit}"


def report(title, results, anchor):
    """results: (name, runs) in the order started; anchor: the anchor's runs or None."""
    print(f"\n{title}:")
    rows = [("web process started", "webproc", "s"), ("window shown", "shown", "s"), ("settled", "settled", "s"),
            ("PSS (tree)", "pss", "MiB"),
            ("tree alone", "alone", "MiB"), ("RSS (tree)", "rss", "MiB")]
    width = max(len(name) for name, _ in results)
    for label, key, unit in rows:
        print(f"  {label}:")
        base = median(anchor, key) if anchor else None
        for name, runs in results:
            value = median(runs, key)
            line = f"    {name:{width}s} {show(value, unit)}"
            if base and value is not None and name != ANCHOR:
                line += f"   ratio {value / base:5.2f} x"
            print(line)
    for name, runs in results:
        for key, mark in MARKS.items():
            value = median(runs, key)
            if value is not None:
                print(f"  ({name}'s own mark \"{mark}\": {value:.3f} s)")
    for name, runs in results:
        print(f"  {name} runs: " + "; ".join(
            f"{r['shown'] or 0:.2f}/{r['settled'] or 0:.2f} s {r['pss']:.0f} MiB"
            + (f" (ended {r['died']})" if "died" in r else "") + ("" if r["settled"] else " (never settled)")
            for r in runs))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True, help="the CVNewUI program")
    ap.add_argument("--indexer", required=True, help="bench_frame_index")
    ap.add_argument("--baseline", help="another CVNewUI build (say, before a change), started in the same turns")
    ap.add_argument("--articles", type=int, default=2000)
    ap.add_argument("--pairs", type=int, default=5, help="interleaved starts of each program per scenario")
    ap.add_argument("--quiet-ms", type=int, default=1000, help="the quiet stretch that counts as settled")
    ap.add_argument("--nologo", action="store_true", help="start CVNewUI with -nologo (no splash)")
    ap.add_argument("--no-anchor", action="store_true", help=f"only CVNewUI (without {ANCHOR})")
    ap.add_argument("--no-purge", action="store_true", help="leave out the start that purges every article")
    ap.add_argument("--site-maker", default=str(SITE_MAKER))
    opts = ap.parse_args()

    anchor = not opts.no_anchor
    if anchor and not shutil.which(ANCHOR):
        raise SystemExit(f"{ANCHOR} is not installed (apt-get install {ANCHOR}), or pass --no-anchor")

    work = Path(tempfile.mkdtemp(prefix="frame-startup-"))
    xvfb = None
    watch = None
    try:
        (work / "fb").mkdir()
        xvfb, display = start_xvfb(work / "fb")
        fb = FrameBuffer(work / "fb" / "Xvfb_screen0")
        watch = XEventWatch(display)
        corpus = work / "corpus.txt"
        subprocess.run([sys.executable, opts.site_maker, "--articles", str(max(opts.articles, 1)), "--sections", "10",
                        "--seed", "1", "--corpus", "--out", str(corpus)], check=True, stdout=subprocess.DEVNULL)
        print(f"{opts.articles} articles, {opts.pairs} interleaved starts each, settled = {opts.quiet_ms} ms without "
              f"a redraw and under 5 % CPU; load before: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} "
              f"{os.getloadavg()[2]:.1f}")
        flags = ["-nologo"] if opts.nologo else []
        builds = [("CVNewUI", opts.program)] + ([("baseline", opts.baseline)] if opts.baseline else [])
        quiet = opts.quiet_ms / 1000
        anchor_full = None
        scenarios = [(f"{opts.articles} articles", "full", opts.articles, 0), ("empty profile", "empty", 0, 0)]
        if not opts.no_purge:
            # All stories of the corpus are older than a week: the start purges every one of them.
            scenarios.append((f"{opts.articles} articles, all purged at the start (CVNewUI only; ratio against "
                              f"{ANCHOR}'s start with {opts.articles})", "purge", opts.articles, 2))
        for title, folder, count, purge in scenarios:
            scenario = work / folder
            # Each program on a profile of its own, all made alike.
            starts = []
            for name, path in builds:
                env = corvane_profile(scenario / name, display, opts.indexer, corpus, count, purge)
                starts.append((name, [path] + flags, env, index_keeper(env) if purge else None))
            if anchor and not purge:
                starts.append((ANCHOR, [ANCHOR],
                               anchor_profile(scenario / ANCHOR, display, corpus, count, watch, fb, quiet), None))
            # One untimed start each: later starts find the caches a user's daily start finds.
            for _, args, env, before in starts:
                if before:
                    before()
                one_start(args, env, watch, fb, quiet)
            runs = {name: [] for name, _, _, _ in starts}
            for _ in range(opts.pairs):
                for name, args, env, before in starts:
                    if before:
                        before()
                    runs[name].append(one_start(args, env, watch, fb, quiet))
            if folder == "full":
                anchor_full = runs.get(ANCHOR)
            report(title, [(name, runs[name]) for name, _, _, _ in starts], runs.get(ANCHOR) or
                   (anchor_full if purge else None))
        print(f"\nload after: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}")
    finally:
        if watch is not None:
            watch.close()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
