// Quaternion value type of the engine layer: a rotation as X, Y, Z (the
// vector part) and W, in the order glTF stores rotations. Scene nodes and
// rotated selection boxes turn vectors with it; joints turn it into matrices.
#pragma once

#include "engine/core/matrix4.h"
#include "engine/core/vector3d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

class quaternion
{
public:
	// The identity rotation.
	constexpr quaternion() : X(0), Y(0), Z(0), W(1) {}
	constexpr quaternion(f32 x, f32 y, f32 z, f32 w) : X(x), Y(y), Z(z), W(w) {}
	// The rotation part of a matrix without scale.
	explicit quaternion(const CMatrix4<f32> &m);

	constexpr bool operator==(const quaternion &o) const
	{
		return X == o.X && Y == o.Y && Z == o.Z && W == o.W;
	}
	constexpr bool operator!=(const quaternion &o) const { return !(*this == o); }

	f32 dotProduct(const quaternion &o) const { return X * o.X + Y * o.Y + Z * o.Z + W * o.W; }

	// To unit length; a zero quaternion stays as it is (no division).
	quaternion &normalize();

	// The rotation matrix of this unit quaternion, turning points as
	// operator* turns vectors; translation zero. A zero quaternion gives
	// the identity.
	void getMatrix(CMatrix4<f32> &out) const;

	// The opposite rotation of a unit quaternion: the vector part negated.
	quaternion &makeInverse()
	{
		X = -X;
		Y = -Y;
		Z = -Z;
		return *this;
	}

	// Turns v by this (unit) rotation: v + 2W(q × v) + 2(q × (q × v)) with
	// q the vector part, which needs no matrix.
	constexpr vector3d<f32> operator*(const vector3d<f32> &v) const
	{
		const vector3d<f32> q(X, Y, Z);
		const vector3d<f32> qv = q.crossProduct(v);
		return v + qv * (2.0f * W) + q.crossProduct(qv) * 2.0f;
	}

	f32 X;
	f32 Y;
	f32 Z;
	f32 W;
};

} // namespace core
} // namespace engine
