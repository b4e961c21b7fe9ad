#include "utils/http/http_client.hpp"

#include "utils/http/curl_errors.hpp"
#include "utils/http/local_networks.hpp"
#include "utils/http/request_checks.hpp"
#include "utils/net/close_on_exec.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vd::http {
namespace {

constexpr long kMaxRedirects = 10;
// The loop wakes at least this often even when nothing is due.
constexpr std::chrono::milliseconds kLongestSleep{1000};
constexpr long kUploadBufferSize = 512L * 1024L;

using Clock = std::chrono::steady_clock;

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

long curl_ms(std::chrono::milliseconds limit) {
  return static_cast<long>(std::clamp<long long>(limit.count(), 1, LONG_MAX));
}

std::string describe_limit(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// The code of a status line ("HTTP/1.1 404 Not Found", "HTTP/2 200"); 0 when
// there is none.
long status_of(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  const char* first = line.data() + space + 1;
  const auto [end, ec] = std::from_chars(first, line.data() + line.size(), code);
  return ec == std::errc() && end - first == 3 ? code : 0;
}

// The printable form of an IP address, for the refusal's text.
std::string address_text(const sockaddr& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  else if (address.sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  return text;
}

bool same_endpoint(const sockaddr& a, const sockaddr& b) {
  if (a.sa_family != b.sa_family) return false;
  if (a.sa_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.sa_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

// Host and port of each proxy the environment names, the variables curl
// itself reads. A proxy given without a port is on curl's default one.
std::vector<std::pair<std::string, std::string>> environment_proxies() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text = value;
    if (text.find("://") == std::string::npos) text = "http://" + text;
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed || parsed->encoded_host().empty()) continue;
    std::string host(parsed->encoded_host());
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string port(parsed->port());
    if (port.empty()) port = parsed->scheme() == "https" ? "443" : "1080";
    out.emplace_back(std::move(host), std::move(port));
  }
  return out;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct HttpClient::Loop {
  struct Transfer {
    Loop* loop = nullptr;
    TransferId id = 0;
    Request request;
    Callback done;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::FILE* file = nullptr;
    int file_error = 0;  // errno of a failed write
    std::uint64_t body_bytes = 0;
    bool body_too_large = false;
    // The stall clock runs only while a connection is up: setting one up has
    // its own limit, and a slow name lookup or handshake is not a stall.
    std::chrono::milliseconds stall_limit{};
    bool connected = false;
    bool response_started = false;  // a status line arrived for the request in flight
    Clock::time_point last_activity{};
    curl_off_t uploaded = 0;
    std::uint64_t upload_offset = 0;  // next byte of body_from_file to send
    std::string upload_error{};       // why reading the file to upload failed
    std::string refused{};            // why a connection was not made
    long head_status = 0;             // of the response whose head is arriving
    bool error_body_skipped = false;
    Response response;
    char error_buffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
      if (easy) curl_easy_cleanup(easy);
      if (header_list) curl_slist_free_all(header_list);
      if (file) std::fclose(file);
    }
  };

  // A new transfer when `transfer` is set, else a cancellation of `id`.
  struct Command {
    TransferId id = 0;
    std::unique_ptr<Transfer> transfer;
  };

  explicit Loop(Options opts) : options(std::move(opts)) {
    init_curl_once();
    if (options.local_network_origins) proxies = environment_proxies();
    // The multi handle's wake-up sockets are made without close-on-exec.
    net::close_on_exec_sockets_made_by([this] { multi = curl_multi_init(); });
    thread = std::thread([this] { run(); });
  }

  ~Loop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  TransferId submit(Request request, Callback done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->loop = this;
    transfer->id = next_id.fetch_add(1, std::memory_order_relaxed);
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    const auto id = transfer->id;
    push(Command{id, std::move(transfer)});
    return id;
  }

  void cancel(TransferId id) { push(Command{id, nullptr}); }

  void push(Command command) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(command));
    }
    curl_multi_wakeup(multi);
  }

  void run() {
    for (;;) {
      std::vector<Command> commands;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        commands.swap(queue);
        stop = stopping;
      }
      for (auto& command : commands) {
        if (!command.transfer) {
          end(command.id, "cancelled");
        } else if (stop) {
          complete(std::move(command.transfer), vd::err("cancelled"));
        } else {
          begin(std::move(command.transfer));
        }
      }
      if (stop) {
        while (!active.empty()) end(active.begin()->first, "cancelled");
        return;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
        finish(transfer->id, message->data.result);
      }
      const auto sleep = end_stalled_transfers();
      // Returns early on socket activity, curl's own timers or a wakeup.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(sleep.count()), nullptr);
    }
  }

  void begin(std::unique_ptr<Transfer> transfer) {
    if (auto ready = prepare(*transfer); !ready) {
      complete(std::move(transfer), vd::err(ready.error()));
      return;
    }
    if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
      complete(std::move(transfer), vd::err("request failed: could not start the transfer"));
      return;
    }
    const auto id = transfer->id;
    active.emplace(id, std::move(transfer));
  }

  // Builds the easy handle; every refusal happens here, before any connection.
  vd::Result<void> prepare(Transfer& t) {
    const Request& r = t.request;
    if (!is_http_token(r.method)) return vd::err("the request method is not valid");
    for (const auto& [name, value] : r.headers)
      if (auto ok = check_header(name, value); !ok) return ok;

    for (const auto& [name, value] : r.headers) {
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      if (!append_header(t, line)) return vd::err("out of memory");
    }
    const bool sends_body = r.body || r.body_from_file || r.method == "POST";
    if (r.body_from_file && (!r.body_from_file->fd || !*r.body_from_file->fd))
      return vd::err("the file to upload is not open");
    if (sends_body) {
      // No "Expect: 100-continue" round trip, and no invented form Content-Type.
      if (!has_header(r.headers, "Expect") && !append_header(t, "Expect:")) return vd::err("out of memory");
      if (!has_header(r.headers, "Content-Type") && !append_header(t, "Content-Type:")) return vd::err("out of memory");
    }

    t.easy = curl_easy_init();
    if (!t.easy) return vd::err("out of memory");
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    if (r.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, curl_ms(*r.timeout));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, curl_ms(r.connect_timeout.value_or(kDefaultConnectTimeout)));
    t.stall_limit = std::max(std::chrono::milliseconds(1), r.stall_timeout.value_or(kDefaultStallTimeout));
    // What the stall clock needs to know: when a connection is being set up,
    // when it is ready, and when request bytes go out.
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Loop::open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Loop::on_new_socket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Loop::on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Loop::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK)
      return vd::err(describe_curl_error(CURLE_URL_MALFORMAT, {}, {r.url}));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Loop::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Loop::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !r.body && !r.body_from_file) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method != "POST") {
      // Kept across redirects: a PUT stays a PUT.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.body_from_file) {
      const auto size = static_cast<curl_off_t>(r.body_from_file->size);
      if (r.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
      } else {
        // UPLOAD alone would make it a PUT; the custom method above stays.
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, size);
      }
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Loop::on_upload_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      // A redirect that keeps the body starts it again from the beginning.
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Loop::on_upload_seek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
      // Fewer, larger reads and sends per megabyte.
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    } else if (sends_body) {
      static const char kEmpty[] = "";
      const char* data = r.body ? r.body->data() : kEmpty;
      const curl_off_t size = r.body ? static_cast<curl_off_t>(r.body->size()) : 0;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
    }

    if (r.body_to_file) {
      // Bodies bound for disk are usually large: bigger reads mean far fewer
      // receive and poll rounds per megabyte.
      curl_easy_setopt(t.easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
      // Never through a link, never waiting on a FIFO someone put there,
      // and only ever a regular file.
      int fd =
          ::open(r.body_to_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
      if (fd < 0)
        return vd::err("could not open the response file " + r.body_to_file->string() + ": " + std::strerror(errno));
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return vd::err("could not open the response file " + r.body_to_file->string() + ": not a regular file");
      }
      t.file = ::fdopen(fd, "wb");
      if (!t.file) {
        const int error = errno;
        ::close(fd);
        return vd::err("could not open the response file " + r.body_to_file->string() + ": " + std::strerror(error));
      }
    }
    return {};
  }

  static bool append_header(Transfer& t, const std::string& line) {
    curl_slist* grown = curl_slist_append(t.header_list, line.c_str());
    if (!grown) return false;
    t.header_list = grown;
    return true;
  }

  static std::size_t on_upload_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const auto& file = *t.request.body_from_file;
    const std::uint64_t left = file.size - t.upload_offset;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
    if (want == 0) return 0;
    ssize_t got = 0;
    do {
      got = ::pread(file.fd->get(), buffer, want, static_cast<off_t>(t.upload_offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      t.upload_error = vd::os_error_text(errno);
      return CURL_READFUNC_ABORT;
    }
    if (got == 0) {
      t.upload_error = "the file to upload got shorter while it was sent";
      return CURL_READFUNC_ABORT;
    }
    t.upload_offset += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

  static int on_upload_seek(void* user, curl_off_t offset, int origin) {
    auto& t = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > t.request.body_from_file->size)
      return CURL_SEEKFUNC_CANTSEEK;
    t.upload_offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // Every connection is made here, with the address its name resolved to:
  // the one place to refuse a local address before a single byte (a TLS
  // hello included) goes to it. curl then tries the name's other addresses,
  // if any. Connections are closed on exec: a child of the program must not
  // hold them.
  static curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& t = *static_cast<Transfer*>(user);
    if (auto refused = t.loop->refusal(t, address->addr); !refused.empty()) {
      t.refused = std::move(refused);
      return CURL_SOCKET_BAD;
    }
    const int fd = net::open_socket(address->family, address->socktype, address->protocol);
    if (fd >= 0) t.refused.clear();  // another address of the name was fine
    return fd < 0 ? CURL_SOCKET_BAD : fd;
  }

  // Why the connection to `address` must not be made for the transfer's
  // current hop; empty when it may.
  std::string refusal(const Transfer& t, const sockaddr& address) {
    if (!options.local_network_origins) return {};
    const bool local = is_local_network_address(address);
    // With a proxy the connection may be the proxy's (on any address), and
    // the target is then reached by the proxy: see below.
    if (!local && proxies.empty()) return {};
    // During a redirect this is already the address being connected for.
    char* current = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
    const auto origin = origin_of(current ? current : t.request.url);
    const auto& allowed = *options.local_network_origins;
    if (origin && std::find(allowed.begin(), allowed.end(), *origin) != allowed.end()) return {};
    constexpr const char* kOnlyOurs = " is on this machine or a local network, which only the program's own services may use";
    if (local && !is_proxy(address)) return "request refused: the server's address " + address_text(address) + kOnlyOurs;
    // Through a proxy only the target as written can be checked: the proxy
    // looks its name up itself.
    if (!proxies.empty() && origin) {
      const std::string_view rest = std::string_view(*origin).substr(origin->find("://") + 3);
      const std::string_view host = rest.substr(0, rest.rfind(':'));
      if (is_local_network_host(host)) return "request refused: the server " + std::string(host) + kOnlyOurs;
    }
    return {};
  }

  // Whether `address` is one of the environment's proxies. Their names are
  // looked up on first need only: most runs never get here. A lookup that
  // failed (the network not up yet) is tried again at the next need, or a
  // proxy on a private address would be refused for the rest of the run.
  bool is_proxy(const sockaddr& address) {
    if (!proxies_resolved) {
      proxies_resolved = true;
      proxy_addresses.clear();
      for (const auto& [host, port] : proxies) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
          proxies_resolved = false;
          continue;
        }
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
          sockaddr_storage copy{};
          std::memcpy(&copy, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof copy));
          proxy_addresses.push_back(copy);
        }
        ::freeaddrinfo(found);
      }
    }
    return std::any_of(proxy_addresses.begin(), proxy_addresses.end(), [&](const sockaddr_storage& proxy) {
      return same_endpoint(reinterpret_cast<const sockaddr&>(proxy), address);
    });
  }

  static int on_new_socket(void* user, curl_socket_t, curlsocktype) {
    static_cast<Transfer*>(user)->connected = false;
    return CURL_SOCKOPT_OK;
  }

  // Called once the connection (TLS included) is up or reused, just before
  // the request goes out.
  static int on_connected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.response_started = false;
    t.last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (uploaded != t.uploaded) {
      t.uploaded = uploaded;
      t.last_activity = Clock::now();
    }
    return 0;
  }

  // A head curl is about to act on: 1xx responses and redirects it follows
  // are not the answer.
  static bool is_final(const Transfer& t) {
    if (t.head_status < 200) return false;
    if (!t.request.follow_redirects || t.head_status / 100 != 3) return true;
    return std::none_of(t.response.headers.begin(), t.response.headers.end(),
                        [](const auto& h) { return same_name(h.first, "Location") && !h.second.empty(); });
  }

  // The body length the head announces; 0 when it announces none (no
  // Content-Length, a chunked body, or an answer that has no body).
  static std::uint64_t announced_length(const Transfer& t) {
    if (t.request.method == "HEAD" || t.head_status == 204 || t.head_status == 304) return 0;
    std::uint64_t length = 0;
    for (const auto& [name, value] : t.response.headers) {
      if (same_name(name, "Transfer-Encoding")) return 0;
      if (!same_name(name, "Content-Length")) continue;
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) length = std::max(length, n);
    }
    return length;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    t.last_activity = Clock::now();
    try {
      if (line.starts_with("HTTP/")) {
        t.response_started = true;
        t.head_status = status_of(line);
        t.response.headers.clear();  // a redirect or 1xx response came before this one
      } else if (line == "\r\n" || line == "\n") {
        // The head is complete. Refusing the line makes curl stop before it
        // reads a single body byte.
        if (t.request.skip_error_body && is_final(t) && (t.head_status < 200 || t.head_status > 299)) {
          t.error_body_skipped = true;
          return 0;
        }
        // A body announced larger than the limit fails here, not once the
        // limit's worth of it has arrived.
        if (t.request.max_body_bytes && is_final(t) && announced_length(t) > *t.request.max_body_bytes) {
          t.body_too_large = true;
          return 0;
        }
      } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        t.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
      }
    } catch (...) {
      return 0;
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.last_activity = Clock::now();
    t.body_bytes += length;
    if (t.request.max_body_bytes && t.body_bytes > *t.request.max_body_bytes) {
      t.body_too_large = true;
      return 0;
    }
    if (t.file) {
      if (std::fwrite(data, 1, length, t.file) != length) {
        t.file_error = errno;
        return 0;
      }
      return length;
    }
    try {
      t.response.body.append(data, length);
    } catch (...) {
      return 0;
    }
    return length;
  }

  void finish(TransferId id, CURLcode code) {
    auto it = active.find(id);
    if (it == active.end()) return;
    auto transfer = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);

    Transfer& t = *transfer;
    long status = 0;
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string effective_url = effective ? effective : t.request.url;
    if (t.file) {
      if (std::fclose(t.file) != 0 && code == CURLE_OK) {
        code = CURLE_WRITE_ERROR;
        t.file_error = errno;
      }
      t.file = nullptr;
    }
    if (t.error_body_skipped) {
      code = CURLE_OK;
      status = t.head_status;
    }
    if (code != CURLE_OK && t.body_too_large) {
      complete(std::move(transfer), vd::err("response body too large"));
      return;
    }
    if (code != CURLE_OK && !t.refused.empty()) {
      complete(std::move(transfer), vd::err(t.refused));
      return;
    }
    if (code != CURLE_OK && !t.upload_error.empty()) {
      complete(std::move(transfer), vd::err("could not read the file to upload: " + t.upload_error));
      return;
    }
    if (code != CURLE_OK) {
      std::string detail = t.error_buffer;
      if (code == CURLE_WRITE_ERROR && t.file_error != 0) detail = std::strerror(t.file_error);
      // One code covers every time limit; before the connection is up, it
      // can only have been the wait for the connection.
      const std::string text =
          code == CURLE_OPERATION_TIMEDOUT && !t.connected
              ? describe_curl_error("connection timed out", code, detail, {t.request.url, effective_url})
              : describe_curl_error(code, detail, {t.request.url, effective_url});
      complete(std::move(transfer), vd::err(text));
      return;
    }
    t.response.status = status;
    t.response.effective_url = effective_url;
    auto response = std::move(t.response);
    complete(std::move(transfer), std::move(response));
  }

  // Ends every transfer whose connection has been silent for its stall
  // limit; returns how long the loop may sleep before the next one is due.
  std::chrono::milliseconds end_stalled_transfers() {
    const auto now = Clock::now();
    auto sleep = kLongestSleep;
    std::vector<std::pair<TransferId, std::string>> stalled;
    for (const auto& [id, t] : active) {
      if (!t->connected) continue;
      const auto due = t->last_activity + t->stall_limit;
      if (due > now) {
        sleep = std::min(sleep, std::chrono::ceil<std::chrono::milliseconds>(due - now));
        continue;
      }
      const char* what = t->response_started ? "the server stopped sending data" : "no response from the server";
      stalled.emplace_back(id, std::string(what) + ": no data moved for " + describe_limit(t->stall_limit));
    }
    for (auto& [id, text] : stalled) end(id, std::move(text));
    return sleep;
  }

  // Removing a running transfer from the multi handle closes its connection.
  void end(TransferId id, std::string error) {
    auto it = active.find(id);
    if (it == active.end()) return;  // finished already
    auto transfer = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
    complete(std::move(transfer), vd::err(std::move(error)));
  }

  // The handle is gone before the callback runs, so the callback may freely
  // start or cancel other transfers.
  static void complete(std::unique_ptr<Transfer> transfer, vd::Result<Response> result) {
    auto done = std::move(transfer->done);
    transfer.reset();
    if (done) done(std::move(result));
  }

  Options options;
  std::vector<std::pair<std::string, std::string>> proxies;  // host and port
  bool proxies_resolved = false;                             // loop thread only
  std::vector<sockaddr_storage> proxy_addresses;             // loop thread only
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<Command> queue;  // guarded by mutex
  bool stopping = false;       // guarded by mutex
  std::atomic<TransferId> next_id{1};
  std::unordered_map<TransferId, std::unique_ptr<Transfer>> active;  // loop thread only
  std::thread thread;
};

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options) : loop_(std::make_unique<Loop>(std::move(options))) {}
HttpClient::~HttpClient() = default;

HttpClient::TransferId HttpClient::start(Request request, Callback done) {
  return loop_->submit(std::move(request), std::move(done));
}

void HttpClient::cancel(TransferId id) { loop_->cancel(id); }

boost::asio::awaitable<vd::Result<Response>> HttpClient::fetch(Request request) {
  // Not a coroutine: the token is made here, outside the caller's co_await.
  return fetch(std::move(request), CancellationToken{});
}

boost::asio::awaitable<vd::Result<Response>> HttpClient::fetch(Request request, CancellationToken cancel) {
  namespace asio = boost::asio;
  if (cancel.is_cancelled()) co_return vd::err("cancelled");
  // The cancel registration lives beside the completion, not in this frame:
  // the transfer may complete and this coroutine end (on another thread)
  // before the initiation below has returned.
  struct Registration {
    std::mutex mutex;
    bool done = false;
    std::optional<CancellationRegistration> value;
  };
  auto registration = std::make_shared<Registration>();
  // The initiation works on locals of its own call: once the transfer is
  // submitted, its completion may resume this coroutine on another thread,
  // which ends this frame and the initiation object with it, before the
  // initiation returns. Named: g++ 12 destroys a lambda written inside a
  // co_await expression twice.
  auto initiation = [loop = loop_.get(), registration, cancel, request = std::move(request)](auto handler) mutable {
    Loop* const on = loop;
    const std::shared_ptr<Registration> mine = registration;
    const CancellationToken token = cancel;
    // std::function needs a copyable target; the handler is move-only.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto executor = asio::prefer(asio::get_associated_executor(*shared), asio::execution::outstanding_work.tracked);
    const auto id = on->submit(std::move(request), [shared, executor, mine](vd::Result<Response> result) {
      {
        std::lock_guard lock(mine->mutex);
        mine->done = true;
        mine->value.reset();
      }
      asio::post(executor, [shared, result = std::move(result)]() mutable { std::move (*shared)(std::move(result)); });
    });
    // After submit, so a token that is already cancelled finds the transfer.
    std::lock_guard lock(mine->mutex);
    if (!mine->done) mine->value.emplace(token.on_cancel([on, id] { on->cancel(id); }));
  };
  auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(vd::Result<Response>)>(
      std::move(initiation), asio::use_awaitable);
  co_return result;
}

}  // namespace vd::http
