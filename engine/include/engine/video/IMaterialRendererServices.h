// What a driver offers its material renderers while they set up a draw:
// the fixed render states of a material, and shader constants by name.
// Implemented by the OpenGL drivers and their shader renderers.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace video
{

class IVideoDriver;
class SMaterial;

class IMaterialRendererServices
{
public:
	virtual ~IMaterialRendererServices() = default;

	// Sets the material's fixed render states, then its texture sampler
	// states, skipping what equals lastMaterial unless resetAllRenderstates.
	virtual void setBasicRenderStates(const SMaterial &material,
			const SMaterial &lastMaterial, bool resetAllRenderstates) = 0;

	// The uniform's index in the renderer's uniform list; -1 for an
	// unknown name or null.
	virtual s32 getVertexShaderConstantID(const c8 *name) = 0;
	// Each returns whether the value was set.
	virtual bool setVertexShaderConstant(s32 index, const f32 *floats, int count) = 0;
	virtual bool setVertexShaderConstant(s32 index, const s32 *ints, int count) = 0;
	virtual bool setVertexShaderConstant(s32 index, const u32 *ints, int count) = 0;

	virtual s32 getPixelShaderConstantID(const c8 *name) = 0;
	virtual bool setPixelShaderConstant(s32 index, const f32 *floats, int count) = 0;
	virtual bool setPixelShaderConstant(s32 index, const s32 *ints, int count) = 0;
	virtual bool setPixelShaderConstant(s32 index, const u32 *ints, int count) = 0;

	virtual IVideoDriver *getVideoDriver() = 0;
};

} // namespace video
} // namespace engine
