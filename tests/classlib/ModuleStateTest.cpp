// The module-state switch: inside a guard the calling thread's current state
// is the module's (its handles and application object), after it the one that
// was current before; a thread that never entered sees the process's.
#include <gtest/gtest.h>

#include "classlib/AfxWin.h"

namespace {

struct Handles {
    HINSTANCE instance;
    HINSTANCE resources;
    CWinApp* app;
};

// What the calling thread's current state answers.
Handles Current() {
    return {AfxGetInstanceHandle(), AfxGetResourceHandle(), AfxGetModuleState()->m_pCurrentWinApp};
}

void ExpectState(const Handles& expected, const char* where) {
    SCOPED_TRACE(where);
    Handles now = Current();
    EXPECT_EQ(expected.instance, now.instance);
    EXPECT_EQ(expected.resources, now.resources);
    EXPECT_EQ(expected.app, now.app);
}

// In a test program the module and the program are one image: the module's
// handles stand in as two system DLLs' (instance and resources apart), so a
// mix-up shows. The application object is the module's.
class ModuleState : public ::testing::Test {
protected:
    void SetUp() override {
        AFX_MODULE_STATE* state = AfxGetStaticModuleState();
        saved = *state;
        state->m_hCurrentInstanceHandle = GetModuleHandleW(L"kernel32.dll");
        state->m_hCurrentResourceHandle = GetModuleHandleW(L"user32.dll");
        ASSERT_NE(nullptr, state->m_hCurrentInstanceHandle);
        ASSERT_NE(nullptr, state->m_hCurrentResourceHandle);
        module = {state->m_hCurrentInstanceHandle, state->m_hCurrentResourceHandle, &app};
        ASSERT_EQ(&app, state->m_pCurrentWinApp) << "the application object registers in the module's state";
    }
    void TearDown() override { *AfxGetStaticModuleState() = saved; }

    const Handles caller{GetModuleHandleW(nullptr), GetModuleHandleW(nullptr), nullptr};
    CWinApp app;
    Handles module{};
    AFX_MODULE_STATE saved{};
};

TEST_F(ModuleState, GuardMakesTheModulesCurrentAndRestoresTheCallers) {
    ExpectState(caller, "before: the program's");
    {
        SetLastError(0xdeadbeef);
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        EXPECT_EQ(0xdeadbeefu, GetLastError()) << "entering keeps the caller's last error";
        ExpectState(module, "inside");
        EXPECT_EQ(AfxGetStaticModuleState(), AfxGetModuleState());
        SetLastError(0xfeedf00d);
    }
    EXPECT_EQ(0xfeedf00du, GetLastError()) << "leaving keeps the last error";
    ExpectState(caller, "after: the program's again");
}

TEST_F(ModuleState, NestedGuardsRestoreEachLevel) {
    AFX_MODULE_STATE other = {GetModuleHandleW(L"advapi32.dll"), GetModuleHandleW(L"gdi32.dll"), nullptr};
    ASSERT_NE(nullptr, other.m_hCurrentInstanceHandle);
    ASSERT_NE(nullptr, other.m_hCurrentResourceHandle);
    const Handles inner = {other.m_hCurrentInstanceHandle, other.m_hCurrentResourceHandle, nullptr};
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        ExpectState(module, "outer guard");
        {
            AFX_MANAGE_STATE(&other);
            ExpectState(inner, "another state's guard inside");
            {
                AFX_MANAGE_STATE(AfxGetStaticModuleState());
                ExpectState(module, "the module's again, innermost");
            }
            ExpectState(inner, "back to the other state");
        }
        ExpectState(module, "back to the outer guard");
    }
    ExpectState(caller, "after every guard");
}

struct SeenOnThread {
    bool enter = false;
    Handles before{};
    Handles inside{};
    Handles after{};
};

DWORD WINAPI LookFromAnotherThread(LPVOID param) {
    auto* seen = static_cast<SeenOnThread*>(param);
    seen->before = Current();
    if (seen->enter) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        seen->inside = Current();
    }
    seen->after = Current();
    return 0;
}

// The state is per thread: a guard on one thread changes nothing on another.
TEST_F(ModuleState, EachThreadHasItsOwnCurrentState) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    for (bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "a thread that enters the module" : "a thread that never entered");
        SeenOnThread seen;
        seen.enter = enter;
        HANDLE thread = CreateThread(nullptr, 0, LookFromAnotherThread, &seen, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
        CloseHandle(thread);
        Handles expected[] = {seen.before, seen.after};
        for (const Handles& h : expected) {
            EXPECT_EQ(caller.instance, h.instance);
            EXPECT_EQ(caller.resources, h.resources);
            EXPECT_EQ(nullptr, h.app);
        }
        if (enter) {
            EXPECT_EQ(module.instance, seen.inside.instance);
            EXPECT_EQ(module.resources, seen.inside.resources);
            EXPECT_EQ(&app, seen.inside.app);
        }
        ExpectState(module, "this thread's guard is still in force");
    }
}

}  // namespace
