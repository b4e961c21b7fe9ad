// The sign-in commands end to end: the real loopback listener, the real HTTP
// client against the fake identity server, the real keyring (with_keyring.sh).
// The "browser" is the HTTP client following the authorize address, which
// the fake answers with a redirect to the program's listener.
#include "auth/sign_in.hpp"
#include "auth/locked_keyring.hpp"
#include "auth/refresh_token_store.hpp"
#include "auth/url_form.hpp"
#include "config/app_config.hpp"
#include "support/app_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/program_app.hpp"
#include "telemetry/log.hpp"
#include "utils/http/http_client.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

namespace vd::auth {
namespace {

// For operations nothing calls off.
const KeyringCancel kUncancelled;

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using nlohmann::json;

// The listener's port in an authorize address's redirect address; 0 when
// there is none.
std::uint16_t port_in(const std::string& authorize) {
  for (const auto& [name, value] : form_urldecode(authorize.substr(authorize.find('?') + 1))) {
    std::smatch m;
    if (name == "redirect_uri" && std::regex_match(value, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/auth/callback)")))
      return static_cast<std::uint16_t>(std::stoi(m[1]));
  }
  return 0;
}

// The state an authorize address sends; empty when there is none.
std::string state_in(const std::string& authorize) {
  std::string state;
  for (const auto& [name, value] : form_urldecode(authorize.substr(authorize.find('?') + 1)))
    if (name == "state") state = value;
  return state;
}

// Every "{state}" in `text` replaced by `state`.
std::string with_state(std::string text, const std::string& state) {
  for (auto at = text.find("{state}"); at != std::string::npos; at = text.find("{state}", at + state.size()))
    text.replace(at, 7, state);
  return text;
}

// The system browser: follows the authorize address (and the fake's
// redirect to the listener), stays away, or connects and says nothing.
class BrowserShell : public test::RecordingShell {
 public:
  enum class Mode { follow, stay_away, connect_silently };

  void open_with_system(const std::string& uri, std::function<void(std::string error)> done) override {
    std::lock_guard lock(mutex_);
    test::RecordingShell::open_with_system(uri, {});
    if (open_error.empty() && mode == Mode::follow) {
      http::Request visit;
      visit.url = uri;
      browser_.start(std::move(visit), [this](Result<http::Response> answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
      });
    }
    // Connected before the attempt starts its wait, which is when its time
    // limit starts counting.
    if (mode == Mode::connect_silently && port_in(uri) != 0) {
      silent_.emplace_back(io_);
      silent_.back().connect({boost::asio::ip::address_v4::loopback(), port_in(uri)});
    }
    if (done) done(open_error);
  }

  // The browser's view of the sign-in: what the listener answered.
  std::optional<Result<http::Response>> answer() {
    std::optional<Result<http::Response>> first;
    test::wait_until([&] {
      std::lock_guard lock(mutex_);
      if (!answers_.empty()) first = answers_.front();
      return first.has_value();
    });
    return first;
  }

  // The listener's port of the n-th attempt; 0 when it never opened a browser.
  std::uint16_t port_of_attempt(std::size_t n) {
    if (!test::wait_until([&] { return opened_count() > n; })) return 0;
    return port_in(opened_at(n));
  }

  std::size_t opened_count() {
    std::lock_guard lock(mutex_);
    return opened.size();
  }
  std::string opened_at(std::size_t n) {
    std::lock_guard lock(mutex_);
    return opened.at(n);
  }
  // The connection of the n-th silent visit.
  tcp::socket& silent(std::size_t n) {
    std::lock_guard lock(mutex_);
    return silent_.at(n);
  }

  Mode mode = Mode::follow;

 private:
  std::recursive_mutex mutex_;
  boost::asio::io_context io_;
  std::deque<tcp::socket> silent_;
  std::vector<Result<http::Response>> answers_;
  http::HttpClient browser_;  // last: its pending visits report into answers_ when it goes
};

AppConfig config_for(const test::FakeServices& fakes) {
  AppConfig config = app_config();
  const std::string base = fakes.base_url();
  config.authorize_url = base + "/identity/connect/authorize";
  config.token_url = base + "/identity/connect/token";
  config.web.accounts = base + "/web/accounts";
  std::ifstream secrets(test::FakeServices::source_dir() / "config" / "local.secrets.json");
  config.oauth_client_secret = json::parse(secrets).at("oauth_client_secret").get<std::string>();
  return config;
}

template <typename T>
T wait(std::future<T>& f) {
  return test::wait_for_task(f);
}

template <typename T>
std::future<T> start(App& app, boost::asio::awaitable<T> task) {
  return test::start_task(app, std::move(task));
}

// The form fields of the token requests the fake received, in order.
std::vector<FormPairs> token_forms(const test::FakeServices& fakes) {
  std::vector<FormPairs> forms;
  for (const auto& entry : fakes.request_log())
    if (entry["path"] == "/identity/connect/token") forms.push_back(form_urldecode(entry["body"].get<std::string>()));
  return forms;
}

std::vector<std::string> names_of(const FormPairs& form) {
  std::vector<std::string> names;
  for (const auto& [name, value] : form) names.push_back(name);
  return names;
}

std::string value_of(const FormPairs& form, const std::string& name) {
  for (const auto& [n, v] : form)
    if (n == name) return v;
  return "<absent>";
}

// Whether something still listens on the port.
bool accepts(std::uint16_t port) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

std::optional<std::string> stored_refresh_token() {
  auto token = RefreshTokenStore().get(kUncancelled);
  return token ? std::optional<std::string>(*token) : std::nullopt;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(std::getenv("VD_KEYRING_SANDBOX"), "1") << "run through with_keyring.sh";
    ASSERT_TRUE(RefreshTokenStore().remove(kUncancelled));  // also when run several times in one process
    log::set_sink_for_testing(events_);
    page_path_ = page_dir_.path() / "logged-in.html";
    std::ofstream(page_path_) << page_;
  }
  void TearDown() override {
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  LoginOptions options(std::chrono::milliseconds wait_for = 20s) {
    LoginOptions o;
    o.wait = wait_for;
    o.close_after_answer = 300ms;
    o.logged_in_page = page_path_;
    return o;
  }

  // A second run of the program: fresh states, the same keyring.
  AppHandle restart() {
    app_->shutdown();
    app_ = test::program_app(shell_, config_);
    return app_;
  }

  test::FakeServices fakes_;
  BrowserShell shell_;
  AppConfig config_ = config_for(fakes_);
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<test::ErrorEvents> events_ = std::make_shared<test::ErrorEvents>();
  test::TempDir page_dir_;
  std::filesystem::path page_path_;
  const std::string page_ = "<p>Signed in \xE2\x9C\x93</p>";  // a check mark: 3 bytes, one character
};

TEST_F(SignIn, BrowserSignInThenARestartRefreshesFromTheKeyring) {
  auto login_done = start(*app_, login(app_, options()));
  const auto token_text = wait(login_done);
  ASSERT_TRUE(token_text) << token_text.error();
  const json token = json::parse(*token_text);
  ASSERT_TRUE(token["access_token"].is_string()) << *token_text;
  EXPECT_NEAR(static_cast<double>(token["expiration_time"].get<std::int64_t>()), double(now_ms() + 3600000), 60000);
  EXPECT_EQ(test::access_token(*app_), token["access_token"].get<std::string>());

  // The authorize address: the eight parameters in order, nothing else.
  const std::string authorize = shell_.opened_at(0);
  ASSERT_EQ(authorize.rfind(config_.authorize_url + "?", 0), 0u) << authorize;
  const auto params = form_urldecode(authorize.substr(authorize.find('?') + 1));
  EXPECT_EQ(names_of(params),
            (std::vector<std::string>{"code_challenge", "scope", "code_challenge_method", "response_type", "client_id",
                                      "redirect_uri", "response_mode", "state"}));
  EXPECT_TRUE(std::regex_match(value_of(params, "code_challenge"), std::regex("[A-Za-z0-9_-]{43}")));
  EXPECT_TRUE(std::regex_match(value_of(params, "state"), std::regex("[A-Za-z0-9_-]{43}")));
  EXPECT_NE(authorize.find("scope=openid+profile+address+"), std::string::npos) << authorize;
  EXPECT_NE(authorize.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos) << authorize;

  // The browser got the page, its length counted in bytes.
  const auto answer = shell_.answer();
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  EXPECT_EQ((*answer)->status, 200);
  EXPECT_EQ((*answer)->body, page_);

  // The code exchange: seven fields in order, the verifier matching the
  // challenge (the fake checks it, or there would be no token).
  const auto forms = token_forms(fakes_);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(names_of(forms[0]), (std::vector<std::string>{"grant_type", "client_id", "client_secret", "redirect_uri",
                                                          "scope", "code", "code_verifier"}));
  EXPECT_EQ(value_of(forms[0], "redirect_uri"), value_of(params, "redirect_uri"));
  EXPECT_TRUE(std::regex_match(value_of(forms[0], "code_verifier"), std::regex("[A-Za-z0-9._~-]{128}")));
  const auto first_refresh_token = stored_refresh_token();
  ASSERT_TRUE(first_refresh_token);

  // The next start signs in from the keyring alone.
  auto app = restart();
  EXPECT_EQ(test::access_token(*app), "");
  auto refreshed = start(*app, get_token(app));
  const auto refreshed_text = wait(refreshed);
  ASSERT_TRUE(refreshed_text) << refreshed_text.error();
  const json fresh = json::parse(*refreshed_text);
  EXPECT_NE(fresh["access_token"], token["access_token"]);
  EXPECT_EQ(test::access_token(*app), fresh["access_token"].get<std::string>());
  const auto refresh_form = token_forms(fakes_).at(1);
  EXPECT_EQ(names_of(refresh_form), (std::vector<std::string>{"grant_type", "client_id", "client_secret",
                                                              "redirect_uri", "scope", "refresh_token"}));
  EXPECT_EQ(value_of(refresh_form, "redirect_uri"), "http://127.0.0.1:1337/auth/callback");
  EXPECT_EQ(value_of(refresh_form, "refresh_token"), *first_refresh_token);
  // Rotated: the spent token is no longer what is stored.
  EXPECT_NE(stored_refresh_token(), first_refresh_token);
  EXPECT_TRUE(events_->messages().empty());
}

// A browser visit to `url` outside the shell; the future holds its answer.
std::future<Result<http::Response>> visit(http::HttpClient& client, const std::string& url) {
  auto promise = std::make_shared<std::promise<Result<http::Response>>>();
  auto future = promise->get_future();
  http::Request request;
  request.url = url;
  client.start(std::move(request), [promise](Result<http::Response> r) { promise->set_value(std::move(r)); });
  return future;
}

// Reads until the program ends the connection; its bytes, and whether it
// ended within `limit`.
std::pair<std::string, bool> read_to_end(tcp::socket& socket, std::chrono::seconds limit = 10s) {
  timeval tv{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string bytes;
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::recv(socket.native_handle(), buffer, sizeof buffer, 0);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // 0: the program closed it; ECONNRESET: closed while still queued.
    const bool ended = n == 0 || errno == ECONNRESET;
    return {bytes, ended};
  }
}

TEST_F(SignIn, ANewerSignInCancelsTheWaitingOneWhichStillReportsIt) {
  shell_.mode = BrowserShell::Mode::stay_away;
  testing::internal::CaptureStdout();
  auto first = start(*app_, login(app_, options()));
  const auto first_port = shell_.port_of_attempt(0);
  ASSERT_NE(first_port, 0);
  auto second = start(*app_, login(app_, options()));
  const auto first_result = wait(first);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "Failed to login: Login failed: cancelled");
  EXPECT_NE(printed.find(std::string(kLoginCancelledLine) + "\n"), std::string::npos) << printed;
  EXPECT_FALSE(accepts(first_port));

  // The second attempt has its own listener. A browser's idle pre-connection
  // does not stand in for its redirect, which then comes back.
  const auto second_port = shell_.port_of_attempt(1);
  ASSERT_NE(second_port, 0);
  EXPECT_NE(second_port, first_port);
  boost::asio::io_context io;
  tcp::socket preconnection(io);
  preconnection.connect({boost::asio::ip::address_v4::loopback(), second_port});
  http::HttpClient client;
  auto visited = visit(client, shell_.opened_at(1));
  const auto second_result = wait(second);
  EXPECT_TRUE(second_result) << second_result.error();
  EXPECT_TRUE(wait(visited));
  EXPECT_EQ(events_->messages(),
            (std::vector<std::pair<std::string, std::string>>{{"Failed to login: Login failed: cancelled", "login"}}));
}

TEST_F(SignIn, TheTimeLimitEndsAnAttemptWhoseClientSaysNothing) {
  shell_.mode = BrowserShell::Mode::connect_silently;
  auto attempt = start(*app_, login(app_, options(2s)));
  const auto port = shell_.port_of_attempt(0);
  ASSERT_NE(port, 0);
  const auto result = wait(attempt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to login: Login failed: timed out");
  EXPECT_FALSE(accepts(port));
  const auto [bytes, ended] = read_to_end(shell_.silent(0));
  EXPECT_TRUE(ended);  // closed by the program, without an answer
  EXPECT_EQ(bytes, "");
}

// What reaches the listener besides the browser's redirect is closed at once
// without an answer, and the attempt waits on for the redirect: other paths,
// and callbacks that do not return the attempt's state, whatever they carry
// (a local program cannot end the sign-in, or hand it a code of its own).
TEST_F(SignIn, RequestsWithoutTheAttemptsStateAreClosedAndTheWaitGoesOn) {
  shell_.mode = BrowserShell::Mode::stay_away;
  auto attempt = start(*app_, login(app_, options()));
  const auto port = shell_.port_of_attempt(0);
  ASSERT_NE(port, 0);
  const std::string state = state_in(shell_.opened_at(0));
  ASSERT_EQ(state.size(), 43u);
  const std::string other_state = std::string(42, 'A') + (state.back() == 'A' ? "B" : "A");
  const std::string requests[] = {
      "GET /favicon.ico HTTP/1.1\r\n\r\n",
      "\xFF\xFE garbage",
      "GET",
      "",
      // Callbacks without the state: an error, a code of someone else's.
      "GET /auth/callback?error=access_denied HTTP/1.1\r\n\r\n",
      "GET /auth/callback?code=bogus HTTP/1.1\r\n\r\n",
      "GET /auth/callback?code=bogus&state= HTTP/1.1\r\n\r\n",
      // With another state, or the attempt's cut short or overridden.
      "GET /auth/callback?error=access_denied&state=" + other_state + " HTTP/1.1\r\n\r\n",
      "GET /auth/callback?code=bogus&state=" + other_state + " HTTP/1.1\r\n\r\n",
      "GET /auth/callback?code=bogus&state=" + state.substr(0, 42) + " HTTP/1.1\r\n\r\n",
      "GET /auth/callback?state=" + state + "&code=bogus&state=" + other_state + " HTTP/1.1\r\n\r\n",
      // The attempt's state on another path.
      "GET /favicon.ico?code=bogus&state=" + state + " HTTP/1.1\r\n\r\n",
  };
  for (const std::string& request : requests) {
    boost::asio::io_context io;
    tcp::socket client(io);
    client.connect({boost::asio::ip::address_v4::loopback(), port});
    if (!request.empty())
      boost::asio::write(client, boost::asio::buffer(request));
    else
      client.shutdown(tcp::socket::shutdown_send);
    const auto [bytes, ended] = read_to_end(client);
    EXPECT_TRUE(ended) << request;
    EXPECT_EQ(bytes, "") << request;
  }
  EXPECT_TRUE(token_forms(fakes_).empty());  // no code was exchanged
  http::HttpClient client;
  auto visited = visit(client, shell_.opened_at(0));
  const auto result = wait(attempt);
  EXPECT_TRUE(result) << result.error();
  EXPECT_TRUE(wait(visited));
  EXPECT_EQ(token_forms(fakes_).size(), 1u);
}

// Callbacks with the attempt's state that end it: no answer, nothing stored.
TEST_F(SignIn, CallbacksWithoutAUsableCode) {
  shell_.mode = BrowserShell::Mode::stay_away;
  struct Case {
    std::string request;
    std::string error;
    // The code sent to the identity server; none when nothing was exchanged.
    std::optional<std::string> exchanged = std::nullopt;
    json token_rule = nullptr;  // how the identity server answers
  };
  const std::string padding(1100, 'p');
  const Case cases[] = {
      // The identity server reported an error instead of a code.
      {"GET /auth/callback?error=access_denied&state={state} HTTP/1.1\r\n\r\n", "Failed to get code from request"},
      // Only the first 1024 bytes are read: a code beyond them is not seen.
      {"GET /auth/callback?state={state}&pad=" + padding + "&code=abc HTTP/1.1\r\n\r\n",
       "Failed to get code from request"},
      // A code the identity server refuses ends where its error answer does.
      // The last code counts, "+" is a blank and "%2B" a plus sign.
      {"GET /auth/callback?code=first&state={state}&code=a+b%2Bc HTTP/1.1\r\n\r\n",
       "No refresh token returned from identityserver", "a b+c"},
      // Bytes that are not UTF-8 are read as U+FFFD.
      {"GET /auth/callback?code=x\xFF\xFEy&state={state} HTTP/1.1\r\n\r\n",
       "No refresh token returned from identityserver", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},
      // An error page instead of JSON.
      {"GET /auth/callback?code=c&state={state} HTTP/1.1\r\n\r\n",
       "[json.exception.parse_error.101]",
       "c",
       {{"path", "/identity/connect/token"},
        {"status", 500},
        {"body", "<html><body>Server Error</body></html>"},
        {"times", 1}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (!c.token_rule.is_null()) fakes_.add_rule(c.token_rule);
    const auto exchanges_before = token_forms(fakes_).size();
    auto attempt = start(*app_, login(app_, options()));
    const auto port = shell_.port_of_attempt(i);
    ASSERT_NE(port, 0);
    boost::asio::io_context io;
    tcp::socket client(io);
    client.connect({boost::asio::ip::address_v4::loopback(), port});
    const std::string request = with_state(c.request, state_in(shell_.opened_at(i)));
    boost::asio::write(client, boost::asio::buffer(request));
    const auto [bytes, ended] = read_to_end(client);
    EXPECT_TRUE(ended);
    EXPECT_EQ(bytes, "") << c.request.substr(0, 80);
    const auto result = wait(attempt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Failed to login: " + c.error, 0), 0u)
        << c.request.substr(0, 80) << ": " << result.error();
    const auto forms = token_forms(fakes_);
    if (c.exchanged) {
      ASSERT_EQ(forms.size(), exchanges_before + 1) << c.request.substr(0, 80);
      EXPECT_EQ(value_of(forms.back(), "code"), *c.exchanged);
    } else {
      EXPECT_EQ(forms.size(), exchanges_before) << c.request.substr(0, 80);
    }
  }
  EXPECT_FALSE(stored_refresh_token());
}

// The browser's answer is exactly a status line, the length in bytes and the
// page ("logged-in.html", or nothing when it is missing); the program closes
// the connection a while after it.
TEST_F(SignIn, TheBrowserGetsExactlyThePageThenTheConnectionCloses) {
  shell_.mode = BrowserShell::Mode::stay_away;
  const std::pair<std::optional<std::filesystem::path>, std::string> pages[] = {
      {page_path_, page_},
      {page_dir_.path() / "missing.html", ""},
  };
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    const auto& [page_path, page] = pages[i];
    LoginOptions o = options();
    o.logged_in_page = page_path;
    auto attempt = start(*app_, login(app_, o));
    const auto port = shell_.port_of_attempt(i);
    ASSERT_NE(port, 0);
    // The identity server's redirect, played by hand on a raw connection.
    const std::string authorize = shell_.opened_at(i);
    const auto redirect = fakes_.get(authorize.substr(fakes_.base_url().size()));
    const std::string listener = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(redirect.location.rfind(listener + "/auth/callback?", 0), 0u) << redirect.location;
    boost::asio::io_context io;
    tcp::socket client(io);
    client.connect({boost::asio::ip::address_v4::loopback(), port});
    const std::string request =
        "GET " + redirect.location.substr(listener.size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    boost::asio::write(client, boost::asio::buffer(request));
    const auto sent = std::chrono::steady_clock::now();
    const auto [bytes, ended] = read_to_end(client);
    EXPECT_TRUE(ended);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 250ms);  // kept open after the answer
    EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
    const auto result = wait(attempt);
    EXPECT_TRUE(result) << result.error();
  }
}

// A sign-in abandoned while its keyring write still waits for a thread of
// the blocking pool stores nothing.
TEST_F(SignIn, AnAttemptAbandonedBeforeItsKeyringWriteStartsStoresNothing) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto busy = std::make_shared<std::atomic<unsigned>>(0);
  for (unsigned i = 0; i < App::kBlockingThreads; ++i)
    boost::asio::post(app_->blocking(), [released, busy] {
      ++*busy;
      released.wait();
    });
  ASSERT_TRUE(test::wait_until([&] { return *busy == App::kBlockingThreads; }));
  auto first = start(*app_, login(app_, options()));
  // The browser comes back and the code is exchanged; the write then queues.
  ASSERT_TRUE(test::wait_until([&] { return !token_forms(fakes_).empty(); }));
  std::this_thread::sleep_for(500ms);
  shell_.mode = BrowserShell::Mode::stay_away;
  auto second = start(*app_, login(app_, options(300ms)));
  ASSERT_NE(shell_.port_of_attempt(1), 0);  // the first one has been cancelled
  std::this_thread::sleep_for(200ms);
  release.set_value();
  const auto first_result = wait(first);
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "Failed to login: Login failed: cancelled");
  EXPECT_FALSE(stored_refresh_token());
  EXPECT_EQ(test::access_token(*app_), "");
  (void)wait(second);
}

TEST_F(SignIn, ANewerSignInDropsACodeExchangeUnderWay) {
  // The identity server takes the code and never answers.
  fakes_.add_rule({{"path", "/identity/connect/token"}, {"hold", true}});
  auto first = start(*app_, login(app_, options()));
  const auto port = shell_.port_of_attempt(0);
  ASSERT_NE(port, 0);
  // The browser is waiting for its answer while the exchange hangs.
  ASSERT_TRUE(test::wait_until([&] { return !token_forms(fakes_).empty(); }));
  shell_.mode = BrowserShell::Mode::stay_away;
  auto second = start(*app_, login(app_, options(300ms)));
  const auto first_result = wait(first);
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "Failed to login: Login failed: cancelled");
  EXPECT_EQ(test::access_token(*app_), "");
  EXPECT_FALSE(accepts(port));
  const auto browser = shell_.answer();
  ASSERT_TRUE(browser);
  EXPECT_FALSE(*browser);  // the connection ended without an answer
  (void)wait(second);
}

// With the keyring locked and its unlock prompt never answered, the sign-in's
// keyring write ends at the attempt's time limit with the keyring's text, and
// a refresh at its keyring wait. One command per test: gnome-keyring 42 does
// not survive the dismissal of a prompt it has shown.
const std::string kNoAnswer = "Platform secure storage failure: the keyring did not answer in time";

TEST_F(SignIn, ALockedKeyringEndsTheSignInAtItsTimeLimitWithTheKeyringsText) {
  ASSERT_TRUE(RefreshTokenStore().set("stored-before-locking", kUncancelled));
  test::LockedKeyring locked;
  auto attempt = start(*app_, login(app_, options(2s)));
  const auto result = wait(attempt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to login: Failed to set refresh token in keyring: " + kNoAnswer);
  EXPECT_EQ(token_forms(fakes_).size(), 1u);  // the code was exchanged; the write waited on the prompt
  EXPECT_EQ(locked.prompts_shown(), 1u);
  EXPECT_EQ(test::access_token(*app_), "");
  const auto browser = shell_.answer();
  ASSERT_TRUE(browser);
  EXPECT_FALSE(*browser);  // the connection ended without an answer
}

TEST_F(SignIn, ALockedKeyringEndsARefreshAtItsKeyringWait) {
  ASSERT_TRUE(RefreshTokenStore().set("stored-before-locking", kUncancelled));
  test::LockedKeyring locked;
  auto refresh = start(*app_, get_token(app_, 1s));
  const auto result = wait(refresh);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to fetch token: Failed to fetch refresh token from keyring: " + kNoAnswer);
  EXPECT_EQ(locked.prompts_shown(), 1u);
  EXPECT_TRUE(token_forms(fakes_).empty());
}

TEST_F(SignIn, RefreshAnswersAndTheirTexts) {
  const std::string fetch = "Failed to fetch token: ";
  {
    auto nothing_stored = start(*app_, get_token(app_));
    const auto r = wait(nothing_stored);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              fetch + "Failed to fetch refresh token from keyring: No matching entry found in secure storage");
    EXPECT_TRUE(token_forms(fakes_).empty());  // no network call
  }
  const std::string scope = config_.oauth_scope;
  const std::string scope_shuffled =
      "desktopapp.space  openid profile address search_api offline_access "
      "portal.productapi desktopapp.telemetry desktopapp.gateway openid";
  const std::string scope_short = std::regex_replace(scope, std::regex(" offline_access"), "");
  struct Case {
    const char* name;
    long status;
    json body;          // a string body is sent as text
    std::string error;  // "" for success
    bool expires_now = false;
    // Sent instead of `body` where JSON must keep its spelling (3600.0).
    std::string raw = {};
  };
  const Case cases[] = {
      {"reordered scope",
       200,
       {{"scope", scope_shuffled}, {"refresh_token", "r2"}, {"access_token", "a2"}, {"expires_in", 3600}},
       ""},
      {"expires_in as text",
       200,
       {{"scope", scope}, {"refresh_token", "r3"}, {"access_token", "a3"}, {"expires_in", "3600"}},
       "",
       true},
      {"fractional expires_in",
       200,
       {{"refresh_token", "r4"}, {"access_token", "a4"}},
       "",
       true,
       R"({"scope":")" + scope + R"(","refresh_token":"r4","access_token":"a4","expires_in":3600.0})"},
      {"a scope word missing",
       200,
       {{"scope", scope_short}, {"refresh_token", "x"}, {"access_token", "x"}},
       "Scope mismatch"},
      {"a scope word added",
       200,
       {{"scope", scope + " extra"}, {"refresh_token", "x"}, {"access_token", "x"}},
       "Scope mismatch"},
      {"error answer", 400, {{"error", "invalid_grant"}}, "No scope returned from identityserver"},
      {"no refresh token",
       200,
       {{"scope", scope}, {"access_token", "x"}},
       "No refresh token returned from identityserver"},
      {"html error page", 500, "<html><body>Server Error</body></html>",
       "Failed to parse access token from identityserver: "},
  };
  ASSERT_TRUE(RefreshTokenStore().set("r1", kUncancelled));
  std::string stored = "r1";
  for (const auto& c : cases) {
    const json body = c.raw.empty() ? c.body : json(c.raw);
    fakes_.add_rule({{"path", "/identity/connect/token"}, {"status", c.status}, {"body", body}, {"times", 1}});
    auto refresh = start(*app_, get_token(app_));
    const auto r = wait(refresh);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      const json t = json::parse(*r);
      EXPECT_EQ(t["access_token"], c.body["access_token"]) << c.name;
      const auto expected = now_ms() + (c.expires_now ? 0 : 3600000);
      EXPECT_NEAR(double(t["expiration_time"].get<std::int64_t>()), double(expected), 30000) << c.name;
      stored = c.body["refresh_token"].get<std::string>();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().rfind(fetch + c.error, 0), 0u) << c.name << ": " << r.error();
    }
    // Only a good answer replaces the stored sign-in.
    EXPECT_EQ(stored_refresh_token(), stored) << c.name;
  }
  EXPECT_EQ(test::access_token(*app_), "a4");
}

TEST_F(SignIn, ConcurrentRefreshesRunOneAfterTheOther) {
  const auto seeded = fakes_.post_json("/__control/identity/refresh-token", "{}");
  ASSERT_EQ(seeded.status, 200) << seeded.body;
  ASSERT_TRUE(RefreshTokenStore().set(json::parse(seeded.body).at("refresh_token").get<std::string>(), kUncancelled));
  // Slow answers widen the window in which two refreshes could overlap.
  fakes_.add_rule({{"path", "/identity/connect/token"}, {"delay_ms", 300}});
  auto a = start(*app_, get_token(app_));
  auto b = start(*app_, get_token(app_));
  const auto ra = wait(a), rb = wait(b);
  // The fake refuses a spent refresh token, so both succeed only if the
  // second refresh sent the token the first one stored.
  EXPECT_TRUE(ra) << ra.error();
  EXPECT_TRUE(rb) << rb.error();
  const auto forms = token_forms(fakes_);
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_NE(value_of(forms[0], "refresh_token"), value_of(forms[1], "refresh_token"));
}

TEST_F(SignIn, SignOutDuringARefreshLeavesTheUserSignedOut) {
  const auto seeded = fakes_.post_json("/__control/identity/refresh-token", "{}");
  ASSERT_TRUE(RefreshTokenStore().set(json::parse(seeded.body).at("refresh_token").get<std::string>(), kUncancelled));
  fakes_.add_rule({{"path", "/identity/connect/token"}, {"delay_ms", 500}});
  auto refresh = start(*app_, get_token(app_));
  ASSERT_TRUE(test::wait_until([&] { return !token_forms(fakes_).empty(); }));
  auto signed_out = start(*app_, logout(app_));
  EXPECT_TRUE(wait(refresh));
  const auto out = wait(signed_out);
  EXPECT_TRUE(out) << out.error();
  EXPECT_FALSE(stored_refresh_token());
  EXPECT_EQ(test::access_token(*app_), "");

  // Signing out again, with nothing stored, is no failure and no event.
  auto again = start(*app_, logout(app_));
  EXPECT_TRUE(wait(again));
  auto after = start(*app_, get_token(app_));
  const auto r = wait(after);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to fetch token: Failed to fetch refresh token from keyring: "
            "No matching entry found in secure storage");
  EXPECT_EQ(events_->messages(), (std::vector<std::pair<std::string, std::string>>{{r.error(), "get_token"}}));
}

TEST_F(SignIn, RegisterOpensTheAccountSiteEvenWhenNoBrowserStarts) {
  shell_.open_error = "no handler for http";
  open_register_page(*app_);
  EXPECT_EQ(shell_.opened_at(0), config_.web.accounts + "/register");

  // A browser that cannot start is a sign-in failure, with the system's reason.
  auto attempt = start(*app_, login(app_, options()));
  const auto r = wait(attempt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to login: Login failed: Could not open browser no handler for http");
}

}  // namespace
}  // namespace vd::auth
