/*
 * Formats through std::to_chars in the argument's own type: 0.1f gives "0.1", but widened to
 * double first it would give "0.10000000149011612".
 */
#include "bridge/number_text.h"

#include <charconv>

namespace qorv_ui {

namespace {

template <typename T>
QString shortest(T value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return {};
    return QString::fromLatin1(buf, static_cast<int>(end - buf));
}

}  // namespace

QString shortest_text(float value) { return shortest(value); }
QString shortest_text(double value) { return shortest(value); }

}  // namespace qorv_ui
