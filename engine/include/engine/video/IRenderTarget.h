// What a render target attaches: colour textures, a depth or depth-stencil
// texture and, for cube-map colour textures, the face drawn into. The
// drawing drivers implement it with their frame buffers.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/core/array.h"

namespace engine
{
namespace video
{

class ITexture;

// Faces in the order +X, -X, +Y, -Y, +Z, -Z.
enum E_CUBE_SURFACE : u32
{
	ECS_POSX = 0,
	ECS_NEGX = 1,
	ECS_POSY = 2,
	ECS_NEGY = 3,
	ECS_POSZ = 4,
	ECS_NEGZ = 5,
};

class IRenderTarget : public virtual IReferenceCounted
{
public:
	// Replaces the attachments; null arrays with count 0 detach them all.
	virtual void setTextures(ITexture *const *textures, u32 count, ITexture *depthStencil,
			const E_CUBE_SURFACE *cubeSurfaces = nullptr, u32 cubeSurfaceCount = 0) = 0;

	const core::array<ITexture *> &getTexture() const { return Textures; }
	ITexture *getDepthStencil() const { return DepthStencil; }
	const core::array<E_CUBE_SURFACE> &getCubeSurfaces() const { return CubeSurfaces; }
	E_DRIVER_TYPE getDriverType() const { return DriverType; }

protected:
	// The subclass holds the references to the attached textures.
	core::array<ITexture *> Textures;
	ITexture *DepthStencil = nullptr;
	core::array<E_CUBE_SURFACE> CubeSurfaces;
	E_DRIVER_TYPE DriverType = EDT_NULL;
};

} // namespace video
} // namespace engine
