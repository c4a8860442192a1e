#include "platform/autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/known_folders.h"

namespace platform {
namespace {

constexpr const char* kEntryName = "qorv-voice.desktop";

std::optional<std::filesystem::path> entry_path() {
    auto config = roaming_app_data();
    if (!config) return std::nullopt;
    return *config / "autostart" / kEntryName;
}

// The file format's own escapes for a string value, applied over the Exec quoting.
std::string escape_value(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// The keys of the entry's main group that matter here.
struct Entry {
    std::string exec;
    bool hidden = false;
};

std::optional<Entry> read_entry() {
    auto path = entry_path();
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    Entry entry;
    bool in_main = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_main = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "Exec") entry.exec = value;
        if (key == "Hidden") entry.hidden = value == "true";
    }
    return entry;
}

// Undoes escape_value (and the format's "\s" for a space).
std::string unescape_value(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += s[i];
        }
    }
    return out;
}

// The program an Exec line runs: its first argument, quoted as autostart_command quotes it or
// plain up to the first space.
std::filesystem::path first_argument(const std::string& exec) {
    std::string out;
    std::size_t i = 0;
    const bool quoted = !exec.empty() && exec[0] == '"';
    if (quoted) ++i;
    for (; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted && c == '"') break;
        if (!quoted && c == ' ') break;
        if (quoted && c == '\\' && i + 1 < exec.size())
            c = exec[++i];
        else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
            ++i;
        out += c;
    }
    return out;
}

}  // namespace

std::string autostart_command(const std::filesystem::path& program) {
    std::string quoted = "\"";
    for (char c : program.string()) {
        // Inside double quotes these four take a backslash; a literal % is doubled because
        // Exec expands field codes.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\" --hidden";
}

std::optional<std::string> set_autostart(bool on, const std::filesystem::path& program) {
    auto path = entry_path();
    if (!path) return "no home folder for the autostart entry";
    std::error_code ec;
    if (!on) {
        std::filesystem::remove(*path, ec);
        if (ec) return path->string() + ": " + ec.message();
        return std::nullopt;
    }
    if (program.empty()) return "the program's own path is unknown";
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return path->parent_path().string() + ": " + ec.message();
    std::string text = "[Desktop Entry]\nType=Application\nName=QORV Voice\nExec=" +
                       escape_value(autostart_command(program)) + "\nTerminal=false\n";
    // Written beside the entry and renamed, so a session that starts meanwhile sees a whole file.
    std::filesystem::path temp = *path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return temp.string() + ": cannot be written";
        }
    }
    std::filesystem::rename(temp, *path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return path->string() + ": " + ec.message();
    }
    return std::nullopt;
}

bool autostart_enabled() {
    auto entry = read_entry();
    // An entry counts when its main group runs something and it is not marked hidden (the
    // desktop's way of switching an autostart entry off).
    return entry && !entry->exec.empty() && !entry->hidden;
}

std::optional<std::filesystem::path> autostart_target() {
    auto entry = read_entry();
    if (!entry || entry->exec.empty()) return std::nullopt;
    return first_argument(unescape_value(entry->exec));
}

}  // namespace platform
