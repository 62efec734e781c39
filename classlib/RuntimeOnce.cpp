// One-time initialisation, thread keys and locks for the static runtime,
// without the thread runtime's per-thread records or kernel objects.
//
// The unwinder registers the module's frame tables at load, and the C++
// runtime initialises its own state on first use, each through pthread_once;
// the exception machinery keeps its per-thread globals (the caught-exception
// stack) in emulated TLS, which takes a thread key and sets the key's value on
// every thread that first throws or catches; a function-local static is made
// under a guard whose waiters wait on a condition variable. The thread
// runtime's versions of these calls make a per-thread record for the calling
// thread (a duplicated thread handle and an event), and free it only when
// that thread ends while the module is still loaded. The host's threads call
// in, throw and catch (an allocation refused at the host edge, an automation
// error caught in a controller call) and usually outlive the module: every
// load would leave a thread handle and an event behind for each of them, and
// a TLS index. The unwinder, the emulated TLS and the exception allocator also
// take a mutex on every throw; the thread runtime's mutex makes an event the
// first time it is contended and keeps it until the mutex is destroyed, which
// these static mutexes never are: every load in which two host threads threw
// at once would leave an event behind. The module is linked with --wrap for
// each of these calls, so every such call made outside the thread runtime
// itself comes here instead: the values live in one Win32 TLS slot, the
// exiting thread's destructors run at DLL_THREAD_DETACH, what is left of
// every thread's values is freed at DLL_PROCESS_DETACH, and a mutex is a word
// that holds no kernel object. Nothing in the module then calls the thread
// runtime's functions that make its records or kernel objects.
#include "classlib/RuntimeOnce.h"

#include <errno.h>

namespace {

// pthread_once_t is a long that starts at 0.
enum { kNotRun = 0, kDone = 1, kRunning = 2 };

// As many keys as POSIX promises at least; the runtime takes one.
const RuntimeKey kKeyCount = 128;
// As POSIX's PTHREAD_DESTRUCTOR_ITERATIONS at least.
const int kDestructorRounds = 4;

struct Key {
    bool used;
    void (*destructor)(void*);
};

// One thread's values, on the list of every thread that set one.
struct ThreadValues {
    ThreadValues* prev;
    ThreadValues* next;
    void* values[kKeyCount];
};

// The lock of the key table and the thread list; held only for a few stores,
// never across a call out.
volatile LONG g_lock = 0;
Key g_keys[kKeyCount];
ThreadValues* g_threads = nullptr;
// The slot holding the calling thread's ThreadValues; taken at the first
// value set, given back at process detach.
DWORD g_slot = TLS_OUT_OF_INDEXES;
// Set at process detach: no record is made until a key is made again.
bool g_closed = false;

// Takes word from free to taken. The holders of these locks hold them for a
// few stores or one table search: a waiter spins a moment, then yields the
// processor a time slice at a time (Sleep(0) would let no thread of lower
// priority run).
void Take(volatile LONG* word, LONG free, LONG taken) {
    const int kSpins = 1000;
    for (int spin = 0; InterlockedCompareExchange(word, taken, free) != free; ++spin) {
        if (spin < kSpins) YieldProcessor();
        else Sleep(1);
    }
}

struct Locked {
    Locked() { Take(&g_lock, 0, 1); }
    ~Locked() { InterlockedExchange(&g_lock, 0); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The calling thread's record, or NULL. The last error stays as it was: the
// module's log lines carry it, and TlsGetValue clears it.
ThreadValues* OwnValues() {
    DWORD slot;
    {
        Locked lock;
        slot = g_slot;
    }
    if (slot == TLS_OUT_OF_INDEXES) return nullptr;
    DWORD error = GetLastError();
    auto* values = static_cast<ThreadValues*>(TlsGetValue(slot));
    SetLastError(error);
    return values;
}

// Runs the destructors of one thread's values, round after round while a
// destructor set a value again; each value is cleared before its destructor
// is called.
void RunDestructors(ThreadValues* values) {
    for (int round = 0; round < kDestructorRounds; ++round) {
        bool ran = false;
        for (RuntimeKey key = 0; key < kKeyCount; ++key) {
            void (*destructor)(void*) = nullptr;
            void* value = nullptr;
            {
                Locked lock;
                if (g_keys[key].used && values->values[key]) {
                    destructor = g_keys[key].destructor;
                    value = values->values[key];
                    values->values[key] = nullptr;
                }
            }
            if (destructor) {
                destructor(value);
                ran = true;
            }
        }
        if (!ran) return;
    }
}

void Unlink(ThreadValues* values) {
    if (values->prev) values->prev->next = values->next;
    else g_threads = values->next;
    if (values->next) values->next->prev = values->prev;
    values->prev = values->next = nullptr;
}

}  // namespace

extern "C" int __wrap_pthread_once(volatile LONG* once, void (*init)(void)) {
    if (!once || !init) return ERROR_INVALID_PARAMETER;
    for (;;) {
        LONG state = InterlockedCompareExchange(once, kRunning, kNotRun);
        if (state == kDone) return 0;
        if (state == kNotRun) {
            // A routine that throws has not run: the next caller runs it again,
            // as after std::call_once's exceptional return.
            try {
                init();
            } catch (...) {
                InterlockedExchange(once, kNotRun);
                throw;
            }
            InterlockedExchange(once, kDone);
            return 0;
        }
        // Another thread runs the routine; the callers only ever wait a moment.
        Sleep(1);
    }
}

// The guard of a function-local static: its first byte is set once the
// object is made (the compiled code tests it before calling here); the next
// four bytes hold the state of the making, as a once's. The thread runtime's
// guard would make a waiter wait on a condition variable, which makes a
// per-thread record for it.
extern "C" int __wrap___cxa_guard_acquire(long long* guard) {
    auto* made = reinterpret_cast<volatile char*>(guard);
    auto* state = reinterpret_cast<volatile LONG*>(made + 4);
    for (;;) {
        if (*made) return 0;
        if (InterlockedCompareExchange(state, kRunning, kNotRun) == kNotRun) {
            // Made by another thread between the test and the exchange.
            if (*made) {
                InterlockedExchange(state, kNotRun);
                return 0;
            }
            return 1;
        }
        Sleep(1);
    }
}

extern "C" void __wrap___cxa_guard_release(long long* guard) {
    auto* made = reinterpret_cast<volatile char*>(guard);
    *made = 1;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(made + 4), kDone);
}

// The constructor threw: the next caller makes the object.
extern "C" void __wrap___cxa_guard_abort(long long* guard) {
    InterlockedExchange(reinterpret_cast<volatile LONG*>(reinterpret_cast<volatile char*>(guard) + 4), kNotRun);
}

extern "C" int __wrap_pthread_key_create(RuntimeKey* key, void (*destructor)(void*)) {
    if (!key) return EINVAL;
    Locked lock;
    for (RuntimeKey k = 0; k < kKeyCount; ++k) {
        if (g_keys[k].used) continue;
        g_keys[k].used = true;
        g_keys[k].destructor = destructor;
        // A key no thread had: no value of an earlier one is left behind.
        for (ThreadValues* t = g_threads; t; t = t->next) t->values[k] = nullptr;
        g_closed = false;
        *key = k;
        return 0;
    }
    return EAGAIN;
}

extern "C" int __wrap_pthread_key_delete(RuntimeKey key) {
    Locked lock;
    if (key >= kKeyCount || !g_keys[key].used) return EINVAL;
    // As POSIX has it, no destructor runs; the values are forgotten.
    g_keys[key].used = false;
    g_keys[key].destructor = nullptr;
    for (ThreadValues* t = g_threads; t; t = t->next) t->values[key] = nullptr;
    return 0;
}

extern "C" void* __wrap_pthread_getspecific(RuntimeKey key) {
    if (key >= kKeyCount) return nullptr;
    ThreadValues* values = OwnValues();
    return values ? values->values[key] : nullptr;
}

extern "C" int __wrap_pthread_setspecific(RuntimeKey key, const void* value) {
    if (key >= kKeyCount) return EINVAL;
    {
        Locked lock;
        if (!g_keys[key].used) return EINVAL;
    }
    ThreadValues* values = OwnValues();
    if (values) {
        values->values[key] = const_cast<void*>(value);
        return 0;
    }
    if (!value) return 0;
    DWORD error = GetLastError();
    auto* made = static_cast<ThreadValues*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadValues)));
    if (!made) {
        SetLastError(error);
        return ENOMEM;
    }
    made->values[key] = const_cast<void*>(value);
    bool stored = false;
    {
        Locked lock;
        if (!g_closed) {
            if (g_slot == TLS_OUT_OF_INDEXES) g_slot = TlsAlloc();
            if (g_slot != TLS_OUT_OF_INDEXES && TlsSetValue(g_slot, made)) {
                made->next = g_threads;
                if (g_threads) g_threads->prev = made;
                g_threads = made;
                stored = true;
            }
        }
    }
    SetLastError(error);
    if (!stored) {
        HeapFree(GetProcessHeap(), 0, made);
        return ENOMEM;
    }
    return 0;
}

// A mutex is its own word: free, as the thread runtime's static initialiser
// leaves it, or taken. The runtime's mutexes are all of the plain kind, made
// by that initialiser or without attributes; any other kind (recursive, error
// checking, with attributes) answers EINVAL, which the C++ library's lock
// types turn into an exception.
namespace {
const RuntimeMutex kMutexFree = -1;  // PTHREAD_MUTEX_INITIALIZER
const RuntimeMutex kMutexTaken = 1;  // neither an initialiser nor an address

bool IsPlain(const volatile RuntimeMutex* mutex) {
    RuntimeMutex word = *mutex;
    return word == kMutexFree || word == kMutexTaken;
}
}  // namespace

extern "C" int __wrap_pthread_mutex_init(volatile RuntimeMutex* mutex, const void* attributes) {
    if (!mutex || attributes) return EINVAL;
    *mutex = kMutexFree;
    return 0;
}

extern "C" int __wrap_pthread_mutex_destroy(volatile RuntimeMutex* mutex) {
    if (!mutex || !IsPlain(mutex)) return EINVAL;
    return *mutex == kMutexTaken ? EBUSY : 0;
}

extern "C" int __wrap_pthread_mutex_lock(volatile RuntimeMutex* mutex) {
    if (!mutex || !IsPlain(mutex)) return EINVAL;
    Take(mutex, kMutexFree, kMutexTaken);
    return 0;
}

extern "C" int __wrap_pthread_mutex_trylock(volatile RuntimeMutex* mutex) {
    if (!mutex || !IsPlain(mutex)) return EINVAL;
    return InterlockedCompareExchange(mutex, kMutexTaken, kMutexFree) == kMutexFree ? 0 : EBUSY;
}

extern "C" int __wrap_pthread_mutex_unlock(volatile RuntimeMutex* mutex) {
    if (!mutex || !IsPlain(mutex)) return EINVAL;
    InterlockedExchange(mutex, kMutexFree);
    return 0;
}

void RuntimeThreadDetach() {
    ThreadValues* values = OwnValues();
    if (!values) return;
    RunDestructors(values);
    DWORD slot;
    {
        Locked lock;
        Unlink(values);
        slot = g_slot;
    }
    if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, nullptr);
    HeapFree(GetProcessHeap(), 0, values);
}

void RuntimeProcessDetach(bool processEnding) {
    // The other threads were ended wherever they were, perhaps inside the
    // lock: nothing of theirs is touched.
    if (processEnding) return;
    ThreadValues* left;
    DWORD slot;
    {
        Locked lock;
        left = g_threads;
        g_threads = nullptr;
        slot = g_slot;
        g_slot = TLS_OUT_OF_INDEXES;
        g_closed = true;
    }
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    while (left) {
        ThreadValues* next = left->next;
        RunDestructors(left);
        HeapFree(GetProcessHeap(), 0, left);
        left = next;
    }
}
