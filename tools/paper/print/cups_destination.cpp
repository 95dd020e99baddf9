#include "paper/print/cups_destination.hpp"

#include "paper/print/destination_media.hpp"

#include <cups/cups.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clacker::paper {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr std::string_view kPdf = "application/pdf";

// Owns one IPP response.
struct Response {
  ipp_t* ipp = nullptr;
  explicit Response(ipp_t* response) : ipp(response) {}
  ~Response() { ippDelete(ipp); }
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  // The server's answer, or why there was none.
  ipp_status_t status() const { return ipp == nullptr ? cupsLastError() : ippGetStatusCode(ipp); }
  bool ok() const { return ipp != nullptr && ippGetStatusCode(ipp) <= IPP_STATUS_OK_CONFLICTING; }
  ipp_attribute_t* find(const char* name, ipp_tag_t tag) const {
    return ipp == nullptr ? nullptr : ippFindAttribute(ipp, name, tag);
  }
  // Every value of a text or keyword attribute, joined by commas; empty when absent.
  std::string joined(const char* name) const {
    ipp_attribute_t* attribute = find(name, IPP_TAG_ZERO);
    std::string text;
    for (int index = 0; attribute != nullptr && index < ippGetCount(attribute); ++index) {
      const char* value = ippGetString(attribute, index, nullptr);
      if (value == nullptr) continue;
      if (!text.empty()) text += ",";
      text += value;
    }
    return text;
  }
  bool has_value(const char* name, std::string_view wanted) const {
    ipp_attribute_t* attribute = find(name, IPP_TAG_ZERO);
    for (int index = 0; attribute != nullptr && index < ippGetCount(attribute); ++index) {
      const char* value = ippGetString(attribute, index, nullptr);
      if (value != nullptr && wanted == value) return true;
    }
    return false;
  }
};

std::string last_error() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : ippErrorString(cupsLastError());
}

bool unreachable(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

// The answers of a printer that will take the job later: one that prints a job at a time, or
// holds as many as it can.
bool not_now(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_BUSY || status == IPP_STATUS_ERROR_TEMPORARY ||
         status == IPP_STATUS_ERROR_TOO_MANY_JOBS;
}

// What `lpstat -e` lists: every destination of the server, instances as NAME/INSTANCE.
std::string destination_list() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::string names;
  for (int index = 0; index < count; ++index) {
    if (!names.empty()) names += ", ";
    names += dests[index].name;
    if (dests[index].instance != nullptr) names += std::string("/") + dests[index].instance;
  }
  cupsFreeDests(count, dests);
  return names.empty() ? "there are no destinations" : "the destinations are: " + names;
}

// The server that the client is set up for, as the user would name it.
std::string server_of_queues() {
  const std::string server = cupsServer();
  return server.starts_with('/') ? server : server + ":" + std::to_string(ippPort());
}

// The printer's reasons as the server words them, "none" left out.
std::string state_reasons(const Response& printer) {
  std::string reasons = printer.joined("printer-state-reasons");
  if (reasons == "none") reasons.clear();
  const std::string message = printer.joined("printer-state-message");
  std::string text;
  if (!message.empty()) text = message;
  if (!reasons.empty()) text += (text.empty() ? "" : "; ") + ("printer-state-reasons " + reasons);
  return text;
}

// A printer reached by its address, in its own words: its state and what it takes.
std::string printer_itself(const Response& printer) {
  ipp_attribute_t* state = printer.find("printer-state", IPP_TAG_ENUM);
  const int value = state == nullptr ? 0 : ippGetInteger(state, 0);
  const char* word = value == IPP_PSTATE_IDLE         ? "idle"
                     : value == IPP_PSTATE_PROCESSING ? "printing"
                     : value == IPP_PSTATE_STOPPED    ? "stopped"
                                                      : "in an unknown state";
  const std::string reasons = state_reasons(printer);
  const std::string formats = printer.joined("document-format-supported");
  return std::string("that printer is ") + word + (reasons.empty() ? "" : " (" + reasons + ")") +
         " and takes " + (formats.empty() ? std::string("no format it names") : formats);
}

}  // namespace

struct CupsDestination::State {
  cups_dest_t* dest = nullptr;  // one, owned
  std::string name;
  bool queue = false;  // a destination of the server, not an address
  std::string printer_uri;
  std::string resource;  // the printer's path on its server
  std::string server;    // where the printer's server is, as a person would name it
  std::string host;      // of an address
  int port = 0;
  bool encrypted = false;  // ipps
  http_t* http = nullptr;
  cups_dinfo_t* info = nullptr;
  // What every job asks for: its media, unscaled.
  int job_option_count = 0;
  cups_option_t* job_options = nullptr;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    close();
    if (dest != nullptr) cupsFreeDests(1, dest);
    cupsFreeOptions(job_option_count, job_options);
  }

  void close() {
    if (info != nullptr) cupsFreeDestInfo(info);
    if (http != nullptr) httpClose(http);
    info = nullptr;
    http = nullptr;
  }

  // Drops the connection but keeps what the destination told: the printing thread opens its own
  // connection, as libcups keeps its errors per thread.
  void hand_over() { httpClose(std::exchange(http, nullptr)); }

  // A connection to the destination's server, opened again after it went away. A queue is
  // reached through the server the client is set up for (CUPS_SERVER, client.conf), which is
  // also how libcups tells a queue from a printer it reaches itself; an address directly.
  bool connect() {
    if (http != nullptr) return true;
    if (queue) {
      http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          kConnectTimeoutMs, nullptr);
    } else {
      // Straight to the printer: asked through the local scheduler, libcups would have it make
      // a temporary queue for the address.
      http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC,
                          encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
                          kConnectTimeoutMs, nullptr);
    }
    return http != nullptr;
  }

  // Every request goes over this thread's own connection: libcups would send one made without
  // a connection through the local scheduler, whatever the destination's address.
  bool described() {
    if (!connect()) return false;
    if (info == nullptr) info = cupsCopyDestInfo(http, dest);
    return info != nullptr;
  }

  ipp_t* request(ipp_op_t operation) const {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
  }

  Response printer_attributes() {
    if (!connect()) return Response(nullptr);
    ipp_t* asked = request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state",
                                         "printer-state-reasons", "printer-state-message",
                                         "document-format-supported"};
    ippAddStrings(asked, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    return Response(cupsDoRequest(http, asked, resource.c_str()));
  }

  // The queue `given` names (QUEUE or QUEUE/INSTANCE, or "default"), through the server the
  // client is set up for; why not, when it cannot be had.
  std::optional<std::string> find_queue(const std::string& given) {
    std::string queue_name = given;
    std::string instance;
    if (const std::size_t slash = given.find('/'); slash != std::string::npos) {
      queue_name = given.substr(0, slash);
      instance = given.substr(slash + 1);
    }
    dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, given == "default" ? nullptr : queue_name.c_str(),
                            instance.empty() ? nullptr : instance.c_str());
    queue = true;
    server = server_of_queues();
    if (dest == nullptr) {
      if (!connect()) return gone();
      return given == "default" ? "there is no default destination" : "unknown destination";
    }
    name = dest->name;
    if (dest->instance != nullptr) name += std::string("/") + dest->instance;
    const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    if (uri == nullptr) return "the server gives no printer address for it";
    printer_uri = uri;
    return std::nullopt;
  }

  // The printer's host, port and path from its address; false when it is not one.
  bool split_printer_uri() {
    char scheme[32] = "", user[256] = "", host_part[256] = "", path[1024] = "";
    int port_part = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, printer_uri.c_str(), scheme, sizeof scheme, user,
                        sizeof user, host_part, sizeof host_part, &port_part, path,
                        sizeof path) < HTTP_URI_STATUS_OK) {
      return false;
    }
    resource = path;
    host = host_part;
    port = port_part;
    encrypted = std::string_view(scheme) == "ipps";
    if (!queue) server = host + ":" + std::to_string(port);
    return true;
  }

  // Why the server cannot be asked, and the connection dropped so that the next try opens one.
  std::string gone() {
    // A connection that could not be opened has no better word than this.
    const std::string detail = http == nullptr ? std::string() : " (" + last_error() + ")";
    close();
    return "the print server " + server + " is unreachable" + detail;
  }
};

CupsDestination::CupsDestination(std::unique_ptr<State> state) : state_(std::move(state)) {}
CupsDestination::~CupsDestination() = default;

const std::string& CupsDestination::name() const {
  return state_->name;
}

std::unique_ptr<CupsDestination> CupsDestination::open(const std::string& given,
                                                       std::string& refusal) {
  auto state = std::make_unique<State>();
  const bool address = given.starts_with("ipp://") || given.starts_with("ipps://");
  // A queue is told among the server's others; a printer by its address in its own terms, as
  // the local scheduler's queues have nothing to do with it.
  const auto refuse = [&](const std::string& why, const Response* printer = nullptr) {
    refusal = "clacker-paper: cannot print on " + given + ": " + why;
    if (!address) {
      refusal += "; " + destination_list();
    } else if (printer != nullptr) {
      refusal += "; " + printer_itself(*printer);
    }
    return nullptr;
  };
  if (address) {
    state->dest = cupsGetDestWithURI(nullptr, given.c_str());
    if (state->dest == nullptr) return refuse("not a printer address (" + last_error() + ")");
    state->name = given;
    state->printer_uri = given;
  } else if (std::optional<std::string> why = state->find_queue(given)) {
    return refuse(*why);
  }
  if (!state->split_printer_uri()) return refuse("not a printer address");

  if (!state->connect()) return refuse(state->gone());
  const Response printer = state->printer_attributes();
  if (!printer.ok()) {
    const ipp_status_t status = printer.status();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
      return refuse(address ? "there is no printer at that address (" + last_error() + ")"
                            : "unknown destination");
    }
    if (unreachable(status)) return refuse(state->gone());
    return refuse(last_error());
  }
  ipp_attribute_t* accepting = printer.find("printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  if (accepting != nullptr && ippGetBoolean(accepting, 0) == 0) {
    if (address) return refuse("not accepting jobs", &printer);
    const std::string reasons = state_reasons(printer);
    return refuse("not accepting jobs" + (reasons.empty() ? "" : " (" + reasons + ")"));
  }
  if (!printer.has_value("document-format-supported", kPdf)) {
    if (address) return refuse("it takes no PDF", &printer);
    return refuse("it takes no PDF (" + std::string(kPdf) + " is not among its formats: " +
                  printer.joined("document-format-supported") + ")");
  }
  if (!state->described()) return refuse(last_error());
  state->hand_over();
  return std::unique_ptr<CupsDestination>(new CupsDestination(std::move(state)));
}

std::optional<Media> CupsDestination::choose_media(const std::optional<std::string>& named,
                                                   std::string& refusal) {
  State& s = *state_;
  const auto refuse = [&](const std::string& why) -> std::optional<Media> {
    refusal = "clacker-paper: cannot print on " + s.name + ": " + why;
    return std::nullopt;
  };
  if (!s.described()) return refuse(s.gone());
  std::string why;
  const std::optional<DestinationMedia> found =
      destination_media(s.http, s.dest, s.info, named ? &*named : nullptr, why);
  s.hand_over();
  if (!found) return refuse(why);
  s.job_option_count =
      cupsAddOption("media", found->job_media.c_str(), s.job_option_count, &s.job_options);
  if (found->no_scaling) {
    s.job_option_count = cupsAddOption("print-scaling", "none", s.job_option_count, &s.job_options);
  }
  return found->media;
}

Submission CupsDestination::submit(const std::string& title, const std::string& pdf) {
  State& s = *state_;
  if (!s.described()) return {false, 0, s.gone()};
  int job_id = 0;
  const ipp_status_t created = cupsCreateDestJob(s.http, s.dest, s.info, &job_id, title.c_str(),
                                                 s.job_option_count, s.job_options);
  if (created > IPP_STATUS_OK_CONFLICTING) {
    if (unreachable(created)) return {false, 0, s.gone()};
    if (not_now(created)) {
      return {false, 0, std::string(ippErrorString(created)) + ": " + last_error(), true};
    }
    const std::string why = last_error();
    const std::string reasons = state_reasons(s.printer_attributes());
    return {false, 0, reasons.empty() ? why : why + " (" + reasons + ")"};
  }
  const auto failed = [&]() -> Submission {
    const std::string why = last_error();
    if (s.http != nullptr) cupsCancelDestJob(s.http, s.dest, job_id);
    s.close();
    return {false, 0, "the job was not taken whole (" + why + ")"};
  };
  if (cupsStartDestDocument(s.http, s.dest, s.info, job_id, title.c_str(), CUPS_FORMAT_PDF, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE) {
    return failed();
  }
  if (cupsWriteRequestData(s.http, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
    return failed();
  }
  if (cupsFinishDestDocument(s.http, s.dest, s.info) > IPP_STATUS_OK_CONFLICTING) {
    return failed();
  }
  return {true, job_id, {}};
}

JobProgress CupsDestination::progress(int job_id) {
  State& s = *state_;
  if (!s.connect()) return {JobState::unknown, s.gone()};
  ipp_t* asked = s.request(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddInteger(asked, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  static const char* const wanted[] = {"job-state", "job-state-message", "job-state-reasons"};
  ippAddStrings(asked, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(wanted)), nullptr, wanted);
  const Response job(cupsDoRequest(s.http, asked, s.resource.c_str()));
  if (!job.ok()) {
    const ipp_status_t status = job.status();
    if (unreachable(status) || job.ipp == nullptr) return {JobState::unknown, s.gone()};
    return {JobState::unknown, last_error()};
  }
  ipp_attribute_t* state_attribute = job.find("job-state", IPP_TAG_ENUM);
  const int state = state_attribute == nullptr ? 0 : ippGetInteger(state_attribute, 0);
  if (state == IPP_JSTATE_COMPLETED) return {JobState::completed, {}};

  std::string reason = job.joined("job-state-message");
  if (!reason.empty()) reason = "job-state-message \"" + reason + "\"";
  const std::string printer = state_reasons(s.printer_attributes());
  if (!printer.empty()) reason += (reason.empty() ? "" : "; ") + printer;
  if (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED) {
    if (reason.empty()) reason = "job " + job.joined("job-state-reasons");
    return {JobState::failed, reason};
  }
  return {JobState::waiting, reason};
}

}  // namespace clacker::paper
