/*
 * Turns whatever QML assigns into a followed model or a copied list, and answers count and text
 * from the one held. set_source clears both before choosing, so the two are not mixed; model
 * signals and new sources meet in bump, whose revision makes bindings read the texts again.
 */
#include "bridge/option_list.h"

#include <QJSValue>
#include <algorithm>

void OptionList::set_source(const QVariant& source) {
    // Otherwise a replaced model would still call bump, and the same model set twice would be
    // connected twice.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    source_ = source;
    list_.clear();
    model_ = nullptr;
    QVariant v = source;
    if (v.canConvert<QJSValue>()) v = v.value<QJSValue>().toVariant();
    if (auto* model = v.value<QAbstractItemModel*>()) {
        model_ = model;
        role_ = Qt::DisplayRole;
        const auto roles = model->roleNames();
        if (!roles.contains(Qt::DisplayRole) && !roles.isEmpty()) {
            const auto keys = roles.keys();
            // The role hash has no order, so the smallest number wins: of 257 and 258, 257.
            role_ = *std::min_element(keys.begin(), keys.end());  // the first declared role
        }
        connect(model, &QAbstractItemModel::modelReset, this, &OptionList::bump);
        connect(model, &QAbstractItemModel::layoutChanged, this, &OptionList::bump);
        connect(model, &QAbstractItemModel::rowsInserted, this, &OptionList::bump);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &OptionList::bump);
        connect(model, &QAbstractItemModel::rowsMoved, this, &OptionList::bump);
        connect(model, &QAbstractItemModel::dataChanged, this, &OptionList::bump);
        // The QPointer is already null when this arrives, so count falls back to the empty list's
        // 0.
        connect(model, &QObject::destroyed, this, &OptionList::bump);
    } else if (v.metaType().id() == QMetaType::QStringList) {
        for (const QString& s : v.toStringList()) list_ << s;
    } else if (v.canConvert<QVariantList>() && v.metaType().id() != QMetaType::QString) {
        list_ = v.toList();
    }
    emit source_changed();
    bump();
}

int OptionList::count() const {
    if (model_) return model_->rowCount();
    return static_cast<int>(list_.size());
}

QString OptionList::text(int row) const {
    if (row < 0 || row >= count()) return {};
    if (model_) return model_->data(model_->index(row, 0), role_).toString();
    return list_.at(row).toString();
}

void OptionList::bump() {
    ++revision_;
    emit changed();
}
