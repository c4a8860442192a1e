#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void tune_heap() {
    // A fixed threshold also stops glibc from raising it after each large free, which is what
    // let one dictation's buffers stay in the heap after the next.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

void return_free_memory() { malloc_trim(0); }

}  // namespace platform
