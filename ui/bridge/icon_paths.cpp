/*
 * Finds an icon's path data by name and rewrites it for the wanted size. The reader splits the
 * text into commands and numbers, scale_path turns them into absolute coordinates while following
 * the current point, and the writer applies the scale as it puts them out. Positions stay in the
 * icon's own units until they are written. The result holds absolute commands only, with
 * horizontal and vertical lines written as plain ones. Data that cannot be read gives an empty
 * string, not a part of the icon.
 */
#include "bridge/icon_paths.h"

#include <QHash>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "bridge/number_text.h"

namespace qorv_ui {

namespace {

// Icons are drawn on a 24 by 24 square, the size IconPaths::path divides by. An entry may mix
// absolute and relative commands and leave out separators, but may use only the commands
// scale_path handles; another letter makes the icon come out empty.
const QHash<QString, QString>& paths() {
    static const QHash<QString, QString> table = {
        {"dash",
         "M 4,3 L 9,3 A 1,1 0 0,1 10,4 L 10,11 A 1,1 0 0,1 9,12 L 4,12 A 1,1 0 0,1 3,11 L 3,4 "
         "A 1,1 0 0,1 4,3 Z M 15,3 L 20,3 A 1,1 0 0,1 21,4 L 21,7 A 1,1 0 0,1 20,8 L 15,8 "
         "A 1,1 0 0,1 14,7 L 14,4 A 1,1 0 0,1 15,3 Z M 15,12 L 20,12 A 1,1 0 0,1 21,13 L 21,20 "
         "A 1,1 0 0,1 20,21 L 15,21 A 1,1 0 0,1 14,20 L 14,13 A 1,1 0 0,1 15,12 Z M 4,16 L 9,16 "
         "A 1,1 0 0,1 10,17 L 10,20 A 1,1 0 0,1 9,21 L 4,21 A 1,1 0 0,1 3,20 L 3,17 "
         "A 1,1 0 0,1 4,16 Z"},
        {"history",
         "M 3,12 a 9,9 0 1,0 9,-9 a 9.75,9.75 0 0,0 -6.74,2.74 L 3,8 M 3,3 l 0,5 l 5,0 M 12,7 "
         "l 0,5 l 4,2"},
        {"book",
         "M 12,5 L 12,21 M 12,5 A 5,5 0 0,0 7,3 L 4,3 A 2,2 0 0,0 2,5 L 2,17 A 2,2 0 0,0 4,19 "
         "L 8,19 A 5,5 0 0,1 12,21 M 12,5 A 5,5 0 0,1 17,3 L 20,3 A 2,2 0 0,1 22,5 L 22,17 "
         "A 2,2 0 0,1 20,19 L 16,19 A 5,5 0 0,0 12,21"},
        {"spark",
         "M 11.2,3.6 A 1,1 0 0,1 12.8,3.6 C 13.5,8.2 15.8,10.5 20.4,11.2 A 1,1 0 0,1 20.4,12.8 "
         "C 15.8,13.5 13.5,15.8 12.8,20.4 A 1,1 0 0,1 11.2,20.4 C 10.5,15.8 8.2,13.5 3.6,12.8 "
         "A 1,1 0 0,1 3.6,11.2 C 8.2,10.5 10.5,8.2 11.2,3.6 Z M 20,2 L 20,6 M 22,4 L 18,4 "
         "M 6,20 A 2,2 0 1,1 2,20 A 2,2 0 1,1 6,20 Z"},
        {"speaker",
         "M 11,4.7 L 5.4,8 L 3,8 A 1,1 0 0,0 2,9 L 2,15 A 1,1 0 0,0 3,16 L 5.4,16 L 11,19.3 Z "
         "M 16,9 A 5,5 0 0,1 16,15 M 19.364,18.364 A 9,9 0 0,0 19.364,5.636"},
        {"chip",
         "M 6,4 L 18,4 A 2,2 0 0,1 20,6 L 20,18 A 2,2 0 0,1 18,20 L 6,20 A 2,2 0 0,1 4,18 L 4,6 "
         "A 2,2 0 0,1 6,4 Z M 9,8 L 15,8 A 1,1 0 0,1 16,9 L 16,15 A 1,1 0 0,1 15,16 L 9,16 "
         "A 1,1 0 0,1 8,15 L 8,9 A 1,1 0 0,1 9,8 Z M 7,2 L 7,4 M 12,2 L 12,4 M 17,2 L 17,4 "
         "M 7,20 L 7,22 M 12,20 L 12,22 M 17,20 L 17,22 M 2,7 L 4,7 M 2,12 L 4,12 M 2,17 L 4,17 "
         "M 20,7 L 22,7 M 20,12 L 22,12 M 20,17 L 22,17"},
        {"gear",
         "M 10.124,4.997 A 2.34,2.34 0 0,1 13.876,4.997 A 2.34,2.34 0 0,0 17.127,6.873 "
         "A 2.34,2.34 0 0,1 19.003,10.124 A 2.34,2.34 0 0,0 19.003,13.876 "
         "A 2.34,2.34 0 0,1 17.127,17.127 A 2.34,2.34 0 0,0 13.876,19.003 "
         "A 2.34,2.34 0 0,1 10.124,19.003 A 2.34,2.34 0 0,0 6.873,17.127 "
         "A 2.34,2.34 0 0,1 4.997,13.876 A 2.34,2.34 0 0,0 4.997,10.124 "
         "A 2.34,2.34 0 0,1 6.873,6.873 A 2.34,2.34 0 0,0 10.124,4.997 Z "
         "M 15,12 A 3,3 0 1,1 9,12 A 3,3 0 1,1 15,12 Z"},
        {"catalog",
         "M 10.601,2.777 C 11.534,2.259 12.466,2.259 13.399,2.777 L 19.601,6.223 "
         "C 20.534,6.741 21,7.533 21,8.6 L 21,15.4 C 21,16.467 20.534,17.259 19.601,17.777 "
         "L 13.399,21.223 C 12.466,21.741 11.534,21.741 10.601,21.223 L 4.399,17.777 "
         "C 3.466,17.259 3,16.467 3,15.4 L 3,8.6 C 3,7.533 3.466,6.741 4.399,6.223 Z "
         "M 12,22 L 12,12 M 3.29,7 L 12,12 L 20.71,7 M 7.5,4.27 L 16.5,9.42"},
        {"search",
         "m 21,21 l -4.34,-4.34 M 19,11 A 8,8 0 0,1 11,19 A 8,8 0 0,1 3,11 A 8,8 0 0,1 11,3 "
         "A 8,8 0 0,1 19,11 Z"},
        {"play",
         "M 5,5 a 2,2 0 0,1 3.008,-1.728 l 11.997,6.998 a 2,2 0 0,1 0.003,3.458 l -12,7 "
         "A 2,2 0 0,1 5,19 z"},
        {"stop",
         "M 5,3 L 19,3 A 2,2 0 0,1 21,5 L 21,19 A 2,2 0 0,1 19,21 L 5,21 A 2,2 0 0,1 3,19 L 3,5 "
         "A 2,2 0 0,1 5,3 Z"},
        {"refresh",
         "M 3,12 A 9,9 0 0,1 12,3 A 9.75,9.75 0 0,1 18.74,5.74 L 21,8 M 21,3 L 21,8 L 16,8 "
         "M 21,12 A 9,9 0 0,1 12,21 A 9.75,9.75 0 0,1 5.26,18.26 L 3,16 M 8,16 L 3,16 L 3,21"},
        {"down", "M12 4v13M6 11l6 6l6 -6M5 21h14"},
        {"chev", "M6 9l6 6l6 -6"},
        {"bulb",
         "M 15,14 C 15.2,13 15.7,12.2 16.5,11.5 C 17.5,10.5 18,9.3 18,8 A 6,6 0 0,0 6,8 "
         "C 6,9.3 6.5,10.5 7.5,11.5 C 8.3,12.2 8.8,13 9,14 M 9,18 L 15,18 M 10,22 L 14,22"},
        {"x", "M 18,6 L 6,18 M 6,6 L 18,18"},
        {"check", "M 20,6 L 9,17 l -5,-5"},
        {"mute", "M11 5L6 9H3v6h3l5 4zM16 9l5 6M21 9l-5 6"},
        {"spark1", "M12 3l1.8 4.7L18.5 9l-4.7 1.8L12 15.5l-1.8-4.7L5.5 9l4.7-1.3z"},
        {"speaker1", "M11 5L6 9H3v6h3l5 4zM15.5 8.5a5 5 0 0 1 0 7"},
        {"pause", "M9 6v12M15 6v12"},
    };
    return table;
}

// Reads path-data text: commands, numbers and one-digit arc flags.
class PathReader {
  public:
    // A cursor over the text: each read first skips separators, then moves past what it took. An
    // empty optional means the expected token is not there.
    explicit PathReader(std::string text) : s_(std::move(text)) {}

    // Commas count as blanks, so "3,12", "3 12" and "3 , 12" read alike.
    void skip() {
        while (i_ < s_.size() &&
               (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ','))
            ++i_;
    }
    bool at_end() {
        skip();
        return i_ >= s_.size();
    }
    // Takes any letter; whether it is a supported command is decided by the switch in scale_path.
    std::optional<char> command() {
        skip();
        if (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) return s_[i_++];
        return std::nullopt;
    }
    // Stops at the first character that cannot continue the number, which is how data without
    // separators is split: "-1.8-4.7" reads as -1.8 and then -4.7, and "1.5.5" as 1.5 and then .5.
    std::optional<double> number() {
        skip();
        size_t start = i_;
        if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
        bool digits = false, dot = false;
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                digits = true;
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
            ++i_;
        }
        // An "e" belongs to the number only when digits follow it, with or without a sign.
        // Otherwise the position goes back to the letter, so that it is still there for the next
        // read.
        if (digits && i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            size_t save = i_++;
            if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
            if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            } else {
                i_ = save;
            }
        }
        // A lone sign or dot has been passed over by now; scale_path gives up on an empty result,
        // so the position no longer matters.
        if (!digits) return std::nullopt;
        return std::stod(s_.substr(start, i_ - start));
    }
    // An arc flag is a single 0 or 1 that may touch the next number ("0 01 5,5").
    std::optional<int> flag() {
        skip();
        // number() would take "01" as a single 1, and the sweep flag would then be filled from the
        // x coordinate.
        if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) return s_[i_++] - '0';
        return std::nullopt;
    }

  private:
    std::string s_;
    size_t i_ = 0;
};

// Builds the output text. Callers pass absolute, unscaled values; the scale is applied here and
// nowhere else, so nothing is scaled twice.
class PathWriter {
  public:
    PathWriter(double sx, double sy) : sx_(sx), sy_(sy) {}
    void command(char c) {
        if (!out_.isEmpty()) out_ += ' ';
        out_ += QChar(c);
    }
    void point(double x, double y) {
        out_ += ' ';
        out_ += shortest_text(x * sx_);
        out_ += ',';
        out_ += shortest_text(y * sy_);
    }
    // Each radius is scaled along its own axis, while the rotation and flags pass unchanged. With
    // rotation 0, as in the table's arcs, this gives the right ellipse even when the two scales
    // differ.
    void arc(double rx, double ry, double rotation, int large, int sweep, double x, double y) {
        out_ += ' ';
        out_ += shortest_text(rx * sx_) + ',' + shortest_text(ry * sy_) + ' ' +
                shortest_text(rotation) + ' ' + QString::number(large) + ',' +
                QString::number(sweep);
        point(x, y);
    }
    QString text() const { return out_; }

  private:
    double sx_, sy_;
    QString out_;
};

}  // namespace

// An unknown name gives an empty string, which IconPaths::path passes on as an empty path.
QString icon_path(const QString& name) { return paths().value(name); }

// Works through the data one command at a time. "M6 9l6 6l6 -6" at scale 2 visits 6,9 then 12,15
// then 18,9, and writes the points 12,18 then 24,30 then 36,18.
QString scale_path(const QString& data, double sx, double sy) {
    PathReader in(data.toStdString());
    PathWriter out(sx, sy);
    // The current point and the start of the open subpath, both unscaled, because relative offsets
    // in the data are in the same units.
    double cx = 0, cy = 0, start_x = 0, start_y = 0;
    char cmd = 0;
    while (!in.at_end()) {
        // Without a new letter the previous command repeats with the next numbers. After Z that
        // must fail: Z reads no numbers, so the loop would never move past them.
        if (auto c = in.command()) {
            cmd = *c;
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            return {};  // numbers without a command
        }
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        auto num = [&]() { return in.number(); };
        switch (up) {
            case 'Z':
                out.command('Z');
                // Closing moves the current point back to the start of the subpath, and a relative
                // command after Z is measured from there.
                cx = start_x;
                cy = start_y;
                break;
            case 'M':
            case 'L':
            case 'T': {
                // The declarators are evaluated from left to right, so x is read before y; as
                // arguments of one call the order would not be fixed.
                auto x = num(), y = num();
                if (!x || !y) return {};
                cx = rel ? cx + *x : *x;
                cy = rel ? cy + *y : *y;
                out.command(up);
                out.point(cx, cy);
                // Only a move opens a subpath, so only it sets the point Z returns to. The letter
                // case is kept for the pairs that follow, so relative ones stay relative.
                if (up == 'M') {
                    start_x = cx;
                    start_y = cy;
                    cmd = rel ? 'l' : 'L';  // further pairs are lines
                }
                break;
            }
            case 'H': {
                auto x = num();
                if (!x) return {};
                // Only x changes. The writer puts out pairs, so the line is written as L with the
                // y kept from the current point.
                cx = rel ? cx + *x : *x;
                out.command('L');
                out.point(cx, cy);
                break;
            }
            case 'V': {
                auto y = num();
                if (!y) return {};
                // Likewise for y: "M12 4v13" goes from 12,4 to 12,17.
                cy = rel ? cy + *y : *y;
                out.command('L');
                out.point(cx, cy);
                break;
            }
            case 'C':
            case 'S':
            case 'Q': {
                // C has two control points and an end point; S and Q have one control point and an
                // end point.
                int pairs = up == 'C' ? 3 : 2;
                out.command(up);
                // Relative pairs of one curve are all measured from where the curve starts, so the
                // base stays fixed while they are read. From 10,10 the pairs 1,0 2,1 3,3 give
                // 11,10 then 12,11 then 13,13, and only the last becomes the current point.
                double bx = cx, by = cy;
                for (int k = 0; k < pairs; ++k) {
                    auto x = num(), y = num();
                    if (!x || !y) return {};
                    double px = rel ? bx + *x : *x, py = rel ? by + *y : *y;
                    out.point(px, py);
                    if (k == pairs - 1) {
                        cx = px;
                        cy = py;
                    }
                }
                break;
            }
            case 'A': {
                // The reads must keep the order of the arc's arguments: radii, rotation, the two
                // flags, end point. One check afterwards is enough, since a single missing value
                // drops the whole path.
                auto rx = num(), ry = num(), rot = num();
                auto large = in.flag(), sweep = in.flag();
                auto x = num(), y = num();
                if (!rx || !ry || !rot || !large || !sweep || !x || !y) return {};
                cx = rel ? cx + *x : *x;
                cy = rel ? cy + *y : *y;
                out.command('A');
                out.arc(*rx, *ry, *rot, *large, *sweep, cx, cy);
                break;
            }
            default:
                return {};
        }
    }
    return out.text();
}

}  // namespace qorv_ui

// Width and height scale separately, so a size that is not square stretches the icon: 48 by 24
// gives the factors 2 and 1.
QString IconPaths::path(const QString& name, double width, double height) const {
    QString data = qorv_ui::icon_path(name);
    if (data.isEmpty()) return {};
    return qorv_ui::scale_path(data, width / 24.0, height / 24.0);
}
