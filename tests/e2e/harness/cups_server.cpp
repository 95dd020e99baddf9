/*
 * Runs a private CUPS scheduler whose settings, spool, logs and queues live under one scratch
 * directory. The constructor checks what is installed, lays out the files, writes the settings and
 * starts the scheduler, in that order, since each step uses the paths of the one before. Queues
 * are then made with the CUPS command-line tools over the private socket, and their jobs reach a
 * shell backend that keeps them as files. Tests read those files back, or arm a marker file that
 * makes the backend fail one job.
 */
#include "harness/cups_server.hpp"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "harness/files.hpp"
#include "harness/system_error.hpp"
#include "harness/tcp_printer.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemServerBin = "/usr/lib/cups";
constexpr const char* kScheduler = "/usr/sbin/cupsd";
constexpr const char* kPdfPrinterBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kPdfPrinterSettings = "/etc/cups/cups-pdf.conf";
constexpr const char* kPdfPrinterDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

// The backend: with no argument it names its scheme, as backends do for lpinfo; else it keeps
// the job (argument 6, or standard input), its title (argument 3) and its options (argument 5)
// in the directory of its URI, each file renamed into place whole. A file .fail-next there makes
// it fail one job instead.
constexpr const char* kKeepBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct keep "Unknown" "Jobs kept as files"'
  exit 0
fi
dir=${DEVICE_URI#keep:}
if [ -e "$dir/.fail-next" ]; then
  rm -f "$dir/.fail-next"
  echo "ERROR: the paper is jammed" >&2
  exit 1
fi
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/.$1.pdf" || exit 1
printf '%s' "$3" > "$dir/.$1.title" || exit 1
printf '%s' "$5" > "$dir/.$1.options" || exit 1
mv "$dir/.$1.title" "$dir/$1.title" && mv "$dir/.$1.options" "$dir/$1.options" &&
  mv "$dir/.$1.pdf" "$dir/$1.pdf"
)";

// A document format of the tests' own, and a driver that takes only that: no filter of the
// system's turns PDF into it, so a queue with this driver takes no PDF whatever is installed.
constexpr const char* kOwnFormat = "application/vnd.clacker-test";
// The cupsFilter line names the format, a cost of 0 and "-" for no filter program, so data of that
// format goes through unconverted.
constexpr const char* kOwnFormatDriver = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "CLACKER.PPD"
*Manufacturer: "Clacker tests"
*Product: "(Own format only)"
*ModelName: "Own format only"
*ShortNickName: "Own format only"
*NickName: "Own format only"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.clacker-test 0 -"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
)ppd";

// Connecting is the test, since a socket file may exist with nobody listening. The address starts
// zeroed and the copy stops one byte short, so the path stays null-terminated.
bool accepts(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

void write_text(const fs::path& path, const std::string& text, fs::perms permissions) {
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // permissions change.
  std::ofstream(path) << text;
  fs::permissions(path, permissions);
}

// Makes one shell word of any text: a single quote closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// A constructor that throws gets no destructor call, so the checks come before anything is
// started, and start_scheduler itself ends a scheduler that fails to come up.
CupsServer::CupsServer(const fs::path& scratch, Printers printers)
    : root_(scratch / "cups"), pdf_printer_(printers == Printers::with_pdf_printer) {
  if (access(kScheduler, X_OK) != 0) {
    throw std::runtime_error("no CUPS scheduler at " + std::string(kScheduler) +
                             " (scripts/install-deps.sh test installs cups-daemon)");
  }
  if (pdf_printer_ && (!fs::exists(kPdfPrinterBackend) || !fs::exists(kPdfPrinterSettings))) {
    throw std::runtime_error(
        "no PDF printer driver (scripts/install-deps.sh test installs printer-driver-cups-pdf)");
  }
  if (pdf_printer_ && geteuid() != 0) {
    throw std::runtime_error("the PDF printer's backend needs root");
  }
  // The scheduler's user must reach its files through the test's own directory.
  fs::permissions(scratch, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  lay_out_files();
  write_settings();
  start_scheduler();
}

void CupsServer::lay_out_files() {
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  // The empty name stands for root_ itself. Permissions are set explicitly because the umask may
  // have narrowed those given at creation.
  for (const char* directory :
       {"", "etc", "bin", "bin/backend", "spool", "cache", "state", "log", "tmp", "jobs"}) {
    fs::create_directories(root_ / directory);
    fs::permissions(root_ / directory, open_to_all);
  }
  // The filters, run as the scheduler's user, keep their temporary files here.
  fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
  // The backend directory is left out of these links on purpose: bin/backend is the test's own, so
  // the scheduler finds only the backends put there below.
  for (const char* part : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"}) {
    if (fs::exists(fs::path(kSystemServerBin) / part)) {
      fs::create_directory_symlink(fs::path(kSystemServerBin) / part, root_ / "bin" / part);
    }
  }
  // CUPS runs a backend that others may read and execute as its unprivileged user, even when the
  // scheduler is root, so the directories the backend writes to must be open to that user.
  write_text(root_ / "bin/backend/keep", kKeepBackend, open_to_all);
  if (pdf_printer_) {
    fs::create_symlink(kPdfPrinterBackend, root_ / "bin/backend/cups-pdf");
    for (const char* directory : {"pdf", "pdf-spool"}) {
      fs::create_directory(root_ / directory);
      fs::permissions(root_ / directory, fs::perms::all);
    }
    // Out and AnonDirName name the same directory, so output lands in one place whether or not the
    // job's user is known, and pdf_printer_output needs to look only there.
    write_text(root_ / "etc/cups-pdf.conf",
               "Out " + (root_ / "pdf").string() + "\nAnonDirName " + (root_ / "pdf").string() +
                   "\nSpool " + (root_ / "pdf-spool").string() + "\nLog " +
                   (root_ / "log").string() + "\nUserUMask 0000\n",
               open_to_all);
  }
  // The scheduler reads .types files from its ServerRoot, which is etc here. The line declares the
  // type without a rule for recognising it, so a job has to name the format itself.
  write_text(root_ / "etc/clacker.types", std::string(kOwnFormat) + "\n", open_to_all);
  write_text(root_ / "etc/own-format.ppd", kOwnFormatDriver, open_to_all);
}

void CupsServer::write_settings() {
  port_ = unused_loopback_port();
  socket_ = (root_ / "cups.sock").string();
  // The port serves the ipp addresses from uri, the socket the commands of run. No authentication
  // is asked and the policy denies nobody, so lpadmin works without a password.
  write_text(root_ / "etc/cupsd.conf",
             "Listen 127.0.0.1:" + std::to_string(port_) + "\nListen " + socket_ +
                 "\nBrowsing Off\nWebInterface No\nLogLevel info\nDefaultAuthType None\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                 "</Policy>\n",
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                 fs::perms::others_read);
  std::string files;
  // Started by root, the scheduler runs its helpers as lp, so lp must own the jobs directory.
  // Otherwise everything runs as the test's own user and no User or Group line is written.
  if (geteuid() == 0) {
    files += "User lp\nGroup lp\nSystemGroup root\n";
    const passwd* lp = getpwnam("lp");
    const group* lp_group = getgrnam("lp");
    if (lp == nullptr || lp_group == nullptr) throw std::runtime_error("no user or group lp");
    if (chown((root_ / "jobs").c_str(), lp->pw_uid, lp_group->gr_gid) != 0) {
      throw_system_error("chown");
    }
  } else {
    fs::permissions(root_ / "jobs", fs::perms::all);
  }
  for (const auto& [key, directory] :
       std::vector<std::pair<std::string, std::string>>{{"ServerRoot", "etc"},
                                                        {"ServerBin", "bin"},
                                                        {"RequestRoot", "spool"},
                                                        {"CacheDir", "cache"},
                                                        {"StateDir", "state"},
                                                        {"TempDir", "tmp"}}) {
    files += key + " " + (root_ / directory).string() + "\n";
  }
  // Each setting's name is also its file's name, which is why start_scheduler finds the error log
  // at log/ErrorLog.
  for (const char* log : {"ErrorLog", "AccessLog", "PageLog"}) {
    files += std::string(log) + " " + (root_ / "log" / log).string() + "\n";
  }
  write_text(root_ / "etc/cups-files.conf", files,
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                 fs::perms::others_read);
}

void CupsServer::start_scheduler() {
  // The paths are built before the fork, so the child has no strings to build between fork and
  // exec, when another thread's lock could be stuck in its copy of memory.
  const std::string conf = (root_ / "etc/cupsd.conf").string();
  const std::string files_conf = (root_ / "etc/cups-files.conf").string();
  const std::string output = (root_ / "log/output").string();
  const std::string pdf_printer_settings = (root_ / "etc/cups-pdf.conf").string();
  pid_ = fork();
  if (pid_ < 0) throw_system_error("fork");
  // For the PDF printer the order counts: first a mount namespace of its own, then mounts made
  // private throughout, then the bind mount. Without the middle step a shared mount could pass the
  // bind mount back to the rest of the system.
  if (pid_ == 0) {
    const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    // The backend reads its settings from one fixed path: the test's own are mounted over it,
    // seen by this scheduler and its children only.
    if (pdf_printer_ && (unshare(CLONE_NEWNS) != 0 ||
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                         mount(pdf_printer_settings.c_str(), kPdfPrinterSettings, nullptr, MS_BIND,
                               nullptr) != 0)) {
      std::perror("the PDF printer's settings");
      _exit(126);
    }
    // The -f option keeps the scheduler in the foreground, so pid_ stays the process to signal and
    // wait for.
    execl(kScheduler, kScheduler, "-f", "-c", conf.c_str(), "-s", files_conf.c_str(), nullptr);
    // Reached only when exec fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // Ready means that the socket takes a connection. A scheduler that ends early is noticed at the
  // next 20 ms poll instead of after the full 15 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!accepts(socket_)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      kill_now();
      throw std::runtime_error("the CUPS scheduler did not start: " + read_file(output) +
                               read_file(root_ / "log/ErrorLog"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// SIGTERM lets the scheduler shut down in order, and the wait has no time limit. After kill_now
// pid_ is -1 and nothing is signalled; passing -1 to kill would reach every process the test may
// signal.
CupsServer::~CupsServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// Ends the scheduler with no chance to tidy up. Its files stay, so jobs already kept can still be
// read.
void CupsServer::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string CupsServer::uri(const std::string& queue) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/" + queue;
}

// Standard error is merged into the result, so callers judge a command by its text. The command
// goes to a shell, so arguments built from variables need quoted().
std::string CupsServer::run(const std::string& command) const {
  return command_output("CUPS_SERVER=" + quoted(socket_) + " " + command + " 2>&1");
}

void CupsServer::add_queue(const std::string& name) {
  // A raw queue hands jobs to the backend unfiltered. The abort-job policy drops a failed job and
  // keeps the queue going, where the usual policy would stop the printer.
  make_queue(name, "-m raw -o printer-error-policy=abort-job");
}

void CupsServer::add_queue_without_pdf(const std::string& name) {
  make_queue(name, "-P " + quoted((root_ / "etc/own-format.ppd").string()));
}

void CupsServer::add_postscript_queue(const std::string& name, const std::string& page_size) {
  // The drv: address is resolved by a helper in the scheduler's driver directory, one of the parts
  // linked in lay_out_files.
  make_queue(name, "-m drv:///sample.drv/generic.ppd -o " + quoted("PageSize=" + page_size));
}

void CupsServer::add_pdf_printer_queue(const std::string& name) {
  // The device address holds no directory; the backend takes it from the settings mounted by
  // start_scheduler.
  run("lpadmin -p " + quoted(name) + " -E -v cups-pdf:/ -P " + quoted(kPdfPrinterDriver));
  if (run("lpstat -a " + quoted(name)).find("accepting") == std::string::npos) {
    throw std::runtime_error("no queue " + name + ": " + run("lpstat -t"));
  }
}

std::vector<fs::path> CupsServer::pdf_printer_output() const {
  std::vector<fs::path> files;
  // With the error code, a missing directory gives an empty list instead of an exception, as on a
  // server without the PDF printer.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "pdf", error)) {
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The directory must exist before a job arrives, and is open to all because the backend creates,
// renames and removes files there as another user. For queue q the device is keep: followed by the
// path of jobs/q, and the backend strips the prefix to get its directory.
void CupsServer::make_queue(const std::string& name, const std::string& driver) {
  const fs::path jobs = root_ / "jobs" / name;
  fs::create_directory(jobs);
  fs::permissions(jobs, fs::perms::all);
  // After -p, -E enables the queue and makes it accept jobs; placed before it, the same option
  // would ask for encryption.
  run("lpadmin -p " + quoted(name) + " -E -v " + quoted("keep:" + jobs.string()) + " " + driver);
  // Success is read from the queue's state, since run returns no exit status.
  if (run("lpstat -a " + quoted(name)).find("accepting") == std::string::npos) {
    throw std::runtime_error("no queue " + name + ": " + run("lpstat -t"));
  }
}

// Only the marker's existence counts, not its content. The queue must have been made first, as its
// directory holds the marker.
void CupsServer::fail_next_job(const std::string& queue) {
  std::ofstream(root_ / "jobs" / queue / ".fail-next").put('\n');
}

// The backend removes the marker just before it fails, so its absence means the armed failure was
// used up. That holds only after fail_next_job, and the scheduler may not have recorded the
// failure yet.
bool CupsServer::job_failed(const std::string& queue) const {
  return !fs::exists(root_ / "jobs" / queue / ".fail-next");
}

void CupsServer::reject_jobs(const std::string& name, const std::string& reason) {
  run("cupsreject -r " + quoted(reason) + " " + quoted(name));
}

std::vector<CupsServer::KeptJob> CupsServer::kept_jobs(const std::string& queue) const {
  std::vector<KeptJob> jobs;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "jobs" / queue, error)) {
    const fs::path path = entry.path();
    // Names with a leading dot are still being written. The backend renames the PDF last, so a
    // visible 12.pdf already has its 12.title and 12.options.
    if (path.extension() != ".pdf" || path.filename().string().starts_with('.')) continue;
    fs::path title = path;
    title.replace_extension(".title");
    fs::path options = path;
    options.replace_extension(".options");
    // The file's stem is the job number given by the scheduler; a stem that does not start with a
    // number would make stoi throw.
    jobs.push_back({std::stoi(path.stem().string()), read_file(title), read_file(options), path});
  }
  // Sorted by number, so job 9 comes before job 10, which an order by file name would reverse.
  std::sort(jobs.begin(), jobs.end(),
            [](const KeptJob& a, const KeptJob& b) { return a.id < b.id; });
  return jobs;
}

}  // namespace e2e
