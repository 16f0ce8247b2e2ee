// A per-pass override: the drivers copy the caller's material and then let
// this record change chosen fields of the copy, so callers' materials are
// never touched. The scene manager switches it on per render pass; the
// client's render pipeline fills it (for instance a colour mask for
// colour-separated stereo).
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace video
{

struct SMaterialTypeReplacement
{
	// A negative value matches every material type.
	s32 MatchType;
	u32 NewType;
};

class SOverrideMaterial
{
public:
	// The values copied into overridden fields.
	SMaterial Material;
	// Bit set of E_MATERIAL_PROP bit numbers: the properties overridden.
	u32 EnableProps = 0;
	// Layers whose filters, anisotropy and wrap modes the layer-wise
	// properties change.
	bool EnableLayerProps[MATERIAL_MAX_TEXTURES] = {};
	// Layers whose texture pointer is overridden.
	bool EnableTextures[MATERIAL_MAX_TEXTURES] = {};
	// Layers replaced whole, matrix and LOD bias included; wins over
	// EnableTextures.
	bool EnableLayers[MATERIAL_MAX_TEXTURES] = {};
	// Scene render-pass bits in which the scene manager enables it.
	u16 EnablePasses = 0;
	// Master switch: apply does nothing while it is false.
	bool Enabled = false;
	// Applied in order; later entries see the type earlier ones set, so
	// replacements chain.
	std::vector<SMaterialTypeReplacement> MaterialTypes;

	// Changes the material in place: type replacements, then the enabled
	// properties in bit order, then the layer overrides.
	void apply(SMaterial &material) const;
};

} // namespace video
} // namespace engine
