// Light levels and the light curve.
//
// Every node whose definition stores light keeps two 4-bit levels in param1:
// the day bank (sunlight and light sources) in the low nibble and the night
// bank (light sources only) in the high nibble. The client turns a level into
// a brightness through one process-wide table, the light curve, which it
// builds from the curve settings or from the values a server sends.
#pragma once

#include "base/system/types.h"

// Direct sunlight; only the day bank holds it, and it falls through nodes
// that let sunlight pass without losing a level.
constexpr u8 LIGHT_SUNLIGHT = 15;
// The brightest light a node may emit; spreading loses one level a node.
constexpr u8 LIGHT_SOURCE_MAX = 14;

// The lighting flags byte of a content id: what the light code needs of a
// definition, one byte per id so that its inner loops never hash.
constexpr u8 LIGHTFLAG_SOURCE_MASK = 0x0F; // the light the node emits
constexpr u8 LIGHTFLAG_STORES_LIGHT = 0x10; // param1 holds the node's light
constexpr u8 LIGHTFLAG_PROPAGATES = 0x20;
constexpr u8 LIGHTFLAG_SUNLIGHT_PROPAGATES = 0x40;

enum LightBank
{
	LIGHTBANK_DAY = 0,
	LIGHTBANK_NIGHT = 1,
};

namespace voxalgo
{
// The order in which the light algorithms treat the banks.
constexpr LightBank banks[2] = {LIGHTBANK_DAY, LIGHTBANK_NIGHT};
} // namespace voxalgo

// Brightness 0..255 by level; zeros until the client first builds it.
// Written and read on the client's main thread only.
extern u8 light_LUT[16];

// Rebuilds the table from the settings lighting_alpha, lighting_beta,
// lighting_boost, lighting_boost_center and lighting_boost_spread and the
// gamma (the client's display_gamma). Every level comes out strictly
// brighter than the one below it, up to 255.
void set_light_curve(float gamma);
// Rebuilds the table by gamma-correcting 16 brightness values as they are.
void set_light_table(const u8 values[16], float gamma);
// The brightness 0..1 of a fractional light level given as 0..1,
// interpolated between the two nearest levels of the table.
float decode_light_f(float x);
