// Bone nodes.
#include "engine/scene/BoneSceneNode.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace scene
{

BoneSceneNode::BoneSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id, u32 jointIndex,
		const std::optional<std::string> &name, const core::Transform &transform,
		const std::optional<core::matrix4> &matrix) :
	ISceneNode(parent, mgr, id),
	Matrix(matrix), JointIndex(jointIndex)
{
	setName(name);
	setPosition(transform.translation);
	Rotation = transform.rotation;
	setScale(transform.scale);
}

const core::aabbox3d<f32> &BoneSceneNode::getBoundingBox() const
{
	static const core::aabbox3d<f32> s_bone_box;
	return s_bone_box;
}

core::matrix4 BoneSceneNode::getRelativeTransformation() const
{
	if (Matrix)
		return *Matrix;
	return core::Transform{getPosition(), Rotation, getScale()}.buildMatrix();
}

void BoneSceneNode::setRotation(const core::vector3d<f32> &rotation)
{
	constexpr f32 k_bone_degrees_to_radians = 0.017453292f;
	const f64 halfX = static_cast<f64>(rotation.X * k_bone_degrees_to_radians) * 0.5;
	const f64 halfY = static_cast<f64>(rotation.Y * k_bone_degrees_to_radians) * 0.5;
	const f64 halfZ = static_cast<f64>(rotation.Z * k_bone_degrees_to_radians) * 0.5;
	const f64 sr = std::sin(halfX), cr = std::cos(halfX);
	const f64 sp = std::sin(halfY), cp = std::cos(halfY);
	const f64 sy = std::sin(halfZ), cy = std::cos(halfZ);
	const f32 x = static_cast<f32>(sr * cp * cy - cr * sp * sy);
	const f32 y = static_cast<f32>(cr * sp * cy + sr * cp * sy);
	const f32 z = static_cast<f32>(cr * cp * sy - sr * sp * cy);
	const f32 w = static_cast<f32>(cr * cp * cy + sr * sp * sy);
	const f64 length2 = static_cast<f64>(x) * x + static_cast<f64>(y) * y + static_cast<f64>(z) * z +
			static_cast<f64>(w) * w;
	const f64 n = 1.0 / std::sqrt(length2);
	// The bones turn the other way round than the Euler helpers: the
	// vector part is stored negated.
	Rotation = core::quaternion(static_cast<f32>(-x * n), static_cast<f32>(-y * n),
			static_cast<f32>(-z * n), static_cast<f32>(w * n));
}

core::vector3d<f32> BoneSceneNode::getRotation() const
{
	constexpr f32 k_bone_radians_to_degrees = 57.2957763671875f;
	const f64 X = Rotation.X, Y = Rotation.Y, Z = Rotation.Z, W = Rotation.W;
	const f64 t = 2.0 * (-Y * W - X * Z);
	if (std::fabs(t - 1.0) <= 0.000001)
		return core::vector3d<f32>(0, 90, static_cast<f32>(-2.0 * std::atan2(-X, W) * k_bone_radians_to_degrees));
	if (std::fabs(t + 1.0) <= 0.000001)
		return core::vector3d<f32>(0, -90, static_cast<f32>(2.0 * std::atan2(-X, W) * k_bone_radians_to_degrees));
	const f32 x = static_cast<f32>(std::atan2(2.0 * (Y * Z - X * W), -X * X - Y * Y + Z * Z + W * W));
	const f32 y = static_cast<f32>(std::asin(std::clamp(t, -1.0, 1.0)));
	const f32 z = static_cast<f32>(std::atan2(2.0 * (X * Y - Z * W), X * X - Y * Y - Z * Z + W * W));
	return core::vector3d<f32>(x * k_bone_radians_to_degrees, y * k_bone_radians_to_degrees,
			z * k_bone_radians_to_degrees);
}

} // namespace scene
} // namespace engine
