#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and libFuzzer (build/fuzz) and runs
# each for FUZZ_SECONDS (default 60) over its corpus in fuzz/corpus/<name>.
# New interesting inputs go to build/fuzz/found/<name>; with FUZZ_MERGE=1
# they are merged (minimised) into the repository's corpus afterwards.
# Crashes, property failures and hangs are written to
# build/fuzz/artifacts/<name>/ and make the script fail at the end.
#   FUZZ_SECONDS=60 FUZZ_JOBS=<n> FUZZ_ONLY="profile numbers" scripts/fuzz.sh
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"

bash "$root/scripts/deps.sh" fuzz || exit 1

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEMBRA_FUZZ=ON -DZEMBRA_BUILD_TESTS=OFF -DZEMBRA_BUILD_BENCH=OFF >/dev/null || exit 1
mapfile -t harnesses < "$build/fuzz-harnesses.txt"
if [ -n "${FUZZ_ONLY:-}" ]; then
  read -r -a harnesses <<< "$FUZZ_ONLY"
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}" || exit 1

# A private home, as the tests have, so no harness touches the user's files.
home="$build/home"
mkdir -p "$home/config" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/runtime" ZEMBRA_REGISTRY="$home/data/registry.ini" LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen
# The sanitizer's quarantine of freed memory is cut from 256 MiB to 16 MiB:
# a use after free inside one input is still caught (the largest corpus
# inputs allocate 0.1 to 2.5 MiB in all; -trace_malloc=1 shows it), and new
# blocks come from memory already touched instead of fresh pages, which had
# cost the file harnesses up to half their time.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:verify_asan_link_order=0:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The longest input libFuzzer makes, per harness. The data file harness
# hands the parser control one token at a time across a thread, so its cost
# grows with every token; its grammar's header fits well inside 2 KiB.
max_len_of() {
  case "$1" in
    datafile) echo 2048 ;;
    *) echo 8192 ;;
  esac
}

# The fuzzer's schedule gives quick inputs more turns than slow ones (up to
# thirty times): an input that makes the scope back end search a long ring
# for its trigger costs a hundred times one that does not, and over a long
# run such inputs had filled the found set and most of the time (the scope
# harness fell from 2,000 to 300 executions a second; with the scaling it
# keeps 1,300 over the same found set and adds twice the new inputs). Slow
# inputs are still mutated, only less often.
run_one() {
  local h="$1"
  local found="$build/found/$h" artifacts="$build/artifacts/$h" log="$build/logs/$h.log"
  mkdir -p "$found" "$artifacts" "$(dirname "$log")"
  "$build/bin/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len_of "$h")" \
    -entropic_scale_per_exec_time=1 -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$found" "$root/fuzz/corpus/$h" >"$log" 2>&1
  local rc=$?
  local runs rate added
  runs="$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")"
  rate="$(awk '/^stat::average_exec_per_sec/ {print $2}' "$log")"
  added="$(awk '/^stat::new_units_added/ {print $2}' "$log")"
  if [ $rc -eq 0 ]; then
    echo "fuzz $h: ok (${runs:-?} runs, ${rate:-?}/s, ${added:-?} new)"
  else
    echo "fuzz $h: FAILED (exit $rc), see $log and $artifacts/"
    grep -m3 -E 'ERROR|property failed|\*\*\* ' "$log" | sed 's/^/    /'
  fi
  return $rc
}

status=0
pids=()
names=()
for h in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$h" > "$build/logs-$h.summary" 2>&1 &
  pids+=($!)
  names+=("$h")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$build/logs-${names[$i]}.summary"
done

if [ "${FUZZ_MERGE:-0}" = 1 ]; then
  for h in "${harnesses[@]}"; do
    "$build/bin/fuzz_$h" -merge=1 -timeout=10 -max_len="$(max_len_of "$h")" "$root/fuzz/corpus/$h" "$build/found/$h" \
      >"$build/logs/$h.merge.log" 2>&1 && echo "merged new inputs of $h into fuzz/corpus/$h"
  done
fi
exit $status
