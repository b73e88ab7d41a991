/* folder_check -- what brenlow-cli reads of a game's folder without loading
 * anything: `check` (the files there, their machines, the module's imports
 * and exports, what it was built for against the platform library beside it,
 * steam_appid.txt, and in the mode for a folder about to ship what it must not
 * hold) and the module lines of `--version`. The checks read each file's
 * summary (summary.h), never its bytes. */
#ifndef BRENLOW_FOLDER_CHECK_H
#define BRENLOW_FOLDER_CHECK_H

#include "brenlow_names.h"

/* The module's contract: the twelve names it exports, in brenlow.h's order,
 * and the five it imports from its platform library. */
#define CONTRACT_EXPORTS 12
#define CONTRACT_IMPORTS 5
extern const char *const contract_exports[CONTRACT_EXPORTS];
extern const char *const contract_imports[CONTRACT_IMPORTS];

/* Prints one line per check of the folder at path (or one JSON document);
 * ship: also what a folder that ships must not hold. Answers 1 when a check
 * is an error, else 0. */
int check_folder(const char *path, int json, int ship);

/* Prints, for each module in the folder at path, its version and what it was
 * built for; answers 1 when a module there cannot be read. */
int print_module_versions(const char *path);

#endif
