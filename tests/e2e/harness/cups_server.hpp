// A CUPS scheduler of the test's own: Debian's cupsd with its configuration, spool, cache, state
// and logs in the test's scratch directory, listening on 127.0.0.1 at a free port and on a local
// socket, browsing off, started in the constructor and stopped in the destructor. Its ServerBin
// links the system's filters, daemons and notifiers and holds the backend `keep`, which keeps
// every job as files: a raw queue made with `-v keep:DIR` prints into DIR, and aborts a job that
// the backend fails. Run as root, the
// scheduler works as the user lp, as Debian's does (it refuses to run its children as root).
//
// server() is the value for CUPS_SERVER; the client tools (lpadmin, cupsreject) are run with it.
//
// With a PDF printer, the scheduler also has the PDF printer driver's backend (cups-pdf, from
// printer-driver-cups-pdf), and runs in a mount namespace of its own where that backend's
// configuration is the test's, so that its PDFs land in the scratch directory and the machine's
// own setting is left alone. That backend runs as root only: needs root.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

class CupsServer {
 public:
  enum class Printers { kept_jobs_only, with_pdf_printer };
  // Throws, with the scheduler's log, when it does not start.
  explicit CupsServer(const std::filesystem::path& scratch,
                      Printers printers = Printers::kept_jobs_only);
  ~CupsServer();  // stops it, unless killed already
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  const std::string& server() const { return socket_; }
  int port() const { return port_; }
  std::string uri(const std::string& queue) const;  // ipp://127.0.0.1:PORT/printers/QUEUE

  // A raw queue, enabled and accepting, whose jobs are kept as files. Throws if lpadmin fails.
  void add_queue(const std::string& name);
  // A queue that takes only a format of the tests' own, never PDF (a driver, not raw).
  void add_queue_without_pdf(const std::string& name);
  // A generic PostScript printer (cups-filters turns each PDF into PostScript) whose default
  // PageSize is page_size (A4, Letter, ...); its jobs are kept as PostScript.
  void add_postscript_queue(const std::string& name, const std::string& page_size);
  // A queue of the PDF printer driver (with_pdf_printer only): each job becomes a PDF file in
  // pdf_printer_output().
  void add_pdf_printer_queue(const std::string& name);
  // The PDF files the PDF printer has written so far, by name.
  std::vector<std::filesystem::path> pdf_printer_output() const;
  // The queue refuses new jobs, with this reason (as cupsreject -r).
  void reject_jobs(const std::string& name, const std::string& reason);
  // The queue's next job fails in the backend, and the scheduler aborts it; job_failed() once
  // the backend has failed it.
  void fail_next_job(const std::string& queue);
  bool job_failed(const std::string& queue) const;
  // A client command (lpadmin, lpstat, lp, ...) run against this scheduler: its output and
  // standard error.
  std::string run(const std::string& command) const;

  // A job that a queue has printed: its title, the options the backend was given (as "name=value"
  // pairs, blank-separated) and where it kept the document (as the queue's driver made it: the
  // PDF itself on a raw queue, PostScript on a PostScript one).
  struct KeptJob {
    int id = 0;
    std::string title;
    std::string options;
    std::filesystem::path document;
  };
  // The jobs a queue has printed so far, by job id.
  std::vector<KeptJob> kept_jobs(const std::string& queue) const;

  // The scheduler dies at once, as one that crashed: its clients find nobody there.
  void kill_now();

 private:
  // Its directories, the system's filters, the backends and the drivers, under root_.
  void lay_out_files();
  // cupsd.conf on a free loopback port and a socket of its own, cups-files.conf for root_.
  void write_settings();
  // Until it takes connections on its socket, for 15 s at most.
  void start_scheduler();
  // A queue that keeps its jobs in jobs/NAME, with the driver options of lpadmin.
  void make_queue(const std::string& name, const std::string& driver);

  std::filesystem::path root_;
  bool pdf_printer_ = false;
  std::string socket_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace e2e
