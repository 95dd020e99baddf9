#include "paper/pdf/page_drawer.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include "charset/cp437.hpp"

namespace clacker::paper {
namespace {

constexpr double kPointsPerUnit = kPointsPerInch / kUnitsPerInch;
constexpr double kLineHeight = kPointsPerInch / 6.0;
static_assert(kLineWidthUnits * kPointsPerUnit == kFormWidth);
static_assert(kLinesPerPage * kLineHeight == kFormHeight);
constexpr char32_t kFullBlock = U'\u2588';

int face_index(const Style& style) {
  return (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
}

// Every code point that code page 437 shows.
// Asked of every candidate font and every face: made once.
const std::vector<char32_t>& code_page_glyphs() {
  static const std::vector<char32_t> glyphs = [] {
    std::vector<char32_t> all;
    for (int code = 0; code < 256; ++code) {
      all.push_back(charset::cp437_to_unicode(static_cast<std::uint8_t>(code)));
    }
    return all;
  }();
  return glyphs;
}

bool covers_code_page(FcPattern* font) {
  FcCharSet* characters = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch) return false;
  for (const char32_t glyph : code_page_glyphs()) {
    if (!FcCharSetHasChar(characters, glyph)) return false;
  }
  return true;
}

// The closest monospace font to the wanted one that has every glyph, ready to draw with.
FcPattern* find_font(int weight, int slant) {
  FcPattern* wanted = FcPatternCreate();
  if (wanted == nullptr) return nullptr;
  FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans Mono"));
  FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcPatternAddInteger(wanted, FC_SPACING, FC_MONO);
  FcPatternAddInteger(wanted, FC_WEIGHT, weight);
  FcPatternAddInteger(wanted, FC_SLANT, slant);
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcFontSet* candidates = FcFontSort(nullptr, wanted, FcFalse, nullptr, &result);
  FcPattern* found = nullptr;
  for (int index = 0; candidates != nullptr && index < candidates->nfont && found == nullptr;
       ++index) {
    FcPattern* font = candidates->fonts[index];
    int spacing = 0;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch || spacing != FC_MONO) {
      continue;
    }
    if (covers_code_page(font)) found = FcFontRenderPrepare(nullptr, wanted, font);
  }
  if (candidates != nullptr) FcFontSetDestroy(candidates);
  FcPatternDestroy(wanted);
  return found;
}

// cairo's output, kept in memory. No exception may cross cairo's frames.
cairo_status_t append_to(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

// fontconfig does not survive running out of memory while it reads its configuration (it goes
// on with rules half made, and crashes on them); so before it is first asked, the room it needs
// (under 3 MB, measured, and a margin) must be there to be had. What a limit on the address
// space refuses is told here as running out of memory instead.
bool room_for_fontconfig() {
  constexpr std::size_t kFontconfigNeeds = 8u << 20;
  void* room = mmap(nullptr, kFontconfigNeeds, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, kFontconfigNeeds);
  return true;
}

struct SurfaceGone {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextGone {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

}  // namespace

struct PageDrawer::Fonts {
  struct Face {
    cairo_font_face_t* face = nullptr;
    std::unordered_map<char32_t, unsigned long> glyph_of;
    unsigned long glyph(char32_t code_point) const {
      const auto found = glyph_of.find(code_point);
      return found == glyph_of.end() ? 0 : found->second;
    }
  };
  std::array<Face, 4> faces;                                   // regular, bold, italic, bold italic
  std::map<std::pair<int, int>, cairo_scaled_font_t*> scaled;  // by face and width in units
  cairo_font_options_t* options = nullptr;
  // The regular face at size 1: the glyph advance, and the full block's top and height, which
  // set the scale so that a block fills its cell exactly.
  double advance = 0;
  double block_top = 0;
  double block_height = 0;

  ~Fonts() {
    for (auto& [key, font] : scaled) cairo_scaled_font_destroy(font);
    for (Face& face : faces) {
      if (face.face != nullptr) cairo_font_face_destroy(face.face);
    }
    if (options != nullptr) cairo_font_options_destroy(options);
  }

  // Draws one line of a page, from the form's left edge, its glyphs' baseline at baseline_y.
  void draw_line(cairo_t* cr, const Line& line, double baseline_y);

  cairo_scaled_font_t* at(int face, int width_units) {
    const auto key = std::make_pair(face, width_units);
    if (const auto found = scaled.find(key); found != scaled.end()) return found->second;
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, width_units * kPointsPerUnit / advance,
                            kLineHeight / block_height);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* font = cairo_scaled_font_create(faces[static_cast<std::size_t>(face)].face,
                                                         &size, &identity, options);
    scaled.emplace(key, font);
    return font;
  }
};

PageDrawer::PageDrawer() : fonts_(std::make_unique<Fonts>()) {
  // No font to draw with: the drawer is not ready, and says why.
  const auto fail = [this](const char* why) {
    failure_ = why;
    fonts_.reset();
  };
  if (!room_for_fontconfig() || FcInit() == FcFalse) {
    fail("out of memory");
    return;
  }
  fonts_->options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fonts_->options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fonts_->options, CAIRO_HINT_STYLE_NONE);
  const std::array<std::pair<int, int>, 4> styles = {
      std::pair{FC_WEIGHT_REGULAR, FC_SLANT_ROMAN}, std::pair{FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
      std::pair{FC_WEIGHT_REGULAR, FC_SLANT_OBLIQUE}, std::pair{FC_WEIGHT_BOLD, FC_SLANT_OBLIQUE}};
  for (std::size_t index = 0; index < styles.size(); ++index) {
    FcPattern* font = find_font(styles[index].first, styles[index].second);
    if (font == nullptr) {
      fail("no monospace font with every code page 437 glyph, such as fonts-dejavu-core's");
      return;
    }
    Fonts::Face& face = fonts_->faces[index];
    face.face = cairo_ft_font_face_create_for_pattern(font);
    FcPatternDestroy(font);
    if (const cairo_status_t status = cairo_font_face_status(face.face);
        status != CAIRO_STATUS_SUCCESS) {
      fail(cairo_status_to_string(status));
      return;
    }
    cairo_matrix_t unit;
    cairo_matrix_init_identity(&unit);
    cairo_scaled_font_t* measure =
        cairo_scaled_font_create(face.face, &unit, &unit, fonts_->options);
    for (const char32_t code_point : code_page_glyphs()) {
      const std::string utf8 = charset::utf8_bytes(code_point);
      cairo_glyph_t* glyphs = nullptr;
      int count = 0;
      if (cairo_scaled_font_text_to_glyphs(measure, 0, 0, utf8.data(),
                                           static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                           nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
          count == 1) {
        face.glyph_of[code_point] = glyphs[0].index;
      }
      cairo_glyph_free(glyphs);
    }
    if (index == 0) {
      cairo_glyph_t block{face.glyph_of[kFullBlock], 0, 0};
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(measure, &block, 1, &extents);
      fonts_->advance = extents.x_advance;
      fonts_->block_top = -extents.y_bearing;
      fonts_->block_height = extents.height;
    }
    const bool usable = cairo_scaled_font_status(measure) == CAIRO_STATUS_SUCCESS;
    cairo_scaled_font_destroy(measure);
    if (!usable || fonts_->advance <= 0 || fonts_->block_height <= 0) {
      fail("the monospace font that fontconfig found cannot be drawn with");
      return;
    }
  }
}

PageDrawer::~PageDrawer() = default;

bool PageDrawer::ready() const {
  return fonts_ != nullptr;
}

namespace {

// The continuous form's marks on the sheet: green bars under every other three lines (on the
// form, placed and scaled as its lines are), tractor holes every half inch in the side margins
// and the perforation at the sheet's top and bottom edges.
void draw_form(cairo_t* cr, const Media& media, const FormPlacement& form, Look look) {
  if (look == Look::plain) return;
  if (look == Look::greenbar) {
    cairo_save(cr);
    cairo_translate(cr, form.left, form.top);
    cairo_scale(cr, form.scale, form.scale);
    cairo_set_source_rgb(cr, 0.86, 0.94, 0.86);
    for (int band = 0; band < kLinesPerPage; band += 6) {
      cairo_rectangle(cr, 0, band * kLineHeight, kFormWidth, 3 * kLineHeight);
    }
    cairo_fill(cr);
    cairo_restore(cr);
  }
  const double left_margin = form.left;
  const double right_margin = media.width - form.left - kFormWidth * form.scale;
  const double radius =
      std::min(5.0 / 64 * kPointsPerInch, 0.35 * std::min(left_margin, right_margin));
  cairo_set_line_width(cr, 0.5);
  for (double y = kPointsPerInch / 4; y < media.height; y += kPointsPerInch / 2) {
    for (const double x : {left_margin / 2, media.width - right_margin / 2}) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, radius, 0, 2 * std::numbers::pi);
    }
  }
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
  cairo_stroke(cr);
  const double dashes[] = {3, 3};
  cairo_set_dash(cr, dashes, 2, 0);
  for (const double y : {0.75, media.height - 0.75}) {
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, media.width, y);
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// A stretch of a line in one face at one width: drawn in one call whose text is the stretch as
// it reads, blanks included, so that the PDF carries it whole (cairo writes it as the span's
// actual text) and a reader takes each line in order rather than cutting aligned lines into
// columns.
struct Segment {
  int face = 0;
  int width_units = 0;
  std::vector<cairo_glyph_t> glyphs;
  std::string utf8;
};

// A strike in another face than its place's segment (a bold overstrike on a plain letter).
struct Overstrike {
  int face = 0;
  int width_units = 0;
  cairo_glyph_t glyph{};
};

}  // namespace

void PageDrawer::Fonts::draw_line(cairo_t* cr, const Line& line, double baseline_y) {
  std::vector<Segment> segments;
  std::vector<Overstrike> overstrikes;
  const auto segment = [&](int face, int width_units) -> Segment& {
    if (segments.empty() || segments.back().face != face ||
        segments.back().width_units != width_units) {
      segments.push_back({face, width_units, {}, {}});
    }
    return segments.back();
  };
  const auto space = [&](Segment& into, double x) {
    into.glyphs.push_back({faces[static_cast<std::size_t>(into.face)].glyph(U' '), x, baseline_y});
    into.utf8 += ' ';
  };
  // The blanks the head passed over are spaces in the text; they join the stretch before them.
  int end_units = 0;
  for (const Cell& cell : line.cells) {
    for (int x = end_units; x + cell.width_units <= cell.x_units; x += cell.width_units) {
      const bool joins = !segments.empty() && segments.back().width_units == cell.width_units;
      space(joins ? segments.back() : segment(0, cell.width_units), x * kPointsPerUnit);
    }
    end_units = std::max(end_units, cell.x_units + cell.width_units);
    const double x = cell.x_units * kPointsPerUnit;
    const char32_t shown = shown_glyph(cell);
    const auto shown_strike = std::find_if(cell.strikes.begin(), cell.strikes.end(),
                                           [&](const Strike& s) { return s.glyph == shown; });
    Segment& into = segment(face_index(shown_strike == cell.strikes.end() ? cell.strikes[0].style
                                                                          : shown_strike->style),
                            cell.width_units);
    if (blank(shown)) space(into, x);
    for (const Strike& strike : cell.strikes) {
      if (strike.style.underline) {
        cairo_rectangle(cr, x, baseline_y + 1.2, cell.width_units * kPointsPerUnit, 0.7);
        cairo_fill(cr);
      }
      if (blank(strike.glyph)) continue;
      const int face = face_index(strike.style);
      const cairo_glyph_t glyph{faces[static_cast<std::size_t>(face)].glyph(strike.glyph), x,
                                baseline_y};
      if (face == into.face) {
        into.glyphs.push_back(glyph);
      } else {
        overstrikes.push_back({face, cell.width_units, glyph});
      }
    }
    if (!blank(shown)) into.utf8 += charset::utf8_bytes(shown);
  }
  for (const Segment& drawn : segments) {
    cairo_set_scaled_font(cr, at(drawn.face, drawn.width_units));
    const cairo_text_cluster_t whole{static_cast<int>(drawn.utf8.size()),
                                     static_cast<int>(drawn.glyphs.size())};
    cairo_show_text_glyphs(cr, drawn.utf8.data(), static_cast<int>(drawn.utf8.size()),
                           drawn.glyphs.data(), static_cast<int>(drawn.glyphs.size()), &whole, 1,
                           cairo_text_cluster_flags_t{});
  }
  for (const Overstrike& drawn : overstrikes) {
    cairo_set_scaled_font(cr, at(drawn.face, drawn.width_units));
    cairo_show_glyphs(cr, &drawn.glyph, 1);
  }
}

PagePdf PageDrawer::draw_single_page_pdf(const Page& sheet, const PdfOptions& options) {
  if (!ready()) return {{}, failure_};
  PagePdf drawn;
  const Media& media = options.media;
  const FormPlacement form = place_form(media);
  // Owned from the start, so that running out of memory while drawing a line gives them back.
  std::unique_ptr<cairo_surface_t, SurfaceGone> surface(
      cairo_pdf_surface_create_for_stream(append_to, &drawn.bytes, media.width, media.height));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, options.title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "clacker-paper");
  {
    const std::unique_ptr<cairo_t, ContextGone> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    draw_form(cr, media, form, options.look);
    cairo_translate(cr, form.left, form.top);
    cairo_scale(cr, form.scale, form.scale);
    const double baseline = fonts_->block_top / fonts_->block_height * kLineHeight;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    for (std::size_t row = 0; row < sheet.lines.size(); ++row) {
      fonts_->draw_line(cr, sheet.lines[row], static_cast<double>(row) * kLineHeight + baseline);
    }
    cairo_show_page(cr);
    // A font or a path that could not be made leaves the context in error, not the surface.
    if (const cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
      return {{}, cairo_status_to_string(status)};
    }
  }
  cairo_surface_finish(surface.get());
  const cairo_status_t status = cairo_surface_status(surface.get());
  surface.reset();
  if (status != CAIRO_STATUS_SUCCESS) return {{}, cairo_status_to_string(status)};
  return drawn;
}

PagePdf draw_single_page_pdf(const Page& page, const PdfOptions& options) {
  PageDrawer drawer;
  return drawer.draw_single_page_pdf(page, options);
}

}  // namespace clacker::paper
#if defined(__SANITIZE_ADDRESS__)
// fontconfig 2.14 loses a few bytes for good while it parses its configuration, once a process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";  // standard error stays the program's own
}
#endif
