/*
 * Starts the fake server as a node child process, learns its port from the first line it prints,
 * and sends it HTTP requests through libcurl. The constructors run start, which returns once a
 * port is known and otherwise stops the child and throws; the destructor runs stop. Requests build
 * their address from port_ and go through perform, which makes a new curl handle for each call. A
 * failed transfer comes back as a reply with status 0, while the control helpers pass their
 * replies to control_json, which throws unless it gets a 200 with JSON.
 */
#include "support/fake_services.hpp"

#include "support/node_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VD_SOURCE_DIR
#error "VD_SOURCE_DIR must name the repository root"
#endif


namespace vd::test {
namespace {

using Clock = std::chrono::steady_clock;
// The timeout message in start spells out 20 s, so change both together.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopGrace = std::chrono::seconds(5);

std::runtime_error failure(const std::string& what) { return std::runtime_error("FakeServices: " + what); }

// Takes the error number as an argument because posix_spawnp returns its error instead of setting
// errno.
std::string errno_text(const char* call, int err) { return std::string(call) + ": " + std::strerror(err); }

// call_once makes concurrent first requests wait until the global setup is done.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may deliver a body in several pieces, so this appends. Returning any other count would
// make libcurl abort the transfer with a write error.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A null body makes a GET; a non-null one makes a POST, even when it is empty. The content type
// and extra headers apply to a POST alone.
HttpReply perform(const std::string& url, const std::string_view* body, std::string_view content_type,
                  const std::vector<std::string>& extra_headers, std::chrono::milliseconds timeout) {
  ensure_curl();
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) throw failure("curl_easy_init failed");
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // never route loopback through a proxy from the environment
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (body) {
    std::string type = "Content-Type: " + std::string(content_type);
    headers = curl_slist_append(headers, type.c_str());
    // An empty value removes the header, so libcurl does not hold back a large body while it waits
    // for a 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& h : extra_headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The view need not end in a null byte, so libcurl gets the length instead of measuring the
    // text. It does not copy the data, which must stay alive until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  }
  CURLcode rc = curl_easy_perform(curl);
  reply.curl_code = static_cast<int>(rc);
  if (rc == CURLE_OK) {
    // An HTTP error such as 404 also lands here, with its number in status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_header* location = nullptr;
    // -1 asks for the last response's headers. The value belongs to the handle, so it is copied
    // before the cleanup below.
    if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
      reply.location = location->value;
    }
  } else {
    reply.status = 0;
    // libcurl may leave the buffer empty; the general text for the code then stands in.
    reply.error = error[0] ? error : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

// Setting fd to -1 makes a second call do nothing, so it cannot close a descriptor number that was
// reused meanwhile.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

FakeServices::FakeServices() { start(0); }

FakeServices::FakeServices(std::uint16_t port) { start(port); }

FakeServices::~FakeServices() { stop(); }

std::filesystem::path FakeServices::source_dir() { return VD_SOURCE_DIR; }

std::filesystem::path FakeServices::fixtures_dir() { return source_dir() / "tests" / "fakes" / "fixtures"; }

std::string FakeServices::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServices::start(std::uint16_t port) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the pipes out of other programs the test starts; a stray copy of the write
  // end would stop the server from seeing its standard input close.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw failure(errno_text("pipe2", errno));
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    throw failure(errno_text("pipe2", err));
  }

  const std::string script = (source_dir() / "tests" / "fakes" / "server.mjs").string();
  const std::string port_text = std::to_string(port);
  // The program under test keeps every feature flag's default unless a test
  // sets one, as before the local build read its flags from the fakes.
  int rc = spawn_node({script, "--port", port_text, "--host", "127.0.0.1", "--exit-with-stdin", "--flags", "defaults"},
                      in_pipe[0], out_pipe[1], pid_);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The child's ends are closed in this process by now. With the write end of out_pipe still open
  // here, read would not report end of file when the server dies.
  int out_fd = out_pipe[0];
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    pid_ = -1;
    ::close(out_fd);
    close_fd(stdin_fd_);
    throw failure("cannot start node: " + errno_text("posix_spawnp", rc));
  }

  // Read the "listening <port>" line.
  std::string line;
  const auto deadline = Clock::now() + kStartTimeout;
  std::string problem;
  while (problem.empty() && line.find('\n') == std::string::npos) {
    // Each poll gets just the time that is left, so output arriving in pieces does not extend the
    // deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      problem = "the server did not print \"listening <port>\" within 20 s";
      break;
    }
    pollfd pfd{out_fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = errno_text("poll", errno);
      break;
    }
    // The check at the top of the loop then reports the timeout.
    if (n == 0) continue;
    char buf[256];
    ssize_t got = ::read(out_fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // The child is reaped, so stop must not signal this number, which the system may give to
      // another process.
      pid_ = -1;
      problem = "the server exited before listening (" +
                (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                "; its messages are on standard error)";
      break;
    }
    line.append(buf, static_cast<size_t>(got));
  }
  // Nothing else is printed on stdout; keeping the pipe open until the server
  // ends would only matter if that changed, so close it now.
  ::close(out_fd);

  if (problem.empty()) {
    // For "listening 4510" the prefix is 10 characters long, so strtoul starts at "4510". Without
    // digits it returns 0, which the range check below rejects.
    line = line.substr(0, line.find('\n'));
    unsigned long parsed = 0;
    if (line.rfind("listening ", 0) == 0) parsed = std::strtoul(line.c_str() + 10, nullptr, 10);
    if (parsed == 0 || parsed > 65535) {
      problem = "unexpected first line from the server: \"" + line + "\"";
    } else if (port != 0 && parsed != port) {
      problem = "asked for port " + std::to_string(port) + ", the server listens on " + std::to_string(parsed);
    } else {
      port_ = static_cast<std::uint16_t>(parsed);
    }
  }
  if (!problem.empty()) {
    // No destructor runs for an object whose constructor throws, so the child must be ended here.
    stop();
    throw failure(problem + " (node " + script + " --port " + port_text + ")");
  }
}

// Asks the process group to end, polls every 10 ms for up to 5 s, then kills the group and waits
// without a limit. The negative pid addresses the group, whose id equals the child's pid because
// of how spawn_node starts it. A second call finds pid_ and stdin_fd_ at -1 and does nothing.
void FakeServices::stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    close_fd(stdin_fd_);
    const auto deadline = Clock::now() + kStopGrace;
    bool reaped = false;
    while (!reaped && Clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // An error other than EINTR, such as ECHILD, means there is no child left to wait for.
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        reaped = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!reaped) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  // Needed when start has already reaped the child and the block above was skipped.
  close_fd(stdin_fd_);
}

HttpReply FakeServices::get(std::string_view path, std::chrono::milliseconds timeout) const {
  return perform(base_url() + std::string(path), nullptr, {}, {}, timeout);
}

HttpReply FakeServices::post(std::string_view path, std::string_view body, std::string_view content_type,
                             const std::vector<std::string>& extra_headers) const {
  return perform(base_url() + std::string(path), &body, content_type, extra_headers, std::chrono::seconds(30));
}

HttpReply FakeServices::post_json(std::string_view path, std::string_view json_text) const {
  return post(path, json_text, "application/json");
}

nlohmann::json FakeServices::control_json(const HttpReply& reply, std::string_view what) const {
  if (reply.status != 200) {
    throw failure(std::string(what) + " failed: " +
                  (reply.status == 0 ? reply.error : "HTTP " + std::to_string(reply.status) + " " + reply.body));
  }
  // The false argument makes parse return a discarded value instead of throwing, so the error can
  // name the command and show the body.
  auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
  if (parsed.is_discarded()) throw failure(std::string(what) + " answered no JSON: " + reply.body);
  return parsed;
}

nlohmann::json FakeServices::publish_update(std::string_view version) {
  nlohmann::json request = {{"version", version}};
  return control_json(post_json("/__control/update/publish", request.dump()), "publish_update").at("manifest");
}

// The body goes out exactly as given, so a test can serve a manifest that is not valid JSON. The
// status travels in the query for that reason.
void FakeServices::set_raw_manifest(long status, std::string_view body) {
  control_json(post("/__control/update/manifest?status=" + std::to_string(status), body, "application/json"),
               "set_raw_manifest");
}

void FakeServices::add_rule(const nlohmann::json& rule) {
  control_json(post_json("/__control/rules", rule.dump()), "add_rule");
}

void FakeServices::reset() { control_json(post_json("/__control/reset", "{}"), "reset"); }

nlohmann::json FakeServices::telemetry() const { return control_json(get("/__control/telemetry"), "telemetry"); }

nlohmann::json FakeServices::request_log() const { return control_json(get("/__control/log"), "request_log"); }

}  // namespace vd::test
