// The measurements of bench_program, each a file of its own: each runs the typewriter (and its
// baseline) in pseudo-terminals and adds its lines to the table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "program_common.hpp"

namespace bench::program {

// Key to echo, typed key by key into the typewriter and the echo baseline in turn, and the
// terminal bytes of each echo (program_echo.cpp).
void measure_terminal(const Settings& settings, PeakMemory& memory, std::vector<Row>& rows);

// The bytes of a typing-loop cycle, of a full redraw and of the closing screen with the
// terminal's restore, on one type of terminal. Each screen is checked: the one left by the
// cycles is the same, cell for cell, as the full redraw of it, and the closing screen is blank
// with the cursor at row 20 (program_screen_bytes.cpp).
void measure_screen_bytes(const Settings& settings, const std::string& term,
                          std::vector<Row>& rows);
// The bytes of a typing-loop cycle of a short line, where what the cursor costs shows most, on
// one type of terminal: the first line, which brings the repeat hint, is not counted.
// `length` letters a line, against `goal` times the line moved up a row as plain text (none: 0).
void measure_short_cycles(const Settings& settings, const std::string& term, int length,
                          double goal, std::vector<Row>& rows);

// The largest window a terminal can report, beside the usual 80x25, and a storm of random
// window sizes up to it, with the screen emulated at the window's top left (all the program
// draws): the time to the opening screen's key prompt, private memory, how many redraws the
// storm cost, the time from its last resize to the redraw, and a key typed after it
// (program_window_sizes.cpp).
void measure_window_sizes(const Settings& settings, std::vector<Row>& rows);

// The typewriter behind a 9600-baud line on a VT220, beside the same screens as plain text
// through the same line. Every screen must end up the same, cell for cell, as on a fast line,
// and each slide must have shown every one of its steps (program_slow_line.cpp).
void measure_slow_line(const Settings& settings, const std::filesystem::path& work,
                       std::vector<Row>& rows);

// Exec to the first byte on the terminal, and to the first visible cell (program_start.cpp).
void measure_start(const Settings& settings, std::vector<Row>& rows);

// Bytes per second from Enter to the line's last byte at the printer, over many lines; the same
// lines' rate from their first byte to their last beside a loop that writes one byte per write
// into the same device; and how soon after Enter a line's first byte is there
// (program_printer.cpp).
void measure_printer_throughput(const Settings& settings, const std::filesystem::path& work,
                                PeakMemory& memory, std::vector<Row>& rows);
// The same over a network printer's TCP connection on the loopback interface: the typewriter and
// the loop each on a listener of their own, since a printer serves one connection at a time.
void measure_network_printer_throughput(const Settings& settings, const std::filesystem::path& work,
                                        std::vector<Row>& rows);

// Write calls per printer byte, seen by strace, beside cat's (program_printer_writes.cpp).
void measure_printer_writes(const std::filesystem::path& work, std::vector<Row>& rows);

// The opening tones recorded to a WAV file, against the lengths the tone player means to give
// them, 99 and 198 of its ticks of 2048 / 1193180 s (33 player ticks for each clock tick of a
// call) to the sample, and no gap between them (program_tones.cpp).
void measure_tones(const std::filesystem::path& work, std::vector<Row>& rows);

}  // namespace bench::program
