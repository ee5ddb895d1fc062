#pragma once

// Number of heap allocations made by the test process so far.
long allocationsSoFar();
