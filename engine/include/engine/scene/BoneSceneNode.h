// The scene node of one joint of an animated mesh: the animation writes its
// pose every frame, and the application may move it or hang nodes on it
// before the frame is drawn.
#pragma once

#include <optional>
#include <string>

#include "engine/core/quaternion.h"
#include "engine/core/transform.h"
#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace scene
{

class BoneSceneNode : public ISceneNode
{
public:
	BoneSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id, u32 jointIndex,
			const std::optional<std::string> &name, const core::Transform &transform = core::Transform(),
			const std::optional<core::matrix4> &matrix = std::nullopt);

	void render() override {}
	const core::aabbox3d<f32> &getBoundingBox() const override;
	// The matrix when one is set, else position, rotation and scale.
	core::matrix4 getRelativeTransformation() const override;
	// Euler degrees to and from the quaternion the bone keeps.
	core::vector3d<f32> getRotation() const override;
	void setRotation(const core::vector3d<f32> &rotation) override;

	u32 getJointIndex() const { return JointIndex; }

	core::quaternion Rotation;
	// When present, the bone's whole relative transformation.
	std::optional<core::matrix4> Matrix;

private:
	u32 JointIndex;
};

} // namespace scene
} // namespace engine
