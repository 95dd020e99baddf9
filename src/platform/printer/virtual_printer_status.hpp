// The word that clacker-paper, the virtual printer, keeps for the typewriter about its paper: a
// file "status" beside the link it gives as LPT1, holding one line. A pseudo-terminal tells its
// writer nothing about its reader, so this is how the typewriter learns, before each line, that
// the paper file takes no more bytes, and ends with the error a printer out of paper gives.
//
// The file is written once at start, while there is room, and only rewritten in place after
// that, within its first block: telling that the disk is full needs no room on any disk.
// Shared by both programs, so that the writer and the reader agree by construction.
#pragma once

#include <optional>
#include <string_view>

namespace clacker::platform {

inline constexpr std::string_view kVirtualPrinterStatusName = "status";

enum class VirtualPaper {
  ready,   // bytes are taken, and what the pseudo-terminal holds has room on the disk
  out,     // no room left: no byte more is taken (the disk, or the device, is full)
  failed,  // the paper file refuses bytes for another reason; clacker-paper says which
};

// The file's whole content for each state, a line end included.
constexpr std::string_view virtual_paper_line(VirtualPaper paper) {
  switch (paper) {
    case VirtualPaper::ready:
      return "ready\n";
    case VirtualPaper::out:
      return "paper out\n";
    case VirtualPaper::failed:
      return "failed\n";
  }
  return "ready\n";
}

// What a content read from the file says; nullopt for anything else (not clacker-paper's).
constexpr std::optional<VirtualPaper> parse_virtual_paper(std::string_view content) {
  for (const VirtualPaper paper : {VirtualPaper::ready, VirtualPaper::out, VirtualPaper::failed}) {
    if (content == virtual_paper_line(paper)) return paper;
  }
  return std::nullopt;
}

}  // namespace clacker::platform
