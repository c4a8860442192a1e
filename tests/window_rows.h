#pragma once
// What handler tests read back: settings.json of a data folder and the columns of the list
// models that a window property holds.
#include <gtest/gtest.h>

#include <QAbstractListModel>
#include <QObject>
#include <QVariant>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/settings_json.h"
#include "test_util.h"
#include "bridge/window_ops.h"

namespace qmltest {

// Saves into `dir` as the program does.
inline qorv_ui::SettingsSaver saver_into(const std::filesystem::path& dir) {
    return [dir](const qorv::Settings& s) -> qorv::Status {
        if (auto r = qorv::save_settings(s, dir); !r) return qorv::Error(r.error);
        return qorv::ok_status();
    };
}

// settings.json of `dir`, parsed. A missing or unreadable file ends the test with a failure
// (the exception reaches GoogleTest): the caller never reads fields of settings nobody wrote.
inline qorv::Settings saved_settings(const std::filesystem::path& dir) {
    const auto file = dir / "settings.json";
    if (!std::filesystem::is_regular_file(file))
        throw std::runtime_error("no settings.json was written in " + dir.string());
    auto text = testutil::read_file(file);
    auto parsed = qorv::deserialize_settings(text);
    if (!parsed.value)
        throw std::runtime_error("settings.json unreadable: " + parsed.error + "\n" + text);
    return *parsed.value;
}

inline QAbstractListModel* list_of(const QObject* window, const char* property) {
    return qobject_cast<QAbstractListModel*>(window->property(property).value<QObject*>());
}

// One role of every row of the list model in `property`.
inline std::vector<QVariant> list_column(const QObject* window, const char* property,
                                         const char* role) {
    std::vector<QVariant> out;
    auto* m = list_of(window, property);
    if (!m) {
        ADD_FAILURE() << property << " holds no list model";
        return out;
    }
    int r = m->roleNames().key(role, -1);
    EXPECT_GE(r, 0) << role;
    for (int i = 0; i < m->rowCount(); ++i) out.push_back(m->data(m->index(i), r));
    return out;
}

inline std::vector<std::string> list_texts(const QObject* window, const char* property,
                                           const char* role) {
    std::vector<std::string> out;
    for (const auto& v : list_column(window, property, role))
        out.push_back(v.toString().toStdString());
    return out;
}

}  // namespace qmltest
