#!/bin/sh
# The book compiler's benchmark on a generated site of 2,000 articles with their pictures:
# the site made into one book mark-up file, its parse timed (bench_bookc_parse), then the
# whole compile with bv3c, with pictures and without, against the zlib floor measured in the
# same run (bench_bookc_compile: the text deflated and the pictures copied; everything deflated
# once). With BEFORE set to an earlier build's bv3c, that one runs in the same rounds and the
# ratio of the two is printed as well.
# Usage: [BEFORE=OLD_BV3C] bench/bookc/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
work=${2:-${TMPDIR:-/tmp}/bookc_bench}
rounds=${3:-5}
if [ ! -f "$work/site/index.html" ]; then
  mkdir -p "$work"
  python3 "$root/bench/make_site.py" --articles 2000 --sections 10 --seed 1 --out "$work/site"
fi
site=$work/site
python3 "$here/make_book.py" "$site" "$site/book.txt" --text "$site/book_text.txt"
python3 "$here/make_book.py" "$site" "$site/book_text_only.txt" --no-pictures

echo "== parse (working database only)"
"$build/bin/bench_bookc_parse" "$site/book.txt" 3

echo "== compile against the zlib floor"
"$build/bin/bench_bookc_compile" ${BEFORE:+--before "$BEFORE"} "$build/bin/bv3c" "$site" "$site/book.txt" \
  "$site/book_text_only.txt" "$site/book_text.txt" "$rounds"
