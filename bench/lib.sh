# Set-up shared by the benchmark scripts; source it from a script:
#   . "$ROOT/bench/lib.sh"

# bench_setup BUILD_DIR [TOOL...]: CLI becomes the build's rastrel-cli and
# WORK a fresh folder removed on exit; stops with a message when the CLI or
# one of the other tools is missing.
bench_setup() {
    CLI="$1/cli/rastrel-cli"
    [ -x "$CLI" ] || { echo "no $CLI (build it first)" >&2; exit 2; }
    shift
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
    done
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
}

# best_ms RUNS CMD...: the shortest wall time, in milliseconds, of RUNS runs
# of CMD (its output is dropped).
best_ms() {
    local runs=$1 best=999999999 t0 t1 ms k
    shift
    for ((k = 0; k < runs; k++)); do
        t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        (( ms < best )) && best=$ms
    done
    echo "$best"
}
