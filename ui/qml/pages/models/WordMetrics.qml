import QtQuick

// Widths of a text as a wrapping label needs them: its longest word (the narrowest it wraps to)
// and its whole one-line width, both rounded up to a whole pixel.
FontMetrics {
    function longest_word(text) {
        let widest = 0
        for (const word of text.split(/\s+/))
            widest = Math.max(widest, advanceWidth(word))
        return Math.ceil(widest)
    }
    function line_width(text) { return Math.ceil(advanceWidth(text)) }
}
