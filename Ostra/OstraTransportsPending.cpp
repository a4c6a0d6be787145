// The transports whose connection classes are not part of this build of the library:
// the factory answers 8 (no object) for them.
#include "OstraTransports.h"
