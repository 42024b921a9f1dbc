#!/usr/bin/env bash
# run.sh: runs the fuzz targets built in a KEM_FUZZ build directory.
#
#   run.sh fuzz BUILD SECONDS   every target at once, for SECONDS each, from the committed seeds
#                               and BUILD/seeds/<target>/; new inputs go to BUILD/corpus/<target>/
#                               and crashes to BUILD/crashes/<target>/
#   run.sh check BUILD          every target once over its committed seeds and regression
#                               inputs; those listed in tests/fuzz/regressions/KNOWN (findings
#                               not fixed yet) are run too but do not fail the check
#
# Either fails when a target crashes (a finding), printing the input that made it crash.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mode="${1:?mode: fuzz or check}"
build="${2:?build directory}"
build="$(cd "$build" && pwd)"

targets=()
for exe in "$build"/fuzz_*; do
  [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build" >&2
  exit 2
fi

# The options of every run: inputs up to 4 KiB, ten seconds and 2 GiB at most for one input.
opts=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

# Regression inputs of findings not fixed yet, one path (relative to tests/fuzz) per line.
known=""
if [ -f "$here/regressions/KNOWN" ]; then
  known="$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$here/regressions/KNOWN")"
fi

check() {
  local failed=0 t f
  for t in "${targets[@]}"; do
    local inputs=()
    for f in "$here"/seeds/"$t"/* "$here"/regressions/"$t"/*; do
      [ -f "$f" ] || continue
      if grep -qxF -e "${f#"$here"/}" <<<"$known"; then
        if "$build/$t" "${opts[@]}" "$f" >/dev/null 2>&1; then
          echo "$t: known finding ${f#"$here"/} passes now: take it out of regressions/KNOWN"
        else
          echo "$t: known finding ${f#"$here"/} still fails (not counted)"
        fi
        continue
      fi
      inputs+=("$f")
    done
    [ ${#inputs[@]} -gt 0 ] || continue
    local log="$build/logs/check-$t.log"
    mkdir -p "$build/logs"
    if "$build/$t" "${opts[@]}" -artifact_prefix="$build/logs/" "${inputs[@]}" >"$log" 2>&1; then
      echo "$t: ${#inputs[@]} inputs pass"
    else
      echo "$t: FAILED on $(grep -o 'Running: .*' "$log" | tail -1 | cut -d' ' -f2-)"
      tail -n 40 "$log"
      failed=1
    fi
  done
  return $failed
}

fuzz() {
  local seconds="$1" t pids=()
  mkdir -p "$build/logs"
  for t in "${targets[@]}"; do
    local dirs=("$build/corpus/$t")
    mkdir -p "$build/corpus/$t" "$build/crashes/$t"
    for d in "$build/seeds/$t" "$here/seeds/$t"; do
      [ -d "$d" ] && dirs+=("$d")
    done
    # new inputs are written to the first directory only, so the committed seeds stay as they are
    "$build/$t" "${opts[@]}" -max_total_time="$seconds" -artifact_prefix="$build/crashes/$t/" \
      "${dirs[@]}" >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
  done
  local failed=0 i
  for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    local log="$build/logs/$t.log"
    if wait "${pids[$i]}"; then
      local runs speed cov
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
      cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
      echo "$t: ${runs:-?} runs (${speed:-?}/s), $cov, corpus $(ls "$build/corpus/$t" | wc -l) inputs"
    else
      failed=1
      echo "$t: FAILED; log in $log"
      grep -E '^(==[0-9]+==ERROR|FINDING|SUMMARY)' "$log" | head -n 5
      grep -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to /  input: /'
    fi
  done
  if [ $failed -ne 0 ]; then
    echo "Minimise an input with: $build/<target> -minimize_crash=1 -runs=100000 <input>," \
      "then keep it in tests/fuzz/regressions/<target>/"
  fi
  return $failed
}

case "$mode" in
  fuzz) fuzz "${3:?seconds}" ;;
  check) check ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
