// Whether the core's speed tricks use SSE2: on every amd64 processor they
// do, unless the build asks for their portable halves (KVALTO_PORTABLE, as
// on a processor without it), which the tests build and run beside them.
#pragma once

#if defined(__SSE2__) && !defined(KVALTO_PORTABLE)
#define KVALTO_SSE2 1
#include <emmintrin.h>
#endif
