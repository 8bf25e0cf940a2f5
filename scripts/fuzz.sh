#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ into build-fuzz/ (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them. Installs what is missing first.
#
#   scripts/fuzz.sh ci            each target for a few seconds on a copy of its seeds
#                                 (the repository is not written); fails when any target
#                                 finds a crash
#   scripts/fuzz.sh campaign [N]  each target for N executions (default 1000000) on a
#                                 corpus kept in build-fuzz/corpus/<target>; prints
#                                 executions, coverage, corpus size and findings
#
# Inputs that crash are kept in build-fuzz/findings/<target>/; rerun one with
#   build-fuzz/fuzz/<target> <file>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
targets=(fuzz_assembler fuzz_downloadset fuzz_firmware fuzz_commandline fuzz_weekcsv fuzz_servicerecord fuzz_settings fuzz_telnet)
ci_seconds="${MOLVEX_FUZZ_SECONDS:-5}"

mode="${1:-}"
runs="${2:-1000000}"
case "$mode" in
ci) ;;
campaign)
    if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
        echo "campaign needs a number of executions, not \"$runs\"" >&2
        exit 2
    fi
    ;;
*)
    echo "usage: $0 ci | campaign [executions]" >&2
    exit 2
    ;;
esac

"$root/scripts/deps.sh"

echo "== build the fuzz targets into $build"
cmake -S "$root" -B "$build" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DMOLVEX_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen

# Runs one target; its output goes to $2. Extra libFuzzer arguments and corpus
# folders follow. Returns libFuzzer's status.
run_target() {
    local target="$1" log="$2"
    shift 2
    local findings="$build/findings/$target"
    mkdir -p "$findings"
    "$build/fuzz/$target" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$@" >"$log" 2>&1
}

# The figures of a finished run: the last status line's cov: and ft:, the executions.
final_field() { grep -Eo "$1 *[0-9]+" "$2" | tail -n1 | grep -Eo '[0-9]+$' || echo "?"; }

failed=()
if [ "$mode" = ci ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    for t in "${targets[@]}"; do
        cp -r "$root/fuzz/corpus/$t" "$work/$t"
        start=$SECONDS
        if run_target "$t" "$work/$t.log" -max_total_time="$ci_seconds" "$work/$t"; then
            echo "$t: $(final_field 'stat::number_of_executed_units:' "$work/$t.log") executions," \
                "cov $(final_field 'cov:' "$work/$t.log"), $((SECONDS - start)) s"
        else
            echo "$t: FOUND A CRASH (inputs kept in $build/findings/$t/)" >&2
            tail -n 60 "$work/$t.log" >&2
            failed+=("$t")
        fi
    done
else
    mkdir -p "$build/logs"
    rows=()
    for t in "${targets[@]}"; do
        corpus="$build/corpus/$t"
        mkdir -p "$corpus" "$build/findings/$t"
        log="$build/logs/$t.log"
        before=$(find "$build/findings/$t" -type f | wc -l)
        echo "== $t: $runs executions"
        start=$SECONDS
        status=ok
        # New inputs go to the first folder; the seeds are only read.
        run_target "$t" "$log" -runs="$runs" "$corpus" "$root/fuzz/corpus/$t" || status=crash
        after=$(find "$build/findings/$t" -type f | wc -l)
        files=$(find "$corpus" -type f | wc -l)
        bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
        rows+=("$(printf '%-18s %10s %6s %7s %6s %6s %9s %4d %5d s  %s' "$t" \
            "$(final_field 'stat::number_of_executed_units:' "$log")" \
            "$(final_field 'cov:' "$log")" "$(final_field 'ft:' "$log")" "$(final_field 'corp:' "$log")" \
            "$files" "$bytes" "$((after - before))" "$((SECONDS - start))" "$status")")
        if [ "$status" != ok ]; then
            echo "$t: FOUND A CRASH (inputs kept in $build/findings/$t/, log $log)" >&2
            tail -n 60 "$log" >&2
            failed+=("$t")
        fi
    done
    echo
    # units: libFuzzer's corpus (seeds included); files, bytes: build-fuzz/corpus/<target>
    printf '%-18s %10s %6s %7s %6s %6s %9s %4s %7s  %s\n' target executions cov ft units files bytes new time status
    printf '%s\n' "${rows[@]}"
fi

if ((${#failed[@]})); then
    echo "== fuzzing found crashes in: ${failed[*]}" >&2
    exit 1
fi
echo "== fuzz targets: no findings"
