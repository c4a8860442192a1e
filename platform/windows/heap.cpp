#include "platform/heap.h"

#include <malloc.h>

namespace platform {

// The system heap returns large blocks by itself.
void tune_heap() {}

void return_free_memory() { _heapmin(); }

}  // namespace platform
