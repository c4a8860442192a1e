// The known folders of the run modes (local data for an installed copy, roaming data for the
// development mode) and the program's own path, on the real shell calls; the thread name and
// the free loopback port beside them.
#include <gtest/gtest.h>
#include <winsock2.h>

#include "platform/known_folders.h"
#include "platform/net.h"
#include "platform/thread_name.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;

TEST(KnownFolders, RunModeFoldersExistAndAreAbsolute) {
    struct Row {
        const char* name;
        std::optional<fs::path> folder;
    };
    const auto local = platform::local_app_data();
    const auto roaming = platform::roaming_app_data();
    for (const Row& row :
         {Row{"local application data", local}, Row{"roaming application data", roaming}}) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.folder);
        EXPECT_TRUE(row.folder->is_absolute()) << row.folder->string();
        EXPECT_TRUE(fs::is_directory(*row.folder)) << row.folder->string();
        // The program's own folder goes below it, Polish name and all.
        const fs::path mine = *row.folder / L"QORV Voice test ż";
        EXPECT_TRUE(fs::create_directory(mine));
        fs::remove(mine);
    }
    ASSERT_TRUE(local && roaming);
    EXPECT_NE(*local, *roaming);
    // The system's own variables agree.
    EXPECT_TRUE(fs::equivalent(*local, fs::path(widen(env_or_empty("LOCALAPPDATA")))));
    EXPECT_TRUE(fs::equivalent(*roaming, fs::path(widen(env_or_empty("APPDATA")))));
}

TEST(KnownFolders, ProgramPathNamesThisProgram) {
    const auto program = platform::program_path();
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->is_absolute());
    EXPECT_TRUE(fs::is_regular_file(*program));
    EXPECT_EQ(program->filename(), L"qorv_windows_tests.exe");
}

TEST(SmallCalls, ThreadNameAndFreePort) {
    EXPECT_TRUE(platform::set_current_thread_name("voice-keys"));
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get) {
        PWSTR name = nullptr;
        ASSERT_TRUE(SUCCEEDED(get(GetCurrentThread(), &name)));
        EXPECT_EQ(std::wstring(name), L"voice-keys");
        LocalFree(name);
    }

    std::string error;
    const auto port = platform::free_loopback_port(error);
    ASSERT_TRUE(port) << error;
    // Free indeed: a listener can take it.
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(*port);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << WSAGetLastError();
    closesocket(s);
    WSACleanup();
}

}  // namespace
