#pragma once
// A selection (the clipboard or PRIMARY) in memory for the paste logic's tests: what it holds,
// whether we set it last, and how often it was set, put back and asked whether it holds ours.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dictation/paste.h"

namespace testutil {

struct MemoryClipboard final : qorv::Clipboard {
    std::mutex m;
    std::optional<std::string> held;
    bool ours = false;
    std::uint64_t copies = 1;  // who owns it: a new number for each copy, ours included
    int sets = 0, restores = 0, checks = 0;
    int unanswered = 0;  // this many ownership checks fail, as one the UI thread is too busy for
    // Whether it tells who fetched the text set last, and who did: a fetch by client 0 is one
    // whose asker cannot be told, and counts for every client. `fetch_on_set` fetch it the
    // moment it is set, as a clipboard manager may.
    bool tells_fetches = false;
    std::vector<std::uint64_t> fetched_by, fetch_on_set;

    explicit MemoryClipboard(std::optional<std::string> start = "schowek")
        : held(std::move(start)) {}

    qorv::ClipboardRead save(std::chrono::milliseconds) override {
        std::lock_guard l(m);
        qorv::ClipboardSnapshot s;
        if (held) s.formats.push_back({"text/plain", *held});
        return {s, {}, copies};
    }
    std::optional<std::string> text(std::chrono::milliseconds) override {
        std::lock_guard l(m);
        return held;
    }
    qorv::Status set_text(const std::string& t) override {
        std::lock_guard l(m);
        held = t;
        ours = true;
        ++copies;
        ++sets;
        fetched_by = fetch_on_set;
        return qorv::ok_status();
    }
    qorv::Status restore(const qorv::ClipboardSnapshot& s) override {
        std::lock_guard l(m);
        held = s.formats.empty() ? std::nullopt : std::optional(s.formats[0].data);
        ++copies;
        ++restores;
        return qorv::ok_status();
    }
    bool put_back_if_ours(const qorv::ClipboardSnapshot& s, const std::string& t) override {
        {
            std::lock_guard l(m);
            ++checks;
            if (unanswered > 0) {
                --unanswered;
                return false;
            }
            if (!ours || held != t) return false;
        }
        restore(s);
        return true;
    }
    std::uint64_t owner() override {
        std::lock_guard l(m);
        return copies;
    }
    std::optional<std::uint64_t> fetches(std::uint64_t client) override {
        std::lock_guard l(m);
        if (!tells_fetches) return std::nullopt;
        std::uint64_t n = 0;
        for (std::uint64_t c : fetched_by) n += client == 0 || c == 0 || c == client;
        return n;
    }
    void fetch_by(std::uint64_t client) {
        std::lock_guard l(m);
        fetched_by.push_back(client);
    }

    // Another program's copy.
    void user_copies(const std::string& t) {
        std::lock_guard l(m);
        held = t;
        ours = false;
        ++copies;
    }
    std::optional<std::string> now() { return text({}); }
    int restored() {
        std::lock_guard l(m);
        return restores;
    }
    int checked() {
        std::lock_guard l(m);
        return checks;
    }
};

}  // namespace testutil
