// The few Windows scalar types the specified interfaces are written in, in one place, so that a header
// needs no other platform header for a typedef.
#pragma once

#include <cstdint>

using DWORD = uint32_t;
using BOOL = int;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
