#!/bin/bash
# Runs every libFuzzer harness (tests/**/*_fuzz.cpp) for a while from its
# committed corpus and prints one line per harness: the inputs it ran, the
# new inputs it found and whether it stopped on a report.
#
#   tools/fuzz_campaign.sh [--seconds N] [--parallel P] [--tree DIR] [--out DIR] [NAME...]
#
# --seconds   how long each harness runs (default 600)
# --parallel  how many harnesses run at once (default: half the cores)
# --tree      the fuzz build tree (default build-fuzz; configured and built
#             here when missing, as docs/building.md shows)
# --out       where each harness's new inputs, log and any crash go
#             (default: a new folder under $TMPDIR, named at the end)
# NAME...     only these harnesses (their target names, e.g. string_helpers)
#
# The committed corpus is only read: what a run finds goes to the out
# folder, so a finding is looked at before it is added to
# tests/data/fuzz/<name>/. Exit status 1 when any harness stopped on a
# report (a crash, a sanitizer report, a leak, a timeout or running out of
# memory), 0 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=600
parallel=$(( ($(nproc) + 1) / 2 ))
tree=build-fuzz
out=
only=()
while [ $# -gt 0 ]; do
	case "$1" in
	--seconds) seconds=$2; shift 2 ;;
	--parallel) parallel=$2; shift 2 ;;
	--tree) tree=$2; shift 2 ;;
	--out) out=$2; shift 2 ;;
	-h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
	-*) echo "fuzz_campaign.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
	*) only+=("$1"); shift ;;
	esac
done
case "$seconds$parallel" in
*[!0-9]*) echo "fuzz_campaign.sh: --seconds and --parallel take whole numbers" >&2; exit 2 ;;
esac
[ "$parallel" -ge 1 ] || parallel=1

# harness file -> target name (the corpus folder) and program name.
harnesses=()
while IFS= read -r file; do
	name=$(sed -n 's/^VX_FUZZ_TARGET(\([a-z0-9_]*\)).*/\1/p' "$file" | head -n 1)
	if [ -z "$name" ]; then
		echo "fuzz_campaign.sh: $file defines no VX_FUZZ_TARGET" >&2
		exit 2
	fi
	if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then
		continue
	fi
	harnesses+=("$name:fuzz_$(basename "$file" .cpp)")
done < <(find tests -name '*_fuzz.cpp' | sort)
if [ ${#harnesses[@]} -eq 0 ]; then
	echo "fuzz_campaign.sh: no harness matches ${only[*]}" >&2
	exit 2
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if [ ! -f "$tree/build.ninja" ]; then
	CC=clang CXX=clang++ tools/configure.sh "$tree" -DVX_FUZZ=ON -DVX_BUILD_BENCH=OFF
fi
programs=()
for h in "${harnesses[@]}"; do
	programs+=("${h#*:}")
done
cmake --build "$tree" -j "$(nproc)" --target "${programs[@]}"

if [ -z "$out" ]; then
	out=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-campaign.XXXXXX")
fi
mkdir -p "$out"

# One harness: new inputs into $out/<name>/corpus, the log and any report's
# input beside it. The committed corpus seeds the run and is not written.
run_one() {
	local name=$1 program=$2
	local dir="$out/$name"
	mkdir -p "$dir/corpus"
	local args=("$dir/corpus" "tests/data/fuzz/$name" -max_total_time="$seconds"
		-timeout=10 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1
		-artifact_prefix="$dir/")
	[ -f "tests/data/fuzz/$name.dict" ] && args+=(-dict="tests/data/fuzz/$name.dict")
	local status=0
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		"$tree/tests/$program" "${args[@]}" > "$dir/log.txt" 2>&1 || status=$?
	local runs found verdict
	runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -n 1)
	found=$(find "$dir/corpus" -type f | wc -l)
	if [ "$status" -eq 0 ]; then
		verdict=clean
	else
		verdict="stopped ($(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|ERROR: libFuzzer: [a-z-]+|runtime error' "$dir/log.txt" || echo "status $status"))"
	fi
	printf '%-28s %12s runs %6s new  %s\n' "$name" "${runs:-?}" "$found" "$verdict" > "$dir/result.txt"
	cat "$dir/result.txt"
}

echo "fuzz_campaign.sh: ${#harnesses[@]} harnesses, ${seconds} s each, $parallel at once; output in $out"
running=0
for h in "${harnesses[@]}"; do
	run_one "${h%%:*}" "${h#*:}" &
	running=$((running + 1))
	if [ "$running" -ge "$parallel" ]; then
		wait -n || true
		running=$((running - 1))
	fi
done
wait || true

echo
cat "$out"/*/result.txt | sort > "$out/summary.txt"
cat "$out/summary.txt"
total=$(awk '{ s += $2 } END { print s + 0 }' "$out/summary.txt")
echo "inputs run in all: $total; output in $out"
if grep -q ' stopped ' "$out/summary.txt"; then
	exit 1
fi
