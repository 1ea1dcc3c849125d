#!/usr/bin/env bash
# Whole-road size and time of `gifprobe optimize` against gifsicle -O2 and -O3 over the well-formed
# GIFs of the corpus, in one run. Prints totals, ratios and the files where we lose most to -O3.
#   bench/bench_optimize.sh [GIFPROBE] [CORPUS_GIF_DIR]
set -u
here=$(dirname "$(readlink -f "$0")")
probe=${1:-$(find "$here/../build" -type f -name gifprobe -perm -u+x 2>/dev/null | head -n 1)}
corpus=${2:-$here/../../shared/corpus/gif}
[ -n "$probe" ] && [ -x "$probe" ] || { echo "no gifprobe: build it or pass its path"; exit 2; }
[ -d "$corpus" ] || { echo "no corpus at $corpus: skipped"; exit 0; }
command -v gifsicle >/dev/null || { echo "gifsicle missing: run scripts/setup.sh"; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
find "$corpus" -name '*.gif' -not -path '*/malformed/*' -not -path '*/expected/*' | sort > "$tmp/files"

# One tool over every file: total output bytes (the source's size where the tool fails) and
# nanoseconds; per-file sizes go to a list for the comparison below.
run_tool() {  # name, then the command with IN and OUT as placeholders
  local name=$1; shift
  local total=0 t0 t1 s
  : > "$tmp/$name.sizes"
  t0=$(date +%s%N)
  while IFS= read -r f; do
    local cmd=("${@//IN/$f}"); cmd=("${cmd[@]//OUT/$tmp/out.gif}")
    if "${cmd[@]}" >/dev/null 2>&1; then s=$(stat -c %s "$tmp/out.gif"); else s=$(stat -c %s "$f"); fi
    total=$((total + s)); echo "$s $f" >> "$tmp/$name.sizes"
  done < "$tmp/files"
  t1=$(date +%s%N)
  echo "$total $((t1 - t0))" > "$tmp/$name.total"
}
run_tool ours "$probe" optimize IN OUT
run_tool o2 gifsicle -O2 IN -o OUT
run_tool o3 gifsicle -O3 IN -o OUT
src=0; while IFS= read -r f; do src=$((src + $(stat -c %s "$f"))); done < "$tmp/files"
read -r ob ot < "$tmp/ours.total"; read -r b2 t2 < "$tmp/o2.total"; read -r b3 t3 < "$tmp/o3.total"
python3 - "$tmp" "$src" "$ob" "$ot" "$b2" "$t2" "$b3" "$t3" "$(wc -l < "$tmp/files")" <<'PY'
import sys
tmp, src, ob, ot, b2, t2, b3, t3, n = sys.argv[1], *map(int, sys.argv[2:])
print(f"files {n} source {src} bytes")
for name, b, t in (("ombrin", ob, ot), ("gifsicle -O2", b2, t2), ("gifsicle -O3", b3, t3)):
    print(f"{name:13s} bytes {b:10d} time {t / 1e9:7.2f} s")
print(f"bytes ombrin/O2 {ob / b2:.4f}  ombrin/O3 {ob / b3:.4f}  time ombrin/O2 {ot / t2:.2f}  ombrin/O3 {ot / t3:.2f}")
ours = [l.split(' ', 1) for l in open(f"{tmp}/ours.sizes").read().splitlines()]
o3 = [l.split(' ', 1) for l in open(f"{tmp}/o3.sizes").read().splitlines()]
loss = sorted(((int(a[0]) - int(b[0]), a[1], int(a[0]), int(b[0])) for a, b in zip(ours, o3)), reverse=True)
print("largest losses to -O3 (bytes over, ours, -O3, file):")
for d, f, a, b in loss[:10]:
    if d > 0: print(f"  {d:8d} {a:9d} {b:9d} {f.split('/gif/', 1)[-1]}")
PY
