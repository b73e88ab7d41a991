/* bundle_check -- `check` and `--version` of a macOS game's bundle
 * (MyGame.app): its executable, named by Contents/Info.plist or else every
 * Mach-O program in Contents/MacOS; the module in Contents/MacOS or
 * Contents/Frameworks with the platform library beside it; each architecture
 * of the executable in both; the run paths that find the module; the
 * module's tables and what it was built for, slice by slice; the arm64 code
 * signatures; steam_appid.txt; and in the mode for a bundle about to ship,
 * no .dSYM in or beside it. Every check is read from the files. */
#ifndef BRENLOW_BUNDLE_CHECK_H
#define BRENLOW_BUNDLE_CHECK_H

/* Whether path names a bundle: a folder whose name ends in .app. */
int is_bundle(const char *path);

/* As check_folder and print_module_versions, for a bundle. */
int check_bundle(const char *path, int json, int ship);
int print_bundle_versions(const char *path);

#endif
