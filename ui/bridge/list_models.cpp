#include "bridge/list_models.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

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
        case Text:
            return qs(r->text);
        case DayLabel:
            return qs(r->day_label);
        case Raw:
            return qs(r->raw);
        case Heard:
            return qs(r->heard);
        case Meta:
            return qs(r->meta);
        case ModeLabel:
            return qs(r->mode_label);
        case Diff:
            return qs(r->diff);
        case Time:
            return qs(r->time);
        case Fixes:
            return qulonglong(r->fixes);
        case ModeTone:
            return r->mode_tone;
        case Ai:
            return r->ai;
        case HasRecording:
            return r->has_recording;
        case HasDiff:
            return r->has_diff;
        case EntryKeyRole: {
            const auto i = std::size_t(index.row());
            return i < keys_.size() ? entry_key_name(keys_[i]) : QString();
        }
    }
    return {};
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{DayLabel, "day_label"},
            {Raw, "raw"},
            {Heard, "heard"},
            {Meta, "meta"},
            {ModeLabel, "mode_label"},
            {Diff, "diff"},
            {Text, "text"},
            {Time, "time"},
            {Fixes, "fixes"},
            {ModeTone, "mode_tone"},
            {Ai, "ai"},
            {HasRecording, "has_recording"},
            {HasDiff, "has_diff"},
            {EntryKeyRole, "entry_key"}};
}

void HistoryListModel::replace(std::vector<qorv::HistoryRow> rows, std::vector<std::size_t> visible,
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
// An entry's key (time and hashed text, so a long history's texts are not copied for it) with
// how many rows before it carry the same key, so that even two entries alike in time and text
// each keep their own row. Entries whose tags collide only lose their place: the rows still
// end up as the fresh ones.
using RowTag = std::uint64_t;
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 12) + (a >> 4));
}
std::vector<RowTag> row_tags(const qorv::EntryKey* first, const qorv::EntryKey* last) {
    std::unordered_map<std::uint64_t, std::uint64_t> seen;
    std::vector<RowTag> out;
    out.reserve(std::size_t(last - first));
    for (const qorv::EntryKey* k = first; k != last; ++k) {
        const std::uint64_t key = mix(k->at, std::hash<std::string>{}(k->raw));
        out.push_back(mix(key, seen[key]++));
    }
    return out;
}
// More separate runs of rows going or coming than this, as a search gives, make a new list:
// each run moves the rows after it, and the view has no place to keep there anyway.
constexpr int kMaxRuns = 8;
// Nor is a place kept when more rows than this go while more than this others come. A new
// dictation at the history's cap brings one row at the start and takes one at the end.
constexpr std::size_t kMaxMixed = 64;
// Up to this many rows the rows kept are compared, and only those that differ are changed.
constexpr std::size_t kCompareRows = 2000;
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
    // The entries both lists begin and end with stay where they are; only the middles differ.
    const std::size_t old_n = keys_.size(), new_n = keys.size();
    std::size_t p = 0;
    while (p < old_n && p < new_n && keys_[p] == keys[p]) ++p;
    std::size_t q = 0;
    while (q < old_n - p && q < new_n - p && keys_[old_n - 1 - q] == keys[new_n - 1 - q]) ++q;
    const std::vector<RowTag> fresh = row_tags(keys.data() + p, keys.data() + new_n - q);
    std::vector<RowTag> held = row_tags(keys_.data() + p, keys_.data() + old_n - q);
    std::unordered_map<RowTag, std::size_t> place;
    place.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) place.emplace(fresh[i], i);
    // The rows that stay must keep their order, and come and go in a few runs.
    std::vector<char> kept(fresh.size(), 0);
    std::optional<std::size_t> last;
    int runs = 0;
    bool gone_before = false;
    for (const RowTag& t : held) {
        auto it = place.find(t);
        if (it == place.end()) {
            if (!gone_before) ++runs;
            gone_before = true;
            continue;
        }
        gone_before = false;
        if (last && it->second <= *last) return false;
        last = it->second;
        kept[it->second] = 1;
    }
    for (std::size_t j = 0; j < kept.size(); ++j)
        if (!kept[j] && (j == 0 || kept[j - 1])) ++runs;
    if (runs > kMaxRuns) return false;
    // Many going and many coming: a search or a filter changed the list, which has no place
    // to keep.
    const auto staying = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 1));
    if (std::min(held.size() - staying, fresh.size() - staying) > kMaxMixed) return false;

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
        const int at = int(p) + first, to = int(p) + i;
        beginRemoveRows({}, at, to);
        rows_.erase(rows_.begin() + at, rows_.begin() + to + 1);
        keys_.erase(keys_.begin() + at, keys_.begin() + to + 1);
        held.erase(held.begin() + first, held.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The rows that stay change in place, before any new row comes between them. Row k is now
    // the fresh row fresh_of(k): the same at the start, by its tag in the middle, counted from
    // the end after it.
    const std::size_t mid_end = p + held.size();
    auto fresh_of = [&](std::size_t k) {
        if (k < p) return k;
        if (k < mid_end) return p + place.at(held[k - p]);
        return new_n - (rows_.size() - k);
    };
    if (rows_.size() > kCompareRows) {
        // Comparing so many rows would hold the UI thread up: all of them are changed at once,
        // which moves nothing and makes the view read again only the rows it shows.
        for (std::size_t k = 0; k < rows_.size(); ++k) rows_[k] = std::move(rows[fresh_of(k)]);
        if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
    }
    for (std::size_t k = 0; k < rows_.size() && rows_.size() <= kCompareRows;) {
        const std::size_t j = fresh_of(k);
        carry_diff(rows_[k], rows[j], same_colour);
        if (rows_[k] == rows[j]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        for (; end < rows_.size(); ++end) {
            const std::size_t jj = fresh_of(end);
            carry_diff(rows_[end], rows[jj], same_colour);
            if (rows_[end] == rows[jj]) break;
            rows_[end] = std::move(rows[jj]);
        }
        emit dataChanged(index(int(k)), index(int(end) - 1));
        k = end;
    }
    // What is left of the middle is in the fresh order: the new entries' rows go in between.
    for (std::size_t j = 0; j < fresh.size();) {
        if (j < held.size() && held[j] == fresh[j]) {
            ++j;
            continue;
        }
        std::size_t end = j;
        while (end < fresh.size() && (j >= held.size() || fresh[end] != held[j])) ++end;
        const auto at = std::ptrdiff_t(p + j), to = std::ptrdiff_t(p + end);
        beginInsertRows({}, int(at), int(to) - 1);
        rows_.insert(rows_.begin() + at, rows.begin() + at, rows.begin() + to);
        keys_.insert(keys_.begin() + at, keys.begin() + at, keys.begin() + to);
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
    return history_row_map(
        *p, std::size_t(r) < keys_.size() ? keys_[std::size_t(r)] : qorv::EntryKey{});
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
