/*
 * Runs HTTP requests over libcurl, either collecting the body in memory or streaming it to
 * handlers. Both ways go through perform, which sets up an easy handle, points its callbacks at
 * one Transfer and drives it in run_transfer. The callbacks parse headers, judge redirects, apply
 * size caps and watch for cancels and stalls; when they stop a transfer they record why in
 * Transfer::abort, which perform turns into the error. The offline switch and the CA file path are
 * shared by all requests and read as each one starts.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "ascii.h"
#include "unicode.h"

namespace qorv::http {
namespace {

std::atomic<bool> g_offline{false};

// Bodies of failed answers are kept only for the error text.
constexpr std::size_t kErrorBodyCap = 64 * 1024;

// curl_global_init must run once before other libcurl use, and threads may arrive here together;
// call_once makes the late ones wait until it has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_ipv4_loopback(std::string_view h) {
    int parts = 0;
    int first = -1;
    std::size_t i = 0;
    while (i <= h.size()) {
        std::size_t j = h.find('.', i);
        if (j == std::string_view::npos) j = h.size();
        std::string_view part = h.substr(i, j - i);
        if (part.empty() || part.size() > 3) return false;
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        if (parts == 0) first = v;
        ++parts;
        i = j + 1;
    }
    return parts == 4 && first == 127;
}

// "::1" in any of its spellings: every group zero except a last group of 1.
bool is_ipv6_loopback(std::string_view h) {
    // A zone such as "%lo" is not part of the address and is cut off first.
    if (auto pct = h.find('%'); pct != std::string_view::npos) h = h.substr(0, pct);
    auto last = h.rfind(':');
    if (last == std::string_view::npos || h.find(':') == last) return false;
    std::string_view tail = h.substr(last + 1);
    if (tail.empty() || tail.size() > 4) return false;
    unsigned v = 0;
    for (char c : tail) {
        c = ascii::to_lower(c);
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
    }
    if (v != 1) return false;
    int groups = 1;
    for (char c : h.substr(0, last)) {
        if (c == ':')
            ++groups;
        else if (c != '0')
            return false;
    }
    return groups <= 8;
}

// The error buffer usually says more than the general text for the code, but libcurl may leave it
// empty, hence the fallback.
std::string curl_text(CURLcode code, const char* errbuf) {
    if (errbuf && errbuf[0]) {
        std::string s(errbuf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    return curl_easy_strerror(code);
}

// The group decides the user's message and more: Cut becomes the text by which resumes_later knows
// that a download can go on from its partial file.
TransportFailure transport_failure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return TransportFailure::NoConnection;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailure::TimedOut;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransportFailure::Cut;
        default:
            return TransportFailure::Other;
    }
}

// Why a transfer was stopped from inside one of our callbacks.
enum class Abort {
    None,
    Cancelled,
    BodyTooLarge,
    // Reported as a Status error in perform, since the failed status matters more to the caller
    // than the size of its body.
    ErrorBodyTooLarge,
    Write,
    Stalled,
    Unencrypted,
    OtherOrigin,
    BadRedirect,
};

// Ports compare as text, which works because redirect_origin asks libcurl to fill in the default:
// an https address without a port and one with 443 are the same origin.
struct Origin {
    std::string scheme, host, port;

    bool operator==(const Origin& o) const {
        return ascii::iequals(scheme, o.scheme) && ascii::iequals(host, o.host) && port == o.port;
    }
    bool https() const { return ascii::iequals(scheme, "https"); }
};

// libcurl allocates the string, so it is copied and then released with curl_free, which accepts
// null. A part that cannot be read comes back empty.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* v = nullptr;
    std::string out;
    if (curl_url_get(u, part, &v, flags) == CURLUE_OK && v) out = v;
    curl_free(v);
    return out;
}

// Where `location` leads from `base`, resolved the way libcurl resolves it when it follows.
std::optional<Origin> redirect_origin(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Setting a URL on a handle that already holds one resolves it against the first, so a
    // relative "/files/x" keeps the scheme, host and port of `base`.
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    Origin o{url_part(u.get(), CURLUPART_SCHEME), url_part(u.get(), CURLUPART_HOST),
             url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (o.scheme.empty() || o.host.empty()) return std::nullopt;
    return o;
}

// An absolute URL resolved against itself stays the same, so this simply splits it into its
// origin.
std::optional<Origin> origin_of(const std::string& url) { return redirect_origin(url, url); }

using Clock = std::chrono::steady_clock;

// How often the progress callback runs while nothing arrives (libcurl's own loop waits a second).
constexpr std::chrono::milliseconds kPollStep{50};

// The state of one request, shared by its callbacks through their user pointer. It borrows the
// request and the handlers, which must stay alive until perform returns.
struct Transfer {
    const Request* req = nullptr;
    CURL* handle = nullptr;
    const StreamHandlers* handlers = nullptr;  // null: keep the body in memory
    Response response;
    bool head_delivered = false;
    Abort abort = Abort::None;
    std::string abort_message;
    // Counts down as on_header meets each answer that follows a 3xx, to tell a redirect libcurl
    // will follow from one that is the final answer.
    long redirects_left = 0;
    Clock::time_point last_arrival = Clock::now();  // of a header line or body bytes
    curl_off_t last_received = 0;

    // With max_redirects 0 a 302 is not followed, so its head and body go to the caller as an
    // ordinary answer. The same holds for a 3xx without a Location.
    bool followed_redirect() const {
        if (response.status < 300 || response.status >= 400 || redirects_left <= 0) return false;
        return response.header("Location").has_value();
    }

    // Hands the head of the final answer to the stream once; false stops the transfer.
    bool deliver_head() {
        if (head_delivered) return true;
        head_delivered = true;
        // Heads with status 400 or more are withheld from the stream, so a failed answer does not
        // make a handler open or truncate its file.
        if (handlers && handlers->on_response && response.status < 400) {
            if (!handlers->on_response(response)) {
                abort = Abort::Cancelled;
                return false;
            }
        }
        return true;
    }
};

// Looked at before libcurl follows a Location: once on https a request never goes on over
// http, and a same-origin-only one never leaves the origin it was given.
bool redirect_allowed(Transfer& t, const Header& h) {
    if (t.req->max_redirects <= 0 || t.response.status < 300 || t.response.status >= 400 ||
        !ascii::iequals(h.name, "Location"))
        return true;
    // The effective URL is the hop that sent this Location, which differs from the request's URL
    // after an earlier redirect. The fallback covers a handle that reports none.
    char* here = nullptr;
    curl_easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &here);
    const std::string current = here ? here : t.req->url;
    const auto to = redirect_origin(current, h.value);
    const auto from = origin_of(current);
    if (!to || !from) {
        t.abort = Abort::BadRedirect;
        t.abort_message = "redirect to an unreadable address: " + h.value;
        return false;
    }
    if (from->https() && !to->https()) {
        t.abort = Abort::Unencrypted;
        t.abort_message = "refused a redirect from " + current + " to unencrypted " + h.value;
        return false;
    }
    // Compared with the URL first asked for, not with the current hop, so a chain of redirects
    // cannot drift to another origin. Scheme, host and port must all match.
    if (t.req->same_origin_only && !(origin_of(t.req->url) == to)) {
        t.abort = Abort::OtherOrigin;
        t.abort_message = "refused a redirect from " + current + " to another origin: " + h.value;
        return false;
    }
    return true;
}

// libcurl passes one complete header line per call. Returning anything but its full length makes
// libcurl stop the transfer, which is how a refused redirect ends before the next request is sent.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_arrival = Clock::now();
    std::string_view line(data, size * n);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // A new answer (the first, or the next one after a redirect).
        if (t->response.status >= 300 && t->response.status < 400) --t->redirects_left;
        // Drops the previous answer's headers, so that a Content-Length or Content-Range found
        // later belongs to the final answer and not to a redirect before it.
        t->response.headers.clear();
        t->response.status = 0;
        // The status is the digits after the first space: "HTTP/1.1 206 Partial Content" gives 206
        // and "HTTP/2 200" gives 200. Without digits it stays 0.
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            long code = 0;
            for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            t->response.status = code;
        }
        return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t->response.headers.push_back({std::string(ascii::trim(line.substr(0, colon))),
                                       std::string(ascii::trim(line.substr(colon + 1)))});
        if (!redirect_allowed(*t, t->response.headers.back())) return 0;
    }
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    if (t->followed_redirect()) return len;  // the body of a redirect is not the answer
    if (t->response.status >= 400) {
        // A cap of 0 means no limit for an in-memory request. A streamed one keeps at most 64 KiB
        // of an error body, or body_cap when that is smaller: a body_cap of 1000 keeps up to 1000
        // bytes.
        std::size_t cap = t->handlers ? kErrorBodyCap : t->req->body_cap;
        if (t->handlers && t->req->body_cap && t->req->body_cap < cap) cap = t->req->body_cap;
        if (cap && t->response.body.size() + len > cap) {
            // The body is emptied rather than cut short, and body_over_cap makes Response::text()
            // return nothing, so half a body is not taken for a whole one.
            t->response.body.clear();
            t->response.body_over_cap = true;
            t->abort = Abort::ErrorBodyTooLarge;
            return 0;
        }
        t->response.body.append(data, len);
        return len;
    }
    // The head goes out before the first bytes, so on_data can rely on on_response having run and
    // accepted the answer.
    if (!t->deliver_head()) return 0;
    if (t->handlers) {
        if (t->handlers->on_data && !t->handlers->on_data(data, len)) {
            if (t->abort == Abort::None) t->abort = Abort::Cancelled;
            return 0;
        }
        return len;
    }
    if (t->req->body_cap && t->response.body.size() + len > t->req->body_cap) {
        t->response.body.clear();
        t->response.body_over_cap = true;
        t->abort = Abort::BodyTooLarge;
        return 0;
    }
    t->response.body.append(data, len);
    return len;
}

// Runs on every turn of the transfer loop, bytes or none: the cancel and the stall limit.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // The received count changes only when body bytes come in; header lines refresh last_arrival
    // in on_header. Either one restarts the stall clock.
    if (received != t->last_received) {
        t->last_received = received;
        t->last_arrival = now;
    }
    if (t->handlers && t->handlers->cancelled && t->handlers->cancelled()) {
        t->abort = Abort::Cancelled;
        return 1;
    }
    const auto limit = t->req->stall_limit;
    // A limit of 0 switches the check off. The clock starts just before the transfer, so time
    // spent connecting counts too: with 30000 ms, a server silent from the start is given up after
    // about 30 s.
    if (limit.count() > 0 && now - t->last_arrival >= limit) {
        t->abort = Abort::Stalled;
        return 1;
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// One transfer on a multi handle of its own, polled every kPollStep so the progress callback
// runs that often even while the server sends nothing.
CURLcode run_transfer(CURL* c) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        // Performs whatever work is ready without blocking; libcurl calls the callbacks from
        // inside, on this same thread. `running` falls to 0 when the transfer has ended, well or
        // badly.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (!running) break;
        if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kPollStep.count()),
                            nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int left = 0;
    // curl_multi_perform reports only faults of the multi handle; how the transfer itself ended
    // comes in this message. After an early break no such message need exist, and the code set in
    // the loop stands.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;
    // The easy handle is detached before the multi handle is destroyed, and the caller can still
    // ask it for the status and the final URL.
    curl_multi_remove_handle(multi.get(), c);
    return result;
}

Result perform(const Request& req, const StreamHandlers* handlers, Transfer& t) {
    Result out;
    // Tested before any handle exists, so nothing is sent while offline. Loopback hosts stay
    // reachable, and a URL whose host cannot be read is refused as well.
    if (g_offline.load()) {
        auto host = url_host(req.url);
        if (!host || !is_loopback_host(*host)) {
            out.error = Error{ErrorKind::Offline, req.offline_message};
            return out;
        }
    }
    global_init();
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h) {
        out.error = Error{ErrorKind::Transport, "cannot create an HTTP handle"};
        return out;
    }
    CURL* c = h.get();
    char errbuf[CURL_ERROR_SIZE] = {0};

    t.req = &req;
    t.handle = c;
    t.handlers = handlers;
    t.redirects_left = req.max_redirects;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl's own guard beside ours: from an https address only https is followed.
    const auto start = origin_of(req.url);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                     start && start->https() ? "https" : "http,https");
    // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (req.max_redirects > 0) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
    }
    if (req.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(req.connect_timeout.count()));
    if (req.total_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.total_timeout.count()));
    // An empty string offers every encoding this libcurl can decode, and on_body then receives
    // decoded bytes. Callers that count stored bytes, such as a resumed download, turn this off.
    if (req.decompress) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    auto host = url_host(req.url);
    // An empty proxy string also overrides the proxy environment variables, so a loopback request
    // goes straight to this machine.
    if (!req.use_proxy || (host && is_loopback_host(*host))) curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    if (std::string ca = extra_ca_file(); !ca.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());

    if (req.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (req.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    // A POST without a body still needs the explicit size 0 and a data pointer, or libcurl would
    // look to its read callback for the data. The body is sent from req.body without a copy, and
    // the given size lets it contain zero bytes.
    if (req.method == "POST" || !req.body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    }

    curl_slist* raw = nullptr;
    for (const auto& hd : req.headers) {
        // libcurl sends "Name;" as a header with an empty value.
        std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
        raw = curl_slist_append(raw, line.c_str());
    }
    // A header name with nothing after the colon removes it: libcurl would otherwise add "Expect:
    // 100-continue" to larger uploads and pause for the server's go-ahead.
    raw = curl_slist_append(raw, "Expect:");
    // libcurl keeps only the pointer to the list, so it must live until the transfer is over and
    // is freed when perform returns.
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw);

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this line neither the cancel nor the stall limit
    // would be checked between bytes.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    t.last_arrival = Clock::now();
    CURLcode code = run_transfer(c);

    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status)
        t.response.status = status;
    char* eff = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) t.response.url = eff;

    // Whatever was followed, an answer that came over http to an https request is not taken.
    if (code == CURLE_OK && t.abort == Abort::None && start && start->https()) {
        const auto end = origin_of(t.response.url);
        if (!end || !end->https()) {
            t.abort = Abort::Unencrypted;
            t.abort_message = "the answer came unencrypted from " + t.response.url;
        }
    }
    // An answer without a body does not reach on_body, so its head is delivered here. For a
    // download of an empty file this is where the handler creates the file.
    if (code == CURLE_OK && t.abort == Abort::None && t.response.status < 400 && !t.deliver_head())
        code = CURLE_WRITE_ERROR;

    // The recorded reason takes precedence over libcurl's code, which for a stop from a callback
    // says only that writing failed or that a callback aborted.
    switch (t.abort) {
        case Abort::Cancelled:
            out.error = Error{ErrorKind::Cancelled, "transfer cancelled"};
            break;
        case Abort::Write:
            out.error = Error{ErrorKind::Write, t.abort_message};
            break;
        case Abort::BodyTooLarge:
            out.error = Error{ErrorKind::BodyTooLarge,
                              "response body exceeds " + std::to_string(req.body_cap) + " bytes"};
            break;
        case Abort::ErrorBodyTooLarge:
            out.error = Error{ErrorKind::Status, "HTTP " + std::to_string(t.response.status)};
            break;
        case Abort::Stalled:
            out.error = Error{ErrorKind::Stalled,
                              "no data for " + std::to_string(req.stall_limit.count()) + " ms"};
            break;
        case Abort::Unencrypted:
            out.error = Error{ErrorKind::Unencrypted, t.abort_message};
            break;
        case Abort::OtherOrigin:
            out.error = Error{ErrorKind::OtherOrigin, t.abort_message};
            break;
        case Abort::BadRedirect:
            out.error = Error{ErrorKind::Transport, t.abort_message};
            break;
        case Abort::None:
            // An HTTP error status does not make libcurl fail, so 400 and above is turned into an
            // error separately.
            if (code != CURLE_OK) {
                out.error =
                    Error{ErrorKind::Transport, curl_text(code, errbuf), transport_failure(code)};
            } else if (t.response.status >= 400) {
                out.error = Error{ErrorKind::Status, "HTTP " + std::to_string(t.response.status)};
            }
            break;
    }
    // The response goes out beside an error too, so a caller can still read the status and headers
    // of a failed answer, such as the Content-Range of a 416.
    out.response = std::move(t.response);
    return out;
}

}  // namespace

// Affects requests that start afterwards; a transfer already running is not stopped.
void set_offline(bool on) { g_offline.store(on); }

namespace {
std::mutex g_ca_mutex;
std::string g_ca_file;
}  // namespace

void set_ca_file(std::string path) {
    std::lock_guard lock(g_ca_mutex);
    g_ca_file = std::move(path);
}

// Returns a copy made under the lock, so a concurrent set_ca_file cannot change the text while a
// request uses it.
std::string extra_ca_file() {
    std::lock_guard lock(g_ca_mutex);
    return g_ca_file;
}
bool offline() { return g_offline.load(); }

// Judges the text alone and looks up no name. Brackets and one trailing dot are removed first, so
// "[::1]" and "localhost." both count; a colon then decides between the IPv6 and IPv4 checks.
bool is_loopback_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (ascii::iequals(host, "localhost")) return true;
    if (host.find(':') != std::string_view::npos) return is_ipv6_loopback(host);
    return is_ipv4_loopback(host);
}

// Uses libcurl's own parser, so the host judged here is the one the transfer will use. Brackets
// around an IPv6 address are removed, and an unreadable URL gives no value.
std::optional<std::string> url_host(std::string_view url) {
    global_init();
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::string text(url);
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
            std::string h(host);
            if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
            out = std::move(h);
        }
        curl_free(host);
    }
    curl_url_cleanup(u);
    return out;
}

Request& Request::json(std::string text) {
    body = std::move(text);
    headers.push_back({"Content-Type", "application/json"});
    return *this;
}

// Appends without replacing, so setting the same name twice sends two header lines.
Request& Request::header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

// Ignores the case of the name and returns a copy of the first match.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers)
        if (ascii::iequals(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<std::string> Response::text() const {
    if (body_over_cap || !unicode::is_valid_utf8(body)) return std::nullopt;
    return body;
}

// Null handlers make on_body collect the answer in response.body, up to the request's body_cap.
Result send(const Request& req) {
    Transfer t;
    return perform(req, nullptr, t);
}

Result stream(const Request& req, const StreamHandlers& handlers) {
    Transfer t;
    return perform(req, &handlers, t);
}

Result download_to_file(const Request& req, const std::filesystem::path& file,
                        const FileSink& sink) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> out;
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
    std::string write_error;

    StreamHandlers handlers;
    handlers.on_response = [&](const Response& head) {
        // Appending needs both the caller's wish and a 206: a 200 carries the whole file, so the
        // old content is truncated.
        bool append = sink.append_on_partial && head.status == 206;
        out.reset(std::fopen(file.string().c_str(), append ? "ab" : "wb"));
        if (!out) {
            write_error = "cannot open " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        if (auto len = head.header("Content-Length")) {
            try {
                // On a 206 this is the length of the rest, and `received` likewise starts at 0:
                // with 700 of 1000 bytes kept, progress runs from 0 to 300. An unreadable length
                // counts as 0.
                expected = std::stoull(*len);
            } catch (...) {
                expected = 0;
            }
        }
        return true;
    };
    handlers.on_data = [&](const char* data, std::size_t size) {
        if (sink.cancelled && sink.cancelled()) return false;
        if (std::fwrite(data, 1, size, out.get()) != size) {
            write_error = "cannot write " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        received += size;
        if (sink.progress) sink.progress(received, expected);
        return true;
    };
    Result r = stream(req, handlers);
    // Buffered bytes may fail to reach the disk only at this flush, after the transfer itself
    // succeeded. An earlier error is kept, as it came first.
    if (out && std::fflush(out.get()) != 0 && !r.error && write_error.empty())
        write_error = "cannot write " + file.string() + ": " + std::strerror(errno);
    out.reset();
    // A handler that stops on a file error looks like a cancel to stream, so the real cause
    // replaces that error here.
    if (!write_error.empty()) r.error = Error{ErrorKind::Write, write_error};
    return r;
}

}  // namespace qorv::http
