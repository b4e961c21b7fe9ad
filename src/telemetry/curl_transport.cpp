/*
 * Sends one batch as a blocking HTTP POST through libcurl, with a fresh handle for each call. The
 * outcome is reduced to a bool: setup failures, transfer errors and statuses outside 200 to 299
 * all give false. The abandon flag reaches libcurl through its progress callback.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "telemetry/app_insights_client.hpp"

namespace vd::telemetry {

namespace {

// Claims every byte as handled; a smaller count would make libcurl fail the transfer, and with no
// callback the answer would go to stdout.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// A nonzero return makes libcurl abort the transfer; a null flag means it cannot be abandoned.
int check_abandon(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* abandon = static_cast<const std::atomic<bool>*>(flag);
  return abandon && abandon->load() ? 1 : 0;
}

bool post(const std::string& url, const std::string& body, const SendOptions& options) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) return false;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  // The empty "Expect:" removes that header, so a larger body is not held back waiting for a 100
  // Continue.
  for (const char* line : {"Content-Type: application/json", "Expect:"}) {
    curl_slist* next = curl_slist_append(headers.get(), line);
    if (!next) return false;
    // Appending to a non-empty list returns the same head, so ownership is released first; a plain
    // reset would free the list just extended.
    headers.release();
    headers.reset(next);
  }
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which is unsuitable off the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so body must stay alive and unchanged until the transfer ends.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard_body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // The progress callback runs about once a second even while waiting for an
  // answer, which lets a stopping client abandon a hanging transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &check_abandon);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.abandon));

  if (curl_easy_perform(c) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 300;
}

}  // namespace

Transport curl_transport() { return &post; }

}  // namespace vd::telemetry
