// The sheet a page is drawn on: its size and the margins its printer cannot print in, and where
// the printer's 66 lines of 80 columns go on it. Pure: sizes in, placement out.
//
// The form (80 pica columns by 66 lines, 8 by 11 inches) goes inside the margins, centred in the
// printable area; where it does not fit at 10 characters and 6 lines per inch it is scaled down
// evenly, never cropped, so that every character a person typed is on the sheet.
#pragma once

#include <string>

namespace clacker::paper {

inline constexpr double kPointsPerInch = 72.0;
// Where a printer reports no margin on a side: most page printers cannot print nearer the edge.
inline constexpr double kUnreportedMargin = kPointsPerInch / 4;

// In points.
struct Margins {
  double left = kUnreportedMargin;
  double right = kUnreportedMargin;
  double top = kUnreportedMargin;
  double bottom = kUnreportedMargin;
};

struct Media {
  std::string name;  // as the page and its job name it: libpaper's, or the printer's media
  double width = 612;
  double height = 792;
  Margins margins;
};

// US Letter with the margins most printers need: where nothing says otherwise.
Media letter_media();

// A reported margin, or kUnreportedMargin where the printer reports none (0: no edge known).
double margin_or_unreported(double reported);

// Where the form goes: its top left corner on the sheet and the scale it is drawn at (1 when it
// fits at its own size).
struct FormPlacement {
  double left = 0;
  double top = 0;
  double scale = 1;
};

FormPlacement place_form(const Media& media);

// The form's own size at scale 1, in points.
inline constexpr double kFormWidth = 8 * kPointsPerInch;
inline constexpr double kFormHeight = 11 * kPointsPerInch;

}  // namespace clacker::paper
