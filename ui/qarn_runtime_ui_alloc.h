// Allocation of the menu library. Every heap block the menu and the standard
// builder make goes through qarn_runtime_ui_calloc, so tests can fail the
// n-th allocation and check that nothing leaks.
#pragma once
#include <cstddef>

// Test seam: when above 0, counts allocations down and the one that brings
// it to 0 fails. 0 (the default) fails nothing.
extern int qarn_runtime_ui_fail_alloc_at;

// calloc through the seam; null on failure.
void *qarn_runtime_ui_calloc(size_t count, size_t size);
