#pragma once
// Results of file operations: 0 for success, E_FAIL for every failure; callers test for >= 0.

#include "Platform/Result.h"
