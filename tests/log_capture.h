#pragma once
// Captures the log records of a test, to check what was (or was never) written.
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log.h"

namespace testutil {

class LogCapture {
  public:
    explicit LogCapture(const char* filter = "trace") {
        qlog::init(filter, qlog::ColorStyle::Never, [this](std::string_view line) {
            std::lock_guard<std::mutex> lock(m_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { qlog::init("info", qlog::ColorStyle::Never); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every record that contains `part`.
    std::vector<std::string> matching(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    bool any_contains(const std::string& part) { return !matching(part).empty(); }

  private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

}  // namespace testutil
