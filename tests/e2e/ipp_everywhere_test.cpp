// The virtual printer printing page by page on an IPP Everywhere printer that takes one job at a
// time (ippeveprinter, which answers server-error-busy while a job prints): every page is waited
// for and printed, none lost, and the report counts the retries. The printer needs DNS-SD, so the
// printer, its dbus and avahi daemons and clacker-paper run in namespaces of their own (mount,
// network, process ids): nothing of it reaches the machine's own, and all of it ends with the run.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/files.hpp"
#include "harness/page_text.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrinterProgram = "/usr/sbin/ippeveprinter";
constexpr int kPrinterPort = 8631;  // in a network of the run's own
constexpr int kNoNamespace = 90;    // the run's own status when the namespaces cannot be made

// The printer "prints" a job by running this with the document: it holds the job (and so the
// printer) until the file release exists, then keeps the document in out/ under its turn.
std::string job_command(const fs::path& directory) {
  const std::string out = (directory / "out").string();
  return "#!/bin/sh\n"
         "while [ ! -e '" +
         (directory / "release").string() +
         "' ]; do sleep 0.02; done\n"
         "n=$(ls '" +
         out + "' | wc -l)\n" + "cp \"$1\" '" + out + "/.part' && mv '" + out + "/.part' '" + out +
         "/'$(printf '%03d' $n).pdf\n";
}

// The run: daemons of its own, the printer, and clacker-paper with the command.
std::string run_script(const fs::path& directory, const std::string& address,
                       const std::string& command) {
  const std::string log = (directory / "printer.log").string();
  return "#!/bin/sh\n"
         "{ mount -t tmpfs tmpfs /run && mkdir -p /run/dbus /run/avahi-daemon &&\n"
         "  ip link set lo up && dbus-daemon --system --fork --nopidfile &&\n"
         "  avahi-daemon --no-drop-root --no-chroot -D; } >/dev/null 2>&1 || exit " +
         std::to_string(kNoNamespace) + "\n" + kPrinterProgram + " -n localhost -p " +
         std::to_string(kPrinterPort) + " -r off -f application/pdf -c '" +
         (directory / "job.sh").string() + "' 'One at a time' > '" + log +
         "' 2>&1 &\n"
         "until ipptool -q " +
         address +
         " get-printer-attributes.test 2>/dev/null; do sleep 0.05; done\n"
         "'" +
         clacker_paper_program + "' --print " + address + " '" +
         (directory / "paper.txt").string() + "' -- /bin/sh -c " + shell_quoted(command) + "\n";
}

TEST(IppEverywhere, APrinterThatTakesOneJobAtATimeIsWaitedForAndPrintsEveryPage) {
  if (access(kPrinterProgram, X_OK) != 0) GTEST_SKIP() << "no ippeveprinter (cups-ipp-utils)";
  if (geteuid() != 0 || command_output("unshare -m -n -p -f true && echo made") != "made\n") {
    GTEST_SKIP() << "namespaces of the test's own need root";
  }
  ScratchDirectory directory;
  const fs::path& here = directory.path();
  fs::create_directory(here / "out");
  fs::create_directory(here / "runtime");
  std::ofstream(here / "job.sh") << job_command(here);
  fs::permissions(here / "job.sh", fs::perms::owner_all);
  const std::string address = "ipp://localhost:" + std::to_string(kPrinterPort) + "/ipp/print";
  // 140 lines: two whole pages and a third begun, all sent while the first job holds the printer.
  std::ofstream(here / "run.sh") << run_script(
      here, address, "for i in $(seq 1 140); do printf 'line %d\\r\\n' $i; done > \"$LPT1\"");
  Session session(SessionOptions({"/usr/bin/unshare", "-m", "-n", "-p", "-f", "/bin/sh",
                                  (here / "run.sh").string()})
                      .set("PATH", "/usr/sbin:/usr/bin:/sbin:/bin")
                      // Its process ids are not the machine's: what it leaves among them would
                      // look like the leftovers of ended runs to every other clacker-paper.
                      .set("XDG_RUNTIME_DIR", (here / "runtime").string())
                      .set("TMPDIR", (here / "runtime").string())
                      .size(25, 200));

  // Once the printer has said it is busy, the first job may end.
  const auto deadline = std::chrono::steady_clock::now() + default_timeout;
  while (read_file(here / "printer.log").find("server-error-busy") == std::string::npos) {
    ASSERT_TRUE(session.running()) << session.describe();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(here / "printer.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ofstream(here / "release").put('\n');

  const ExitStatus status = session.wait_exit(std::chrono::seconds(40));
  if (status == ExitStatus::exited(kNoNamespace)) GTEST_SKIP() << "no namespaces for the printer";
  EXPECT_EQ(status, ExitStatus::exited(0)) << session.describe();
  const std::string& said = session.output();
  EXPECT_NE(said.find("clacker-paper: 3 pages printed on " + address + " (it was busy: "),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("did not print"), std::string::npos) << said;
  std::vector<fs::path> printed;
  for (const fs::directory_entry& entry : fs::directory_iterator(here / "out")) {
    if (!entry.path().filename().string().starts_with('.')) printed.push_back(entry.path());
  }
  std::sort(printed.begin(), printed.end());
  ASSERT_EQ(printed.size(), 3U) << read_file(here / "printer.log");
  EXPECT_EQ(page_text(printed[0]), numbered_lines(1, 66) + "\f");
  EXPECT_EQ(page_text(printed[1]), numbered_lines(67, 132) + "\f");
  EXPECT_EQ(page_text(printed[2]), numbered_lines(133, 140) + "\f");
}

}  // namespace
}  // namespace e2e
