// VX_ADDRESS_SANITIZER is defined in a build with AddressSanitizer: gcc
// says so with a macro of its own, clang only through __has_feature. Memory
// that is pooled elsewhere goes to the heap there, which then still catches
// a block used after it was freed.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_ADDRESS_SANITIZER 1
#endif
#endif
