// Autostart on the real registry: switching it on writes the Run value "QORV Voice" with the
// quoted program path and --hidden, off removes it, and the query reads what is really there.
#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;

// These tests change the Run key of the user who runs them, so each removes the values it wrote at
// its end.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValue = L"QORV Voice";

// The Run value as the registry holds it; none when absent or not a string.
std::optional<std::wstring> run_value(const wchar_t* name = kValue) {
    // The size goes in as bytes, not characters. A value too long for the buffer makes the call
    // fail and so reads as none.
    wchar_t buf[4096];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

// The registry counts bytes including the terminating null: "abc" is stored as 4 characters, 8
// bytes.
bool put_run_value(const wchar_t* name, const std::wstring& text) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name, REG_SZ, text.c_str(),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

// The result is ignored on purpose of use: tests call this to reach a known empty state, whether
// or not the value exists.
void delete_run_value(const wchar_t* name) { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name); }

TEST(Autostart, OnWritesTheQuotedProgramWithHidden) {
    // The rows cover a path with spaces, which only works as a command when quoted, one with
    // letters outside ASCII, and one that needs neither.
    struct Row {
        const char* name;
        std::wstring program;
    };
    for (const Row& row : {Row{"program files", L"C:\\Program Files\\QORV Voice\\qorv-voice.exe"},
                           Row{"polish user name", L"C:\\Users\\Łukasz Żółć\\QORV\\qorv-voice.exe"},
                           Row{"plain", L"D:\\qorv.exe"}}) {
        SCOPED_TRACE(row.name);
        const auto failure = platform::set_autostart(true, row.program);
        // set_autostart returns the failure text, so an empty result is success; the same reading
        // applies to the checks in the other tests.
        ASSERT_FALSE(failure) << *failure;
        const std::wstring expected = L"\"" + row.program + L"\" --hidden";
        // Compares an optional with a string, so a missing value fails here too. For the last row
        // the expected text is "D:\qorv.exe" --hidden, with the quotes around the path alone.
        EXPECT_EQ(run_value(), expected);
        EXPECT_EQ(platform::autostart_command(row.program), narrow(expected));
        EXPECT_TRUE(platform::autostart_enabled());
    }
    delete_run_value(kValue);
}

// Puts a neighbour's value beside the program's own, then checks that switching off takes one and
// leaves the other exactly as it was.
TEST(Autostart, OffRemovesOnlyOurValue) {
    ASSERT_TRUE(put_run_value(L"Another Program", L"\"C:\\other.exe\" /tray"));
    ASSERT_FALSE(platform::set_autostart(true, L"C:\\QORV\\qorv-voice.exe"));
    ASSERT_TRUE(run_value());

    EXPECT_FALSE(platform::set_autostart(false, L"C:\\QORV\\qorv-voice.exe"));
    EXPECT_FALSE(run_value());
    EXPECT_FALSE(platform::autostart_enabled());
    // By now the value is already gone, so this covers a repeated switch-off, and shows that off
    // needs no program path.
    EXPECT_FALSE(platform::set_autostart(false, {})) << "off with nothing set is fine";
    EXPECT_EQ(run_value(L"Another Program"), L"\"C:\\other.exe\" /tray");
    delete_run_value(L"Another Program");
}

TEST(Autostart, QueryReportsWhatTheRegistryHolds) {
    // Starts from no value, because an earlier test that ended at a failed ASSERT skips its
    // clean-up.
    delete_run_value(kValue);
    EXPECT_FALSE(platform::autostart_enabled());
    // Set and removed behind the program's back, as by the system's start-up settings.
    ASSERT_TRUE(put_run_value(kValue, L"\"C:\\QORV\\qorv-voice.exe\" --hidden"));
    EXPECT_TRUE(platform::autostart_enabled());
    delete_run_value(kValue);
    EXPECT_FALSE(platform::autostart_enabled());
    // Another program's value is not ours.
    ASSERT_TRUE(put_run_value(L"QORV Voice Helper", L"C:\\helper.exe"));
    // The helper's name begins with the program's own value name, so a query that matched by
    // prefix would wrongly report autostart as on.
    EXPECT_FALSE(platform::autostart_enabled());
    delete_run_value(L"QORV Voice Helper");
}

// Writes values directly in several forms and expects the bare program path back, without quotes
// or arguments; with no value there is no target.
TEST(Autostart, TargetIsTheProgramTheValueStarts) {
    delete_run_value(kValue);
    EXPECT_FALSE(platform::autostart_target());
    struct Row {
        const char* name;
        std::wstring value;
        std::wstring program;
    };
    for (const Row& row :
         {Row{"as written", L"\"C:\\Users\\Łukasz Żółć\\QORV\\qorv-voice.exe\" --hidden",
              L"C:\\Users\\Łukasz Żółć\\QORV\\qorv-voice.exe"},
          Row{"unquoted", L"C:\\QORV\\qorv-voice.exe --hidden", L"C:\\QORV\\qorv-voice.exe"},
          Row{"no arguments", L"\"C:\\QORV\\qorv-voice.exe\"", L"C:\\QORV\\qorv-voice.exe"}}) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(put_run_value(kValue, row.value));
        EXPECT_EQ(platform::autostart_target(), fs::path(row.program));
    }
    // Goes through the program's own writer this time, so that what set_autostart stores, spaces
    // included, is read back as the same path.
    ASSERT_FALSE(platform::set_autostart(true, L"D:\\Program Files\\qorv.exe"));
    EXPECT_EQ(platform::autostart_target(), fs::path(L"D:\\Program Files\\qorv.exe"));
    delete_run_value(kValue);
}

TEST(Autostart, OnWithoutAProgramPathFailsAndWritesNothing) {
    delete_run_value(kValue);
    const auto failure = platform::set_autostart(true, {});
    // Must hold before the text is looked at, since the next check dereferences `failure`.
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("path"), std::string::npos) << *failure;
    EXPECT_FALSE(run_value());
}

}  // namespace
