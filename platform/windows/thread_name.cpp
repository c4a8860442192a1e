#include "platform/thread_name.h"

#include <windows.h>

#include <string>

namespace platform {

bool set_current_thread_name(std::string_view name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up so older systems still run.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return false;
    auto fn = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!fn) return false;
    std::wstring wide(name.begin(), name.end());  // thread names are ASCII
    return SUCCEEDED(fn(GetCurrentThread(), wide.c_str()));
}

}  // namespace platform
