#!/bin/sh
# Builds the benchmarks in Release and runs them all, printing their tables (Markdown).
#   bench/run.sh [BUILD_DIR]      (default: build-bench beside this script's folder)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${1:-$source_dir/build-bench}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCLACKER_TESTS=ON \
  -DCLACKER_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target bench_program bench_waits bench_renderer \
  bench_paper bench_printing >/dev/null

# A Google Benchmark program's results as the table that the jq program makes of them, or as the
# program's own text where jq is missing.
table() {
  if command -v jq >/dev/null 2>&1; then
    "$1" --benchmark_format=json 2>/dev/null | jq -r "$2"
  else
    "$1"
  fi
}

echo "Whole program in a pseudo-terminal (80x25, xterm-256color unless named):"
echo
"$build_dir/bench/bench_program"
echo
echo "While waiting (2 s after the tones, all threads; the same table's columns):"
echo
"$build_dir/bench/bench_waits"
echo
echo "Frame renderer in process (typing screen):"
echo
# shellcheck disable=SC2016  # the expressions are jq's
table "$build_dir/bench/bench_renderer" '
    (.benchmarks | map(select(.name == "BM_PlainTextBaseline")) | first) as $plain
    | "| Rendering | Time (µs) | Terminal bytes | Ratio to plain text (time, bytes) |",
      "|---|---|---|---|",
      (.benchmarks[]
       | "| \(.name | ltrimstr("BM_")) | \(.real_time / 1000 * 100 | round / 100)"
         + " | \(.bytes * 100 | round / 100) | "
         + (if (.name | startswith("BM_FullRedraw")) or .name == "BM_PlainTextBaseline"
            then "\(.real_time / $plain.real_time * 100 | round / 100)x, "
                 + "\(.bytes / $plain.bytes * 100 | round / 100)x"
            else "" end)
         + " |")'
echo
echo "Virtual printer's PDF (pages full of 80-column lines):"
echo
# shellcheck disable=SC2016  # the expressions are jq's
table "$build_dir/bench/bench_paper" '
    (.benchmarks | map({(.name): .}) | add) as $b
    | def at($name; $field; $scale): $b[$name][$field] * $scale * 100 | round / 100;
      def row($title; $name; $field; $scale):
        "| \($title) | " + ([1, 20, 100, 1000]
          | map("\(at("\($name)/\(.)/real_time"; $field; $scale))") | join(" | ")) + " |";
      "| Virtual printer | 1 page | 20 pages | 100 pages | 1,000 pages |",
      "|---|---|---|---|---|",
      row("Line end to the PDF in place (ms)"; "BM_PdfAfterLineEnd"; "real_time"; 1),
      row("Processor time of that version (ms)"; "BM_PdfAfterLineEnd"; "cpu_ms"; 1),
      row("First version at start, every page drawn (s)"; "BM_PdfAfterLineEnd";
          "first_version_s"; 1),
      row("PDF size (MB)"; "BM_PdfAfterLineEnd"; "pdf_bytes"; 0.000001),
      row("`cat` copying the same bytes (ms)"; "BM_CatSameBytes"; "real_time"; 1),
      "",
      "clacker-paper resident at most, on a paper file of 1,000 pages: "
        + "\($b["BM_ClackerPaperResident/1000/iterations:1/real_time"].resident_mb
             * 10 | round / 10) MB",
      "",
      "clacker-paper ended by SIGTERM while its end draws a paper of 5,000 pages: "
        + "\($b["BM_SignalWhileTheEndDraws/5000/iterations:3/real_time"].end_after_signal_ms
             | round) ms after the signal, \($b["BM_SignalWhileTheEndDraws/5000/iterations:3/real_time"].resident_mb
             * 10 | round / 10) MB resident at most"'
echo
echo "Printing page by page on a CUPS queue of a scheduler of its own (a page of 80-column lines):"
echo
# shellcheck disable=SC2016  # the expressions are jq's
table "$build_dir/bench/bench_printing" '
    (.benchmarks | map({(.name): .}) | add) as $b
    | def ms($name): $b[$name].real_time * 100 | round / 100;
      "| Page printing | Time (ms) |",
      "|---|---|",
      "| Page complete to its job accepted by the scheduler | \(ms("BM_PageCompleteToJobAccepted/real_time")) |",
      "| `lp` sending the same one-page PDF | \(ms("BM_LpSamePage/real_time")) |"'
