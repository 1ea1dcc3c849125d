#!/usr/bin/env bash
# Whole-road size, time and memory of `gifprobe optimize` against gifsicle -O2 and -O3 over the
# well-formed GIFs of the corpus, in one run, the three tools interleaved file by file so that
# the load of a shared machine falls on all of them alike. Prints totals, ratios (bytes, CPU
# time, wall time), the peak memory on the largest file, and the files where we lose most to -O3.
#   bench/bench_optimize.sh [GIFPROBE] [CORPUS_GIF_DIR]
set -u
here=$(dirname "$(readlink -f "$0")")
probe=${1:-$(find "$here/../build" -type f -name gifprobe -perm -u+x 2>/dev/null | head -n 1)}
corpus=${2:-$here/../../shared/corpus/gif}
[ -d "$corpus" ] || corpus=$here/../../../shared/corpus/gif  # from a worktree under /work/wt
[ -n "$probe" ] && [ -x "$probe" ] || { echo "no gifprobe: build it or pass its path"; exit 2; }
[ -d "$corpus" ] || { echo "no corpus at $corpus: skipped"; exit 0; }
command -v gifsicle >/dev/null || { echo "gifsicle missing: run scripts/setup.sh"; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing: apt-get install time"; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
find "$corpus" -name '*.gif' -not -path '*/malformed/*' -not -path '*/expected/*' | sort > "$tmp/files"

# One tool on one file: a line "bytes wall user sys maxrss_kb file" in the tool's list (the
# source's size stands for the output where the tool fails).
run_one() {  # name, file, then the command with @IN@ and @OUT@ as placeholders
  local name=$1 f=$2; shift 2
  local cmd=("${@//@IN@/$f}"); cmd=("${cmd[@]//@OUT@/$tmp/out.gif}")
  local s
  rm -f "$tmp/out.gif"
  if /usr/bin/time -o "$tmp/time" -f "%e %U %S %M" "${cmd[@]}" >/dev/null 2>&1 && [ -s "$tmp/out.gif" ]; then
    s=$(stat -c %s "$tmp/out.gif")
  else
    s=$(stat -c %s "$f")
  fi
  echo "$s $(tail -n 1 "$tmp/time") $f" >> "$tmp/$name.list"
}
: > "$tmp/ours.list"; : > "$tmp/o2.list"; : > "$tmp/o3.list"
while IFS= read -r f; do
  run_one ours "$f" "$probe" optimize @IN@ @OUT@
  run_one o2 "$f" gifsicle -O2 @IN@ -o @OUT@
  run_one o3 "$f" gifsicle -O3 @IN@ -o @OUT@
done < "$tmp/files"
python3 - "$tmp" <<'PY'
import os, sys
tmp = sys.argv[1]
def rows(name):
    out = []
    for l in open(f"{tmp}/{name}.list").read().splitlines():
        b, wall, user, sys_, rss, f = l.split(' ', 5)
        out.append((int(b), float(wall), float(user) + float(sys_), int(rss), f))
    return out
ours, o2, o3 = rows("ours"), rows("o2"), rows("o3")
src = sum(os.path.getsize(r[4]) for r in ours)
print(f"files {len(ours)} source {src} bytes")
tot = {}
for name, rs in (("ombrin", ours), ("gifsicle -O2", o2), ("gifsicle -O3", o3)):
    b, w, c = sum(r[0] for r in rs), sum(r[1] for r in rs), sum(r[2] for r in rs)
    tot[name] = (b, w, c)
    print(f"{name:13s} bytes {b:10d} cpu {c:7.2f} s wall {w:7.2f} s")
(ob, ow, oc), (b2, w2, c2), (b3, w3, c3) = tot["ombrin"], tot["gifsicle -O2"], tot["gifsicle -O3"]
print(f"bytes ombrin/O2 {ob / b2:.4f}  ombrin/O3 {ob / b3:.4f}")
print(f"cpu   ombrin/O2 {oc / c2:.2f}  ombrin/O3 {oc / c3:.2f}   wall ombrin/O2 {ow / w2:.2f}  ombrin/O3 {ow / w3:.2f}")
big = max(range(len(ours)), key=lambda i: os.path.getsize(ours[i][4]))
name = ours[big][4].split('/gif/', 1)[-1]
m, m3 = ours[big][3], o3[big][3]
print(f"peak memory on the largest file ({name}): ombrin {m / 1024:.0f} MiB  gifsicle -O3 {m3 / 1024:.0f} MiB  ombrin/O3 {m / m3:.1f}")
worst = max(range(len(ours)), key=lambda i: ours[i][3])
m, m3 = ours[worst][3], o3[worst][3]
print(f"peak memory where ombrin peaks ({ours[worst][4].split('/gif/', 1)[-1]}): ombrin {m / 1024:.0f} MiB  "
      f"gifsicle -O3 {m3 / 1024:.0f} MiB  ombrin/O3 {m / m3:.1f}")
for peer, other in (("O2", o2), ("O3", o3)):
    loss = sorted(((a[0] - b[0], a[4], a[0], b[0]) for a, b in zip(ours, other)), reverse=True)
    print(f"largest losses to -{peer} (bytes over, ours, peer, file):")
    for d, f, a, b in loss[:8]:
        if d > 0: print(f"  {d:8d} {a:9d} {b:9d} {f.split('/gif/', 1)[-1]}")
slow = sorted(((a[2] - b[2], a[4], a[2], b[2]) for a, b in zip(ours, o3)), reverse=True)
print("largest CPU excess over -O3 (seconds over, ours, peer, file):")
for d, f, a, b in slow[:8]:
    if d > 0.05: print(f"  {d:8.2f} {a:8.2f} {b:8.2f} {f.split('/gif/', 1)[-1]}")
PY
