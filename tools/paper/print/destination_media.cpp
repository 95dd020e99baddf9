#include "paper/print/destination_media.hpp"

#include <array>

#include "paper/pdf/system_paper.hpp"

namespace clacker::paper {
namespace {

constexpr double kHundredthsOfMmPerPoint = 2540.0 / kPointsPerInch;

double points(int hundredths_of_mm) {
  return hundredths_of_mm / kHundredthsOfMmPerPoint;
}

int hundredths_of_mm(double points) {
  return static_cast<int>(points * kHundredthsOfMmPerPoint + 0.5);
}

// The PWG name of a size (iso_a4_210x297mm), as IPP names media.
std::string pwg_name(int width, int length) {
  const pwg_media_t* pwg = pwgMediaForSize(width, length);
  return pwg != nullptr && pwg->pwg != nullptr ? pwg->pwg : std::string();
}

// A media of the destination's by its PWG name, or by the name a PPD or an older client gives it
// (lpoptions -o media=A4).
bool media_by_name(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* name,
                   cups_size_t& size) {
  if (cupsGetDestMediaByName(http, dest, info, name, CUPS_MEDIA_FLAGS_DEFAULT, &size)) return true;
  const pwg_media_t* pwg = pwgMediaForPPD(name);
  if (pwg == nullptr) pwg = pwgMediaForLegacy(name);
  return pwg != nullptr &&
         cupsGetDestMediaByName(http, dest, info, pwg->pwg, CUPS_MEDIA_FLAGS_DEFAULT, &size);
}

bool lists(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* attribute) {
  return cupsFindDestSupported(http, dest, info, attribute) != nullptr;
}

// The media keyword for a size the destination has: its own name where it takes it, else the
// size's PWG name (a driver's size such as ..._borderless is no keyword a job may ask for).
std::string keyword_for(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                        const cups_size_t& size) {
  const std::array<std::string, 2> names = {size.media, pwg_name(size.width, size.length)};
  for (const std::string& name : names) {
    if (!name.empty() && cupsCheckDestSupported(http, dest, info, "media", name.c_str()) != 0) {
      return name;
    }
  }
  return names[1].empty() ? names[0] : names[1];
}

DestinationMedia of_destination(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                                const cups_size_t& size) {
  DestinationMedia found;
  found.job_media = keyword_for(http, dest, info, size);
  found.media = {
      found.job_media,
      points(size.width),
      points(size.length),
      {margin_or_unreported(points(size.left)), margin_or_unreported(points(size.right)),
       margin_or_unreported(points(size.top)), margin_or_unreported(points(size.bottom))}};
  return found;
}

// A size libpaper knows, for a destination that lists no media, named as its job names it.
DestinationMedia of_libpaper(Media media) {
  std::string keyword = pwg_name(hundredths_of_mm(media.width), hundredths_of_mm(media.height));
  if (!keyword.empty()) media.name = keyword;
  return {media, keyword.empty() ? media.name : keyword, true};
}

}  // namespace

std::optional<DestinationMedia> destination_media(http_t* http, cups_dest_t* dest,
                                                  cups_dinfo_t* info, const std::string* named,
                                                  std::string& refusal) {
  const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
  cups_size_t size{};
  std::optional<DestinationMedia> found;
  if (named == nullptr) {
    // libcups' own default is the user's option, else Letter or A4 whatever the printer says;
    // the printer's own default comes before that.
    const char* wanted = cupsGetOption("media", dest->num_options, dest->options);
    if (wanted == nullptr) {
      ipp_attribute_t* media_default = cupsFindDestDefault(http, dest, info, "media");
      if (media_default != nullptr) wanted = ippGetString(media_default, 0, nullptr);
    }
    if ((wanted != nullptr && media_by_name(http, dest, info, wanted, size)) ||
        cupsGetDestMediaDefault(http, dest, info, flags, &size)) {
      found = of_destination(http, dest, info, size);
    } else {
      found = of_libpaper(system_media());
    }
  } else if (media_by_name(http, dest, info, named->c_str(), size)) {
    found = of_destination(http, dest, info, size);
  } else if (const std::optional<Media> known = libpaper_media(*named)) {
    if (cupsGetDestMediaBySize(http, dest, info, hundredths_of_mm(known->width),
                               hundredths_of_mm(known->height), flags, &size)) {
      found = of_destination(http, dest, info, size);
    } else if (!lists(http, dest, info, "media")) {
      found = of_libpaper(*known);
    } else {
      refusal = "it has no " + *named + " paper";
      return std::nullopt;
    }
  } else {
    refusal = "no paper size is called " + *named;
    return std::nullopt;
  }
  found->no_scaling = !lists(http, dest, info, "print-scaling") ||
                      cupsCheckDestSupported(http, dest, info, "print-scaling", "none");
  return found;
}

}  // namespace clacker::paper
