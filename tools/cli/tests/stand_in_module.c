/* A stand-in for the module with one export, Tarvik_GetFileTimestamp, which
 * answers the file name read as a decimal number: any 64-bit timestamp a
 * platform could answer, on demand. Having no other export, it also stands
 * for a library that is not the module. Built without a C runtime, for 32
 * and 64 bits alike. */
#include <stdint.h>

#if defined(_WIN64)
#define STAND_IN_CALL
#else
#define STAND_IN_CALL __cdecl
#endif

__declspec(dllexport) int64_t STAND_IN_CALL Tarvik_GetFileTimestamp(const char *name) {
    int negative = *name == '-';
    name += negative;
    /* Summed on the negative side, where INT64_MIN fits. */
    int64_t value = 0;
    for (; *name >= '0' && *name <= '9'; ++name)
        value = value * 10 - (*name - '0');
    return negative ? value : -value;
}
