// How the OpenGL drivers reach the window's GL context: swap interval,
// entry points by name and buffer swaps. The device makes the window and
// the context; the manager only uses them.
#pragma once

#include <string>

#include "engine/IReferenceCounted.h"
#include "engine/SEngineCreationParameters.h"

namespace engine
{
namespace video
{

// Window and context handles stay inside the SDL device on this platform.
struct SExposedVideoData
{
};

class IContextManager : public virtual IReferenceCounted
{
public:
	virtual bool initialize(const SEngineCreationParameters &params, const SExposedVideoData &data) = 0;
	virtual void terminate() = 0;
	virtual bool generateSurface() = 0;
	virtual void destroySurface() = 0;
	virtual bool generateContext() = 0;
	virtual void destroyContext() = 0;
	virtual const SExposedVideoData &getContext() const = 0;
	virtual bool activateContext(const SExposedVideoData &videoData, bool restorePrimaryOnZero = false) = 0;
	// The address of an OpenGL entry point, or null.
	virtual void *getProcAddress(const std::string &procName) = 0;
	virtual bool swapBuffers() = 0;
};

} // namespace video
} // namespace engine
