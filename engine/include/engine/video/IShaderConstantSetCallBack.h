// A shader material's hook for its uniforms: told which material a draw
// uses, then asked to set the constants just before the draw.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/types.h"

namespace engine
{
namespace video
{

class IMaterialRendererServices;
class SMaterial;

class IShaderConstantSetCallBack : public virtual IReferenceCounted
{
public:
	virtual void OnSetMaterial(const SMaterial &material) {}

	// services names the uniforms of the program about to draw;
	// userData is the value the material was added with.
	virtual void OnSetConstants(IMaterialRendererServices *services, s32 userData) = 0;
};

} // namespace video
} // namespace engine
