// One piece of a module that breaks its binary contract, chosen by a WITH_
// macro, linked into libBrenlow.so's own code; with none, nothing. Each is
// written in assembly, so that the compiler can neither drop nor change it.

// clang-format off
asm(
#if defined(WITH_OTHER_EXPORT)
    // A defined dynamic symbol beyond the twelve.
    ".data\n.globl brenlow_counter\n.type brenlow_counter, @object\nbrenlow_counter:\n.long 0\n"
#elif defined(WITH_WEAK_IMPORT)
    // A weak reference, as the start files make to __gmon_start__.
    ".weak __gmon_start__\n.text\nweak_caller:\ncall __gmon_start__@PLT\nret\n"
#elif defined(WITH_OTHER_LIBRARY)
    // A call into the C library, which the link then needs.
    ".text\nlibc_caller:\ncall memcpy@PLT\nret\n"
#elif defined(WITH_CONSTRUCTOR)
    // Code run on load.
    ".text\nconstructor:\nret\n.section .init_array, \"aw\"\n.quad constructor\n"
#elif defined(WITH_THREAD_LOCAL)
    // A thread-local variable.
    ".section .tbss, \"awT\", @nobits\n.zero 4\n"
#elif defined(WITH_TEXT_RELOCATION)
    // An absolute address in the code, which the loader must write.
    ".text\n.quad constructor_address\nconstructor_address:\nret\n"
#endif
    ".text\n");
// clang-format on
