#!/bin/sh
# The book compiler's benchmark on a generated site: 2,000 articles made into one book mark-up
# file, parsed into the working database. Usage: bench/bookc/run.sh [BUILD_DIR] [WORK_DIR]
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
python3 "$here/make_book.py" "$work/site" "$work/site/book.txt" --text "$work/site/book_text.txt"
"$build/bin/bench_bookc_parse" "$work/site/book.txt" 3
