// One piece of a module that breaks its binary contract, chosen by a WITH_
// macro, linked into libBrenlow.dylib's own code; with none, nothing. Each is
// written in assembly that both slices' assemblers take, so that the compiler
// can neither drop nor change it.

// clang-format off
asm(
#if defined(WITH_OTHER_EXPORT)
    // A defined global beyond the twelve (the link exports it by name).
    ".data\n.globl _brenlow_counter\n_brenlow_counter:\n.long 0\n"
#elif defined(WITH_EAGER_IMPORT)
    // A platform function's address in data, bound when the module loads.
    ".data\n.p2align 3\nplatform_address:\n.quad _SteamAPI_Init\n"
#elif defined(WITH_CONSTRUCTOR)
    // Code run on load.
    ".text\nconstructor:\nret\n.section __DATA,__mod_init_func,mod_init_funcs\n.p2align 3\n.quad constructor\n"
#elif defined(WITH_THREAD_LOCAL)
    // Thread-local data.
    ".section __DATA,__thread_data,thread_local_regular\n.long 0\n"
#elif defined(WITH_TEXT_RELOCATION)
    // An absolute address in the code, which the loader must write.
    ".text\n.p2align 3\ntext_address:\n.quad text_address\n"
#endif
    ".text\n");
// clang-format on
