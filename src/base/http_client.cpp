#include "base/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "base/unicode.hpp"

namespace tovik::http {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// Reason phrases for answers that carry none (HTTP/2).
std::string_view StandardReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// One exchange's state, shared with curl's callbacks.
struct Exchange {
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  ResponseHead head;
  bool has_location = false;
  bool head_sent = false;
  // When the wait for the current head began: the request's start, or the end of a redirect.
  std::chrono::steady_clock::time_point head_wait_start = std::chrono::steady_clock::now();
  std::optional<Error> handler_err;

  // Hands the head over once; false when the handler refused it.
  bool SendHead() {
    if (head_sent) return !handler_err;
    head_sent = true;
    if (*on_head) {
      if (auto r = (*on_head)(head); !r) handler_err = r.error();
    }
    return !handler_err;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or an interim answer): forget the earlier one.
    x->head = ResponseHead{};
    x->has_location = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space + 1);
      int status = 0;
      for (char c : rest.substr(0, 3)) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      x->head.status = status;
      if (rest.size() > 4) x->head.reason = std::string(TrimSpace(rest.substr(4)));
    }
    return n;
  }
  if (line.empty()) {
    // The end of a head. Interim answers and redirects that curl follows are not the answer.
    bool followed = x->head.status >= 300 && x->head.status < 400 && x->has_location;
    if (x->head.status >= 200 && !followed && !x->SendHead()) return 0;
    x->head_wait_start = std::chrono::steady_clock::now();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name(TrimSpace(line.substr(0, colon)));
  std::string value(TrimSpace(line.substr(colon + 1)));
  if (EqualFold(name, "location")) x->has_location = true;
  x->head.headers.Add(std::move(name), std::move(value));
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (!x->SendHead()) return 0;
  if (*x->on_body) {
    if (auto r = (*x->on_body)(std::string_view(data, n)); !r) {
      x->handler_err = r.error();
      return 0;
    }
  }
  return n;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string ResponseHead::StatusLine() const {
  std::string_view text = reason.empty() ? StandardReason(status) : std::string_view(reason);
  if (text.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, text);
}

Client::Client(ClientOptions options) : options_(options) { GlobalInit(); }

Result<ResponseHead> Client::Send(const Context& ctx, const OutgoingRequest& request,
                                  const HeadHandler& on_head, const BodyHandler& on_body) const {
  if (auto err = ctx.Err()) return Fail(*err);
  std::chrono::milliseconds limit = options_.timeout;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now());
    if (left <= std::chrono::milliseconds(0)) return Fail(ErrDeadlineExceeded);
    if (limit.count() == 0 || left < limit) limit = left;
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Fail(Error("http client: out of memory"));
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers.All()) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return Fail(Error("http client: out of memory"));
    headers.release();
    headers.reset(grown);
  }

  Exchange x;
  x.on_head = &on_head;
  x.on_body = &on_body;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  std::string redirect_schemes = "http,https";
  if (options_.same_scheme_redirects) {
    redirect_schemes = EqualFold(request.url.substr(0, 6), "https:") ? "https" : "http";
  }
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirect_schemes.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
  if (limit.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));

  curl_multi_add_handle(multi.get(), e);
  std::optional<Error> loop_err;
  {
    CURLM* m = multi.get();
    auto wake = ctx.OnDone([m] { curl_multi_wakeup(m); });
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(m, &running);
      if (mc == CURLM_OK && running == 0) break;
      if (mc == CURLM_OK && ctx.Done()) break;
      int wait_ms = 1000;
      if (options_.head_timeout.count() > 0 && !x.head_sent) {
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - x.head_wait_start);
        if (waited >= options_.head_timeout) {
          loop_err = ErrHeadTimeout;
          break;
        }
        wait_ms = static_cast<int>(
            std::min<int64_t>(wait_ms, (options_.head_timeout - waited).count() + 1));
      }
      if (mc == CURLM_OK) mc = curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
      if (mc != CURLM_OK) {
        loop_err = Error(curl_multi_strerror(mc));
        break;
      }
    }
  }
  CURLcode code = CURLE_OK;
  bool finished = false;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) {
      code = msg->data.result;
      finished = true;
    }
  }
  curl_multi_remove_handle(multi.get(), e);

  if (x.handler_err) return Fail(*x.handler_err);
  if (auto err = ctx.Err()) return Fail(*err);
  if (loop_err) return Fail(*loop_err);
  if (!finished) return Fail(Error("http client: transfer did not finish"));
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (error_text[0] != '\0') text += fmt::format(": {}", error_text);
    return Fail(Error(std::move(text)));
  }
  if (!x.SendHead()) return Fail(*x.handler_err);
  return std::move(x.head);
}

}  // namespace tovik::http
