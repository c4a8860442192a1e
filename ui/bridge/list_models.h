#pragma once
// The list models the pages bind to. RowListModel holds small lists of plain rows (one QVariantMap
// per row, the keys being the role names); HistoryListModel holds the history rows, up to 100,000,
// converted to roles only when a delegate asks, and changes one row in place.
//
// A binding outside a delegate (on `get(i)`, on a row picked by a window property) learns of a
// change only through a notifying property it reads: RowListModel's `revision` rises with every
// replace and row update, so such a binding reads it first, as in
// `(main.provider_rows.revision, main.provider_rows.get(main.editor_provider))`.
#include <QAbstractListModel>
#include <QHash>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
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
    };
    explicit HistoryListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    // The rows with the history entry each stands for.
    void replace(std::vector<qorv::HistoryRow> rows, std::vector<std::size_t> visible,
                 std::vector<qorv::EntryKey> keys);
    bool update_row(int row, qorv::HistoryRow value);
    const qorv::HistoryRow* row(int row) const;
    // Where row `row` points into the history: its index when built and the entry's key.
    std::optional<std::pair<std::size_t, qorv::EntryKey>> entry_of(int row) const;
    Q_INVOKABLE QVariantMap get(int row) const;

  signals:
    void countChanged();

  private:
    std::vector<qorv::HistoryRow> rows_;
    std::vector<std::size_t> visible_;
    std::vector<qorv::EntryKey> keys_;
};

QVariantMap history_row_map(const qorv::HistoryRow& r);

}  // namespace qorv_ui
