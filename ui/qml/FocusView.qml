pragma Singleton
import QtQuick

// Keeps the field that takes the keyboard focus in sight: every scrolling view round it (the
// page, a list) moves just enough to show the whole box of the field, 12 px clear of the edge.
QtObject {
    objectName: "focus_view"

    readonly property real margin: 12

    function bring_into_view(item) {
        if (!item) return
        // The box of a text field or editor (its `input` is the focused item); nothing else
        // takes the focus from the keyboard.
        let box = null
        for (let p = item.parent; p && !box; p = p.parent) {
            if (p.input === item) box = p
        }
        if (!box) return
        for (let f = box.parent; f; f = f.parent) {
            if (f.contentY === undefined || f.flickableDirection === undefined) continue
            const r = box.mapToItem(f.contentItem, 0, 0, box.width, box.height)
            f.contentY = shown_at(f.contentY, f.height, r.y, r.height,
                                  f.originY - f.topMargin,
                                  f.originY + f.contentHeight + f.bottomMargin - f.height)
            f.contentX = shown_at(f.contentX, f.width, r.x, r.width,
                                  f.originX - f.leftMargin,
                                  f.originX + f.contentWidth + f.rightMargin - f.width)
        }
    }

    // The view's new offset along one axis: unchanged while the box is in sight, else the least
    // move that shows it (its start, when it is longer than the view).
    function shown_at(offset, size, start, length, least, most) {
        if (start >= offset && start + length <= offset + size) return offset
        const to = start < offset || length + 2 * margin > size ? start - margin
                                                                : start + length + margin - size
        return Math.max(least, Math.min(Math.max(least, most), to))
    }
}
