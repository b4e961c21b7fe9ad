#include "utils/http/http_client.hpp"

#include "utils/http/curl_errors.hpp"
#include "utils/http/request_checks.hpp"

#include <curl/curl.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vd::http {
namespace {

constexpr long kMaxRedirects = 10;

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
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

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct HttpClient::Loop {
  struct Transfer {
    TransferId id = 0;
    Request request;
    Callback done;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::FILE* file = nullptr;
    int file_error = 0;  // errno of a failed write
    std::uint64_t body_bytes = 0;
    bool body_too_large = false;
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
    multi = curl_multi_init();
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
          drop(command.id);
        } else if (stop) {
          complete(std::move(command.transfer), vd::err("cancelled"));
        } else {
          begin(std::move(command.transfer));
        }
      }
      if (stop) {
        while (!active.empty()) drop(active.begin()->first);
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
      // Returns early on socket activity, curl's own timers or a wakeup.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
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
    const bool sends_body = r.body || r.method == "POST";
    if (sends_body) {
      // No "Expect: 100-continue" round trip, and no invented form Content-Type.
      if (!has_header(r.headers, "Expect") && !append_header(t, "Expect:")) return vd::err("out of memory");
      if (!has_header(r.headers, "Content-Type") && !append_header(t, "Content-Type:"))
        return vd::err("out of memory");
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
    if (r.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, r.timeout->count())));
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK)
      return vd::err(describe_curl_error(CURLE_URL_MALFORMAT, {}, {r.url}));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Loop::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Loop::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !r.body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method != "POST") {
      // Kept across redirects: a PUT stays a PUT.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (sends_body) {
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
      t.file = std::fopen(r.body_to_file->c_str(), "wb");
      if (!t.file)
        return vd::err("could not open the response file " + r.body_to_file->string() + ": " +
                       std::strerror(errno));
    }
    return {};
  }

  static bool append_header(Transfer& t, const std::string& line) {
    curl_slist* grown = curl_slist_append(t.header_list, line.c_str());
    if (!grown) return false;
    t.header_list = grown;
    return true;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    try {
      if (line.starts_with("HTTP/")) {
        t.response.headers.clear();  // a redirect or 1xx response came before this one
      } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        t.response.headers.emplace_back(std::string(line.substr(0, colon)),
                                        std::string(trim(line.substr(colon + 1))));
      }
    } catch (...) {
      return 0;
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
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
    if (code != CURLE_OK && t.body_too_large) {
      complete(std::move(transfer), vd::err("response body too large"));
      return;
    }
    if (code != CURLE_OK) {
      std::string detail = t.error_buffer;
      if (code == CURLE_WRITE_ERROR && t.file_error != 0) detail = std::strerror(t.file_error);
      const std::string text = describe_curl_error(code, detail, {t.request.url, effective_url});
      complete(std::move(transfer), vd::err(text));
      return;
    }
    t.response.status = status;
    t.response.effective_url = effective_url;
    auto response = std::move(t.response);
    complete(std::move(transfer), std::move(response));
  }

  // Removing a running transfer from the multi handle closes its connection.
  void drop(TransferId id) {
    auto it = active.find(id);
    if (it == active.end()) return;  // finished already
    auto transfer = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
    complete(std::move(transfer), vd::err("cancelled"));
  }

  // The handle is gone before the callback runs, so the callback may freely
  // start or cancel other transfers.
  static void complete(std::unique_ptr<Transfer> transfer, vd::Result<Response> result) {
    auto done = std::move(transfer->done);
    transfer.reset();
    if (done) done(std::move(result));
  }

  Options options;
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
  auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(vd::Result<Response>)>(
      [&](auto handler) {
        // std::function needs a copyable target; the handler is move-only.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto executor = asio::prefer(asio::get_associated_executor(*shared), asio::execution::outstanding_work.tracked);
        const auto id = loop_->submit(std::move(request), [shared, executor, registration](vd::Result<Response> result) {
          {
            std::lock_guard lock(registration->mutex);
            registration->done = true;
            registration->value.reset();
          }
          asio::post(executor, [shared, result = std::move(result)]() mutable { std::move(*shared)(std::move(result)); });
        });
        // After submit, so a token that is already cancelled finds the transfer.
        std::lock_guard lock(registration->mutex);
        if (!registration->done) registration->value.emplace(cancel.on_cancel([this, id] { loop_->cancel(id); }));
      },
      asio::use_awaitable);
  co_return result;
}

}  // namespace vd::http
