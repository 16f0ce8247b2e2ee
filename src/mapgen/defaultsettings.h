// The defaults layer: the value every setting has where neither the user's
// configuration nor the game's says otherwise.
#pragma once

#include "base/system/types.h"

struct FlagDesc;

// Bits of anticheat_flags: which of a player's actions the server checks.
constexpr u32 AC_DIGGING = 0x01;
constexpr u32 AC_INTERACTION = 0x02;
constexpr u32 AC_MOVEMENT = 0x04;

extern const FlagDesc flagdesc_anticheat[];

// Creates layer 0 of g_hierarchy and fills it; once per process.
void set_default_settings();
