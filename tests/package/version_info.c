/* version_info FILE NAME=VALUE... -- reads FILE's version resource through the
 * system's version functions, the way a file's properties show it, and checks
 * each named value: FILEVERSION and PRODUCTVERSION (the fixed a.b.c.d
 * numbers), FILETYPE, or a string of the U.S. English, Unicode block
 * (FileVersion, ProductName, LegalCopyright, ...). Prints what it found and
 * exits 1 on any difference. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Converts the terminator too, so size must leave room for it. Text that does not fit or convert
   becomes an empty string. Returning out lets a call stand as an argument. */
static wchar_t *wide(const char *text, wchar_t *out, int size) {
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, out, size) == 0)
        out[0] = L'\0';
    return out;
}

/* Exits with 2 for a malformed command line. Differences are counted, not returned at once, so one
   run reports them all. */
int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: version_info FILE NAME=VALUE...\n");
        return 2;
    }
    wchar_t file[MAX_PATH];
    wide(argv[1], file, MAX_PATH);
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(file, &ignored);
    static char info[65536];
    if (size == 0 || size > sizeof info || !GetFileVersionInfoW(file, 0, size, info)) {
        printf("FAIL: %s has no version resource (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }

    int failures = 0;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    /* VerQueryValueW answers a pointer into info, so fixed is valid as long as that buffer and is
       never freed. */
    if (!VerQueryValueW(info, L"\\", (void **)&fixed, &length) || length < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD) {
        printf("FAIL: no fixed file information\n");
        return 1;
    }
    WORD *translation = NULL;
    /* The four bytes are one pair of WORDs, language then code page; 1200 is 0x04B0, which gives
       the block name 040904B0 queried below. A mismatch still lets the named values be checked. */
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translation, &length) || length < 4 ||
        translation[0] != 0x0409 || translation[1] != 1200) {
        printf("FAIL: the first translation is not U.S. English, Unicode (0409, 1200)\n");
        ++failures;
    }

    for (int i = 2; i < argc; ++i) {
        /* Splits at the first '=', so a value may hold others: A=b=c is name A, value b=c. */
        const char *equals = strchr(argv[i], '=');
        if (equals == NULL) {
            fprintf(stderr, "version_info: expected NAME=VALUE, got %s\n", argv[i]);
            return 2;
        }
        char name[64];
        snprintf(name, sizeof name, "%.*s", (int)(equals - argv[i]), argv[i]);
        char found[512] = "";
        if (strcmp(name, "FILEVERSION") == 0 || strcmp(name, "PRODUCTVERSION") == 0) {
            /* Only two names reach this branch, so the first letter tells them apart. */
            int file_version = name[0] == 'F';
            DWORD high = file_version ? fixed->dwFileVersionMS : fixed->dwProductVersionMS;
            DWORD low = file_version ? fixed->dwFileVersionLS : fixed->dwProductVersionLS;
            /* Each DWORD packs two 16-bit numbers: high 0x00010002 and low 0x00030004 print as
               1.2.3.4. */
            snprintf(found, sizeof found, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(high),
                     (unsigned long)LOWORD(high), (unsigned long)HIWORD(low), (unsigned long)LOWORD(low));
        } else if (strcmp(name, "FILETYPE") == 0) {
            /* Printed in decimal, so a DLL is expected as FILETYPE=2. */
            snprintf(found, sizeof found, "%lu", (unsigned long)fixed->dwFileType);
        } else {
            wchar_t query[128], wide_name[64];
            swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", wide(name, wide_name, 64));
            wchar_t *value = NULL;
            if (VerQueryValueW(info, query, (void **)&value, &length) && value != NULL)
                WideCharToMultiByte(CP_ACP, 0, value, -1, found, sizeof found, NULL, NULL);
            else
                strcpy(found, "(missing)");
        }
        printf("%s=%s\n", name, found);
        /* The match is exact text: 1.2.3 differs from 1.2.3.0. */
        if (strcmp(found, equals + 1) != 0) {
            printf("FAIL: %s: expected \"%s\"\n", name, equals + 1);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
