#pragma once
// The list models the pages bind to. RowListModel holds small lists of plain rows (one QVariantMap
// per row, the keys being the role names); HistoryListModel holds the history rows, up to 100,000,
// converted to roles only when a delegate asks (a row's word diff is worked out then, the first
// time), and changes one row in place.
//
// A binding outside a delegate (on `get(i)`, on a row picked by a window property) learns of a
// change only through a notifying property it reads: RowListModel's `revision` rises with every
// replace and row update, so such a binding reads it first, as in
// `(main.provider_rows.revision, main.provider_rows.get(main.editor_provider))`.
#include <QAbstractListModel>
#include <QHash>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

#include "pages/history_page.h"

namespace qorv_ui {

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

  public:
    explicit RowListModel(QStringList roles = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }
    int revision() const { return revision_; }

    void replace(std::vector<QVariantMap> rows);
    // As replace, but rows equal to those held change nothing, so no view rebuilds its rows for
    // a refresh that found nothing new. False when nothing changed.
    bool replace_if_changed(std::vector<QVariantMap> rows);
    // Changes one row; other rows and the views' positions stay. False when out of range.
    bool update_row(int row, QVariantMap values);
    Q_INVOKABLE QVariantMap get(int row) const;

  signals:
    void countChanged();
    void revisionChanged();

  private:
    void raise_revision();

    QStringList roles_;
    std::vector<QVariantMap> rows_;
    int revision_ = 0;
};

class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        DayLabel = Qt::UserRole + 1,
        Raw,
        Heard,
        Meta,
        ModeLabel,
        Diff,
        Text,
        Time,
        Fixes,
        ModeTone,
        Ai,
        HasRecording,
        HasDiff,
        EntryKeyRole,
    };
    explicit HistoryListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    // The rows with the history entry each stands for; pending diffs get `diff_colour`. Rows of
    // the same entries are changed, inserted and removed in place, so a view keeps its place;
    // only a list in another order resets the model.
    void replace(std::vector<qorv::HistoryRow> rows, std::vector<std::size_t> visible,
                 std::vector<qorv::EntryKey> keys, std::string diff_colour = {});
    bool update_row(int row, qorv::HistoryRow value);
    const qorv::HistoryRow* row(int row) const;
    // Where row `row` points into the history: its index when built and the entry's key.
    std::optional<std::pair<std::size_t, qorv::EntryKey>> entry_of(int row) const;
    Q_INVOKABLE QVariantMap get(int row) const;
    // The row of the entry named by `entry_key` (the role's value); -1 when it is not shown.
    Q_INVOKABLE int row_of(const QString& entry_key) const;

    // The entry whose recording plays belongs to the mark, not its row: after a replace the
    // mark is wherever that entry is now. Every start is numbered, so the end of an earlier
    // playback leaves a later one's mark alone.
    // Marks the entry of `row`; the playback's number, 0 when the row names no entry.
    std::uint64_t start_playing(int row);
    void stop_playing();
    // Clears the mark when `play` is the latest playback; whether it was.
    bool end_playing(std::uint64_t play);
    bool has_playing() const { return playing_.has_value(); }
    // The row of the playing entry now; -1 when none plays or its entry is not shown.
    int playing_row() const;

    // Builds of the rows are numbered before they read the history; one that arrives after a
    // later one has been applied is stale. True when build `n` may be applied (and is taken).
    bool take_build(std::uint64_t n);

  signals:
    void countChanged();
    // After every replace, once the rows are the new ones.
    void replaced();

  private:
    // Moves the held rows to `rows` by removes, inserts and changes; false (and nothing done)
    // when the entries kept are in another order.
    bool replace_in_place(std::vector<qorv::HistoryRow>& rows, std::vector<qorv::EntryKey>& keys,
                          std::string& diff_colour);
    // Rows are read through this, which works out a pending diff first (hence mutable).
    const qorv::HistoryRow* shown_row(int row) const;

    mutable std::vector<qorv::HistoryRow> rows_;
    std::string diff_colour_;
    std::vector<std::size_t> visible_;
    std::vector<qorv::EntryKey> keys_;
    std::optional<qorv::EntryKey> playing_;
    std::uint64_t plays_ = 0;
    std::uint64_t build_ = 0;
};

// The role `entry_key`: names the row's entry, the same across rebuilds.
QString entry_key_name(const qorv::EntryKey& key);
QVariantMap history_row_map(const qorv::HistoryRow& r, const qorv::EntryKey& key);

}  // namespace qorv_ui
