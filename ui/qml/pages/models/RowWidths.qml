import QtQuick

// The widest minimum and preferred widths among the rows of a repeater, for the card that holds
// them: a card is as wide as its widest row asks. Rows report `min_width` and `pref_width`; the
// card calls `measure` (later, once the rows are laid out) when a row comes, goes or changes.
QtObject {
    property Repeater repeater: null
    property real min_width: 0
    property real pref_width: 0

    function measure() {
        let least = 0
        let wanted = 0
        for (let i = 0; repeater && i < repeater.count; ++i) {
            const row = repeater.itemAt(i)
            if (!row) continue
            least = Math.max(least, row.min_width)
            wanted = Math.max(wanted, row.pref_width)
        }
        min_width = least
        pref_width = wanted
    }
    function later() { Qt.callLater(measure) }
}
