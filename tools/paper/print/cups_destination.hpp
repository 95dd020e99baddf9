// A destination of the CUPS printing system (libcups), the print destination of the program:
// a queue by name as `lpstat -e` lists it, the user's default one, or a printer by its ipp:// or
// ipps:// address. Checked once before anything is printed; then every page is a job of its own,
// sent as application/pdf, and followed by asking after the job's state.
//
// The checks run on the caller's thread; submit and progress on one other thread, which opens
// the connection it uses (libcups keeps its last error per thread).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "paper/pdf/media.hpp"
#include "paper/print/print_destination.hpp"

namespace clacker::paper {

class CupsDestination final : public PrintDestination {
 public:
  // DEST as the user gave it: "default", a destination name (NAME or NAME/INSTANCE) or an
  // ipp:// or ipps:// address. nullptr when it cannot print a PDF now, with one line in refusal
  // saying why (unknown, not accepting jobs, server unreachable, no PDF) and which destinations
  // there are.
  static std::unique_ptr<CupsDestination> open(const std::string& given, std::string& refusal);

  ~CupsDestination() override;
  CupsDestination(const CupsDestination&) = delete;
  CupsDestination& operator=(const CupsDestination&) = delete;

  // The destination as the user knows it: its queue name, or the address given.
  const std::string& name() const;

  // The paper to draw on, with the margins the destination reports for it: the one named (a
  // media name of the destination's, or a size libpaper knows), else the destination's default.
  // From now on every job asks for it, unscaled. nullopt when the destination has no such paper,
  // with one line in refusal saying so. Called before the first job, on the checks' thread.
  std::optional<Media> choose_media(const std::optional<std::string>& named, std::string& refusal);

  Submission submit(const std::string& title, const std::string& pdf) override;
  JobProgress progress(int job_id) override;

  struct State;

 private:
  explicit CupsDestination(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace clacker::paper
