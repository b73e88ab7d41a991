/* system_files -- the few calls that differ between Windows and the rest. */
#include "system_files.h"

#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

#if defined(_WIN32)
/* A UTF-8 path as the wide API takes it (to be freed). */
static wchar_t *wide(const char *text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    wchar_t *out = length > 0 ? malloc((size_t)length * sizeof *out) : NULL;
    if (out != NULL)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out, length);
    return out;
}

static char *utf8(const wchar_t *text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *out = length > 0 ? malloc((size_t)length) : NULL;
    if (out != NULL)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out, length, NULL, NULL);
    return out;
}

enum PathKind path_kind(const char *path) {
    wchar_t *name = wide(path);
    DWORD attributes = name != NULL ? GetFileAttributesW(name) : INVALID_FILE_ATTRIBUTES;
    free(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PATH_MISSING;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PATH_FOLDER : PATH_FILE;
}

static int list_names(const char *path, Names *names) {
    Text pattern = {0};
    text_add(&pattern, "%s\\*", path);
    wchar_t *wide_pattern = wide(text_of(&pattern));
    text_free(&pattern);
    WIN32_FIND_DATAW found;
    HANDLE search = wide_pattern != NULL ? FindFirstFileW(wide_pattern, &found) : INVALID_HANDLE_VALUE;
    free(wide_pattern);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        /* Folders too, as readdir gives them: a macOS bundle's .dSYM is one. */
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
            continue;
        char *name = utf8(found.cFileName);
        if (name != NULL)
            names_add(names, name, NULL, 0);
        free(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 1;
}

FILE *open_file(const char *path, const char *mode) {
    wchar_t *name = wide(path), *wide_mode = wide(mode);
    FILE *file = name != NULL && wide_mode != NULL ? _wfopen(name, wide_mode) : NULL;
    free(name);
    free(wide_mode);
    return file;
}
#else
enum PathKind path_kind(const char *path) {
    struct stat status;
    if (stat(path, &status) != 0)
        return PATH_MISSING;
    return S_ISDIR(status.st_mode) ? PATH_FOLDER : PATH_FILE;
}

static int list_names(const char *path, Names *names) {
    DIR *directory = opendir(path);
    if (directory == NULL)
        return 0;
    const struct dirent *entry = NULL;
    while ((entry = readdir(directory)) != NULL)
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names_add(names, entry->d_name, NULL, 0);
    closedir(directory);
    return 1;
}

FILE *open_file(const char *path, const char *mode) { return fopen(path, mode); }
#endif

static int by_bytes(const void *a, const void *b) {
    return strcmp(((const Name *)a)->text, ((const Name *)b)->text);
}

int list_folder(const char *path, Names *names) {
    if (!list_names(path, names))
        return 0;
    if (names->count > 1)
        qsort(names->items, names->count, sizeof *names->items, by_bytes);
    return 1;
}

int read_file(const char *path, size_t limit, unsigned char **data, size_t *size) {
    FILE *file = open_file(path, "rb");
    if (file == NULL)
        return 0;
    unsigned char *buffer = NULL;
    size_t length = 0, capacity = 0;
    for (;;) {
        if (length == capacity) {
            size_t more = capacity ? capacity * 2 : 65536;
            unsigned char *bigger = more <= limit * 2 ? realloc(buffer, more) : NULL;
            if (bigger == NULL)
                break;
            buffer = bigger;
            capacity = more;
        }
        size_t wanted = capacity - length < limit - length ? capacity - length : limit - length;
        size_t got = wanted ? fread(buffer + length, 1, wanted, file) : 0;
        length += got;
        if (got == 0 || length >= limit)
            break;
    }
    int read = buffer != NULL && !ferror(file);
    fclose(file);
    /* Exactly the file's bytes, so that a sanitizer sees a read past its end. */
    unsigned char *exact = read ? realloc(buffer, length ? length : 1) : NULL;
    if (exact == NULL) {
        free(buffer);
        return 0;
    }
    *data = exact;
    *size = length;
    return 1;
}
