/* sha256 -- the one hash a Mach-O code signature's page hashes use here,
 * computed by brenlow-cli itself so that it checks a signature on any system. */
#ifndef BRENLOW_SHA256_H
#define BRENLOW_SHA256_H

#include <stddef.h>

#define SHA256_SIZE 32

void sha256(const unsigned char *data, size_t size, unsigned char digest[SHA256_SIZE]);

#endif
