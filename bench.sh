#!/usr/bin/env bash
# Builds in Release and runs the benchmarks, printing each figure with its
# floor, its ratio and its target; both sides of each figure are measured
# in turn in the same run. A summary of every figure closes the output.
#   ./bench.sh [ROUNDS]   (rounds of the whole-process figures, default 5)
set -euo pipefail
cd "$(dirname "$0")"
rounds=${1:-5}
# What only the benchmarks need beside building: Google Benchmark, the AVR
# assembler the command-line compiler is set against, and the timer of whole
# processes.
scripts/install-deps.sh run libbenchmark-dev avra hyperfine

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVALTO_BUILD_BENCH=ON -DKVALTO_BUILD_TESTS=OFF \
  -DKVALTO_BUILD_APP=ON >/dev/null
cmake --build "$build" -j "${KVALTO_JOBS:-$(nproc)}" --target benchmarks
bin=$PWD/$build/bin
preload=$PWD/$build/lib/libquit_on_first_paint.so

work=$(mktemp -d /tmp/kvalto-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/write_programs" "$work"
# target NAME: a target of bench/Targets.h, as write_programs wrote it.
target() {
  local value
  value=$(awk -v name="$1" '$1 == name { print $2 }' "$work/targets.txt")
  [ -n "$value" ] || { echo "bench.sh: no target $1 in bench/Targets.h" >&2; exit 1; }
  echo "$value"
}
summary=()

# Whole processes, timed by hyperfine: ROUNDS rounds, each timing every
# command in turn (in the other order every second round), and for each
# command the median of its rounds' medians, in milliseconds, one a line.
# PREPARE, where set, is run before each timed run (outside its time).
process_ms() {
  local n=$# i round
  local -a commands=("$@")
  for ((i = 0; i < n; i++)); do : >"$work/times.$i"; done
  for ((round = 0; round < rounds; round++)); do
    local -a order=()
    for ((i = 0; i < n; i++)); do order+=($((round % 2 ? n - 1 - i : i))); done
    local -a args=()
    for i in "${order[@]}"; do args+=("${commands[$i]}"); done
    (cd "$work" && hyperfine -N --style none --warmup 3 --runs 15 ${PREPARE:+--prepare "$PREPARE"} \
      --export-csv "$work/round.csv" "${args[@]}" >/dev/null 2>&1)
    # Columns: command,mean,stddev,median,... in seconds, one row per command in the order run.
    local row=0
    while IFS=, read -r _ _ _ median _; do
      echo "$median" >>"$work/times.${order[$row]}"
      row=$((row + 1))
    done < <(tail -n +2 "$work/round.csv")
  done
  for ((i = 0; i < n; i++)); do
    sort -g "$work/times.$i" | awk '{ v[NR] = $1 } END { printf "%.3f\n", v[int((NR + 1) / 2)] * 1000 }'
  done
}

# report WHAT OURS_MS FLOOR_MS FLOOR_NAME MAX_RATIO: the ratio ours / floor.
report() {
  local line
  line=$(awk -v what="$1" -v ours="$2" -v floor="$3" -v name="$4" -v max="$5" 'BEGIN {
    ratio = ours / floor
    printf "%-44s %9.3f ms   %-10s %9.3f ms   ratio %6.2f   target <= %.2f   %s", what, ours, name, floor, ratio, max,
           (ratio <= max ? "ok" : sprintf("MISS by %.0f%%", (ratio / max - 1) * 100))
  }')
  echo "$line"
  summary+=("$line")
}

# report_faster WHAT OURS_MS OTHER_MS OTHER_NAME MIN_RATIO: how many times
# faster ours is than the other.
report_faster() {
  local line
  line=$(awk -v what="$1" -v ours="$2" -v other="$3" -v name="$4" -v min="$5" 'BEGIN {
    ratio = other / ours
    printf "%-44s %9.3f ms   %-10s %9.3f ms   ratio %6.2f   target >= %.2f   %s", what, ours, name, other, ratio, min,
           (ratio >= min ? "ok" : sprintf("MISS by %.0f%%", (1 - ratio / min) * 100))
  }')
  echo "$line"
  summary+=("$line")
}

echo "== the command-line compiler as a whole process (hyperfine, $rounds rounds)"
printf '  programs: %s lines, %s bytes (clean); %s bytes (typos); %s lines of AVR assembly\n' \
  "$(wc -l <"$work/prog.kvalt")" "$(wc -c <"$work/prog.kvalt")" "$(wc -c <"$work/typos.kvalt")" \
  "$(wc -l <"$work/prog.asm")"
printf '  warnings on the typos: %s\n' "$( (cd "$work" && "$bin/kvaltoc" typos.kvalt 2>&1 >/dev/null) | wc -l)"
mapfile -t t < <(process_ms "cat prog.kvalt" "$bin/kvaltoc prog.kvalt" "avra prog.asm" "cat typos.kvalt" \
  "$bin/kvaltoc typos.kvalt")
report "kvaltoc prog.kvalt (warnings on)" "${t[1]}" "${t[0]}" "cat" "$(target KvaltocVsCat)"
report_faster "kvaltoc vs avra, same program, numeric jumps" "${t[1]}" "${t[2]}" "avra" "$(target AvraVsKvaltoc)"
report "kvaltoc typos.kvalt (warnings on)" "${t[4]}" "${t[3]}" "cat" "$(target KvaltocTyposVsCat)"
# The same compile after an edit: an image of the same size with another
# first byte stands where the new one goes, so it is read back and replaced
# (the figure above keeps an image that already holds the bytes).
(cd "$work" && "$bin/kvaltoc" -o stale.bin prog.kvalt >/dev/null 2>&1 && { printf '\0' | cmp -s -n 1 - stale.bin &&
  printf '\1' || printf '\0'; } | dd of=stale.bin bs=1 count=1 conv=notrunc status=none)
mapfile -t t < <(PREPARE="cp stale.bin edited.bin" process_ms "cat prog.kvalt" "$bin/kvaltoc -o edited.bin prog.kvalt")
report "kvaltoc prog.kvalt, the image changed" "${t[1]}" "${t[0]}" "cat" "$(target KvaltocVsCat)"

echo "== the compile core, one core (MB/s: 10^6 bytes of program text a second)"
while IFS= read -r line; do
  echo "$line"
  case "$line" in core\ compile*) summary+=("$line") ;; esac
done < <("$bin/compile_bench" --benchmark_counters_tabular=true)

echo "== the program analysis: one keystroke's update, beside a fresh analysis of the whole text"
while IFS= read -r line; do
  echo "$line"
  # Every figure line: "analysis: ..." and "analysis and following: ...".
  case "$line" in analysis:* | "analysis and "*:*) summary+=("$line") ;; esac
done < <("$bin/analysis_bench" --benchmark_counters_tabular=true)

echo "== simulator: commands a second on one core (targets: bench/Targets.h)"
"$bin/simulator_bench" --benchmark_counters_tabular=true

echo "== start-up as a whole process: exec to the first paint of the main window, then quit ($rounds rounds)"
mapfile -t t < <(LD_PRELOAD=$preload QT_QPA_PLATFORM=offscreen process_ms "$bin/bare_window" "$bin/kvalto")
report "start, first paint, quit" "${t[1]}" "${t[0]}" "bare" "$(target StartUpVsBareWindow)"

echo "== what a user waits for, inside the application"
while IFS= read -r line; do
  echo "$line"
  case "$line" in *"target <="* | *"target >="*) summary+=("$line") ;; esac
done < <(QT_QPA_PLATFORM=offscreen "$bin/window_bench" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2))
QT_QPA_PLATFORM=offscreen "$bin/simulator_window_bench"

echo "== the language server: one keystroke in a full 24C512 program, answered with every diagnostic"
while IFS= read -r line; do
  echo "$line"
  case "$line" in *"target <="*) summary+=("$line") ;; esac
done < <("$bin/lsp_bench")

echo "== writing a chip: bus time under the chip model's clock"
while IFS= read -r line; do
  echo "$line"
  case "$line" in eeprom:*) summary+=("$line") ;; esac
done < <("$bin/eeprom_bench" || true)

echo "== memory"
line=$("$bin/memory_bench" "$bin/kvaltoc")
echo "$line"
summary+=("$line")

echo
echo "== summary"
for line in "${summary[@]}"; do echo "$line"; done

misses=0
echo
for line in "${summary[@]}"; do
  case "$line" in
  *MISS*)
    misses=$((misses + 1))
    echo "MISS: $line"
    ;;
  esac
done
if [ "$misses" -eq 0 ]; then
  echo "Every figure meets its target."
else
  echo "$misses figure(s) miss their targets, as above; bench/NOTES.md says what was tried."
fi
