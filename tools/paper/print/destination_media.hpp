// The paper a destination's jobs are drawn on, asked of the printing system (libcups): its size
// and the margins the destination reports for it, and the media keyword each job asks for.
// Called on the thread that holds the connection.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>

#include "paper/pdf/media.hpp"

namespace clacker::paper {

struct DestinationMedia {
  Media media;             // its name is the job's media keyword, or libpaper's name
  std::string job_media;   // media=...
  bool no_scaling = true;  // print-scaling=none may be asked (the destination does not refuse it)
};

// named: a media name of the destination's, or a size that libpaper knows and the destination
// has; null for the destination's default (the user's "media" option, else its media-default).
// A destination that lists no media at all (a raw queue) gets the size libpaper gives. nullopt
// with refusal (its words, without the destination's name) when it has no such paper.
std::optional<DestinationMedia> destination_media(http_t* http, cups_dest_t* dest,
                                                  cups_dinfo_t* info, const std::string* named,
                                                  std::string& refusal);

}  // namespace clacker::paper
