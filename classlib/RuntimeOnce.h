// The static runtime's one-time initialisation, static guards, thread keys
// (kept in Win32 TLS) and mutexes (classlib/RuntimeOnce.cpp), and the two
// calls the module's entry point makes so that no thread's values outlive the
// module.
#pragma once

#include <windows.h>

// At DLL_THREAD_DETACH: runs the key destructors for the calling thread's
// values and frees its record.
void RuntimeThreadDetach();

// At DLL_PROCESS_DETACH: frees every thread's values that are left (their
// destructors run on the calling thread) and gives back the TLS slot. When
// the process is ending, the other threads are gone mid-way and nothing is
// run or freed.
void RuntimeProcessDetach(bool processEnding);

// What the module's runtime calls in place of the thread runtime's functions
// of the same names (the module is linked with --wrap for each).
extern "C" {
typedef unsigned RuntimeKey;  // pthread_key_t
int __wrap_pthread_once(volatile LONG* once, void (*init)(void));
int __wrap_pthread_key_create(RuntimeKey* key, void (*destructor)(void*));
int __wrap_pthread_key_delete(RuntimeKey key);
void* __wrap_pthread_getspecific(RuntimeKey key);
int __wrap_pthread_setspecific(RuntimeKey key, const void* value);
int __wrap___cxa_guard_acquire(long long* guard);
void __wrap___cxa_guard_release(long long* guard);
void __wrap___cxa_guard_abort(long long* guard);
typedef LONG RuntimeMutex;  // pthread_mutex_t: one word
int __wrap_pthread_mutex_init(volatile RuntimeMutex* mutex, const void* attributes);
int __wrap_pthread_mutex_destroy(volatile RuntimeMutex* mutex);
int __wrap_pthread_mutex_lock(volatile RuntimeMutex* mutex);
int __wrap_pthread_mutex_trylock(volatile RuntimeMutex* mutex);
int __wrap_pthread_mutex_unlock(volatile RuntimeMutex* mutex);
}
