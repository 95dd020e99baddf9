// The paper sizes that the system knows (libpaper): by name, and the one it prefers (PAPERSIZE,
// then the file PAPERCONF names, then /etc/papersize). Each with the margins of a printer that
// reports none. Called from one thread, at start.
#pragma once

#include <optional>
#include <string>

#include "paper/pdf/media.hpp"

namespace clacker::paper {

// The size libpaper gives this name (a4, letter, legal, ...; any case), named as libpaper names
// it; nullopt when it knows none.
std::optional<Media> libpaper_media(const std::string& name);

// The system's paper, or US Letter where it names none that libpaper knows.
Media system_media();

}  // namespace clacker::paper
