#pragma once
// The one HTTP client of the program, on libcurl. Every network action goes through here: each
// call builds its own handle with explicit limits, follows redirects only to http and https (and
// never from https to http: a request once on https stays encrypted to its end), decodes gzip,
// caps the bodies it keeps in memory, never uses a proxy for the loopback host, and is refused
// before any traffic while the offline switch is on (loopback excepted).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::http {

// The default refusal while the offline switch is on; actions with their own wording pass it.
inline constexpr const char* kOfflineMessage = "Tryb offline blokuje połączenia (Modele).";

// Bodies kept in memory are capped at this size unless a request says otherwise.
inline constexpr std::size_t kDefaultBodyCap = 32u * 1024 * 1024;

// What the client sends as its User-Agent.
inline constexpr const char* kUserAgent = "qorv-voice/0.1";

// The offline switch as every request sees it. The settings layer mirrors `Settings.offline`
// here whenever it loads or changes it.
void set_offline(bool on);
bool offline();

// Certificates to trust instead of the system's (tests' own authority); empty: the system's.
void set_ca_file(std::string path);
std::string extra_ca_file();

// True for 127.0.0.0/8, ::1 and "localhost" (any letter case, trailing dot allowed).
bool is_loopback_host(std::string_view host);
// The host part of an http(s) address, without brackets; none when the address does not parse.
std::optional<std::string> url_host(std::string_view url);

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";  // "GET", "POST", "HEAD" or any other verb
    std::string url;
    std::vector<Header> headers;                   // sent in this order; a value may be empty
    std::string body;                              // sent when not empty or when the method is POST
    std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's own default
    std::chrono::milliseconds total_timeout{0};    // 0: no overall limit
    // A transfer that receives nothing (no header, no body byte) for this long ends as Stalled;
    // 0: no such limit.
    std::chrono::milliseconds stall_limit{0};
    int max_redirects = 5;
    // A redirect to another scheme, host or port is refused before anything goes there: the
    // request carries a key or the user's text, meant for the address given only.
    bool same_origin_only = false;
    std::size_t body_cap = kDefaultBodyCap;  // in-memory bodies only; 0: no cap
    bool decompress = true;                  // offer and decode gzip / deflate
    bool use_proxy = true;                   // false: ignore every proxy setting of the environment
    std::string offline_message = kOfflineMessage;

    // Sets the body and "Content-Type: application/json".
    Request& json(std::string text);
    Request& header(std::string name, std::string value);
};

struct Response {
    long status = 0;
    std::vector<Header> headers;  // of the final answer (after redirects)
    std::string body;
    bool body_over_cap = false;  // the body was longer than the cap and is not kept
    std::string url;             // the address that answered last

    // First header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
    // The body when it is valid UTF-8 and was kept whole; none otherwise.
    std::optional<std::string> text() const;
};

enum class ErrorKind {
    Offline,       // refused by the offline switch; nothing was sent
    Transport,     // could not connect, time limit, bad address, refused redirect...
    Status,        // the server answered 400 or above; `response` holds the answer
    BodyTooLarge,  // a body below 400 exceeded the cap; `response` holds status and headers
    Cancelled,     // a stream callback asked to stop
    Write,         // a streamed body could not be written
    Stalled,       // nothing arrived for the request's stall limit
    Unencrypted,   // a redirect from https to http was refused; nothing went there
    OtherOrigin,   // a same-origin-only request was redirected elsewhere; nothing went there
};

// What a Transport failure was, for the words a user reads.
enum class TransportFailure {
    Other,
    NoConnection,  // the host could not be found or reached
    TimedOut,      // a time limit of the request ran out
    Cut,           // the connection ended before the whole answer had come
};

struct Error {
    ErrorKind kind = ErrorKind::Transport;
    std::string message;  // the client's description (English), or the offline message
    TransportFailure transport = TransportFailure::Other;
};

// Outcome of one call: `error` empty means success. For Status and BodyTooLarge failures
// `response` is filled too, so callers can word the failure from it.
struct Result {
    std::optional<Error> error;
    Response response;

    explicit operator bool() const { return !error.has_value(); }
    long status() const { return response.status; }
};

// One request with the body kept in memory (up to `body_cap`).
Result send(const Request& req);

// A streamed request. `on_response` sees status and headers of the final answer before any of
// its body, and may return false to stop (Cancelled). Bodies of answers below 400 go to
// `on_data` in the pieces the network delivers; false stops (Cancelled). Answers of 400 and above
// are not streamed: their body (capped at 64 KiB) is kept in the Result.
// `cancelled` is asked several times a second for the whole transfer, also while nothing
// arrives (a stalled server, a connect in progress); true stops it (Cancelled).
struct StreamHandlers {
    std::function<bool(const Response& head)> on_response;
    std::function<bool(const char* data, std::size_t size)> on_data;
    std::function<bool()> cancelled;
};
Result stream(const Request& req, const StreamHandlers& handlers);

// Streams the body of a successful answer into a file.
struct FileSink {
    // Appends to an existing file when the answer is 206 Partial Content; otherwise creates or
    // empties it.
    bool append_on_partial = true;
    // Bytes of this transfer so far and the length the server announced (0 when unknown).
    std::function<void(std::uint64_t received, std::uint64_t expected)> progress;
    // Asked before each piece is written; true stops the transfer before that piece.
    std::function<bool()> cancelled;
};
Result download_to_file(const Request& req, const std::filesystem::path& file,
                        const FileSink& sink);

}  // namespace qorv::http
