/* check_output -- text and JSON output of the checks. */
#include "check_output.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

/* Collects results in a growing list and prints them as text lines or one JSON document. add_check
   hands out an entry whose texts the caller fills, print_checks reads the finished list, and
   free_checks releases it. Output strings pass through add_clean, which decodes and re-encodes
   them so that invalid bytes become U+FFFD. These names are indexed by enum Verdict and must keep
   its order. */
static const char *const verdict_names[] = {"ok", "warning", "error"};

/* The returned pointer is into the list, which may move when it grows, so finish with one check
   before adding the next. */
Check *add_check(Checks *checks, const char *name, enum Verdict verdict) {
    checks->list = items_grown(checks->list, &checks->capacity, checks->count, sizeof *checks->list);
    Check *check = &checks->list[checks->count++];
    memset(check, 0, sizeof *check);
    check->check = text_copy(name);
    check->verdict = verdict;
    return check;
}

/* Relies on the enum rising in severity; an empty list is ok. */
enum Verdict worst_verdict(const Checks *checks) {
    enum Verdict worst = VERDICT_OK;
    for (size_t i = 0; i < checks->count; ++i)
        if (checks->list[i].verdict > worst)
            worst = checks->list[i].verdict;
    return worst;
}

void free_checks(Checks *checks) {
    for (size_t i = 0; i < checks->count; ++i) {
        free(checks->list[i].check);
        text_free(&checks->list[i].read);
        text_free(&checks->list[i].fix);
    }
    free(checks->list);
    memset(checks, 0, sizeof *checks);
}

/* The code point of the UTF-8 sequence at p, and its length in *length;
 * U+FFFD for one byte of an invalid sequence (overlong, a surrogate, past
 * U+10FFFF, cut short). */
static uint32_t decode(const unsigned char *p, size_t *length) {
    /* Smallest code point allowed for each length: C0 80 decodes to 0, below 0x80, and is refused
       as overlong. */
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    size_t n = *p < 0x80             ? 1
               : (*p & 0xE0) == 0xC0 ? 2
               : (*p & 0xF0) == 0xE0 ? 3
               : (*p & 0xF8) == 0xF0 ? 4
                                     : 0;
    *length = 1;
    if (n == 1)
        return *p;
    if (n == 0)
        return 0xFFFD;
    /* The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
       four. E2 82 AC starts as 2 and ends as 0x20AC. */
    uint32_t c = *p & (0x7Fu >> n);
    for (size_t i = 1; i < n; ++i) {
        /* The terminating NUL is no continuation byte either, so a sequence cut short by the end
           of the string stops here and nothing past it is read. */
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = c << 6 | (p[i] & 0x3Fu);
    }
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0xFFFD;
    *length = n;
    return c;
}

/* text as valid UTF-8, and for JSON escaped within quotes. */
static void add_clean(Text *out, const char *text, int json) {
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        size_t length = 1;
        uint32_t c = decode(p, &length);
        /* An invalid sequence advances one byte only, so decoding picks up again at the very next
           byte. */
        p += length;
        if (json && (c == '"' || c == '\\'))
            text_add(out, "\\%c", (char)c);
        else if (json && c < 0x20)
            text_add(out, "\\u%04x", (unsigned)c);
        else
            text_add_code_point(out, c);
    }
}

void print_line(const char *text) {
    Text line = {0};
    add_clean(&line, text, 0);
    text_add(&line, "\n");
#if defined(_WIN32)
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    /* This fails when output is redirected to a file or pipe, and the line then goes out as UTF-8
       bytes below. */
    if (GetConsoleMode(console, &mode)) {
        int length = MultiByteToWideChar(CP_UTF8, 0, text_of(&line), -1, NULL, 0);
        wchar_t *wide = length > 0 ? malloc((size_t)length * sizeof *wide) : NULL;
        if (wide != NULL) {
            MultiByteToWideChar(CP_UTF8, 0, text_of(&line), -1, wide, length);
            /* WriteConsoleW bypasses stdio's buffer, so text already waiting there must go out
               first to keep the order. */
            fflush(stdout);
            /* The length counted the terminating NUL, which is not written; mode is reused to
               receive the number of characters written. */
            WriteConsoleW(console, wide, (DWORD)(length - 1), &mode, NULL);
            free(wide);
            text_free(&line);
            return;
        }
    }
#endif
    fputs(text_of(&line), stdout);
    text_free(&line);
}

void print_checks(const Checks *checks, const char *folder, int json, int ship) {
    enum Verdict worst = worst_verdict(checks);
    if (!json) {
        for (size_t i = 0; i < checks->count; ++i) {
            const Check *c = &checks->list[i];
            Text line = {0};
            text_add(&line, "%-7s %s: %s", verdict_names[c->verdict], c->check, text_of(&c->read));
            if (c->fix.length)
                text_add(&line, "; fix: %s", text_of(&c->fix));
            print_line(text_of(&line));
            text_free(&line);
        }
        return;
    }
    Text document = {0};
    text_add(&document, "{\"folder\": \"");
    add_clean(&document, folder, 1);
    text_add(&document, "\", \"mode\": \"%s\", \"verdict\": \"%s\", \"checks\": [",
             ship ? "ship" : "development", verdict_names[worst]);
    for (size_t i = 0; i < checks->count; ++i) {
        const Check *c = &checks->list[i];
        text_add(&document, "%s\n  {\"check\": \"", i ? "," : "");
        add_clean(&document, c->check, 1);
        text_add(&document, "\", \"verdict\": \"%s\", \"read\": \"", verdict_names[c->verdict]);
        add_clean(&document, text_of(&c->read), 1);
        text_add(&document, "\", \"fix\": \"");
        add_clean(&document, text_of(&c->fix), 1);
        text_add(&document, "\"}");
    }
    text_add(&document, "\n]}\n");
    fputs(text_of(&document), stdout);
    text_free(&document);
}
