/* pe_file -- the reader of Windows modules and programs, on any system: their
 * machine, the names they export and import, and the strings of their version
 * resource, into a summary. PE32 and PE32+ alike, read by the offsets of
 * Microsoft's PE/COFF documentation. Nothing is loaded and nothing runs. */
#ifndef BRENLOW_PE_FILE_H
#define BRENLOW_PE_FILE_H

#include "summary.h"

#define PE_MACHINE_X86 0x014Cu
#define PE_MACHINE_X64 0x8664u
#define PE_MACHINE_ARM64 0xAA64u

/* The machine of a COFF header's Machine field. */
enum Machine pe_machine_of(unsigned format_machine);

/* Adds the file's one image to summary, or fails it saying where. */
void pe_summarize(Summary *summary, Bytes *bytes, int headers_only);

#endif
