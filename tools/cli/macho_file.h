/* macho_file -- the reader of macOS libraries and programs, on any system:
 * a thin file or a universal one of several slices, and of each slice its
 * processor and kind, the libraries it loads and where it looks for them
 * (LC_LOAD_DYLIB and its kin, LC_RPATH), its own install name, the oldest
 * macOS it states, the names of its export trie (LC_DYLD_INFO[_ONLY] or
 * LC_DYLD_EXPORTS_TRIE), the names it leaves undefined with the library each
 * is bound from (LC_SYMTAB, which every fixup format keeps), its code
 * signature with every page's hash checked, and the notes of the module's
 * note section. Nothing is loaded and nothing runs. */
#ifndef BRENLOW_MACHO_FILE_H
#define BRENLOW_MACHO_FILE_H

#include "summary.h"

/* Adds an image to summary for each slice of the file, or fails it saying
 * where (and in which slice) reading stopped; headers only: what the load
 * commands say (the libraries and run paths too), none of the tables. What
 * no other format has is in each image's facts, by kind (their from): */
#define MACHO_FACT_MINIMUM "minimum macOS" /* "11.0" */
#define MACHO_FACT_SIGNATURE "signature"   /* "ad hoc", "linker-signed", "signed by an identity" */
#define MACHO_FACT_IDENTIFIER "signature identifier"
#define MACHO_FACT_PAGES "page hashes" /* MACHO_PAGES_MATCH, or how many differ */
#define MACHO_PAGES_MATCH "every page matches"
void macho_summarize(Summary *summary, Bytes *bytes, int headers_only);

/* Whether the file begins as a Mach-O file, thin or universal, does; a file
 * too short for it fails no read. */
int macho_is(const Bytes *file);

#endif
