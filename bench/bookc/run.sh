#!/bin/sh
# The book compiler's benchmark on a generated site of 2,000 articles with their pictures:
# the site made into one book mark-up file, its parse timed (bench_bookc_parse), then the
# whole compile with bv3c (wall time, CPU, peak memory, book size), with pictures and without,
# against the zlib floor: deflate (window bits 14) of the articles' text alone, in this run.
# Usage: bench/bookc/run.sh [BUILD_DIR] [WORK_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
work=${2:-${TMPDIR:-/tmp}/bookc_bench}
sitegen=${SITEGEN:-$root/../shared/bench/sitegen.py}
if [ ! -f "$sitegen" ]; then
  echo "run.sh: sitegen.py not found; set SITEGEN to its path" >&2
  exit 2
fi
if [ ! -f "$work/site/manifest.json" ]; then
  mkdir -p "$work"
  python3 "$sitegen" --articles 2000 --sections 10 --seed 1 --out "$work/site"
fi
site=$work/site
python3 "$here/make_book.py" "$site" "$site/book.txt" --text "$site/book_text.txt"
python3 "$here/make_book.py" "$site" "$site/book_text_only.txt" --no-pictures

echo "== parse (working database only)"
"$build/bin/bench_bookc_parse" "$site/book.txt" 3

floor=$(python3 - "$site/book_text.txt" <<'PY'
import sys, time, zlib
data = open(sys.argv[1], "rb").read()
best = None
for _ in range(3):
    t = time.perf_counter()
    c = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, 14, 8)
    out = c.compress(data) + c.flush()
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.3f %d %d" % (best, len(data), len(out)))
PY
)
set -- $floor
echo "== zlib floor: $2 bytes of text -> $3 bytes in $1 s"
for book in book book_text_only; do
  rm -f "$work/$book.bv3"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
    "$build/bin/bv3c" --quiet --articles "$site" "$site/$book.txt" "$work/$book.bv3" >/dev/null
  read -r wall user sys rss < "$work/time.txt"
  size=$(stat -c %s "$work/$book.bv3")
  python3 - "$book" "$wall" "$user" "$sys" "$rss" "$size" "$1" <<'PY'
import sys
name, wall, user, sys_, rss, size, floor = sys.argv[1:]
wall, cpu, floor = float(wall), float(user) + float(sys_), float(floor)
print("== compile %s: %.2f s wall, %.2f s CPU, peak %d MB, book %d bytes, %.1f x the zlib floor"
      % (name, wall, cpu, int(rss) // 1024, int(size), wall / floor))
PY
done
