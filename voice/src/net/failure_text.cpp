/*
 * Turns HTTP, transport and disk failures into short Polish messages and wraps them around the
 * technical cause. transfer_error and disk_error build the chains, the *_text functions choose the
 * words, and the first matching case wins.
 */
#include "net/failure_text.h"

#include <cerrno>

namespace qorv {

// The particular codes are tested before the general ranges: 503 falls through to the
// server-trouble text, while 418 matches nothing and gets the last line with its number.
std::string http_status_text(long status) {
    const std::string code = "HTTP " + std::to_string(status);
    if (status == 404 || status == 410)
        return "brak pliku na serwerze (" + code + "), spróbuj później";
    if (status == 401 || status == 403) return "serwer odmówił dostępu (" + code + ")";
    if (status == 429) return "serwer ogranicza pobieranie (" + code + "), spróbuj później";
    if (status >= 500) return "serwer ma kłopot (" + code + "), spróbuj później";
    return "serwer odpowiedział błędem " + code;
}

// Only a Transport error reaches the second switch, where the kind of connection failure picks the
// text; `status` matters for the Status kind alone. The cut and stalled constants are also
// compared by resumes_later.
std::string transfer_failure_text(const http::Error& error, long status) {
    using http::ErrorKind;
    using http::TransportFailure;
    switch (error.kind) {
        case ErrorKind::Offline:
            return error.message;
        case ErrorKind::Status:
            return http_status_text(status);
        case ErrorKind::Stalled:
            return kStalledText;
        case ErrorKind::Cancelled:
            return "anulowano";
        case ErrorKind::BodyTooLarge:
            return "serwer przysłał więcej danych, niż się spodziewałem";
        case ErrorKind::Write:
            return "błąd zapisu na dysku";
        case ErrorKind::Unencrypted:
            return kUnencryptedText;
        case ErrorKind::OtherOrigin:
            return kOtherOriginText;
        case ErrorKind::Transport:
            break;
    }
    switch (error.transport) {
        case TransportFailure::NoConnection:
            return "brak połączenia z serwerem, sprawdź internet";
        case TransportFailure::TimedOut:
            return "serwer nie odpowiada, sprawdź internet";
        case TransportFailure::Cut:
            return kConnectionCutText;
        case TransportFailure::Other:
            break;
    }
    return "błąd połączenia z serwerem, spróbuj ponownie";
}

std::string disk_failure_text(const std::error_code& ec) {
    // EDQUOT is compared as a raw number because std::errc has no name for an exceeded quota. The
    // other tests compare conditions, so they also match codes from the system category.
    if (ec == std::errc::no_space_on_device || ec.value() == EDQUOT)
        return "brak miejsca na dysku, zwolnij miejsce";
    if (ec == std::errc::filename_too_long)
        return "za długa nazwa pliku, zgłoś to autorom katalogu";
    if (ec == std::errc::file_too_large) return "plik jest za duży dla tego dysku";
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system)
        return "brak prawa zapisu w folderze danych";
    if (ec == std::errc::io_error) return "błąd odczytu albo zapisu dysku";
    if (ec == std::errc::device_or_resource_busy) return "plik jest w użyciu, spróbuj ponownie";
    return "błąd zapisu na dysku";
}

// The client's message becomes the cause and the Polish text its context. A result without an
// error still yields an Error, with only the bare "pobieranie".
Error transfer_error(const http::Result& failed) {
    if (!failed.error) return Error("pobieranie");
    return Error("pobieranie: " + failed.error->message)
        .context(transfer_failure_text(*failed.error, failed.status()));
}

Error disk_error(const std::error_code& ec) {
    return Error(ec.message()).context(disk_failure_text(ec));
}

// Pass errno straight after the failing call, since a later library call may overwrite it.
Error disk_error_from_errno(int err) {
    return disk_error(std::error_code(err, std::generic_category()));
}

}  // namespace qorv
