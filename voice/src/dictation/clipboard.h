#pragma once
// The system clipboard as the paste and the selection copy need it. The implementation lives in
// the UI layer (the clipboard belongs to the UI thread); every call may come from any thread and
// gives up after a bounded wait, so a clipboard owner that never answers cannot hang the caller.
#include <optional>
#include <string>
#include <vector>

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
    std::string error;  // when `snapshot` is empty
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Every format with its data.
    virtual ClipboardRead save() = 0;
    // The clipboard as Unicode text; empty when it holds no text or cannot be read.
    virtual std::optional<std::string> text() = 0;
    // Plain Unicode text only; every other format is gone afterwards. The error, if any.
    virtual std::optional<std::string> set_text(const std::string& text) = 0;
    // Puts every saved format back; an empty snapshot empties the clipboard.
    virtual std::optional<std::string> restore(const ClipboardSnapshot& saved) = 0;
    // True while the clipboard is still ours and holds `text` (nobody copied meanwhile).
    virtual bool holds_our_text(const std::string& text) = 0;
    // True once another program has fetched what `set_text` put there last (a paste took it);
    // true where that cannot be told.
    virtual bool taken() { return true; }
};

}  // namespace qorv
