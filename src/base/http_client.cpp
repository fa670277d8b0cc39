/*
 * Sends HTTP requests through libcurl and hands the reply back as soon as its head is there. Send
 * checks the address, takes a pair of curl handles from the pool, sets them up and runs the
 * transfer until the final head has come; Read then runs it further as the caller asks for bytes.
 * No thread works in between: the transfer moves only inside those two calls, through Step. Curl's
 * callbacks keep their state in the Exchange, which the Reply owns and which returns the handles
 * when it ends.
 */
#include "base/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/unicode.hpp"
#include "base/url.hpp"

namespace tovik::http {

using Clock = std::chrono::steady_clock;

namespace {

// Big enough that a fast connection is not held up by small reads, small enough that a reply
// waiting to be read costs little memory.
constexpr long kReceiveBuffer = 256 * 1024;
constexpr long kSendBuffer = 1024 * 1024;
// Bytes held for a reader before the transfer is paused. It is checked before a chunk is added, so
// the buffer can go over it by up to one chunk.
constexpr size_t kPendingLimit = 1024 * 1024;
// Handles beyond this many are closed when their request ends, along with their connections.
constexpr size_t kIdleMultis = 16;
constexpr long kMaxRedirects = 10;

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

}  // namespace

void GlobalInit() {
  // Clients may be made on several threads; the flag lets one of them initialise curl while the
  // others wait.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string StatusLine(int status, std::string_view reason) {
  // The server's own phrase wins. Status 404 without one gives "404 Not Found", and a code missing
  // from the table, such as 299, gives just "299".
  std::string_view text = reason.empty() ? StandardReason(status) : reason;
  if (text.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, text);
}

Error StatusError(StatusDetail detail) {
  // The text is built first, because the detail is moved into the error afterwards.
  std::string text = fmt::format("{}: HTTP {}: {}", detail.op, detail.status, detail.body);
  return Error::WithDetail(std::move(text), std::move(detail));
}

int StatusOf(const Error& err) {
  const auto* detail = err.Detail<StatusDetail>();
  // Zero means that the error carries no HTTP status, as with a failed connection.
  return detail ? detail->status : 0;
}

BodyFactory BytesBody(std::string_view bytes) {
  // The bytes are not copied, so the caller keeps them alive until the last body made here is
  // done. Each call of the factory starts again at offset 0, which allows a body to be sent again.
  return [bytes] {
    auto offset = std::make_shared<size_t>(0);
    return RequestBody{static_cast<int64_t>(bytes.size()),
                       [bytes, offset](char* buf, size_t cap) -> Result<size_t> {
                         // Ten bytes read with room for four give 4, 4, 2 and then 0, which ends
                         // the body.
                         size_t n = std::min(cap, bytes.size() - *offset);
                         std::memcpy(buf, bytes.data() + *offset, n);
                         *offset += n;
                         return n;
                       }};
  };
}

// The connection caches live in multi handles, which are kept for reuse one request at a time,
// each with its easy handle (reset between requests, so its buffers are made once); TLS sessions
// and name look-ups are shared by all of them.
struct Client::Shared {
  struct Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
  };
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl's own number for it.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mu;
  std::vector<Handles> idle;

  Shared() {
    share = curl_share_init();
    // The lock functions are set before any handle uses the share, since requests on different
    // threads reach it at once.
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() {
    // The easy handles go first, as curl does not free a share that is still in use by one.
    for (Handles h : idle) Cleanup(h);
    curl_share_cleanup(share);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Curl says whether it wants to read or write; both take the mutex alone, which is stricter
    // but correct.
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
  static void Cleanup(Handles h) {
    if (h.easy) curl_easy_cleanup(h.easy);
    if (h.multi) curl_multi_cleanup(h.multi);
  }

  Handles Take() {
    {
      std::lock_guard lock(idle_mu);
      if (!idle.empty()) {
        // The handles used last come out first, so their connections are the likeliest to be still
        // open.
        Handles h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    // Made outside the lock. Either one may be null, which Send checks.
    return {curl_multi_init(), curl_easy_init()};
  }
  // The easy handle no longer in the multi handle.
  void GiveBack(Handles h) {
    // Clears the options that point into the finished request, such as its callbacks and error
    // buffer, before another request can take the handle.
    curl_easy_reset(h.easy);
    {
      std::lock_guard lock(idle_mu);
      if (idle.size() < kIdleMultis) {
        idle.push_back(h);
        return;
      }
    }
    Cleanup(h);
  }
};

// One request's transfer, shared with curl's callbacks.
struct Reply::Exchange {
  // Keeps the pool and the share alive for a reply that outlives its client.
  std::shared_ptr<Client::Shared> shared;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Context ctx = Context::Background();
  Context::Registration wake;
  std::string origin;  // the only part of the address that errors name
  bool follow = false;

  std::optional<RequestBody> body;
  // The body source's own error, kept because curl would report only an aborted callback.
  std::optional<Error> body_err;
  std::chrono::milliseconds header_timeout{0};
  Clock::time_point sent_at;
  bool sent = false;

  int status = 0;
  std::string reason;
  Headers headers;
  bool has_location = false;
  bool head_done = false;

  // Body bytes go straight into the reader's buffer while one waits, else into `pending`.
  std::string pending;
  size_t pending_off = 0;
  // The buffer of the Read call now running, null at other times.
  char* target = nullptr;
  size_t target_cap = 0;
  size_t target_len = 0;
  bool paused = false;

  bool done = false;
  CURLcode result = CURLE_OK;
  char error_text[CURL_ERROR_SIZE] = {};

  ~Exchange() { Finish(); }

  void Finish() {
    // The context's callback goes first, so it is dropped before the multi handle it wakes passes
    // to another request.
    wake = Context::Registration();
    // An easy handle must leave its multi handle before it is reset or freed.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (multi && easy) {
      shared->GiveBack({multi, easy});
    } else {
      // Reached when only one handle could be made, or when a second call finds none left.
      Client::Shared::Cleanup({multi, easy});
    }
    multi = nullptr;
    easy = nullptr;
    // Curl does not copy the header list, so it is freed only once the transfer is over.
    curl_slist_free_all(header_list);
    header_list = nullptr;
  }

  Error TransportError(std::string_view what) const {
    std::string text = curl_easy_strerror(result);
    // Curl's message for this transfer says more than the general text for its code, but may be
    // empty.
    if (error_text[0] != '\0') text = error_text;
    return Errorf("{} {}: {}", what, origin, text);
  }

  // One round of the transfer: moves what is ready, then waits for the sockets, the header
  // limit or the context, whichever comes first.
  Result<void> Step(bool want_body) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) return Fail(Errorf("{}: {}", origin, curl_multi_strerror(mc)));
    int left = 0;
    // A finished transfer is announced only here; its result code tells success from failure.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done = true;
        result = msg->data.result;
      }
    }
    // Progress is checked before the context, so bytes or a head that have already come are still
    // handed over after a cancel.
    if (done || (want_body ? target_len > 0 : head_done)) return {};
    if (auto err = ctx.Err()) return Fail(*err);
    // Only an upper bound for one wait: when it passes, the caller's loop starts another round.
    int wait_ms = 60'000;
    // The limit for the head does not run while the request body is still being sent.
    if (!head_done && sent && header_timeout.count() > 0) {
      auto left_ms =
          std::chrono::ceil<std::chrono::milliseconds>(sent_at + header_timeout - Clock::now());
      if (left_ms.count() <= 0) {
        return Fail(Errorf("{}: {} within {} ms", origin, ErrHeadTimeout, header_timeout.count()));
      }
      wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, left_ms.count()));
    }
    // Sockets or a wake-up from the context end the wait early. A wake-up sent just before the
    // poll is kept by curl and ends it at once.
    mc = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    if (mc != CURLM_OK) return Fail(Errorf("{}: {}", origin, curl_multi_strerror(mc)));
    return {};
  }

  void MarkSent() {
    // Only the first call counts, so later calls do not push the limit out.
    if (sent) return;
    sent = true;
    sent_at = Clock::now();
  }

  static size_t OnRead(char* buf, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    if (!x->body) {
      x->MarkSent();
      return 0;
    }
    auto n = x->body->read(buf, size * count);
    if (!n) {
      x->body_err = n.error();
      return CURL_READFUNC_ABORT;
    }
    // The source reports its end with 0, and from then on the wait for the head is timed.
    if (*n == 0) x->MarkSent();
    return *n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new head begins (after an interim reply or a redirect): forget the earlier one.
      x->status = 0;
      x->reason.clear();
      x->headers = Headers();
      x->has_location = false;
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        // Reads up to three digits and stops at anything else: "HTTP/1.1 404 Not Found" gives 404.
        for (char c : rest.substr(0, 3)) {
          if (c < '0' || c > '9') break;
          x->status = x->status * 10 + (c - '0');
        }
        // The phrase starts after the code and a blank, at index 4. An HTTP/2 line ends right
        // after the code and leaves it empty.
        if (rest.size() > 4) x->reason = std::string(TrimSpace(rest.substr(4)));
      }
      return n;
    }
    // A blank line ends a head. A 1xx reply or a redirect that curl will follow is not the final
    // one, so Send goes on waiting. A redirect without a Location, or for a method that is not
    // followed, is given to the caller as it is.
    if (line.empty()) {
      bool followed = x->follow && x->status >= 300 && x->status < 400 && x->has_location;
      if (x->status >= 200 && !followed) x->head_done = true;
      // The wait for a head begins anew with each redirect followed.
      if (followed) x->sent_at = Clock::now();
      return n;
    }
    auto colon = line.find(':');
    // A line without a colon is skipped, yet its full length is returned, because any other count
    // makes curl stop the transfer.
    if (colon == std::string_view::npos) return n;
    std::string name(TrimSpace(line.substr(0, colon)));
    std::string value(TrimSpace(line.substr(colon + 1)));
    if (EqualFold(name, "location")) x->has_location = true;
    x->headers.Add(std::move(name), std::move(value));
    return n;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    size_t n = size * count;
    size_t taken = 0;
    if (x->target != nullptr && x->target_len < x->target_cap) {
      // A chunk of 16384 bytes for a reader with room for 4096 puts 4096 into its buffer and the
      // other 12288 into the pending bytes.
      taken = std::min(n, x->target_cap - x->target_len);
      std::memcpy(x->target + x->target_len, data, taken);
      x->target_len += taken;
    } else if (x->pending.size() - x->pending_off >= kPendingLimit) {
      // Nothing of this chunk has been taken at this point, which matters because curl delivers it
      // again in full after the pause.
      x->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    x->pending.append(data + taken, n - taken);
    return n;
  }
};

namespace {

// http and https only; plain http only as the options allow.
Result<std::string> CheckAddress(const std::string& url, PlainHTTP plain) {
  auto origin = OriginOf(url);
  if (!origin) return Fail(origin.error());
  if (origin->starts_with("https://")) return *origin;
  if (origin->starts_with("http://") && plain != PlainHTTP::kRefused) {
    std::string_view hostport = std::string_view(*origin).substr(7);
    std::string_view host = hostport.substr(0, hostport.rfind(':'));
    if (plain == PlainHTTP::kAllowed || IsLoopbackHost(host)) return *origin;
  }
  if (origin->starts_with("http://")) {
    return Fail(Errorf("http client: refusing plain http to {}", *origin));
  }
  if (plain == PlainHTTP::kRefused)
    return Fail(Error("http client: only https addresses are used"));
  return Fail(Error("http client: only http and https addresses are used"));
}

}  // namespace

Client::Client(ClientOptions options)
    : options_(std::move(options)), shared_((GlobalInit(), std::make_shared<Shared>())) {}

Client::~Client() = default;

Result<Reply> Client::Send(const Context& ctx, OutgoingRequest request) const {
  auto origin = CheckAddress(request.url, options_.plain_http);
  if (!origin) return Fail(origin.error());
  if (auto err = ctx.Err()) return Fail(*err);

  // From here an early return destroys the exchange, which gives the handles back or frees them.
  auto x = std::make_unique<Reply::Exchange>();
  x->shared = shared_;
  x->ctx = ctx;
  x->origin = *origin;
  x->header_timeout = options_.head_timeout;
  auto handles = shared_->Take();
  x->multi = handles.multi;
  x->easy = handles.easy;
  if (!x->multi || !x->easy) return Fail(Error("http client: out of memory"));
  CURL* e = x->easy;

  const std::string& m = request.method;
  // These methods send a body even when it is empty, so that a length of 0 is stated.
  bool upload = request.body.has_value() || m == "POST" || m == "PUT" || m == "PATCH";
  // Only methods without side effects follow redirects; others give the 3xx reply to the caller.
  x->follow = m == "GET" || m == "HEAD";
  x->body = std::move(request.body);
  for (const auto& [name, value] : request.headers.All()) {
    x->header_list = curl_slist_append(x->header_list, (name + ": " + value).c_str());
  }
  // No "100-continue" round trip before a body, and no type a caller did not give.
  x->header_list = curl_slist_append(x->header_list, "Expect:");
  if (!request.headers.Get("Content-Type")) {
    x->header_list = curl_slist_append(x->header_list, "Content-Type:");
  }

  const char* protocols = options_.plain_http == PlainHTTP::kRefused ? "https" : "http,https";
  const char* redirects = protocols;
  // Narrows redirects to the scheme of the first address, so an https request cannot be led to
  // plain http.
  if (options_.same_scheme_redirects) redirects = origin->starts_with("https:") ? "https" : "http";
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
  curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate match the host's name.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
  // Keeps curl from using signals for time limits, which does not work with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // This limit covers the whole transfer, reading the body included; zero sets none.
  if (options_.timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  }
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // A large send buffer only where a body can fill it: every handle allocates its own.
  if (x->body && x->body->size >= kSendBuffer) {
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
  }
  // The buffer lives in the exchange, so it lasts as long as the transfer that writes to it.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, x->error_text);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, x->header_list);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, Reply::Exchange::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, x.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Reply::Exchange::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, x.get());
  curl_easy_setopt(e, CURLOPT_READFUNCTION, Reply::Exchange::OnRead);
  curl_easy_setopt(e, CURLOPT_READDATA, x.get());
  if (x->follow) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  }
  if (m == "HEAD") {
    // Without this curl would wait for the body that the headers announce but a HEAD reply does
    // not have.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m != "GET") {
    // Replaces only the method's name; sending a body is set up separately below.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  if (upload) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(x->body ? x->body->size : 0));
  } else {
    // With no body to send, the wait for the head is timed from here, connecting included.
    x->MarkSent();
  }

  curl_multi_add_handle(x->multi, e);
  CURLM* multi = x->multi;
  // Captures just the handle; the registration is dropped before that handle is given back.
  x->wake = ctx.OnDone([multi] { curl_multi_wakeup(multi); });
  // A transfer can end without a final head, so both flags are watched.
  while (!x->head_done && !x->done) {
    if (auto r = x->Step(false); !r) return Fail(r.error());
  }
  // Checked first, so the caller sees why its body failed and not curl's message about the abort.
  if (x->body_err) return Fail(*x->body_err);
  if (!x->head_done) {
    if (x->result == CURLE_OK) return Fail(Errorf("{} {}: no reply", m, x->origin));
    // Hops that are followed do not count as a final head, so too many of them end up here.
    if (x->result == CURLE_TOO_MANY_REDIRECTS) {
      return Fail(Errorf("{} {}: {}", m, x->origin, ErrRedirectLoop));
    }
    return Fail(x->TransportError(m));
  }
  return Reply(std::move(x));
}

Reply::Reply() = default;
Reply::Reply(std::unique_ptr<Exchange> x) : x_(std::move(x)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

int Reply::status() const { return x_ ? x_->status : 0; }

const std::string& Reply::reason() const {
  // A fixed empty value, so a reference can be returned even for a closed reply.
  static const std::string kNone;
  return x_ ? x_->reason : kNone;
}

const Headers& Reply::headers() const {
  static const Headers kNone;
  return x_ ? x_->headers : kNone;
}

Result<size_t> Reply::Read(char* buf, size_t cap) {
  if (!x_) return Fail(Error("http client: reading a closed reply"));
  Exchange& x = *x_;
  // Returns before touching the transfer; for a buffer with room, 0 means the end of the body.
  if (cap == 0) return 0;
  auto take_pending = [&]() -> size_t {
    size_t n = std::min(cap, x.pending.size() - x.pending_off);
    std::memcpy(buf, x.pending.data() + x.pending_off, n);
    x.pending_off += n;
    if (x.pending_off == x.pending.size()) {
      x.pending.clear();
      x.pending_off = 0;
    }
    return n;
  };
  // These bytes came before anything still on the socket, so they must go out first to keep the
  // order.
  if (x.pending_off < x.pending.size()) return take_pending();
  if (x.paused && !x.done) {
    x.paused = false;
    // Curl may deliver the held chunk during this call. No target is set yet, so it lands in the
    // pending bytes, which are looked at again.
    curl_easy_pause(x.easy, CURLPAUSE_CONT);
    if (x.pending_off < x.pending.size()) return take_pending();
  }
  x.target = buf;
  x.target_cap = cap;
  x.target_len = 0;
  std::optional<Error> err;
  // One byte is enough to return; the loop does not try to fill the buffer.
  while (x.target_len == 0 && !x.done) {
    if (auto r = x.Step(true); !r) {
      err = r.error();
      break;
    }
  }
  // The buffer belongs to the caller, and a later callback must not write to it after this call.
  x.target = nullptr;
  size_t got = x.target_len;
  x.target_len = 0;
  // Bytes that have arrived are given before a failure, which the next call can report.
  if (got > 0) return got;
  if (err) {
    // A cancel or deadline is returned as the context's own error, so callers can tell it from a
    // network failure.
    if (auto ended = x.ctx.Err()) return Fail(*ended);
    return Fail(Errorf("reading reply from {}: {}", x.origin, *err));
  }
  if (x.pending_off < x.pending.size()) return take_pending();
  // The transfer is over and nothing is left to give, so a bad result now means that the body was
  // cut short.
  if (x.result != CURLE_OK) return Fail(x.TransportError("reading reply from"));
  return 0;
}

// Ends the transfer even when the body was not read to its end, and returns the handles to the
// pool.
void Reply::Close() { x_.reset(); }

}  // namespace tovik::http
