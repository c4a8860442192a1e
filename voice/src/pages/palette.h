#pragma once
// The theme colours a page model writes into its texts, kept once for both sides: the QML theme
// takes the same values through the `SharedColours` singleton (ui/bridge/shared_colours.h), so
// a styled text never drifts from the page around it. Plain C++: voice/ has no Qt.

namespace qorv {

struct ColourPair {
    const char* dark;
    const char* light;
    constexpr const char* in(bool dark_theme) const { return dark_theme ? dark : light; }
};

// The theme's `accent_text`: also the changed words of a diff in the history.
inline constexpr ColourPair kAccentText{"#c9f25a", "#3f5c06"};

}  // namespace qorv
