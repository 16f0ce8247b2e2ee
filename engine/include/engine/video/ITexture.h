// A texture as the driver core keeps it: its name (the key of the texture
// registry), sizes and formats. The drawing drivers derive their own
// texture classes; the null driver's textures only carry these fields.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/core/dimension2d.h"
#include "engine/io/SNamedPath.h"
#include "engine/video/EColorFormat.h"

namespace engine
{
namespace video
{

enum E_TEXTURE_TYPE : u32
{
	ETT_2D = 0,
	ETT_2D_MS = 1,
	ETT_CUBEMAP = 2,
	ETT_2D_ARRAY = 3,
};

enum E_TEXTURE_LOCK_MODE : u32
{
	ETLM_READ_WRITE = 0,
	ETLM_READ_ONLY = 1,
	ETLM_WRITE_ONLY = 2,
};

enum E_TEXTURE_LOCK_FLAGS : u32
{
	ETLF_NONE = 0,
	// Render-target textures are stored bottom row first; with this flag
	// the locked rows come back top row first.
	ETLF_FLIP_Y_UP_RTT = 1,
};

// Bits of one u32. The first four exclude one another: enabling one
// clears the others.
enum E_TEXTURE_CREATION_FLAG : u32
{
	ETCF_ALWAYS_16_BIT = 1,
	ETCF_ALWAYS_32_BIT = 2,
	ETCF_OPTIMIZED_FOR_QUALITY = 4,
	ETCF_OPTIMIZED_FOR_SPEED = 8,
	ETCF_CREATE_MIP_MAPS = 16,
	ETCF_NO_ALPHA_CHANNEL = 32,
	ETCF_CREATE_MIP_MAPS_RTT = 64,
	ETCF_ALLOW_MEMORY_COPY = 128,
};

class ITexture : public virtual IReferenceCounted
{
public:
	ITexture(const io::path &name, E_TEXTURE_TYPE type) : NamedPath(name), Type(type) {}

	// The pixels of one level and layer, or null when the texture cannot
	// be read; every successful lock is followed by unlock.
	virtual void *lock(E_TEXTURE_LOCK_MODE mode = ETLM_READ_WRITE, u32 mipmapLevel = 0,
			u32 layer = 0, E_TEXTURE_LOCK_FLAGS flags = ETLF_FLIP_Y_UP_RTT) = 0;
	virtual void unlock() = 0;
	virtual void regenerateMipMapLevels() = 0;

	const io::SNamedPath &getName() const { return NamedPath; }
	const core::dimension2d<u32> &getOriginalSize() const { return SourceSize; }
	const core::dimension2d<u32> &getSize() const { return Size; }
	E_DRIVER_TYPE getDriverType() const { return DriverType; }
	ECOLOR_FORMAT getOriginalColorFormat() const { return SourceColorFormat; }
	ECOLOR_FORMAT getColorFormat() const { return ColorFormat; }
	u32 getPitch() const { return Pitch; }
	bool hasMipMaps() const { return HasMipMaps; }
	bool isRenderTarget() const { return IsRenderTarget; }
	E_TEXTURE_TYPE getType() const { return Type; }

protected:
	io::SNamedPath NamedPath;
	core::dimension2d<u32> SourceSize;
	core::dimension2d<u32> Size;
	E_DRIVER_TYPE DriverType = EDT_NULL;
	ECOLOR_FORMAT SourceColorFormat = ECF_UNKNOWN;
	ECOLOR_FORMAT ColorFormat = ECF_UNKNOWN;
	u32 Pitch = 0;
	bool HasMipMaps = false;
	bool IsRenderTarget = false;
	E_TEXTURE_TYPE Type;
};

} // namespace video
} // namespace engine
