#pragma once
// The X11 pieces of keeping a selection (see selection_keeper.h), each on a connection of its
// own: reading every target of a selection from its owner, the keeper's message with them, and
// starting the keeper. Linux only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One format as the owner gave it: the target asked for, the type and format (8, 16 or 32 bits
// an item) of its reply and the reply's bytes (32-bit items as 4 bytes each).
struct SelectionTarget {
    std::string target;
    std::string type;
    std::uint8_t format = 8;
    std::string data;
};

// A selection's content: its name, the window that owned it when it was read, every format.
struct SelectionContent {
    std::string selection;
    std::uint32_t owner = 0;
    std::vector<SelectionTarget> targets;
};

struct SelectionRead {
    std::optional<SelectionContent> content;
    std::string error;  // when `content` is empty: no owner, no TARGETS, no connection
};

// Asks the owner of `selection` for TARGETS and then for each target it lists (but the ones the
// keeper answers itself, such as TARGETS, TIMESTAMP and MULTIPLE), large ones by INCR. A target
// the owner refuses is left out. The whole read is over after `limit`: an owner that stops
// answering (a hung program) costs no more, and what it gave by then is not used.
SelectionRead read_selection(const std::string& selection, std::chrono::milliseconds limit);

struct SelectionText {
    std::optional<std::string> text;  // UTF-8; none when it holds no text or gave none in time
    std::uint32_t owner = 0;          // the window that owned it, 0 for none
};

// The selection as text (UTF8_STRING, else Latin-1 STRING made UTF-8), waited for at most `limit`.
SelectionText read_selection_text(const std::string& selection, std::chrono::milliseconds limit);

// The keeper's input and its reading back; nothing for a damaged message.
std::string encode_selections(const std::vector<SelectionContent>& contents);
std::optional<std::vector<SelectionContent>> decode_selections(std::string_view bytes);

struct KeeperStart {
    std::vector<std::string> owned;     // selection names the keeper owns now
    std::vector<std::string> problems;  // "PRIMARY: <why>", or why the keeper did not start
    std::int64_t pid = 0;               // while it runs
};

// Starts `program` with kSwitchKeepSelections in a session of its own (standard streams on the
// null device, no other descriptor but the message's on 3), hands it `contents` and waits at most
// `limit` for its report. The keeper takes a selection only while its owner is still the one
// recorded in `contents`.
KeeperStart start_selection_keeper(const std::filesystem::path& program,
                                   const std::vector<SelectionContent>& contents,
                                   std::chrono::milliseconds limit);

}  // namespace platform
