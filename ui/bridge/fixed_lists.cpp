/*
 * Serves small constant tables to QML as list models. The values of a record are matched to the
 * field names by position: the n-th value belongs to the n-th name, whose role is Qt::UserRole +
 * n. The order in a row must therefore follow the order of the names. FixedLists is the parent of
 * its models, so they live as long as it does.
 */
#include "bridge/fixed_lists.h"

RecordListModel::RecordListModel(QList<QByteArray> fields, QList<QVariantList> rows,
                                 QObject* parent)
    : QAbstractListModel(parent), fields_(std::move(fields)), rows_(std::move(rows)) {}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    // Built-in roles such as Qt::DisplayRole lie below Qt::UserRole, so they give a negative field
    // and read as an invalid variant.
    const int field = role - Qt::UserRole;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || field < 0 || field >= fields_.size())
        return {};
    // value() gives an invalid variant when a row is shorter than the field list, where at() would
    // assert.
    return rows_.at(index.row()).value(field);
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < fields_.size(); ++i) names.insert(Qt::UserRole + i, fields_.at(i));
    return names;
}

// Each list is made on first use and then kept, so a binding always sees the same model.
QAbstractListModel* FixedLists::hotkey_actions() {
    if (!hotkey_actions_)
        hotkey_actions_ = new RecordListModel({"label", "action_id"},
                                              {{QStringLiteral("Dyktuj (Surowy)"), 1.0f},
                                               {QStringLiteral("Czytaj zaznaczenie"), 100.0f}},
                                              this);
    return hotkey_actions_;
}

QAbstractListModel* FixedLists::theme_options() {
    if (!theme_options_)
        theme_options_ = new RecordListModel(
            {"dark", "label"}, {{true, QStringLiteral("Ciemny")}, {false, QStringLiteral("Jasny")}},
            this);
    return theme_options_;
}

QAbstractListModel* FixedLists::sound_sliders() {
    // The limits are in positions 1 and 2, so "min" is Qt::UserRole + 1 and reads 0.5 for the
    // first row, and "max" is Qt::UserRole + 2 and reads 2.0.
    if (!sound_sliders_)
        sound_sliders_ =
            new RecordListModel({"label", "min", "max"},
                                {{QStringLiteral("Tempo"), 0.5f, 2.0f},
                                 {QStringLiteral("Głośność"), 0.0f, 1.5f},
                                 {QStringLiteral("Pauza między zdaniami"), 0.0f, 1.0f},
                                 {QStringLiteral("Pauza między akapitami"), 0.0f, 3.0f},
                                 {QStringLiteral("Wyrazistość"), 0.3f, 1.0f}},
                                this);
    return sound_sliders_;
}
