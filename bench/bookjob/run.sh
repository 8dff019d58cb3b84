#!/bin/sh
# The book export benchmark: 2,000 generated articles (make_site.py's corpus made into article files)
# exported to book mark-up and compiled into a BV3 book through the compile job, timed by phase.
# Usage: bench/bookjob/run.sh [BUILD_DIR] [WORK_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
work=${2:-${TMPDIR:-/tmp}/bookjob_bench}
if [ ! -d "$work/articles/aml" ]; then
  mkdir -p "$work"
  python3 "$root/bench/make_site.py" --articles 2000 --sections 10 --seed 1 --corpus --out "$work/corpus.txt"
  python3 "$here/make_articles.py" "$work/corpus.txt" "$work/articles"
fi
"$build/bin/bench_bookjob" "$work/articles" "$work/news.bv3" 3
