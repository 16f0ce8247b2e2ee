// A material renderer draws one material type. The driver calls
// OnSetMaterial when a material of this type becomes current (with the
// previous one, so that unchanged state can be skipped), OnRender before
// each draw, and OnUnsetMaterial when another type takes over. The base
// behaviour is what the null driver's five built-in types do: nothing.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/types.h"
#include "engine/video/S3DVertex.h"

namespace engine
{
namespace video
{

class IMaterialRendererServices;
class IShaderConstantSetCallBack;
class SMaterial;

class IMaterialRenderer : public virtual IReferenceCounted
{
public:
	virtual void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates, IMaterialRendererServices *services)
	{}

	// Whether the geometry may be drawn.
	virtual bool OnRender(IMaterialRendererServices *services, E_VERTEX_TYPE vertexType)
	{
		return true;
	}

	virtual void OnUnsetMaterial() {}

	virtual bool isTransparent() const { return false; }

	// 0 when the renderer works on this graphics card.
	virtual s32 getRenderCapability() const { return 0; }

	// The callback that sets the renderer's shader constants, or null.
	virtual IShaderConstantSetCallBack *getShaderConstantSetCallBack() const
	{
		return nullptr;
	}
};

} // namespace video
} // namespace engine
