#include "bridge/text_accessibility.h"

#include "bridge/accessible_tree.h"
#include "bridge/item_accessibility.h"

#include <QAccessible>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace qorv_ui {

namespace {

bool is_widget_input(QObject* object) {
    const QString name = object->objectName();
    return name == "text_field_input" || name == "text_editor_input";
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (object && object->isQuickItemType() && is_widget_input(object))
        return new TextInputAccessible(static_cast<QQuickItem*>(object));
    return nullptr;
}

// The text field that holds an input: the nearest ancestor with its edit report (a host may
// have renamed the widget, so the name does not tell).
QQuickItem* field_of(QQuickItem* input) {
    for (QQuickItem* p = input ? input->parentItem() : nullptr; p; p = p->parentItem())
        if (p->metaObject()->indexOfSignal("edited(QString)") >= 0) return p;
    return nullptr;
}

bool is_masked(QQuickItem* input) {
    QVariant echo = input->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;  // TextInput.Normal is 0
}

// What a screen reader gets of an input's text: a password input's mask, one mask character
// for each of the key's, never the key (the tree is readable by every process of the session).
// Made here rather than read from `displayText`, which briefly holds the last typed character
// where the platform delays the mask.
QString shown_text_of(QQuickItem* input) {
    const QString text = input->property("text").toString();
    if (!is_masked(input)) return text;
    QString mask = input->property("passwordCharacter").toString().left(1);
    if (mask.isEmpty() || mask[0].isSurrogate()) mask = QStringLiteral("\u2022");
    return mask.repeated(text.size());
}

constexpr const char* kReporterName = "text_change_reporter";

// Whether `after` is `before` with the expected run replaced.
bool fits(const QString& before, const QString& after, const TextChange& e) {
    const qsizetype rest = before.size() - e.start - e.removed;
    return e.start >= 0 && e.removed >= 0 && e.inserted >= 0 && rest >= 0 &&
           after.size() == e.start + e.inserted + rest &&
           QStringView(before).left(e.start) == QStringView(after).left(e.start) &&
           QStringView(before).right(rest) == QStringView(after).right(rest);
}

}  // namespace

TextChange text_change(const QString& before, const QString& after, int caret) {
    const qsizetype most = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < most && before[head] == after[head]) ++head;
    qsizetype tail = 0;
    while (tail < most && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const qsizetype grown = after.size() - before.size();
    if (head + tail >= most) {
        // One run went in or out, and it may start anywhere from `first` to `head`.
        const qsizetype first = most - tail;
        qsizetype start = std::clamp<qsizetype>(grown > 0 ? caret - grown : caret, first, head);
        const QString& longer = grown > 0 ? after : before;
        if (start > 0 && start < longer.size() && longer[start - 1].isHighSurrogate() &&
            longer[start].isLowSurrogate())
            start = start - 1 >= first ? start - 1 : std::min(start + 1, head);
        return {static_cast<int>(start), static_cast<int>(std::max<qsizetype>(0, -grown)),
                static_cast<int>(std::max<qsizetype>(0, grown))};
    }
    qsizetype start = head;
    if (start > 0 && before[start - 1].isHighSurrogate()) --start;
    tail = std::min(tail, most - start);
    if (tail > 0 && before[before.size() - tail].isLowSurrogate()) --tail;
    return {static_cast<int>(start), static_cast<int>(before.size() - start - tail),
            static_cast<int>(after.size() - start - tail)};
}

void install_text_accessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    install_item_accessibility();
    QAccessible::installFactory(factory);
    install_tree_watch();
}

TextChangeReporter::TextChangeReporter(QQuickItem* input) : QObject(input) {
    setObjectName(kReporterName);
    remember();
    connect(input, SIGNAL(textChanged()), this, SLOT(report()));
    connect(input, SIGNAL(cursorPositionChanged()), this, SLOT(caret_moved()));
    connect(input, SIGNAL(selectionStartChanged()), this, SLOT(selection_moved()));
    connect(input, SIGNAL(selectionEndChanged()), this, SLOT(selection_moved()));
    sel_start_ = input->property("selectionStart").toInt();
    sel_end_ = input->property("selectionEnd").toInt();
}

void TextChangeReporter::schedule() {
    if (queued_) return;
    queued_ = true;
    QMetaObject::invokeMethod(this, "flush", Qt::QueuedConnection);
}

void TextChangeReporter::caret_moved() {
    // A plain field's caret Qt tells itself.
    if (input()->objectName() == "text_field_input" && !is_masked(input())) return;
    caret_ = true;
    schedule();
}

void TextChangeReporter::selection_moved() {
    selection_ = true;
    schedule();
}

void TextChangeReporter::flush() {
    const int position = input()->property("cursorPosition").toInt();
    const bool caret = caret_ && (!reported_ || position != reported_caret_),
               selection = selection_;
    queued_ = reported_ = caret_ = selection_ = false;
    if (!QAccessible::isActive()) return;
    if (caret) {
        QAccessibleTextCursorEvent event(input(), position);
        tell(event);
    }
    if (!selection) return;
    const int start = input()->property("selectionStart").toInt();
    const int end = input()->property("selectionEnd").toInt();
    // With nothing selected the two follow the caret: that is no selection to tell.
    const bool had = sel_start_ != sel_end_;
    if ((start == sel_start_ && end == sel_end_) || (start == end && !had)) {
        sel_start_ = start;
        sel_end_ = end;
        return;
    }
    sel_start_ = start;
    sel_end_ = end;
    QAccessibleTextSelectionEvent event(input(), start, end);
    tell(event);
}

QQuickItem* TextChangeReporter::input() const { return static_cast<QQuickItem*>(parent()); }

void TextChangeReporter::remember() { last_ = shown_text_of(input()); }

void TextChangeReporter::expect(const TextChange& change) { expected_ = change; }

void TextChangeReporter::report() {
    const QString before = last_;
    remember();
    const std::optional<TextChange> expected = std::exchange(expected_, std::nullopt);
    if (before == last_ || !QAccessible::isActive()) return;
    reported_ = true;
    reported_caret_ = input()->property("cursorPosition").toInt();
    schedule();
    const TextChange c = expected && fits(before, last_, *expected)
                             ? *expected
                             : text_change(before, last_, reported_caret_);
    QAccessibleTextUpdateEvent event(input(), c.start, before.mid(c.start, c.removed),
                                     last_.mid(c.start, c.inserted));
    tell(event);
}

TextInputAccessible::TextInputAccessible(QQuickItem* input) : QAccessibleObject(input) {
    if (!input->findChild<TextChangeReporter*>(kReporterName, Qt::FindDirectChildrenOnly))
        new TextChangeReporter(input);
}

QQuickItem* TextInputAccessible::input() const { return static_cast<QQuickItem*>(object()); }

bool TextInputAccessible::isValid() const { return QAccessibleObject::isValid() && input(); }

bool TextInputAccessible::masked() const { return is_masked(input()); }

QString TextInputAccessible::plain_text() const { return input()->property("text").toString(); }

QString TextInputAccessible::shown_text() const { return shown_text_of(input()); }

// Where Qt's own items find theirs: the nearest ancestor in the tree (an item with its
// `Accessible` object), or the window once the walk reaches its content item. So the parent
// lists the input among its children and a screen reader finds it at its index.
QAccessibleInterface* TextInputAccessible::parent() const {
    QQuickItem* item = input();
    QQuickWindow* window = item->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    QQuickItem* p = item->parentItem();
    while (p && p != content && !accessible_attached(p)) p = p->parentItem();
    if (!p) return nullptr;
    if (p == content || !p->parentItem())
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    return QAccessible::queryAccessibleInterface(p);
}

QString TextInputAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return shown_text();
    if (t == QAccessible::Name) {
        QObject* attached = accessible_attached(input());
        return attached ? attached->property("name").toString() : QString();
    }
    return {};
}

void TextInputAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t == QAccessible::Value) set_value(text);
}

void TextInputAccessible::set_value(const QString& value) {
    if (input()->property("readOnly").toBool()) return;
    // Written from C++ so that the host's binding on the text stays in place.
    input()->setProperty("text", value);
    if (input()->objectName() != "text_field_input") return;
    if (QQuickItem* field = field_of(input()))
        QMetaObject::invokeMethod(field, "edited", Q_ARG(QString, value));
}

// The part of the input its box, its page and the window show: a long text's input is as tall
// as the text, most of it scrolled away.
QRect TextInputAccessible::rect() const { return shown_on_screen(input()); }

QAccessible::State TextInputAccessible::state() const {
    QAccessible::State s;
    QQuickItem* item = input();
    s.editable = true;
    s.focusable = true;
    s.selectableText = true;
    s.focused = item->hasActiveFocus();
    s.readOnly = item->property("readOnly").toBool();
    s.disabled = !item->isEnabled();
    s.invisible = !item->isVisible() || !item->window() || !item->window()->isVisible();
    // Scrolled out of its box, its page or the window.
    s.offscreen = !s.invisible && shown_part(item).isEmpty();
    s.passwordEdit = masked();
    s.multiLine = item->objectName() == "text_editor_input";
    return s;
}

QWindow* TextInputAccessible::window() const { return input()->window(); }

void* TextInputAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleObject::interface_cast(t);
}

void TextInputAccessible::selection(int index, int* start, int* end) const {
    *start = 0;
    *end = 0;
    if (index != 0) return;
    *start = input()->property("selectionStart").toInt();
    *end = input()->property("selectionEnd").toInt();
}

int TextInputAccessible::selectionCount() const {
    return input()->property("selectionStart").toInt() != input()->property("selectionEnd").toInt()
               ? 1
               : 0;
}

void TextInputAccessible::removeSelection(int) { QMetaObject::invokeMethod(input(), "deselect"); }

void TextInputAccessible::setSelection(int, int start, int end) {
    const int n = characterCount();
    QMetaObject::invokeMethod(input(), "select", Q_ARG(int, std::clamp(start, 0, n)),
                              Q_ARG(int, std::clamp(end, 0, n)));
}

int TextInputAccessible::cursorPosition() const {
    return input()->property("cursorPosition").toInt();
}

void TextInputAccessible::setCursorPosition(int position) {
    input()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
}

QString TextInputAccessible::text(int start, int end) const {
    const QString s = shown_text();
    start = std::clamp(start, 0, static_cast<int>(s.size()));
    end = std::clamp(end, start, static_cast<int>(s.size()));
    return s.mid(start, end - start);
}

int TextInputAccessible::characterCount() const { return static_cast<int>(shown_text().size()); }

QRect TextInputAccessible::characterRect(int offset) const {
    QRectF r;
    QMetaObject::invokeMethod(input(), "positionToRectangle", Q_RETURN_ARG(QRectF, r),
                              Q_ARG(int, offset));
    QQuickItem* item = input();
    if (!item->window()) return {};
    QRectF scene = item->mapRectToScene(r);
    return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

int TextInputAccessible::offsetAtPoint(const QPoint& point) const {
    QQuickItem* item = input();
    if (!item->window()) return -1;
    QPointF local = item->mapFromScene(item->window()->mapFromGlobal(point));
    int pos = -1;
    if (item->objectName() == "text_editor_input")
        QMetaObject::invokeMethod(item, "positionAt", Q_RETURN_ARG(int, pos),
                                  Q_ARG(qreal, local.x()), Q_ARG(qreal, local.y()));
    else
        QMetaObject::invokeMethod(item, "positionAt", Q_RETURN_ARG(int, pos),
                                  Q_ARG(qreal, local.x()), Q_ARG(qreal, local.y()), Q_ARG(int, 0));
    return pos;
}

// One run without attributes over the whole text, also asked at its end (where the caret sits
// after the last character): a screen reader builds a line from the runs it is given, so a run
// that covers nothing loses the character before it.
QString TextInputAccessible::attributes(int offset, int* start, int* end) const {
    const int n = characterCount();
    if (offset < 0 || offset > n) {
        *start = *end = -1;
        return {};
    }
    *start = 0;
    *end = n;
    return {};
}

void TextInputAccessible::deleteText(int start, int end) { replaceText(start, end, QString()); }

void TextInputAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TextInputAccessible::replaceText(int start, int end, const QString& text) {
    // The mask has one character for each of the key's, so its offsets are the key's.
    QString s = plain_text();
    start = std::clamp(start, 0, static_cast<int>(s.size()));
    end = std::clamp(end, start, static_cast<int>(s.size()));
    if (input()->property("readOnly").toBool()) return;
    QPointer<QQuickItem> item = input();
    // Told as this very change: found by comparing, an edit beside the same letters (or any
    // edit of a mask) could be told at another offset.
    if (auto* reporter =
            input()->findChild<TextChangeReporter*>(kReporterName, Qt::FindDirectChildrenOnly))
        reporter->expect({start, end - start, static_cast<int>(text.size())});
    set_value(s.left(start) + text + s.mid(end));
    // The caret after what went in, as after typing it there.
    if (item) item->setProperty("cursorPosition", start + static_cast<int>(text.size()));
}

}  // namespace qorv_ui
