// Exec to the first byte and to the first drawn cell, beside the echo baseline's first byte.
#include <string>
#include <vector>

#include "program_measures.hpp"

namespace bench::program {

// Each run starts three programs in turn, each in a block of its own, so PtyProgram's destructor
// kills one before the next is timed. The samples of all runs then become medians, and the echo
// baseline's median serves all three rows.
void measure_start(const Settings& settings, std::vector<Row>& rows) {
  std::vector<double> clacker_first_byte;
  std::vector<double> clacker_first_cell;
  std::vector<double> automatic_first_cell;  // with the sound output chosen as by default
  std::vector<double> baseline_first_byte;
  // A cell counts as drawn once it holds a glyph other than a space, is reversed, or has an
  // attribute other than 7. Clearing the screen to plain blanks is therefore not yet a drawing,
  // while a coloured blank is. Rows and columns count from 1.
  const auto drawn = [](const PtyProgram& p) {
    const e2e::Terminal& screen = p.screen();
    for (int row = 1; row <= screen.rows(); ++row) {
      for (int column = 1; column <= screen.columns(); ++column) {
        const e2e::Cell cell = screen.cell(row, column);
        if (cell.glyph != U' ' || cell.reverse || screen.pc_attribute(row, column) != 7) {
          return true;
        }
      }
    }
    return false;
  };
  for (int run = 0; run < settings.start_runs; ++run) {
    {
      PtyProgram typewriter(typewriter_options());
      const auto first = typewriter.wait_for_first_byte();
      require(first.has_value(), "the typewriter wrote nothing", typewriter);
      clacker_first_byte.push_back(ms(*first - typewriter.started_at()));
      // This wait goes on with the screen as the first byte's wait left it. Both times count from
      // started_at, so the cell's time includes the first byte's.
      const auto cell = typewriter.wait_until(drawn);
      require(cell.has_value(), "the typewriter drew nothing", typewriter);
      clacker_first_cell.push_back(ms(*cell - typewriter.started_at()));
    }
    {
      PtyProgram typewriter(typewriter_options({{"CLACKER_AUDIO", "auto"}}));
      const auto cell = typewriter.wait_until(drawn);
      require(cell.has_value(), "the typewriter drew nothing", typewriter);
      automatic_first_cell.push_back(ms(*cell - typewriter.started_at()));
    }
    {
      PtyProgram echo(baseline_options());
      const auto first = echo.wait_for_first_byte();
      require(first.has_value(), "the echo baseline wrote nothing", echo);
      baseline_first_byte.push_back(ms(*first - echo.started_at()));
    }
  }
  const double clacker_ms = percentile(clacker_first_byte, 0.5);
  const double baseline_ms = percentile(baseline_first_byte, 0.5);
  // The verdict compares the unrounded medians, so a ratio of 2.004 is missed.
  rows.push_back({"Start to first frame, median (ms)", fixed(clacker_ms, 2), fixed(baseline_ms, 2),
                  fixed(clacker_ms / baseline_ms, 2) + "x", "within 2x",
                  clacker_ms <= 2 * baseline_ms ? "met" : "missed"});
  const double cell_ms = percentile(clacker_first_cell, 0.5);
  // The ratio is shown beside the echo's first byte, but the verdict rests on the absolute 20 ms
  // alone.
  rows.push_back({"Start to first drawn cell, median (ms)", fixed(cell_ms, 2),
                  fixed(baseline_ms, 2), fixed(cell_ms / baseline_ms, 2) + "x", "within 20 ms",
                  cell_ms <= 20 ? "met" : "missed"});
  const double automatic_ms = percentile(automatic_first_cell, 0.5);
  rows.push_back({"Start to first drawn cell with CLACKER_AUDIO=auto, median (ms)",
                  fixed(automatic_ms, 2), fixed(baseline_ms, 2),
                  fixed(automatic_ms / baseline_ms, 2) + "x", "within 20 ms",
                  automatic_ms <= 20 ? "met" : "missed"});
}

}  // namespace bench::program
