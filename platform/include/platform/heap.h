#pragma once
// The process heap. A tray program keeps running for days: what a dictation took must go back to
// the system, or each one leaves its peak behind as resident memory.
namespace platform {

// At start, before any thread: large blocks are mapped on their own (so freeing one unmaps it,
// whatever was freed before) and the allocator keeps few per-thread arenas.
void tune_heap();

// Hands the heap's free memory back to the system (after a large piece of work ended).
void return_free_memory();

}  // namespace platform
