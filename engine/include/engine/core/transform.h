// A joint's pose as its parts: translation, rotation and scale. Animation
// keys move the parts one by one and blending mixes them; only drawing
// needs the matrix.
#pragma once

#include "engine/core/matrix4.h"
#include "engine/core/quaternion.h"
#include "engine/core/vector3d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

struct Transform
{
	vector3d<f32> translation{0, 0, 0};
	quaternion rotation{0, 0, 0, 1};
	vector3d<f32> scale{1, 1, 1};

	bool operator==(const Transform &o) const = default;

	// Scale first, then the rotation (normalised here, so keys need not be
	// unit length; a zero rotation turns nothing), then the translation.
	// The vector part enters with the sign that makes element 1 hold
	// 2XY - 2WZ: the loaders and bone nodes agree on this handedness.
	matrix4 buildMatrix() const
	{
		quaternion q = rotation;
		q.normalize();
		const f32 X = q.X, Y = q.Y, Z = q.Z, W = q.W;
		matrix4 m;
		m[0] = scale.X * (1 - 2 * Y * Y - 2 * Z * Z);
		m[1] = scale.X * (2 * X * Y - 2 * W * Z);
		m[2] = scale.X * (2 * X * Z + 2 * W * Y);
		m[3] = 0;
		m[4] = scale.Y * (2 * X * Y + 2 * W * Z);
		m[5] = scale.Y * (1 - 2 * X * X - 2 * Z * Z);
		m[6] = scale.Y * (2 * Y * Z - 2 * W * X);
		m[7] = 0;
		m[8] = scale.Z * (2 * X * Z - 2 * W * Y);
		m[9] = scale.Z * (2 * Y * Z + 2 * W * X);
		m[10] = scale.Z * (1 - 2 * X * X - 2 * Y * Y);
		m[11] = 0;
		m[12] = translation.X;
		m[13] = translation.Y;
		m[14] = translation.Z;
		m[15] = 1;
		return m;
	}
};

} // namespace core
} // namespace engine
