// A mesh that may carry animation tracks.
#pragma once

#include <optional>
#include <string>

#include "engine/scene/IMesh.h"

namespace engine
{
namespace scene
{

class IAnimatedMesh : public IMesh
{
public:
	virtual u32 getTrackCount() const = 0;
	// Empty when no track has that name.
	virtual std::optional<u16> getTrackNumber(const std::string &name) const = 0;
	virtual f32 getMaxFrameNumber(u16 track) const = 0;
	// maxJoints: the driver's joint limit; a skinned mesh with more joints
	// skins on the processor.
	virtual void prepareForAnimation(u16 maxJoints) = 0;
	virtual bool needsHwSkinning() const = 0;
};

} // namespace scene
} // namespace engine
