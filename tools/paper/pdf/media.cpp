/*
 * Fits the fixed-size form into the area a sheet's margins leave, shrinking it when needed and
 * centring it.
 */
#include "paper/pdf/media.hpp"

#include <algorithm>

namespace clacker::paper {

Media letter_media() {
  return {"letter", 612, 792, {}};
}

double margin_or_unreported(double reported) {
  return reported > 0 ? reported : kUnreportedMargin;
}

FormPlacement place_form(const Media& media) {
  const Margins& margins = media.margins;
  const double width = std::max(0.0, media.width - margins.left - margins.right);
  const double height = std::max(0.0, media.height - margins.top - margins.bottom);
  // Letter with 18 point margins leaves 576 by 756, so the scale is 756 / 792, about 0.95, and
  // left becomes about 31.
  const double scale = std::min({1.0, width / kFormWidth, height / kFormHeight});
  return {margins.left + (width - kFormWidth * scale) / 2,
          margins.top + (height - kFormHeight * scale) / 2, scale};
}

}  // namespace clacker::paper
