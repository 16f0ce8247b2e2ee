#pragma once

// VX_TEST_ASAN and VX_TEST_TSAN are defined where the program is built with
// AddressSanitizer or ThreadSanitizer: gcc says so with macros of its own,
// clang only through __has_feature.
#include "engine/core/address_sanitizer.h"

#ifdef VX_ADDRESS_SANITIZER
#define VX_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VX_TEST_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(VX_TEST_TSAN)
#define VX_TEST_TSAN 1
#endif
#endif
