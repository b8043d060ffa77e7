#!/bin/bash
# Converts a corpus of SVG files with rastrel-cli and with rsvg-convert (the
# yardstick, Debian package librsvg2-bin) at widths 64 and 1024, alternating
# the two tools file by file, and prints files per second and peak memory of
# each and their ratio.
#
#   bench/svg/convert_bench.sh [-c CLI] [-r ROUNDS] [DIR...]
#
# Without directories the corpus is examples/ plus the shape and painting
# tests of the shared reference suite. Each conversion is its own process for
# both tools; peak memory is the largest resident set of any one conversion.
# A second rastrel row converts the whole corpus in one process (batch).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
CLI="$ROOT/build-doc/cli/rastrel-cli"
ROUNDS=1
while getopts "c:r:" opt; do
    case "$opt" in
        c) CLI="$OPTARG" ;;
        r) ROUNDS="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 2; }
SUITE="$ROOT/../shared/refsuite/tests"
if [ $# -eq 0 ]; then
    set -- "$ROOT/examples" "$SUITE/shapes" "$SUITE/painting"
fi
CORPUS=$(mktemp -d)
trap 'rm -rf "$CORPUS"' EXIT
# A flat corpus with unique names, so that both tools read the same files.
for d in "$@"; do
    while IFS= read -r f; do
        rel="${f#"$d"/}"
        cp "$f" "$CORPUS/$(basename "$d")_${rel//\//_}"
    done < <(find "$d" -name '*.svg' | sort)
done
exec /usr/bin/python3 - "$CLI" "$CORPUS" "$ROUNDS" <<'PY'
import os, subprocess, sys, tempfile, time
cli, corpus, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".svg"))

def run(cmd):
    """Wall time, CPU time (user + system) and peak resident set (KiB) of one
    process. On a machine shared with other work the CPU time is the steadier
    measure."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    return (time.perf_counter() - t0, ru.ru_utime + ru.ru_stime, ru.ru_maxrss,
            os.waitstatus_to_exitcode(status))

print(f"corpus: {len(files)} files, {rounds} round(s)")
print("| size | tool | files/s (wall) | files/s (CPU) | peak RSS (MiB) | failed |")
print("|---:|---|---:|---:|---:|---:|")
for size in (64, 1024):
    with tempfile.TemporaryDirectory() as out:
        t = {"rastrel": 0.0, "rsvg": 0.0}
        cpu = {"rastrel": 0.0, "rsvg": 0.0}
        peak = {"rastrel": 0, "rsvg": 0}
        failed = {"rastrel": 0, "rsvg": 0}
        for _ in range(rounds):
            for i, f in enumerate(files):
                base = os.path.splitext(os.path.basename(f))[0]
                ours = ("rastrel", [cli, "-s", str(size), "-f", "width", "-o", out, f])
                theirs = ("rsvg", ["rsvg-convert", "-w", str(size), "-o",
                                   os.path.join(out, base + ".rsvg.png"), f])
                # Alternate which tool goes first, so neither always meets a
                # warm cache left by the other.
                for name, cmd in ((ours, theirs) if i % 2 == 0 else (theirs, ours)):
                    dt, ct, rss, rc = run(cmd)
                    t[name] += dt
                    cpu[name] += ct
                    peak[name] = max(peak[name], rss)
                    failed[name] += rc != 0
        n = len(files) * rounds
        for name in ("rastrel", "rsvg"):
            print(f"| {size} | {name} | {n / t[name]:.1f} | {n / cpu[name]:.1f} | "
                  f"{peak[name] / 1024:.1f} | {failed[name] // rounds} |")
        print(f"| {size} | speed ratio rastrel/rsvg | {t['rsvg'] / t['rastrel']:.2f}x | "
              f"{cpu['rsvg'] / cpu['rastrel']:.2f}x | {peak['rastrel'] / peak['rsvg']:.2f}x (memory) | |")
        dt, ct, rss, _ = run([cli, "-s", str(size), "-f", "width", "-o", out, corpus])
        print(f"| {size} | rastrel batch (one process) | {len(files) / dt:.1f} | "
              f"{len(files) / ct:.1f} | {rss / 1024:.1f} | |")
PY
