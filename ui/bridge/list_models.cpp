#include "bridge/list_models.h"

#include <functional>
#include <map>
#include <optional>
#include <tuple>

namespace qorv_ui {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

RowListModel::RowListModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const QVariantMap& r = rows_[std::size_t(index.row())];
    if (role == Qt::DisplayRole && !roles_.isEmpty()) return r.value(roles_.first());
    int k = role - Qt::UserRole - 1;
    if (k < 0 || k >= roles_.size()) return {};
    return r.value(roles_[k]);
}

QHash<int, QByteArray> RowListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names[Qt::UserRole + 1 + i] = roles_[i].toUtf8();
    return names;
}

void RowListModel::replace(std::vector<QVariantMap> rows) {
    const bool changed = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (changed) emit countChanged();
    raise_revision();
}

bool RowListModel::replace_if_changed(std::vector<QVariantMap> rows) {
    if (rows == rows_) return false;
    replace(std::move(rows));
    return true;
}

bool RowListModel::update_row(int row, QVariantMap values) {
    if (row < 0 || row >= int(rows_.size())) return false;
    rows_[std::size_t(row)] = std::move(values);
    emit dataChanged(index(row), index(row));
    raise_revision();
    return true;
}

void RowListModel::raise_revision() {
    ++revision_;
    emit revisionChanged();
}

QVariantMap RowListModel::get(int row) const {
    if (row < 0 || row >= int(rows_.size())) return {};
    return rows_[std::size_t(row)];
}

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    const qorv::HistoryRow* r = shown_row(index.isValid() ? index.row() : -1);
    if (!r) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Text: return qs(r->text);
        case DayLabel: return qs(r->day_label);
        case Raw: return qs(r->raw);
        case Heard: return qs(r->heard);
        case Meta: return qs(r->meta);
        case ModeLabel: return qs(r->mode_label);
        case Diff: return qs(r->diff);
        case Time: return qs(r->time);
        case Fixes: return qulonglong(r->fixes);
        case ModeTone: return r->mode_tone;
        case Ai: return r->ai;
        case HasRecording: return r->has_recording;
        case HasDiff: return r->has_diff;
        case EntryKeyRole: {
            const auto i = std::size_t(index.row());
            return i < keys_.size() ? entry_key_name(keys_[i]) : QString();
        }
    }
    return {};
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{DayLabel, "day_label"},   {Raw, "raw"},
            {Heard, "heard"},          {Meta, "meta"},
            {ModeLabel, "mode_label"}, {Diff, "diff"},
            {Text, "text"},            {Time, "time"},
            {Fixes, "fixes"},          {ModeTone, "mode_tone"},
            {Ai, "ai"},                {HasRecording, "has_recording"},
            {HasDiff, "has_diff"},     {EntryKeyRole, "entry_key"}};
}

void HistoryListModel::replace(std::vector<qorv::HistoryRow> rows,
                               std::vector<std::size_t> visible,
                               std::vector<qorv::EntryKey> keys, std::string diff_colour) {
    const bool changed = rows.size() != rows_.size();
    if (!replace_in_place(rows, keys, diff_colour)) {
        beginResetModel();
        rows_ = std::move(rows);
        keys_ = std::move(keys);
        diff_colour_ = std::move(diff_colour);
        endResetModel();
    }
    visible_ = std::move(visible);
    if (changed) emit countChanged();
    emit replaced();
}

namespace {
// An entry's key (its text hashed, so a long history's texts are not copied for it) with how
// many rows before it carry the same key, so that even two entries alike in time and text each
// keep their own row. Two entries whose keys collide only lose their place: the rows still
// end up as the fresh ones.
using RowTag = std::tuple<std::uint64_t, std::size_t, int>;
std::vector<RowTag> row_tags(const std::vector<qorv::EntryKey>& keys) {
    std::map<std::pair<std::uint64_t, std::size_t>, int> seen;
    std::vector<RowTag> out;
    out.reserve(keys.size());
    for (const auto& k : keys) {
        const std::size_t h = std::hash<std::string>{}(k.raw);
        out.emplace_back(k.at, h, seen[{k.at, h}]++);
    }
    return out;
}
// A fresh row still to have its diff worked out takes the diff of the row it replaces when
// that one was worked out from the same texts in the same colour.
void carry_diff(const qorv::HistoryRow& held, qorv::HistoryRow& fresh, bool same_colour) {
    if (!same_colour || !fresh.diff_pending || held.diff_pending) return;
    if (held.raw != fresh.raw || held.text != fresh.text || held.fixes != fresh.fixes ||
        held.ai != fresh.ai)
        return;
    fresh.heard = held.heard;
    fresh.diff = held.diff;
    fresh.has_diff = held.has_diff;
    fresh.diff_pending = false;
}
}  // namespace

bool HistoryListModel::replace_in_place(std::vector<qorv::HistoryRow>& rows,
                                        std::vector<qorv::EntryKey>& keys,
                                        std::string& diff_colour) {
    if (keys.size() != rows.size() || keys_.size() != rows_.size()) return false;
    const std::vector<RowTag> fresh = row_tags(keys);
    std::vector<RowTag> held = row_tags(keys_);
    std::map<RowTag, std::size_t> place;
    for (std::size_t i = 0; i < fresh.size(); ++i) place.emplace(fresh[i], i);
    // The rows that stay must keep their order; anything else is a new list.
    std::optional<std::size_t> last;
    for (const RowTag& t : held) {
        auto it = place.find(t);
        if (it == place.end()) continue;
        if (last && it->second <= *last) return false;
        last = it->second;
    }
    const bool same_colour = diff_colour == diff_colour_;
    diff_colour_ = std::move(diff_colour);

    // Rows of entries no longer shown go, from the end so the indices before stay.
    for (int i = int(held.size()) - 1; i >= 0;) {
        if (place.count(held[std::size_t(i)])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !place.count(held[std::size_t(first - 1)])) --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        keys_.erase(keys_.begin() + first, keys_.begin() + i + 1);
        held.erase(held.begin() + first, held.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The rows that stay change in place, before any new row comes between them.
    for (std::size_t k = 0; k < held.size();) {
        const std::size_t j = place.at(held[k]);
        carry_diff(rows_[k], rows[j], same_colour);
        if (rows_[k] == rows[j]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        for (; end < held.size(); ++end) {
            const std::size_t jj = place.at(held[end]);
            carry_diff(rows_[end], rows[jj], same_colour);
            if (rows_[end] == rows[jj]) break;
            rows_[end] = std::move(rows[jj]);
        }
        emit dataChanged(index(int(k)), index(int(end) - 1));
        k = end;
    }
    // What is left is in the fresh order: the new entries' rows go in between.
    for (std::size_t j = 0; j < fresh.size();) {
        if (j < held.size() && held[j] == fresh[j]) {
            ++j;
            continue;
        }
        std::size_t end = j;
        while (end < fresh.size() && (j >= held.size() || fresh[end] != held[j])) ++end;
        beginInsertRows({}, int(j), int(end) - 1);
        rows_.insert(rows_.begin() + std::ptrdiff_t(j), rows.begin() + std::ptrdiff_t(j),
                     rows.begin() + std::ptrdiff_t(end));
        keys_.insert(keys_.begin() + std::ptrdiff_t(j), keys.begin() + std::ptrdiff_t(j),
                     keys.begin() + std::ptrdiff_t(end));
        held.insert(held.begin() + std::ptrdiff_t(j), fresh.begin() + std::ptrdiff_t(j),
                    fresh.begin() + std::ptrdiff_t(end));
        endInsertRows();
        j = end;
    }
    keys_ = std::move(keys);
    return true;
}

bool HistoryListModel::update_row(int row, qorv::HistoryRow value) {
    if (row < 0 || row >= int(rows_.size())) return false;
    rows_[std::size_t(row)] = std::move(value);
    emit dataChanged(index(row), index(row));
    return true;
}

const qorv::HistoryRow* HistoryListModel::row(int row) const { return shown_row(row); }

const qorv::HistoryRow* HistoryListModel::shown_row(int row) const {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    qorv::HistoryRow& r = rows_[std::size_t(row)];
    qorv::fill_row_diff(r, diff_colour_);
    return &r;
}

std::optional<std::pair<std::size_t, qorv::EntryKey>> HistoryListModel::entry_of(int row) const {
    if (row < 0 || std::size_t(row) >= visible_.size() || std::size_t(row) >= keys_.size())
        return std::nullopt;
    return std::make_pair(visible_[std::size_t(row)], keys_[std::size_t(row)]);
}

QVariantMap HistoryListModel::get(int r) const {
    const qorv::HistoryRow* p = shown_row(r);
    if (!p) return {};
    return history_row_map(*p, std::size_t(r) < keys_.size() ? keys_[std::size_t(r)]
                                                              : qorv::EntryKey{});
}

int HistoryListModel::row_of(const QString& entry_key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (entry_key_name(keys_[i]) == entry_key) return int(i);
    return -1;
}

std::uint64_t HistoryListModel::start_playing(int row) {
    if (row < 0 || std::size_t(row) >= keys_.size()) return 0;
    playing_ = keys_[std::size_t(row)];
    return ++plays_;
}

void HistoryListModel::stop_playing() {
    playing_.reset();
    ++plays_;
}

bool HistoryListModel::end_playing(std::uint64_t play) {
    if (play != plays_) return false;
    playing_.reset();
    return true;
}

int HistoryListModel::playing_row() const {
    if (!playing_) return -1;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == *playing_) return int(i);
    return -1;
}

bool HistoryListModel::take_build(std::uint64_t n) {
    if (n < build_) return false;
    build_ = n;
    return true;
}

QString entry_key_name(const qorv::EntryKey& key) {
    return QString::number(key.at) + ':' + qs(key.raw);
}

QVariantMap history_row_map(const qorv::HistoryRow& r, const qorv::EntryKey& key) {
    return {{"day_label", qs(r.day_label)},
            {"raw", qs(r.raw)},
            {"heard", qs(r.heard)},
            {"meta", qs(r.meta)},
            {"mode_label", qs(r.mode_label)},
            {"diff", qs(r.diff)},
            {"text", qs(r.text)},
            {"time", qs(r.time)},
            {"fixes", qulonglong(r.fixes)},
            {"mode_tone", r.mode_tone},
            {"ai", r.ai},
            {"has_recording", r.has_recording},
            {"has_diff", r.has_diff},
            {"entry_key", entry_key_name(key)}};
}

}  // namespace qorv_ui
