#pragma once
// The system clipboard as the paste and the selection copy need it. The implementation lives in
// the UI layer (our own content is served from the UI thread); another program's content is read
// on the calling thread, within the caller's bound, so an owner that never answers can neither
// hang the caller nor freeze the UI.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace qorv {

struct ClipboardFormat {
    std::string mime;
    std::string data;
};

// Everything the clipboard held, format by format; empty when it held nothing.
struct ClipboardSnapshot {
    std::vector<ClipboardFormat> formats;
};

struct ClipboardRead {
    std::optional<ClipboardSnapshot> snapshot;
    std::string error;        // when `snapshot` is empty
    std::uint64_t owner = 0;  // who held it as it was read, as `Clipboard::owner` tells it
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Every format with its data. Another program that owns it is given at most `limit` to
    // answer; call from a worker, never from the UI thread.
    virtual ClipboardRead save(std::chrono::milliseconds limit) = 0;
    // The clipboard as Unicode text; empty when it holds no text or gave none within `limit`.
    virtual std::optional<std::string> text(std::chrono::milliseconds limit) = 0;
    // Plain Unicode text only; every other format is gone afterwards.
    virtual Status set_text(const std::string& text) = 0;
    // Puts every saved format back; an empty snapshot empties the clipboard.
    virtual Status restore(const ClipboardSnapshot& saved) = 0;
    // Puts `saved` back only while the clipboard is still ours and holds `ours`, in one step on
    // the thread that serves it: a copy anyone made since (another program's, or ours) wins.
    // True when it was put back.
    virtual bool put_back_if_ours(const ClipboardSnapshot& saved, const std::string& ours) = 0;
    // Who owns the clipboard now (another copy there, another owner); 0 for nobody, or where
    // that cannot be told.
    virtual std::uint64_t owner() { return 0; }
    // How many times the X client `client` (its resource-id base, as `platform::focused_client`
    // names the one the keys go to) fetched what `set_text` put there last: so a clipboard
    // manager that fetches every new copy is not taken for the window pasting. A fetch whose
    // asker cannot be told counts for every client, and `client` 0 takes every fetch of another
    // program's. None where fetches cannot be told at all.
    virtual std::optional<std::uint64_t> fetches(std::uint64_t client) {
        (void)client;
        return std::nullopt;
    }
};

}  // namespace qorv
