#pragma once
// What assistive technology sees of the inputs of `text_field` and `text_editor`: an editable
// text whose value is the text (only its mask in password mode), with set-value and
// set-selection.
#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QQuickItem;

namespace qorv_ui {

// Installs the factory (once); it is asked before the toolkit's own for these two inputs. With
// it, the announcer of items made later (accessible_tree.h).
void install_text_accessibility();

// One change of a text: `removed` characters at `start` replaced by `inserted` others.
struct TextChange {
    int start = 0, removed = 0, inserted = 0;
    bool operator==(const TextChange&) const = default;
};

// The change that makes `after` of `before`: the runs both keep at their start and their end
// are left out. Where the changed run could lie at several places (a letter typed beside the
// same letter, any edit of a mask), it is the one that ends at `caret`, the caret after the
// change (typing and pasting leave it after what went in), or for a deletion begins there.
// Never half a surrogate pair.
TextChange text_change(const QString& before, const QString& after, int caret);

// Tells assistive technology what changed in an input's text, as the smallest removed and
// inserted runs at their real offsets: Qt 6.4's TextInput reports a typed change only as a
// caret move and any other as "all of it deleted, all of it inserted" (the tree watch drops
// those), and its TextEdit reports no change at all. One per input, a child of it, made with
// the input's accessible interface (nothing listens before that). A password input reports the
// change of its mask, whose offsets are the key's. It also tells the caret moves Qt does not (a
// box's, a password field's) and the selections of both kinds.
class TextChangeReporter : public QObject {
    Q_OBJECT
  public:
    explicit TextChangeReporter(QQuickItem* input);

    // The next change is this edit (one asked for through the accessible interface), not the
    // one a comparison would find.
    void expect(const TextChange& change);

  private slots:
    // Every change of the text.
    void report();
    void remember();
    // The caret or the selection moved: told once the change is over (see flush).
    void caret_moved();
    void selection_moved();
    // Tells the caret's new place unless a text report of the same change told it already
    // (the bridge follows every text report with the caret where it then was), and a new
    // selection.
    void flush();

  private:
    QQuickItem* input() const;
    void schedule();
    QString last_;
    std::optional<TextChange> expected_;
    bool queued_ = false, reported_ = false, caret_ = false, selection_ = false;
    int reported_caret_ = 0;  // the caret a text report told
    int sel_start_ = 0, sel_end_ = 0;
};

class TextInputAccessible : public QAccessibleObject,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
  public:
    explicit TextInputAccessible(QQuickItem* input);

    // QAccessibleInterface
    bool isValid() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override;
    QWindow* window() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int start, int end, const QString& text) override;

  private:
    QQuickItem* input() const;
    bool masked() const;
    QString shown_text() const;
    QString plain_text() const;
    // Replaces the whole text as if typed: the widget's edit report follows.
    void set_value(const QString& value);
};

}  // namespace qorv_ui
