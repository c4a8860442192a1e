pragma Singleton
import QtQuick

// Keeps the field that takes the keyboard focus in sight: every scrolling view round it (the
// page, a list) moves just enough to show the whole box of the field, 12 px clear of the edge.
// While the user types, pastes or moves the caret, those views follow the caret itself.
QtObject {
    objectName: "focus_view"

    readonly property real margin: 12

    function bring_into_view(item) {
        const box = box_of(item)
        if (!box) return
        for (let f = box.parent; f; f = f.parent) {
            if (is_view(f)) show_in(f, box.mapToItem(f.contentItem, 0, 0, box.width, box.height))
        }
    }

    // The caret of the focused input: the box has shown it in its own view already; the views
    // round the box show its line, whatever the user scrolled them to.
    function show_caret(input) {
        const box = box_of(input)
        if (!box || !input.activeFocus) return
        const c = input.cursorRectangle
        for (let f = box.parent; f; f = f.parent) {
            if (is_view(f))
                show_in(f, input.mapToItem(f.contentItem, c.x, c.y, Math.max(1, c.width), c.height))
        }
    }

    // The box of a text field or editor (its `input` is the focused item); nothing else
    // takes the focus from the keyboard.
    function box_of(item) {
        if (!item) return null
        for (let p = item.parent; p; p = p.parent) {
            if (p.input === item) return p
        }
        return null
    }

    function is_view(f) {
        return f.contentY !== undefined && f.flickableDirection !== undefined
    }

    // Scrolls the view so that `r` (in its content's coordinates) is in sight.
    function show_in(f, r) {
        f.contentY = shown_at(f.contentY, f.height, r.y, r.height, f.originY - f.topMargin,
                              f.originY + f.contentHeight + f.bottomMargin - f.height)
        f.contentX = shown_at(f.contentX, f.width, r.x, r.width, f.originX - f.leftMargin,
                              f.originX + f.contentWidth + f.rightMargin - f.width)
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
