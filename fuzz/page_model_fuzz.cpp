// The virtual printer's page model on any byte stream.
//
// Input: byte 0 (and 1) say where to cut the rest in two; the rest is the stream.
//
// Checked: fed in two pieces, the stream makes the very pages it makes whole (no escape
// sequence, parameter or data count depends on where a read ended); every cell lies within the
// line, the cells of a line are in order, and none is empty; the paper is never longer than the
// feeds in the stream can have made it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "paper/model/page_model.hpp"

namespace {

using namespace clacker::paper;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool same_pages(std::span<const Page> a, std::span<const Page> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t p = 0; p < a.size(); ++p) {
    for (std::size_t l = 0; l < a[p].lines.size(); ++l) {
      const auto& x = a[p].lines[l].cells;
      const auto& y = b[p].lines[l].cells;
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const Cell& c, const Cell& d) {
            return c.x_units == d.x_units && c.width_units == d.width_units &&
                   c.strikes == d.strikes;
          })) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = (data[0] | (data[1] << 8)) % (stream.size() + 1);

  PagePrinter whole;
  whole.feed(stream);
  PagePrinter pieces;
  pieces.feed(stream.substr(0, cut));
  pieces.feed(stream.substr(cut));
  require(same_pages(whole.pages(), pieces.pages()), "pieces make the same pages as the whole");

  for (const Page& page : whole.pages()) {
    for (const Line& line : page.lines) {
      int previous = -1;
      for (const Cell& cell : line.cells) {
        require(cell.x_units >= 0 && cell.x_units + cell.width_units <= kLineWidthUnits,
                "a cell lies within the line");
        require(cell.x_units >= previous, "cells in order");
        require(!cell.strikes.empty(), "a cell holds a strike");
        previous = cell.x_units;
      }
    }
  }
  // Every page after the first took a feed (line feed, form feed, or a full line's wrap, which
  // needs at least one printed byte).
  require(whole.pages().size() <= 1 + stream.size(), "no more pages than feeds");
  return 0;
}
