/* A shared library holding a .note.brenlow as cmake/BrenlowBuildNote.cmake
 * writes one, of version 9.8.7 and the text "a build", or one that breaks one
 * rule of tests/check_build_note.sh, chosen by a WITH_ or WITHOUT_ macro.
 * Written in assembly, so that the compiler can neither drop nor change it. */

/* One note: the owner's name (seven letters and a NUL, as "Brenlow"), its
 * type, its text; each part padded to four bytes. */
#define NOTE(owner, type, text)                                                          \
    ".balign 4\n.long 8, 1f - 0f, " #type "\n.ascii \"" owner "\\0\"\n0: .asciz \"" text \
    "\"\n"                                                                               \
    "1: .balign 4\n"

#if defined(WITH_UNALLOCATED_NOTE)
#define SECTION ".section .note.brenlow, \"\", @note\n"
#elif defined(WITH_OTHER_SECTION_TYPE)
#define SECTION ".section .note.brenlow, \"a\", @progbits\n"
#else
#define SECTION ".section .note.brenlow, \"a\", @note\n"
#endif

#if defined(WITH_OTHER_OWNER)
#define OWNER "Brenlox"
#else
#define OWNER "Brenlow"
#endif

#if defined(WITH_OTHER_VERSION)
#define VERSION_NOTE NOTE(OWNER, 1, "9.8.8")
#else
#define VERSION_NOTE NOTE(OWNER, 1, "9.8.7")
#endif

#if defined(WITHOUT_BUILD_TEXT)
#define BUILD_NOTES ""
#elif defined(WITH_BUILD_TEXT_TWICE)
#define BUILD_NOTES NOTE(OWNER, 2, "a build") NOTE(OWNER, 2, "a build")
#else
#define BUILD_NOTES NOTE(OWNER, 2, "a build")
#endif

/* clang-format off */
__asm__(
#if !defined(WITHOUT_NOTE)
    SECTION VERSION_NOTE BUILD_NOTES
#endif
#if defined(WITH_COMMENT)
    /* What a compiler or the start files leave. */
    ".ident \"GCC: (Debian 12.2.0-14) 12.2.0\"\n"
#endif
    ".text\n");
/* clang-format on */
