// Freed heap pages back to the operating system (glibc's malloc_trim).
#include "core/free_memory.h"

// Any C library header defines __GLIBC__ under glibc; without one the test below never holds.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kivdb {

void return_free_memory() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

}  // namespace kivdb
