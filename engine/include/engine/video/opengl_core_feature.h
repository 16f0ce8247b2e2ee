// What the shared OpenGL texture, render-target and state-cache code needs to
// know of a context, whichever driver found it out.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace video
{

class COpenGLCoreFeature
{
public:
	virtual ~COpenGLCoreFeature() = default;

	// Blend equations other than addition.
	bool BlendOperations = false;
	// Immutable texture storage (glTexStorage*).
	bool TextureStorage = false;
	u8 ColorAttachmentCount = 0;
	u8 RenderTargetCount = 0;
	u8 TextureUnitCount = 0;
};

} // namespace video
} // namespace engine
