/*
 * Looks up paper sizes in libpaper, by a given name or by the system's own choice, with the tables
 * open only while a call runs.
 */
#include "paper/pdf/system_paper.hpp"

#include <paper.h>
#include <stdlib.h>

namespace clacker::paper {
namespace {

// libpaper's tables, read for the length of one question.
struct Libpaper {
  Libpaper() { paperinit(); }
  ~Libpaper() { paperdone(); }
  Libpaper(const Libpaper&) = delete;
  Libpaper& operator=(const Libpaper&) = delete;

  std::optional<Media> size(const char* name) const {
    // systempapername() can return null, so null and empty names end as nullopt here.
    const struct paper* found = name == nullptr || *name == '\0' ? nullptr : paperinfo(name);
    if (found == nullptr) return std::nullopt;
    return Media{papername(found), paperpswidth(found), paperpsheight(found), {}};
  }
};

}  // namespace

std::optional<Media> libpaper_media(const std::string& name) {
  const Libpaper libpaper;
  return libpaper.size(name.c_str());
}

Media system_media() {
  // Declared first, so that paperinit() has run before systempapername() is asked.
  const Libpaper libpaper;
  char* name = systempapername();
  std::optional<Media> media = libpaper.size(name);
  free(name);
  return media ? *media : letter_media();
}

}  // namespace clacker::paper
