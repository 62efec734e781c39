// The runtime's one-time initialisation, static guards and thread keys kept
// in Win32 TLS: a routine or constructor that throws runs again, waiters
// leave the processor to the initialiser, values stay per thread and none
// outlives the thread's detach or the module's.
#include <windows.h>

#include <gtest/gtest.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "classlib/RuntimeOnce.h"

namespace {

// One routine's state for the once tests: the routine reads which once it
// belongs to from here (pthread_once routines take no argument).
struct OnceCase {
    volatile LONG once = 0;
    std::atomic<int> runs{0};
    std::atomic<int> throwsLeft{0};
    DWORD runMs = 0;
};
OnceCase* g_case = nullptr;

void CountedRoutine() {
    ++g_case->runs;
    if (g_case->runMs) Sleep(g_case->runMs);
    if (g_case->throwsLeft > 0) {
        --g_case->throwsLeft;
        throw std::runtime_error("initialisation failed");
    }
}

// A Win32 thread running body, for the tests that ask the system about it.
DWORD WINAPI RunBody(LPVOID param) {
    (*static_cast<std::function<void()>*>(param))();
    return 0;
}
HANDLE StartThread(std::function<void()>* body) { return CreateThread(nullptr, 0, RunBody, body, 0, nullptr); }

// The processor time the whole process has taken so far (Wine answers 0 for
// a single thread's times).
ULONGLONG ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER k{{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER u{{user.dwLowDateTime, user.dwHighDateTime}};
    return (k.QuadPart + u.QuadPart) / 10000;
}

TEST(RuntimeOnce, RacingCallersRunTheRoutineOnceAndReturnAfterIt) {
    OnceCase c;
    c.runMs = 100;
    g_case = &c;
    std::atomic<int> returnedBeforeDone{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] {
            EXPECT_EQ(0, __wrap_pthread_once(&c.once, CountedRoutine));
            if (c.runs != 1) ++returnedBeforeDone;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(1, c.runs);
    EXPECT_EQ(0, returnedBeforeDone);
    EXPECT_EQ(0, __wrap_pthread_once(&c.once, CountedRoutine));
    EXPECT_EQ(1, c.runs) << "a routine that returned runs no more";
}

TEST(RuntimeOnce, ARoutineThatThrowsRunsAgainForTheNextCaller) {
    OnceCase c;
    c.throwsLeft = 1;
    g_case = &c;
    EXPECT_THROW(__wrap_pthread_once(&c.once, CountedRoutine), std::runtime_error);
    ASSERT_EQ(0, c.once) << "the state is back to not run";
    EXPECT_EQ(0, __wrap_pthread_once(&c.once, CountedRoutine));
    EXPECT_EQ(2, c.runs);
    EXPECT_EQ(0, __wrap_pthread_once(&c.once, CountedRoutine));
    EXPECT_EQ(2, c.runs);
}

TEST(RuntimeOnce, AWaiterRunsTheRoutineItselfWhenTheRunningOneThrows) {
    OnceCase c;
    c.throwsLeft = 1;
    c.runMs = 200;
    g_case = &c;
    std::atomic<bool> firstThrew{false};
    std::thread first([&] {
        try {
            __wrap_pthread_once(&c.once, CountedRoutine);
        } catch (const std::runtime_error&) {
            firstThrew = true;
        }
    });
    while (c.runs == 0) Sleep(1);
    // This caller waits for the first, which throws; it then runs the routine.
    int result = -1;
    std::function<void()> wait = [&] { result = __wrap_pthread_once(&c.once, CountedRoutine); };
    HANDLE waiter = StartThread(&wait);
    ASSERT_NE(nullptr, waiter);
    first.join();
    DWORD waited = WaitForSingleObject(waiter, 10000);
    if (waited != WAIT_OBJECT_0) TerminateThread(waiter, 1);
    CloseHandle(waiter);
    ASSERT_EQ(WAIT_OBJECT_0, waited) << "the waiter spins for ever";
    EXPECT_TRUE(firstThrew);
    EXPECT_EQ(0, result);
    EXPECT_EQ(2, c.runs);
    EXPECT_EQ(1, c.once) << "done";
}

TEST(RuntimeOnce, WaitersLeaveTheProcessorToTheInitialiser) {
    OnceCase c;
    c.runMs = 500;
    g_case = &c;
    std::thread first([&] { __wrap_pthread_once(&c.once, CountedRoutine); });
    while (c.runs == 0) Sleep(1);
    ULONGLONG cpuBefore = ProcessCpuMs();
    std::thread waiter([&] { __wrap_pthread_once(&c.once, CountedRoutine); });
    first.join();
    ULONGLONG cpu = ProcessCpuMs() - cpuBefore;
    waiter.join();
    // The initialiser sleeps. A waiter that only yields (Sleep(0)) takes the
    // whole wait in processor time when no other thread is ready; one that
    // sleeps takes next to none.
    EXPECT_LT(cpu, 200u) << "the process's processor time over a 500 ms wait";
}

// A function-local static's guard, as the compiled code uses it: the first
// byte tells whether the object is made; acquire answers 1 to the one caller
// that makes it, which then releases (or aborts when its constructor threw).
struct GuardCase {
    alignas(8) long long guard = 0;
    std::atomic<int> makers{0};
    std::atomic<bool> made{false};
    std::atomic<int> sawUnmade{0};
};

void UseStatic(GuardCase& c, bool constructorThrows) {
    if (*reinterpret_cast<volatile char*>(&c.guard)) return;
    if (!__wrap___cxa_guard_acquire(&c.guard)) {
        if (!c.made) ++c.sawUnmade;
        return;
    }
    ++c.makers;
    Sleep(100);
    if (constructorThrows) {
        __wrap___cxa_guard_abort(&c.guard);
        return;
    }
    c.made = true;
    __wrap___cxa_guard_release(&c.guard);
}

TEST(RuntimeOnce, OneThreadMakesAStaticAndTheOthersWaitForIt) {
    GuardCase c;
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) callers.emplace_back([&] { UseStatic(c, false); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(1, c.makers);
    EXPECT_EQ(0, c.sawUnmade) << "a caller went on before the object was made";
    EXPECT_EQ(0, __wrap___cxa_guard_acquire(&c.guard)) << "a made object is not made again";
}

TEST(RuntimeOnce, AStaticWhoseConstructorThrewIsMadeByTheNextCaller) {
    GuardCase c;
    std::thread first([&] { UseStatic(c, true); });
    Sleep(20);
    std::thread waiter([&] { UseStatic(c, false); });
    first.join();
    waiter.join();
    EXPECT_EQ(2, c.makers);
    EXPECT_TRUE(c.made);
    EXPECT_EQ(0, c.sawUnmade);
}

// The runtime's mutexes: a word that a static initialiser or an init
// without attributes leaves free.
TEST(RuntimeMutex, ContendingThreadsTakeThePlainMutexInTurn) {
    for (bool staticInitialiser : {true, false}) {
        volatile RuntimeMutex mutex = -1;  // PTHREAD_MUTEX_INITIALIZER
        if (!staticInitialiser) {
            ASSERT_EQ(0, __wrap_pthread_mutex_init(&mutex, nullptr));
        }
        long counted = 0;  // a read and a write apart: lost updates show
        std::vector<std::thread> takers;
        for (int i = 0; i < 4; ++i)
            takers.emplace_back([&] {
                for (int n = 0; n < 20000; ++n) {
                    EXPECT_EQ(0, __wrap_pthread_mutex_lock(&mutex));
                    long seen = counted;
                    if (n % 1000 == 0) Sleep(0);
                    counted = seen + 1;
                    EXPECT_EQ(0, __wrap_pthread_mutex_unlock(&mutex));
                }
            });
        for (auto& t : takers) t.join();
        EXPECT_EQ(80000, counted) << (staticInitialiser ? "static initialiser" : "init");
        EXPECT_EQ(0, __wrap_pthread_mutex_destroy(&mutex));
    }
}

TEST(RuntimeMutex, TryLockAndDestroyAnswerForATakenMutexAndOtherKindsAreRefused) {
    volatile RuntimeMutex mutex = -1;
    ASSERT_EQ(0, __wrap_pthread_mutex_trylock(&mutex));
    int triedElsewhere = -1;
    std::thread([&] { triedElsewhere = __wrap_pthread_mutex_trylock(&mutex); }).join();
    EXPECT_EQ(EBUSY, triedElsewhere);
    EXPECT_EQ(EBUSY, __wrap_pthread_mutex_destroy(&mutex));
    EXPECT_EQ(0, __wrap_pthread_mutex_unlock(&mutex));
    EXPECT_EQ(0, __wrap_pthread_mutex_destroy(&mutex));
    // The recursive and error-checking initialisers, and a mutex with
    // attributes, are of kinds the runtime does not use.
    for (RuntimeMutex other : {-2, -3}) {
        volatile RuntimeMutex m = other;
        EXPECT_EQ(EINVAL, __wrap_pthread_mutex_lock(&m)) << other;
        EXPECT_EQ(EINVAL, __wrap_pthread_mutex_trylock(&m)) << other;
        EXPECT_EQ(other, m) << "left as it was";
    }
    unsigned attributes = 2;  // PTHREAD_MUTEX_RECURSIVE
    volatile RuntimeMutex withAttributes = 0;
    EXPECT_EQ(EINVAL, __wrap_pthread_mutex_init(&withAttributes, &attributes));
}

// The values a destructor saw, in order.
std::vector<void*> g_destroyed;
RuntimeKey g_resetKey = 0;
void Record(void* value) { g_destroyed.push_back(value); }
// Sets a value again the first time: the next round destroys it.
void RecordAndSetAgain(void* value) {
    g_destroyed.push_back(value);
    if (value == reinterpret_cast<void*>(1)) __wrap_pthread_setspecific(g_resetKey, reinterpret_cast<void*>(2));
}

// How many TLS indexes the process has free.
size_t FreeTlsIndexes() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return taken.size();
}

class RuntimeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        g_destroyed.clear();
        ASSERT_EQ(0, __wrap_pthread_key_create(&key, Record));
    }
    void TearDown() override { __wrap_pthread_key_delete(key); }
    RuntimeKey key = 0;
};

TEST_F(RuntimeKeys, ValuesArePerThreadAndTheLastErrorStays) {
    int mine = 0, theirs = 0;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(0, __wrap_pthread_setspecific(key, &mine));
    EXPECT_EQ(0xdeadbeefu, GetLastError()) << "setspecific";
    SetLastError(0xdeadbeef);
    EXPECT_EQ(&mine, __wrap_pthread_getspecific(key));
    EXPECT_EQ(0xdeadbeefu, GetLastError()) << "getspecific";
    void* seenThere = reinterpret_cast<void*>(0xdeadbeef);
    std::thread([&] {
        seenThere = __wrap_pthread_getspecific(key);
        __wrap_pthread_setspecific(key, &theirs);
        RuntimeThreadDetach();
    }).join();
    EXPECT_EQ(nullptr, seenThere) << "another thread's value before it set one";
    EXPECT_EQ(&mine, __wrap_pthread_getspecific(key)) << "this thread's value after the other set its own";
    __wrap_pthread_setspecific(key, nullptr);
}

TEST_F(RuntimeKeys, TheEndingThreadsDestructorsRunForItsValuesOnly) {
    int mine = 0, theirs = 0;
    __wrap_pthread_setspecific(key, &mine);
    void* afterDetach = reinterpret_cast<void*>(0xdeadbeef);
    std::thread([&] {
        __wrap_pthread_setspecific(key, &theirs);
        RuntimeThreadDetach();
        afterDetach = __wrap_pthread_getspecific(key);
    }).join();
    ASSERT_EQ(1u, g_destroyed.size());
    EXPECT_EQ(&theirs, g_destroyed[0]);
    EXPECT_EQ(nullptr, afterDetach) << "the ended thread's record is gone";
    EXPECT_EQ(&mine, __wrap_pthread_getspecific(key));
    __wrap_pthread_setspecific(key, nullptr);
    // A thread whose value was cleared has nothing to destroy.
    g_destroyed.clear();
    RuntimeThreadDetach();
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(RuntimeKeys, AValueADestructorSetsAgainIsDestroyedInALaterRound) {
    ASSERT_EQ(0, __wrap_pthread_key_create(&g_resetKey, RecordAndSetAgain));
    std::thread([&] {
        __wrap_pthread_setspecific(g_resetKey, reinterpret_cast<void*>(1));
        RuntimeThreadDetach();
    }).join();
    EXPECT_EQ((std::vector<void*>{reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)}), g_destroyed);
    __wrap_pthread_key_delete(g_resetKey);
}

TEST_F(RuntimeKeys, ADeletedKeysValuesAreForgottenWithoutDestructor) {
    int mine = 0;
    __wrap_pthread_setspecific(key, &mine);
    EXPECT_EQ(0, __wrap_pthread_key_delete(key));
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_EQ(EINVAL, __wrap_pthread_setspecific(key, &mine)) << "a deleted key";
    EXPECT_EQ(EINVAL, __wrap_pthread_key_delete(key)) << "a key deleted twice";
    EXPECT_EQ(EINVAL, __wrap_pthread_setspecific(100000, &mine)) << "a key never made";
    EXPECT_EQ(nullptr, __wrap_pthread_getspecific(100000));
    ASSERT_EQ(0, __wrap_pthread_key_create(&key, Record));
    EXPECT_EQ(nullptr, __wrap_pthread_getspecific(key)) << "a new key in the deleted one's place";
}

TEST_F(RuntimeKeys, TheModulesDetachFreesEveryThreadsValuesAndTheSlot) {
    // Whatever earlier tests left, the detach gives it back; the count is
    // taken with no record and no slot.
    RuntimeProcessDetach(false);
    ASSERT_EQ(0, __wrap_pthread_key_create(&key, Record));  // opens the store again
    size_t freeBefore = FreeTlsIndexes();
    int mine = 0, lingering = 0;
    __wrap_pthread_setspecific(key, &mine);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE set = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread stays([&] {
        __wrap_pthread_setspecific(key, &lingering);
        SetEvent(set);
        WaitForSingleObject(release, INFINITE);
    });
    WaitForSingleObject(set, INFINITE);
    EXPECT_EQ(freeBefore - 1, FreeTlsIndexes()) << "one slot for every thread's values";
    RuntimeProcessDetach(false);
    EXPECT_EQ(freeBefore, FreeTlsIndexes()) << "the slot is given back";
    std::vector<void*> destroyed = g_destroyed;
    std::sort(destroyed.begin(), destroyed.end());
    std::vector<void*> expected{&mine, &lingering};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, destroyed) << "both threads' values, the living thread's included";
    EXPECT_EQ(nullptr, __wrap_pthread_getspecific(key));
    EXPECT_EQ(ENOMEM, __wrap_pthread_setspecific(key, &mine)) << "no record is made after the detach";
    EXPECT_EQ(freeBefore, FreeTlsIndexes());
    SetEvent(release);
    stays.join();
    CloseHandle(release);
    CloseHandle(set);
}

}  // namespace
