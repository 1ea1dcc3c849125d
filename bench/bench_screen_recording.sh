#!/usr/bin/env bash
# The saving road on screen recordings: `gifprobe optimize` (with its default pixel budget) against
# gifsicle -O3 on synthetic recordings as a recorder writes them, every frame full-screen. Each
# tool runs pinned to the same core under an address-space cap and a time limit, the two in turn
# on each recording. Prints for each recording whether ours succeeds, the peak RSS of both and
# its ratio, and, where both succeed, the bytes and CPU (user + sys) ratios.
#
# The recordings are written by make_screen_recording (giflib) into a folder of the build tree and
# kept there between runs; one older than the generator is written again.
#   bench/bench_screen_recording.sh [GIFPROBE] [MAKER] [FOLDER]
# Environment: BENCH_CORE (default the highest core allowed), BENCH_CAP_GIB (4), BENCH_LIMIT_S (1800),
# BENCH_ONLY (a substring: only the recordings whose name holds it).
set -u
here=$(dirname "$(readlink -f "$0")")
probe=${1:-$(find "$here/../build" -type f -name gifprobe -perm -u+x 2>/dev/null | head -n 1)}
[ -n "$probe" ] && [ -x "$probe" ] || { echo "no gifprobe: build it or pass its path"; exit 2; }
maker=${2:-$(dirname "$probe")/make_screen_recording}
[ -x "$maker" ] || { echo "no make_screen_recording beside gifprobe (it needs libgif-dev): pass its path"; exit 2; }
folder=${3:-$(dirname "$probe")/screen_recordings}
command -v gifsicle >/dev/null || { echo "gifsicle missing: run scripts/setup.sh"; exit 2; }
mkdir -p "$folder" || exit 2
PYTHONPATH=$here exec python3 - "$probe" "$maker" "$folder" <<'PY'
import os, subprocess, sys, tempfile, time
import capped_run

probe, maker, folder = sys.argv[1:4]
core = capped_run.default_core()
cap = int(float(os.environ.get("BENCH_CAP_GIB", "4")) * capped_run.GIB)
limit = float(os.environ.get("BENCH_LIMIT_S", "1800"))
only = os.environ.get("BENCH_ONLY", "")
RECORDINGS = (("desktop", 1920, 1080, 2000), ("pattern", 1280, 720, 1200),
              ("desktop", 800, 600, 2000), ("desktop", 320, 240, 5000))

print(f"core {core}, cap {cap / capped_run.GIB:g} GiB, limit {limit:g} s per run", flush=True)
rows = []
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out.gif")
    for n, (kind, w, h, frames) in enumerate(RECORDINGS):
        name = f"{kind}-{w}x{h}x{frames}"
        if only not in name: continue
        path = os.path.join(folder, name + ".gif")
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(maker):
            t = time.monotonic()
            subprocess.run([maker, kind, str(w), str(h), str(frames), path], check=True)
            print(f"wrote {path} in {time.monotonic() - t:.0f} s", flush=True)
        res = {}
        order = (("ours", [probe, "optimize", path, out]), ("O3", ["gifsicle", "-O3", path, "-o", out]))
        for tool, cmd in (order if n % 2 == 0 else order[::-1]):
            if os.path.exists(out): os.remove(out)
            r = capped_run.run(cmd, core, cap, limit)
            size = os.path.getsize(out) if os.path.exists(out) else 0
            res[tool] = (r, size)
            state = "ok" if r.ok() and size else r.why() if not r.ok() else "no output"
            print(f"  {name} {tool}: {state}, cpu {r.cpu:.1f} s, wall {r.wall:.1f} s, "
                  f"peak {r.rss_kib / 1024:.0f} MiB, {size} bytes", flush=True)
        rows.append((name, os.path.getsize(path), res))

print(f"\n{'recording':24s} {'source':>11s} {'ours':>8s} {'RSS ours':>9s} {'RSS O3':>7s} {'RSS/O3':>6s}"
      f" {'bytes/O3':>8s} {'cpu/O3':>6s}")
for name, src, res in rows:
    (r, b), (r3, b3) = res["ours"], res["O3"]
    ours_ok, o3_ok = r.ok() and b > 0, r3.ok() and b3 > 0
    both = ours_ok and o3_ok
    print(f"{name:24s} {src:11d} {'succeeds' if ours_ok else 'fails':>8s} {r.rss_kib / 1024:8.0f}M {r3.rss_kib / 1024:6.0f}M"
          f" {r.rss_kib / r3.rss_kib:6.2f} {b / b3 if both else float('nan'):8.4f}"
          f" {r.cpu / r3.cpu if both and r3.cpu else float('nan'):6.2f}"
          + ("" if ours_ok else "   ours: " + (r.why() if not r.ok() else "no output"))
          + ("" if o3_ok else "   gifsicle -O3: " + (r3.why() if not r3.ok() else "no output")))
PY
