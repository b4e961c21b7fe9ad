/*
 * Carries HTTP requests for web pages in separate steps, so that a request can be cancelled while
 * it runs and its body is fetched apart from its headers. The handle method routes each command:
 * fetch checks the request and stores it under a new rid, fetch_send runs the transfer and follows
 * redirects, and fetch_read_body hands over the stored body once. The steps meet in State, a
 * mutex-guarded map from rid to request, whose stage says which step may come next. A failed send,
 * a read or a cancel ends a rid. Response bodies wait as files in a private temporary folder.
 */
#include "shell/http_channel.hpp"

#include "utils/async/run_blocking.hpp"
#include "utils/cancellation_token.hpp"
#include "utils/http/reason_phrase.hpp"
#include "utils/http/request_checks.hpp"
#include "utils/http/url_path.hpp"
#include "utils/text/base64.hpp"
#include "utils/text/utf8.hpp"
#include "utils/safe_open.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vd::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kCommandPrefix = "plugin:http|";

// ---- Text for the JSON reply ----

// Header bytes become text the way browsers read them: UTF-8 when they are
// UTF-8, else one character per byte (Latin-1).
std::string reply_text(std::string_view bytes) {
  // Text that is already UTF-8 passes unchanged. Otherwise each byte from 0x80 up becomes two:
  // 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the UTF-8 form of U+00E9. The result can
  // therefore go into a JSON string whatever the server sent.
  if (text::is_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = std::uint8_t(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// The four-iterator form of std::equal also compares lengths, so a prefix does not match. The
// casts matter because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Whole multiples are shown in MiB, the rest as an exact count, so the limit in a message is never
// rounded: 10485760 gives "10 MiB", 1500000 gives "1500000 bytes".
std::string mib(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// ---- Arguments ----

Result<std::uint64_t> rid_of(const json& args) {
  if (!args.is_object()) return err("the arguments must be a JSON object");
  const auto it = args.find("rid");
  if (it != args.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The JSON library keeps signed and unsigned integers apart. Parsed text yields unsigned for
  // non-negative numbers, but a value built from a C++ int is signed, so both kinds are accepted.
  // Negative numbers, fractions and strings fall through to the error.
  if (it != args.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return err("\"rid\" must be a request id returned by fetch");
}

std::string unknown_rid(std::uint64_t rid) {
  return "there is no HTTP request with id " + std::to_string(rid) + " (it was never made, or already finished)";
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_http(const boost::urls::url_view& url) { return url.scheme_id() == boost::urls::scheme::http; }

// "scheme://host:port" as the program writes its service origins: lower
// case, the host as written (not decoded), the port always given. The
// scheme is http or https and the host is not empty.
std::string origin_of(const boost::urls::url_view& url) {
  const bool https = url.scheme_id() == boost::urls::scheme::https;
  const std::uint16_t port = url.has_port() && !url.port().empty() ? url.port_number() : (https ? 443 : 80);
  return std::string(https ? "https" : "http") + "://" + lower(url.encoded_host()) + ":" + std::to_string(port);
}

// Accepts absolute http and https addresses with a host. The returned view points into the
// characters of `url`, so the caller must keep that string alive and unchanged while it uses the
// view.
Result<boost::urls::url_view> parse_target(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return err("the request address is not a valid URL");
  const auto scheme = parsed->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https)
    return err("only http and https addresses can be fetched");
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return err("the request address has no host");
  // The origin check and the transfer must agree on the port: one that does
  // not fit 16 bits would be read modulo 65536 by one and refused by the
  // other.
  if (parsed->has_port() && !parsed->port().empty()) {
    const auto digits = parsed->port();
    const auto first = digits.find_first_not_of('0');
    // Leading zeros are not counted, so "00080" passes as 80, while a port made of zeros alone is
    // refused. The length test comes before std::stoul, which therefore sees at most five
    // significant digits and cannot overflow. Without the range test, 65616 would be read as 65616
    // - 65536 = 80.
    if (first == std::string_view::npos || digits.size() - first > 5 || std::stoul(std::string(digits)) > 65535)
      return err("the request address has an invalid port");
  }
  return *parsed;
}

// ---- Redirects ----

constexpr int kMaxRedirects = 10;

// The statuses that send() follows. Other 3xx answers, such as 304, go back to the page as
// ordinary responses.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first non-empty Location header wins. With none, send() returns the redirect response itself
// instead of failing.
std::optional<std::string> location_of(const http::Response& response) {
  for (const auto& [name, value] : response.headers)
    if (iequals(name, "Location") && !value.empty()) return value;
  return std::nullopt;
}

// Servers put raw spaces and UTF-8 in Location now and then; browsers (and
// curl) send them percent-encoded. Escapes already there stay as they are.
constexpr boost::urls::grammar::lut_chars kLocationKept([](char c) {
  // Keeps printable ASCII and leaves out the space, control bytes, DEL and everything from 0x80
  // up. The percent sign is left out too, so that existing escapes are handled by
  // append_keeping_escapes and not copied blindly.
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != '%';
});

// "/a b" becomes "/a%20b", while "/a%20b" stays as it is. This has to run before the URL parser,
// which rejects raw spaces and non-ASCII bytes.
std::string encode_loose_bytes(std::string_view location) {
  std::string out;
  http::append_keeping_escapes(out, location, kLocationKept);
  return out;
}

// Headers that describe a request body. They are dropped together with the body when a redirect
// turns the request into a GET.
bool is_body_header(std::string_view name) {
  return iequals(name, "Content-Type") || iequals(name, "Content-Encoding") || iequals(name, "Content-Language") ||
         iequals(name, "Content-Location");
}

bool is_credential_header(std::string_view name) {
  return iequals(name, "Authorization") || iequals(name, "Cookie") || iequals(name, "Proxy-Authorization");
}

// {"base64": ...} of a stored body, which is removed. Read in slices of a
// multiple of three bytes, so the body is never held twice over.
Result<json> read_body(const fs::path& file) {
  struct Remove {
    const fs::path& file;
    ~Remove() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } remove{file};
  // The guard above removes the file on every return from here on, failures included, so a body
  // can be read once and a failed read cannot be repeated.
  const std::string failed = "could not read the stored HTTP response body";
  auto in = open_regular_file(file);
  if (!in) return err(failed);
  const auto size = static_cast<std::uintmax_t>(in->status.st_size);
  std::string encoded;
  // Base64 turns each started group of three bytes into four characters: 4 bytes need (4 + 2) / 3
  // * 4 = 8. Reserving that at once avoids regrowing a large string.
  encoded.reserve((size + 2) / 3 * 4);
  // Whole slices of three bytes, so that the pieces encode as the whole would.
  std::string slice(3 * 1024 * 1024, '\0');
  for (;;) {
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so the slice is filled until it is full or the
    // file ends. Encoding a partly filled slice in mid-file would put padding inside the text.
    while (filled < slice.size()) {
      const ssize_t got = ::read(in->fd.get(), slice.data() + filled, slice.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return err(failed);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    encoded += text::base64_encode(std::string_view(slice.data(), filled));
    // A slice that is not full means the end of the file. A body of exactly 3 MiB takes one more
    // pass, which reads nothing and ends the loop.
    if (filled < slice.size()) break;
  }
  json reply = json::object();
  reply["base64"] = std::move(encoded);
  return reply;
}

}  // namespace

// What the channel and its running sends share. A send holds its own reference, so this can
// outlive the HttpChannel; the body folder is deleted when the last holder lets go.
struct HttpChannel::State {
  // A request moves from created to sending to done and never back. It leaves the map by erasure,
  // which can happen in any stage, so code that took the mutex again must look its rid up afresh.
  enum class Stage { created, sending, done };
  struct Pending {
    Stage stage = Stage::created;
    http::Request request;     // until sent
    CancellationToken cancel;  // while sending
    fs::path body_file;        // once sending: owned by the send until done
  };

  State(http::HttpClient& c, Options o) : client(c), options(std::move(o)) {}
  ~State() {
    if (folder) {
      std::error_code ec;
      fs::remove_all(*folder, ec);
    }
  }

  // The private folder for response bodies, made on first use. Under mutex.
  Result<fs::path> body_folder() {
    // The folder is made once and then reused for every body.
    if (folder) return *folder;
    std::error_code ec;
    const fs::path root = options.temp_root.empty() ? fs::temp_directory_path(ec) : options.temp_root;
    if (ec) return err("could not find the temporary folder for HTTP responses: " + ec.message());
    // mkdtemp replaces the X characters in place, hence the writable string, and creates the
    // folder with access for its owner alone.
    std::string pattern = (root / "vd-http-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      return err("could not create a folder for HTTP responses: " +
                 std::error_code(errno, std::generic_category()).message());
    folder = fs::path(pattern);
    return *folder;
  }

  bool plain_http_allowed(const boost::urls::url_view& url) const {
    const auto& allowed = options.plain_http_origins;
    return std::find(allowed.begin(), allowed.end(), origin_of(url)) != allowed.end();
  }

  // Turns `request` into the next hop of a redirect `response`; an error
  // when the hop must not be made.
  Result<void> redirect(http::Request& request, const http::Response& response, const std::string& location) const {
    const std::string encoded = encode_loose_bytes(location);  // the views below point into it
    const auto base = boost::urls::parse_uri(request.url);
    const auto reference = boost::urls::parse_uri_reference(encoded);
    boost::urls::url next;
    if (!base || !reference || !boost::urls::resolve(*base, *reference, next))
      return err("the server redirected to an address that is not a valid URL");
    const auto target = parse_target(next.buffer());
    if (!target) return err("the server redirected to an address that cannot be fetched");
    // The same rule that fetch() applies to the first address, repeated for each hop. Otherwise an
    // https server could lead the request to a plain http address that the page may not ask for
    // directly.
    if (is_http(*target) && !plain_http_allowed(*target))
      return err("the server redirected to plain http, which is allowed only to the program's own services");

    // Credentials stay within one origin, and another port or scheme already counts as a different
    // one. They are erased from the request itself, so they do not come back if a later hop
    // returns to the first origin.
    if (origin_of(*target) != origin_of(*base))
      std::erase_if(request.headers, [](const auto& h) { return is_credential_header(h.first); });
    const long status = response.status;
    // A PUT answered with 303, or a POST answered with 301, 302 or 303, continues as a GET without
    // a body. HEAD stays HEAD, and 307 and 308 keep both method and body.
    if ((status == 303 && request.method != "GET" && request.method != "HEAD") ||
        ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& h) { return is_body_header(h.first); });
    }
    // Must come after the last use of `base`, which is a view into the old request.url.
    request.url = std::string(next.buffer());
    return {};
  }

  // Sends `request`, following redirects hop by hop.
  boost::asio::awaitable<Result<http::Response>> send(http::Request& request, const CancellationToken& cancel) {
    // The client must not follow redirects by itself, because the checks in redirect() would then
    // be skipped.
    request.follow_redirects = false;
    for (int redirects = 0;; ++redirects) {
      http::Request hop = request;  // a 307 or 308 sends the body again
      auto transfer = client.fetch(std::move(hop), cancel);
      auto response = co_await std::move(transfer);
      if (!response || !is_redirect(response->status)) co_return response;
      const auto location = location_of(*response);
      if (!location) co_return response;
      // Ten redirects are followed, so at most eleven requests are made. An eleventh redirect
      // answer ends in this error.
      if (redirects == kMaxRedirects) co_return err("too many redirects");
      if (auto next = redirect(request, *response, *location); !next) co_return err(next.error());
    }
  }

  // Forgets `rid` if it is still in `stage`; true when it was.
  bool release_if(std::uint64_t rid, Stage stage) {
    std::lock_guard lock(mutex);
    const auto it = pending.find(rid);
    if (it == pending.end() || it->second.stage != stage) return false;
    pending.erase(it);
    return true;
  }

  http::HttpClient& client;
  // Constant after construction, which is why the limits and the allow-list are read without the
  // mutex.
  const Options options;
  mutable std::mutex mutex;  // guards everything below; never held across co_await
  // Counts up and is not reused, so a late call with an old rid cannot hit a newer request, and
  // body file names stay distinct within the folder.
  std::uint64_t next_rid = 1;
  std::unordered_map<std::uint64_t, Pending> pending;
  std::optional<fs::path> folder;
};

HttpChannel::HttpChannel(http::HttpClient& client) : HttpChannel(client, Options{}) {}

HttpChannel::HttpChannel(http::HttpClient& client, Options options)
    : state_(std::make_shared<State>(client, std::move(options))) {}

// Empties the map under the mutex but cancels and deletes after releasing it, so code woken by a
// cancel can take the mutex without a deadlock.
HttpChannel::~HttpChannel() {
  std::vector<CancellationToken> sending;
  std::vector<fs::path> stored;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [rid, p] : state_->pending) {
      if (p.stage == State::Stage::sending) sending.push_back(p.cancel);
      if (p.stage == State::Stage::done) stored.push_back(p.body_file);
    }
    state_->pending.clear();
  }
  // A send that resumes finds its rid gone and removes its own file.
  for (auto& token : sending) token.cancel();
  std::error_code ec;
  for (auto& file : stored) fs::remove(file, ec);
}

// Counts requests in every stage, including finished ones whose body nobody has read yet.
std::size_t HttpChannel::outstanding() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size();
}

// The prefix is optional. `command` and `args` are not copied, so the caller must keep both alive
// until the returned awaitable has finished.
boost::asio::awaitable<Result<json>> HttpChannel::handle(std::string_view command, const json& args) {
  if (command.starts_with(kCommandPrefix)) command.remove_prefix(kCommandPrefix.size());
  if (command == "fetch") co_return fetch(args);
  if (command == "fetch_send") {
    auto result = co_await fetch_send(args);
    co_return result;
  }
  if (command == "fetch_read_body") {
    auto result = co_await fetch_read_body(args);
    co_return result;
  }
  if (command == "fetch_cancel") co_return fetch_cancel(args);
  co_return err("unknown HTTP command \"" + std::string(command) + "\"");
}

// Checks everything before it stores anything, so a refused request takes no rid and no slot.
// Nothing is sent yet: the returned rid lets the page cancel before or during fetch_send.
Result<json> HttpChannel::fetch(const json& args) {
  if (!args.is_object()) return err("the arguments must be a JSON object");
  http::Request request;

  const auto method = args.find("method");
  if (method == args.end() || !method->is_string() || !http::is_http_token(method->get_ref<const std::string&>()))
    return err("the request method is not valid");
  request.method = *method;

  const auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return err("\"url\" must be the request address");
  const auto target = parse_target(url->get_ref<const std::string&>());
  if (!target) return err(target.error());
  if (is_http(*target) && !state_->plain_http_allowed(*target))
    return err("plain http is allowed only to the program's own services");
  request.url = *url;

  if (const auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    if (!headers->is_array()) return err("\"headers\" must be a list of [name, value] pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return err("\"headers\" must be a list of [name, value] pairs");
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      if (auto ok = http::check_header(name, value); !ok) return err(ok.error());
      // The channel frames the request itself; a page-supplied length or
      // host could make the server read the request differently from how
      // it is sent, or pass it on to another site.
      if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding") || iequals(name, "Host"))
        return err("the request header \"" + name + "\" is set by the channel and cannot be given");
      request.headers.emplace_back(name, value);
    }
  }

  if (const auto body = args.find("body"); body != args.end() && !body->is_null()) {
    if (!body->is_string()) return err("\"body\" must be Base64 text or null");
    if (request.method == "GET" || request.method == "HEAD")
      return err("a " + request.method + " request cannot have a body");
    const auto& text = body->get_ref<const std::string&>();
    // Refuses an oversized body before decoding it. Padding can make the estimate up to two bytes
    // too high, hence the + 2: with a limit of 4, eight characters give 6 and pass, twelve give 9
    // and fail. The exact size is tested after decoding.
    if (text.size() / 4 * 3 > state_->options.max_body_bytes + 2)
      return err("the request body is larger than the limit of " + mib(state_->options.max_body_bytes));
    auto bytes = text::base64_decode(text);
    if (!bytes) return err("the request body is not valid Base64");
    if (bytes->size() > state_->options.max_body_bytes)
      return err("the request body is larger than the limit of " + mib(state_->options.max_body_bytes));
    request.body = std::move(*bytes);
  }

  std::lock_guard lock(state_->mutex);
  // Test and insertion share one lock, so parallel calls cannot exceed the limit together. Unread
  // responses count as well, which means a page that never reads or cancels its requests runs into
  // this error.
  if (state_->pending.size() >= state_->options.max_outstanding)
    return err("too many HTTP requests are open (" + std::to_string(state_->options.max_outstanding) +
               "); read or cancel some first");
  const auto rid = state_->next_rid++;
  State::Pending pending;
  pending.request = std::move(request);
  state_->pending.emplace(rid, std::move(pending));
  return json(rid);
}

boost::asio::awaitable<Result<json>> HttpChannel::fetch_send(const json& args) {
  const auto rid_arg = rid_of(args);
  if (!rid_arg) co_return err(rid_arg.error());
  const std::uint64_t rid = *rid_arg;
  // Held by this frame: the channel may be destroyed while the send waits.
  const std::shared_ptr<State> state = state_;

  http::Request request;
  CancellationToken cancel;
  fs::path file;
  {
    std::lock_guard lock(state->mutex);
    const auto it = state->pending.find(rid);
    if (it == state->pending.end()) co_return err(unknown_rid(rid));
    // The stage is tested and changed under the same lock, so of two sends for one rid the second
    // gets this error.
    if (it->second.stage != State::Stage::created)
      co_return err("HTTP request " + std::to_string(rid) + " was already sent");
    auto folder = state->body_folder();
    if (!folder) {
      // Without a folder the request can never be sent, so its slot is freed at once.
      state->pending.erase(it);
      co_return err(folder.error());
    }
    file = *folder / (std::to_string(rid) + ".body");
    // Moves the request out of the map, so that the transfer works on this frame's copy without
    // holding the mutex.
    request = std::move(it->second.request);
    request.body_to_file = file;
    // Stop at the limit while receiving, not after the whole body is on disk.
    request.max_body_bytes = state->options.max_body_bytes;
    it->second.stage = State::Stage::sending;
    // fetch_cancel and the destructor reach the running transfer through this copy of the token.
    it->second.cancel = cancel;
    it->second.body_file = file;
  }

  auto response = co_await state->send(request, cancel);

  std::error_code ec;
  if (!response) {
    // The entry may be gone already if the failure came from a cancel. The file is removed either
    // way, since it still belongs to this send.
    state->release_if(rid, State::Stage::sending);
    fs::remove(file, ec);
    // Depends on the exact wording of the client's error. With any other text the page gets the
    // client's message, without the limit.
    if (response.error() == "response body too large")
      co_return err("the HTTP response body is larger than the limit of " + mib(state->options.max_body_bytes));
    co_return err(response.error());
  }
  // A second check on what was really stored. A missing or unreadable file counts as a failed
  // request.
  const auto size = fs::file_size(file, ec);
  std::optional<std::string> failure;
  if (ec) {
    failure = "could not store the HTTP response body: " + ec.message();
  } else if (size > state->options.max_body_bytes) {
    failure = "the HTTP response body is larger than the limit of " + mib(state->options.max_body_bytes);
  }
  if (failure) {
    state->release_if(rid, State::Stage::sending);
    fs::remove(file, ec);
    co_return err(*failure);
  }
  {
    std::lock_guard lock(state->mutex);
    // The rid is looked up again because it can be cancelled during the transfer. From here a
    // non-empty `file` means that this frame still owns the body and must delete it.
    const auto it = state->pending.find(rid);
    if (it != state->pending.end() && it->second.stage == State::Stage::sending) {
      it->second.stage = State::Stage::done;
      file.clear();  // now the rid's, until it is read or cancelled
    }
  }
  if (!file.empty()) {  // cancelled after the answer arrived
    fs::remove(file, ec);
    co_return err("cancelled");
  }

  json headers = json::array();
  // Headers go out as a list of pairs, not an object, so repeated names such as Set-Cookie and
  // their order survive.
  for (const auto& [name, value] : response->headers)
    headers.push_back(json::array({reply_text(name), reply_text(value)}));
  json reply = json::object();
  reply["status"] = response->status;
  reply["statusText"] = http::reason_phrase(response->status);
  reply["url"] = reply_text(response->effective_url);
  reply["headers"] = std::move(headers);
  reply["rid"] = rid;
  co_return reply;
}

boost::asio::awaitable<Result<json>> HttpChannel::fetch_read_body(const json& args) {
  const auto rid = rid_of(args);
  if (!rid) co_return err(rid.error());
  fs::path file;
  {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->pending.find(*rid);
    if (it == state_->pending.end()) co_return err(unknown_rid(*rid));
    if (it->second.stage != State::Stage::done)
      co_return err("the response of HTTP request " + std::to_string(*rid) + " has not arrived yet");
    // Taking the path and erasing the entry under one lock gives the body to a single reader. A
    // second read of the same rid gets the unknown-id error, and the slot is free before the file
    // is read.
    file = std::move(it->second.body_file);
    state_->pending.erase(it);
  }
  auto read = [file] { return read_body(file); };
  // Reading and encoding a large file would hold up the calling thread, so the work goes to
  // options.blocking when that is set and runs in place otherwise.
  if (!state_->options.blocking) co_return read();
  auto result = co_await run_blocking(state_->options.blocking, std::move(read));
  co_return result;
}

// Works in every stage: a created request is just forgotten, a running one is cancelled, and a
// finished one loses its stored body. Cancelling the same rid twice gives the unknown-id error.
Result<json> HttpChannel::fetch_cancel(const json& args) {
  const auto rid = rid_of(args);
  if (!rid) return err(rid.error());
  std::optional<CancellationToken> sending;
  fs::path stored;
  {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->pending.find(*rid);
    if (it == state_->pending.end()) return err(unknown_rid(*rid));
    if (it->second.stage == State::Stage::sending) sending = it->second.cancel;
    if (it->second.stage == State::Stage::done) stored = std::move(it->second.body_file);
    // Erasing before the cancel below is what tells the resuming send that the rid is gone, even
    // when its answer has already arrived.
    state_->pending.erase(it);
  }
  // The send itself removes its file once the transfer has let go of it.
  if (sending) sending->cancel();
  if (!stored.empty()) {
    std::error_code ec;
    fs::remove(stored, ec);
  }
  return json(nullptr);
}

}  // namespace vd::shell
