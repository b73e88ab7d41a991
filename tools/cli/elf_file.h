/* elf_file -- the reader of Linux libraries and programs, on any system: their
 * class and machine, the libraries they need and where they look, the names
 * they define and the ones they leave to others, and the notes of the
 * module's own note section, into a summary. ELF32 and ELF64, either byte
 * order, read by offsets through the section headers (which strip keeps).
 * Nothing is loaded and nothing runs. */
#ifndef BRENLOW_ELF_FILE_H
#define BRENLOW_ELF_FILE_H

#include "summary.h"

#define ELF_MACHINE_X86 3u
#define ELF_MACHINE_X86_64 62u
#define ELF_MACHINE_AARCH64 183u

/* Adds the file's one image to summary, or fails it saying where. */
void elf_summarize(Summary *summary, Bytes *bytes, int headers_only);

#endif
