/* The public header and nothing else: whatever it needs, it includes itself. */
#include "brenlow.h"
