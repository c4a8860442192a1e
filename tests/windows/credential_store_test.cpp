// The credential store on the real Credential Manager: an API key is saved, read back, replaced
// and cleared for a provider id with Polish letters; a missing key reads as absent; the key
// outlives the session and is never written to a file in clear.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include "platform/credential_store.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;

constexpr std::string_view kService = "QORV Voice";  // the program's service name

// The layer's own naming of the credential: "<account>.<service>", generic, user = account.
// Stored keys of earlier versions depend on it staying so.
std::wstring target_of(const std::string& account) {
    return widen(account) + L"." + widen(std::string(kService));
}

std::string unique(const std::string& base) {
    return base + "-" + std::to_string(GetCurrentProcessId());
}

TEST(CredentialStore, SavesReadsReplacesAndClearsAKey) {
    auto store = platform::system_credential_store();
    const std::string account = unique("dostawca-źdźbło-Łódź");

    platform::SecretRead missing = store->read(kService, account);
    EXPECT_FALSE(missing.secret);
    EXPECT_EQ(missing.error, "") << "a missing key is absent, not a failure";

    const std::string key = "sk-zażółć-1234567890";
    ASSERT_TRUE(store->write(kService, account, key).ok);
    EXPECT_EQ(store->read(kService, account).secret, key);

    const std::string newer = "sk-nowszy-klucz-ĘĄ";
    ASSERT_TRUE(store->write(kService, account, newer).ok);
    EXPECT_EQ(store->read(kService, account).secret, newer);
    EXPECT_EQ(platform::system_credential_store()->read(kService, account).secret, newer)
        << "a second handle on the store sees the same credential";

    // Replacing kept one credential, stored as the layer names it.
    PCREDENTIALW raw = nullptr;
    ASSERT_TRUE(CredReadW(target_of(account).c_str(), CRED_TYPE_GENERIC, 0, &raw));
    EXPECT_EQ(narrow(raw->UserName), account);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(raw->CredentialBlob),
                           raw->CredentialBlobSize / sizeof(wchar_t)),
              widen(newer));
    CredFree(raw);
    DWORD count = 0;
    PCREDENTIALW* found = nullptr;
    ASSERT_TRUE(CredEnumerateW(target_of(account).c_str(), 0, &count, &found));
    EXPECT_EQ(count, 1u);
    CredFree(found);

    // The program clears a key by storing an empty one, which counts as no key.
    ASSERT_TRUE(store->write(kService, account, "").ok);
    EXPECT_EQ(store->read(kService, account).secret, "");

    // Deleted in the Credential Manager by the user: absent again, with no error.
    ASSERT_TRUE(CredDeleteW(target_of(account).c_str(), CRED_TYPE_GENERIC, 0));
    platform::SecretRead deleted = store->read(kService, account);
    EXPECT_FALSE(deleted.secret);
    EXPECT_EQ(deleted.error, "");
}

TEST(CredentialStore, KeysOfEveryShapeComeBackExactly) {
    auto store = platform::system_credential_store();
    struct Row {
        const char* name;
        std::string key;
    };
    for (const Row& row : {Row{"ascii", "sk-ant-api03-AbCdEf_0123456789-XYZ"},
                           Row{"polish letters", "klucz-żółw-ąęćłńóśźż-ĄĘĆŁŃÓŚŹŻ"},
                           Row{"blanks and quotes", " a \"quoted\" key\twith tabs "},
                           Row{"beyond the basic plane", "key-\U0001F511-end"},
                           Row{"long", std::string(1000, 'k')}}) {
        SCOPED_TRACE(row.name);
        const std::string account = unique(std::string("kształt-") + row.name);
        ASSERT_TRUE(store->write(kService, account, row.key).ok);
        EXPECT_EQ(store->read(kService, account).secret, row.key);
        CredDeleteW(target_of(account).c_str(), CRED_TYPE_GENERIC, 0);
    }
}

TEST(CredentialStore, ServiceAndAccountTogetherNameTheKey) {
    auto store = platform::system_credential_store();
    const std::string account = unique("gemini-ó");
    ASSERT_TRUE(store->write(kService, account, "sk-one").ok);
    struct Row {
        const char* name;
        std::string service;
        std::string account;
    };
    for (const Row& row : {Row{"another service", "Another Service", account},
                           Row{"another account", std::string(kService), account + "x"},
                           Row{"a prefix of the account", std::string(kService),
                               account.substr(0, account.size() - 1)}}) {
        SCOPED_TRACE(row.name);
        const platform::SecretRead read = store->read(row.service, row.account);
        EXPECT_FALSE(read.secret);
        EXPECT_EQ(read.error, "");
    }
    CredDeleteW(target_of(account).c_str(), CRED_TYPE_GENERIC, 0);
}

// Two runs with the same QORV_SESSION_KEY: the first stores it; the second, after Wine's
// registry server has ended and saved everything, reads it back and looks for it in clear in
// every file of the Wine prefix but the system's own folder.
constexpr const char* kSessionAccount = "sesja-próbna-ą";

TEST(CredentialSession, KeyIsStoredForTheNextSession) {
    const std::string key = env_or_empty("QORV_SESSION_KEY");
    if (key.empty() || !env_or_empty("QORV_AFTER_RESTART").empty())
        GTEST_SKIP() << "only in the first of scripts/test-windows' two runs";
    ASSERT_TRUE(platform::system_credential_store()->write(kService, kSessionAccount, key).ok);
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

std::string utf16_bytes(const std::string& s) {
    const std::wstring w = widen(s);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

TEST(CredentialSession, KeyOutlivesTheSessionAndIsInNoFile) {
    const std::string key = env_or_empty("QORV_SESSION_KEY");
    const std::string prefix = env_or_empty("WINEPREFIX");
    if (key.empty() || env_or_empty("QORV_AFTER_RESTART").empty() || prefix.empty())
        GTEST_SKIP() << "only in the second of scripts/test-windows' two runs";
    auto store = platform::system_credential_store();
    EXPECT_EQ(store->read(kService, kSessionAccount).secret, key);

    const fs::path root = fs::path(L"Z:" + widen(prefix));
    const auto user_reg = read_file(root / L"user.reg");
    ASSERT_TRUE(user_reg) << "no user.reg in " << prefix;
    // The scan means something only if the credential did reach the disk.
    EXPECT_TRUE(contains(*user_reg, "Credential Manager\\\\Generic: sesja-pr"));

    std::size_t scanned = 0;
    std::vector<std::string> holders;
    auto scan = [&](const fs::path& file) {
        const auto bytes = read_file(file);
        if (!bytes) return;
        ++scanned;
        if (contains(*bytes, key) || contains(*bytes, utf16_bytes(key)))
            holders.push_back(narrow(file.native()));
    };
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (entry.is_regular_file()) scan(entry.path());
    }
    // drive_c/windows holds the system's own files; dosdevices links to the whole disk. The
    // profile's own links lead into the throw-away home that scripts/test-windows gives Wine.
    fs::recursive_directory_iterator it(root / L"drive_c", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() == 0 && it->path().filename() == L"windows") {
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            scan(it->path());
        }
    }
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_GT(scanned, 3u);
    std::string where;
    for (const auto& h : holders) where += " " + h;
    EXPECT_EQ(where, "") << "the key is in clear in these files";
}

}  // namespace
