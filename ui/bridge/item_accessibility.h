#pragma once
// Where a screen reader is told an item is: the part of it that is on the screen. Qt 6.4
// reports an item's whole rectangle, and takes it as showing while any of it lies in the
// window, also where a list or a box that clips it hides it: a card's button scrolled out of
// the history list said "showing", and a box holding a long text reported the whole text's
// height, so a click at its reported centre landed outside the window.
#include <QRect>
#include <QRectF>

class QQuickItem;

namespace qorv_ui {

// The part of `item` that shows, in its window's coordinates: its rectangle cut by every
// ancestor that clips and by the window. Empty when nothing of it shows.
QRectF shown_part(const QQuickItem* item);
// That part on the screen; for an item of which nothing shows, its whole place.
QRect shown_on_screen(const QQuickItem* item);

// Installs (once) the accessible interface of the items Qt gives one, which reports that part
// as the item's place and the item as not showing while nothing of it shows. Installed before
// the widgets' inputs' own (text_accessibility.h), which is asked first.
void install_item_accessibility();

}  // namespace qorv_ui
