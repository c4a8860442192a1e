// needs:
#include <gtest/gtest.h>

#include "records/api_keys.h"
#include "platform/memory_credential_store.h"

namespace {

using platform::MemoryCredentialStore;

TEST(ApiKeys, ReadRules) {
    auto store = std::make_shared<MemoryCredentialStore>();
    store->write("QORV Voice", "gemini", "AIza-key");
    // The entry exists but holds no secret, which sets it apart from "custom", which has no entry
    // at all.
    store->write("QORV Voice", "claude", "");
    store->write("Another Service", "openrouter", "other");
    struct Row {
        const char* id;
        std::optional<std::string> key;
    };
    const Row rows[] = {
        {"gemini", "AIza-key"},
        {"claude", std::nullopt},      // an empty secret is no key
        {"openrouter", std::nullopt},  // another service's credential is not ours
        {"custom", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(qorv::load_api_key(store, row.id), row.key);
    }
    // The same "gemini" key loaded in the rows above, so the empty result now comes from the
    // failing store alone: a read error looks like a missing key to the caller.
    store->fail_with("store locked");
    EXPECT_EQ(qorv::load_api_key(store, "gemini"), std::nullopt);
}

TEST(ApiKeys, SaveOutcomes) {
    auto store = std::make_shared<MemoryCredentialStore>();
    // An empty key with nothing stored is no failure: the state is 0 as for a real save, and only
    // the stored flag and the empty store tell them apart.
    const auto empty = qorv::save_api_key(store, "gemini", "");
    EXPECT_FALSE(empty.stored);
    EXPECT_EQ(empty.state, 0);
    EXPECT_EQ(empty.message, "Zapisano.");
    EXPECT_EQ(store->size(), 0u);

    const auto saved = qorv::save_api_key(store, "gemini", "k1");
    EXPECT_TRUE(saved.stored);
    EXPECT_EQ(saved.state, 0);
    EXPECT_EQ(saved.message, "Klucz zapisany w Menedżerze poświadczeń. Kliknij „Testuj”.");
    // A second save under the same id replaces the first, so the load below gives "k2".
    EXPECT_TRUE(qorv::save_api_key(store, "gemini", "k2").stored);
    EXPECT_EQ(qorv::load_api_key(store, "gemini"), "k2");

    // From here the store refuses writes; its own reason must end up in the message, with state 2.
    store->fail_with("no keyring");
    const auto failed = qorv::save_api_key(store, "gemini", "k3");
    EXPECT_FALSE(failed.stored);
    EXPECT_EQ(failed.state, 2);
    EXPECT_EQ(failed.message, "Nie zapisałem klucza: no keyring");
}

TEST(ApiKeys, KeyStatusLooksUpOnlyProvidersThatNeedAKey) {
    auto store = std::make_shared<MemoryCredentialStore>();
    // A secret is there for "local", yet false is expected below, so the status cannot come from
    // the store's contents alone.
    store->write("QORV Voice", "local", "unused");
    store->write("QORV Voice", "claude", "sk-ant");
    // read_key_status takes no store and uses the one set here. It is unset before the check so
    // that no later test in this process reads it.
    qorv::set_credential_store(store);
    const auto status = qorv::read_key_status(qorv::builtin_providers());
    qorv::set_credential_store(nullptr);
    const std::map<std::string, bool> expected{{"builtin", false},    {"local", false},
                                               {"gemini", false},     {"claude", true},
                                               {"openrouter", false}, {"custom", false}};
    EXPECT_EQ(status, expected);
}

}  // namespace
