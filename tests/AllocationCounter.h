#pragma once

// Number of heap allocations (operator new and, outside sanitizer builds, malloc, calloc
// and realloc) made by the calling thread so far.
long allocationsSoFar();
