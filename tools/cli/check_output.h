/* check_output -- the results of `check` and how they are printed: one line
 * per check as text, or one JSON document; every string valid UTF-8 on every
 * system, whatever bytes a file's name holds. */
#ifndef BRENLOW_CHECK_OUTPUT_H
#define BRENLOW_CHECK_OUTPUT_H

#include "summary.h"

enum Verdict { VERDICT_OK, VERDICT_WARNING, VERDICT_ERROR };

typedef struct Check {
    char *check;
    enum Verdict verdict;
    Text read, fix;
} Check;

/* As many checks as a folder gives: no fixed limit. */
typedef struct Checks {
    Check *list;
    size_t count, capacity;
} Checks;

/* A new check; its read and fix texts are added to after. */
Check *add_check(Checks *checks, const char *name, enum Verdict verdict);
enum Verdict worst_verdict(const Checks *checks);
void free_checks(Checks *checks);

/* The checks of the folder, as text or as JSON; ship: the mode for a
 * folder about to ship. */
void print_checks(const Checks *checks, const char *folder, int json, int ship);

/* A line of text to standard output, through the console's wide API when
 * that is a Windows console, else as UTF-8 (invalid sequences U+FFFD). */
void print_line(const char *text);

#endif
