#pragma once
// Heap allocations made through operator new since the program started, for benchmarks that
// check a frame allocates nothing. Linking bench/AllocationCounter.cpp replaces operator new.

long long AllocationCount();
