// The terminal bytes of the typing loop, of a full redraw and of the closing screen.
#include <string>
#include <vector>

#include "program_measures.hpp"

namespace bench::program {

void measure_screen_bytes(const Settings& settings, const std::string& term,
                          std::vector<Row>& rows) {
  PtyProgram typewriter(typewriter_options({{"TERM", term}}));
  pass_opening_screen(typewriter);
  std::size_t all_cycle_bytes = 0;
  for (int line = 0; line < settings.echo_lines; ++line) {
    all_cycle_bytes += cycle_bytes(typewriter, line, settings.echo_per_line);
  }
  // A full redraw: a change of size makes the renderer start again from a clear screen.
  const ScreenCells drawn = cells_of(typewriter.screen());
  // The detour over 26 rows is not counted. Its redraw must have settled before the size is read,
  // so that only the redraw at 25 rows is measured, and that one has the same dimensions as the
  // saved cells.
  typewriter.resize(26, 80);
  require(typewriter.wait_idle(), "no redraw after a resize", typewriter);
  const std::size_t before_redraw = typewriter.output().size();
  typewriter.resize(25, 80);
  require(typewriter.wait_idle(), "no redraw after a resize", typewriter);
  const std::size_t redraw_bytes = typewriter.output().size() - before_redraw;
  require(cells_of(typewriter.screen()) == drawn,
          "the screen drawn change by change differs from its full redraw (" + term + ")",
          typewriter);
  // Plain text can show a coloured bar only with its blanks: every visible cell counts.
  const std::size_t plain_bytes = visible_text(typewriter.screen()).size();
  // The visible text has to be read before this point, since end_typing replaces the typing
  // screen. The difference taken after it covers all output from there to the end of the program's
  // closing.
  const std::size_t before_end = typewriter.output().size();
  end_typing(typewriter);
  const std::size_t closing_bytes = typewriter.output().size() - before_end;
  require(closing_screen_shown(typewriter.screen()), "a wrong closing screen (" + term + ")",
          typewriter);

  // The cycle and the closing screen are judged on this terminal type only; on others their goal
  // and verdict stay empty. The redraw is judged on each type.
  const bool goals = term == "xterm-256color";
  // The least that shows the change: the line once more on row 13, the input row blanked.
  const double cycle = static_cast<double>(all_cycle_bytes) / settings.echo_lines;
  // One byte for each letter written on the upper row and one for each blank on the input row: 40
  // letters make 80 bytes, so a cycle of 88 is 1.10x and meets the goal.
  const double least = 2.0 * settings.echo_per_line;
  rows.push_back({"Terminal bytes per typing-loop cycle, Enter to the next prompt (" + term + ")",
                  fixed(cycle, 0), fixed(least, 0) + " (the line moved up a row as plain text)",
                  fixed(cycle / least, 2) + "x", goals ? "at most 1.15x" : "",
                  goals ? ratio_verdict(cycle / least, 1.15) : ""});
  // Both counts are of the same 25 by 80 screen, the redraw's bytes against its plain text: 2600
  // bytes for 2000 of text would be 1.30x.
  const double redraw = static_cast<double>(redraw_bytes) / static_cast<double>(plain_bytes);
  rows.push_back({"Terminal bytes per full redraw of the typing screen (" + term + ")",
                  std::to_string(redraw_bytes),
                  std::to_string(plain_bytes) + " (plain text of every visible cell)",
                  fixed(redraw, 2) + "x", "at most 1.3x", ratio_verdict(redraw, 1.3)});
  rows.push_back({"Terminal bytes of the closing screen with the terminal's restore (" + term + ")",
                  std::to_string(closing_bytes), "", "", goals ? "at most 120" : "",
                  goals ? (closing_bytes <= 120 ? "met" : "missed") : ""});
}

void measure_short_cycles(const Settings& settings, const std::string& term, int length,
                          double goal, std::vector<Row>& rows) {
  PtyProgram typewriter(typewriter_options({{"TERM", term}}));
  pass_opening_screen(typewriter);
  std::size_t all_cycle_bytes = 0;
  static_cast<void>(cycle_bytes(typewriter, 0, length));
  for (int line = 1; line <= settings.echo_lines; ++line) {
    all_cycle_bytes += cycle_bytes(typewriter, line, length);
  }
  end_typing(typewriter);
  const double cycle = static_cast<double>(all_cycle_bytes) / settings.echo_lines;
  // The same measure as for long lines, but tiny here: 3 letters give 6 bytes, so a cycle of 30
  // bytes is already 5.00x.
  const double least = 2.0 * length;
  // With a goal of 0 the row still shows the ratio but leaves its last two columns empty.
  const bool goals = goal > 0;
  rows.push_back({"Terminal bytes per typing-loop cycle of a " + std::to_string(length) +
                      "-letter line (" + term + ")",
                  fixed(cycle, 0), fixed(least, 0) + " (the line moved up a row as plain text)",
                  fixed(cycle / least, 2) + "x", goals ? "at most " + fixed(goal, 2) + "x" : "",
                  goals ? ratio_verdict(cycle / least, goal) : ""});
}

}  // namespace bench::program
