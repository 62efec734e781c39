// The module's own exception handling does not depend on what else lives in
// the host process: each case runs a host program of its own (a terminate
// inside a module would end it, not this suite), which must come back from
// every call and exit 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "TestHost.h"

using namespace testhost;

namespace {

struct Exit {
    DWORD code;
    std::string said;
};

// Runs the host program with arg; its exit code (or STILL_ACTIVE once it is
// stopped after a minute) and what it wrote.
Exit RunGuestHost(const wchar_t* arg) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {~0u, "no pipe"};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring cmd = L"\"" + ProgramDir() + L"guest_host.exe\" " + arg;
    BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    Exit result = {~0u, started ? "" : "not started"};
    if (started) {
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, STILL_ACTIVE);
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &result.code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        char buffer[512];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got) result.said.append(buffer, got);
    }
    CloseHandle(readEnd);
    return result;
}

const struct {
    const wchar_t* arg;
    const char* host;
} kHosts[] = {
    {L"shared-first", "holds the toolchain's shared unwinder DLL before it loads the module"},
    {L"shared-later", "loads the toolchain's shared unwinder DLL after the module"},
    {L"rethrow-dll", "unloads a DLL of the module's runtime whose static destructor rethrows"},
};

TEST(GuestRuntime, EveryHostLivesThroughTheModulesExceptions) {
    for (const auto& c : kHosts) {
        Exit exit = RunGuestHost(c.arg);
        EXPECT_EQ(0u, exit.code) << "a host that " << c.host << "; it said:\n" << exit.said;
    }
}

}  // namespace
