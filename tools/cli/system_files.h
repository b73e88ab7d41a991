/* system_files -- files and folders by UTF-8 names on every system: on
 * Windows through the wide API (the names as they are, not the ANSI code
 * page's), elsewhere the bytes as they are. */
#ifndef BRENLOW_SYSTEM_FILES_H
#define BRENLOW_SYSTEM_FILES_H

#include "summary.h"

#include <stddef.h>
#include <stdio.h>

enum PathKind { PATH_MISSING, PATH_FOLDER, PATH_FILE };
enum PathKind path_kind(const char *path);

/* The names in a folder (its files and folders), sorted by their bytes, into
 * names; answers 0 when it cannot be listed. */
int list_folder(const char *path, Names *names);

FILE *open_file(const char *path, const char *mode);

/* Reads at most limit bytes of the file at path into *data (to be freed);
 * answers 0 when it cannot be opened or read. */
int read_file(const char *path, size_t limit, unsigned char **data, size_t *size);

#endif
