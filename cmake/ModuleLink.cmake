# The link options of a DLL that carries the product's static runtime: the
# module itself, and the test DLLs that stand for it.
function(docconv_module_link_options target)
  target_link_options(${target} PRIVATE ${DOCCONV_PE_VERSION_FLAGS} -Wl,--enable-stdcall-fixup)
  # The runtime's one-time initialisation, static guards, thread keys and
  # mutexes go through our own (classlib/RuntimeOnce.cpp): the thread
  # runtime's would make a record for every host thread that throws in the
  # module or waits for a static, and an event for every mutex two threads
  # ever took at once, and keep them past the unload.
  target_link_options(${target} PRIVATE -Wl,--wrap=pthread_once -Wl,--wrap=pthread_key_create
                      -Wl,--wrap=pthread_key_delete -Wl,--wrap=pthread_getspecific -Wl,--wrap=pthread_setspecific
                      -Wl,--wrap=__cxa_guard_acquire -Wl,--wrap=__cxa_guard_release -Wl,--wrap=__cxa_guard_abort
                      -Wl,--wrap=pthread_mutex_init -Wl,--wrap=pthread_mutex_destroy -Wl,--wrap=pthread_mutex_lock
                      -Wl,--wrap=pthread_mutex_trylock -Wl,--wrap=pthread_mutex_unlock)
  # The entry point keeps the module's frame tables with its own unwinder and
  # frees the runtime's per-thread values after the static destructors
  # (classlib/ModuleEntry.cpp).
  target_link_options(${target} PRIVATE -Wl,-e,_ModuleEntry@12)
endfunction()
