#!/usr/bin/env bash
# Whole-road size, CPU time and memory of `gifprobe optimize` against gifsicle -O2 and -O3 over
# the well-formed GIFs of the corpus, in one run. The three tools are interleaved file by file
# (their order turning from file to file) and each is pinned to the same core, so the load of a
# shared machine falls on all of them alike; each runs under an address-space cap and a time
# limit, and a file on which any of them fails is left out of every side (the list says which and
# why). CPU is user + sys of the process and its threads.
#
# Sets, from the corpus manifest (manifest.tsv), each file in the first that takes it:
#   animations  more than one frame (column frames)
#   interlaced  an interlaced still (column interlaced)
#   large       a still tagged large (column tags)
#   tiny        a still tagged tiny
#   stills      every other still
# Files under malformed/ are left out: they are the broken-input check's, not a size benchmark's.
#
#   bench/bench_optimize.sh [GIFPROBE] [CORPUS_GIF_DIR]
# Environment: BENCH_CORE (default the highest core allowed), BENCH_CAP_GIB (4), BENCH_LIMIT_S (120).
set -u
here=$(dirname "$(readlink -f "$0")")
probe=${1:-$(find "$here/../build" -type f -name gifprobe -perm -u+x 2>/dev/null | head -n 1)}
corpus=${2:-$here/../../shared/corpus/gif}
[ -d "$corpus" ] || corpus=$here/../../../shared/corpus/gif  # from a worktree under /work/wt
[ -n "$probe" ] && [ -x "$probe" ] || { echo "no gifprobe: build it or pass its path"; exit 2; }
[ -f "$corpus/manifest.tsv" ] || { echo "no corpus at $corpus: skipped"; exit 0; }
command -v gifsicle >/dev/null || { echo "gifsicle missing: run scripts/setup.sh"; exit 2; }
PYTHONPATH=$here exec python3 - "$probe" "$corpus" <<'PY'
import csv, os, sys, tempfile
import capped_run

probe, corpus = sys.argv[1], sys.argv[2]
core = capped_run.default_core()
cap = int(float(os.environ.get("BENCH_CAP_GIB", "4")) * capped_run.GIB)
limit = float(os.environ.get("BENCH_LIMIT_S", "120"))
SETS = ("stills", "animations", "interlaced", "large", "tiny")

def set_of(row):
    tags = set(row["tags"].split(","))
    if row["frames"].isdigit() and int(row["frames"]) > 1: return "animations"
    if row["interlaced"] == "y": return "interlaced"
    if "large" in tags: return "large"
    if "tiny" in tags: return "tiny"
    return "stills"

files = []
with open(os.path.join(corpus, "manifest.tsv"), newline="") as m:
    for row in csv.DictReader(m, delimiter="\t"):
        if row["path"].startswith("malformed/"): continue
        path = os.path.join(corpus, row["path"])
        if os.path.isfile(path): files.append((row["path"], path, set_of(row)))

tools = (("ours", lambda i, o: [probe, "optimize", i, o]),
         ("O2", lambda i, o: ["gifsicle", "-O2", i, "-o", o]),
         ("O3", lambda i, o: ["gifsicle", "-O3", i, "-o", o]))
print(f"{len(files)} files, core {core}, cap {cap / capped_run.GIB:g} GiB, limit {limit:g} s per run", flush=True)
kept, dropped = [], []
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out.gif")
    for n, (name, path, kind) in enumerate(files):
        order = tools[n % 3:] + tools[:n % 3]
        results, fails = {}, []
        for tool, cmd in order:
            if os.path.exists(out): os.remove(out)
            r = capped_run.run(cmd(path, out), core, cap, limit)
            size = os.path.getsize(out) if os.path.exists(out) else 0
            if not r.ok() or size == 0:
                fails.append(f"{tool}: {r.why() if not r.ok() else 'no output'}")
            results[tool] = (size, r.cpu, r.wall, r.rss_kib)
        if fails: dropped.append((name, fails))
        else: kept.append((name, kind, os.path.getsize(path), results))

print(f"measured {len(kept)} files; left out of every side ({len(dropped)}):")
for name, fails in dropped: print(f"  {name}: {'; '.join(fails)}")

def col(rows, tool, k): return sum(r[3][tool][k] for r in rows)
print(f"\n{'set':11s} {'files':>5s} {'source':>10s} {'ours':>10s} {'-O3':>10s} {'ours/O2':>8s} {'ours/O3':>8s}"
      f" {'cpu ours':>9s} {'cpu O3':>8s} {'cpu/O3':>7s} {'wall/O3':>7s}")
for label, rows in [(s, [r for r in kept if r[1] == s]) for s in SETS] + [("total", kept)]:
    if not rows: continue
    b, b2, b3 = col(rows, "ours", 0), col(rows, "O2", 0), col(rows, "O3", 0)
    c, c3, w, w3 = col(rows, "ours", 1), col(rows, "O3", 1), col(rows, "ours", 2), col(rows, "O3", 2)
    src = sum(r[2] for r in rows)
    print(f"{label:11s} {len(rows):5d} {src:10d} {b:10d} {b3:10d} {b / b2:8.4f} {b / b3:8.4f}"
          f" {c:8.2f}s {c3:7.2f}s {c / c3 if c3 else 0:7.2f} {w / w3 if w3 else 0:7.2f}")

big = sorted(kept, key=lambda r: r[2], reverse=True)[:10]
print("\npeak RSS on the ten largest files (MiB: ours, gifsicle -O3, ours/O3):")
for name, kind, size, res in big:
    m, m3 = res["ours"][3], res["O3"][3]
    print(f"  {m / 1024:7.1f} {m3 / 1024:7.1f} {m / m3:6.2f}  {name} ({size} bytes)")
if big:
    name, _, _, res = max(big, key=lambda r: r[3]["ours"][3] / r[3]["O3"][3])
    print(f"  worst: {res['ours'][3] / res['O3'][3]:.2f} on {name}")

for peer in ("O2", "O3"):
    loss = sorted(((r[3]["ours"][0] - r[3][peer][0], r) for r in kept), key=lambda x: -x[0])
    print(f"\nlargest losses to -{peer} (bytes over, ours, peer, file):")
    for d, r in loss[:8]:
        if d > 0: print(f"  {d:8d} {r[3]['ours'][0]:9d} {r[3][peer][0]:9d} {r[0]}")
slow = sorted(kept, key=lambda r: r[3]["O3"][1] - r[3]["ours"][1])
print("\nlargest CPU excess over -O3 (seconds over, ours, -O3, file):")
for r in slow[:8]:
    d = r[3]["ours"][1] - r[3]["O3"][1]
    if d > 0.02: print(f"  {d:8.2f} {r[3]['ours'][1]:8.2f} {r[3]['O3'][1]:8.2f} {r[0]}")
PY
