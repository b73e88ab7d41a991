/* plist -- one string of a property list's top-level dictionary, as a macOS
 * bundle's Contents/Info.plist holds its CFBundleExecutable: from the XML
 * form or the binary one (bplist00), every read of the binary form checked
 * through bytes.c. */
#ifndef BRENLOW_PLIST_H
#define BRENLOW_PLIST_H

#include "bytes.h"

#include <stddef.h>

/* The string value of key in the top-level dictionary, into out (UTF-8).
 * Answers 1 when found; 0 when the list has no such string, or cannot be
 * read: then bytes says why. */
int plist_string(Bytes *bytes, const char *key, char *out, size_t size);

#endif
