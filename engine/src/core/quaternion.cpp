// Quaternions to and from rotation matrices.
#include "engine/core/quaternion.h"

#include <cmath>

namespace engine
{
namespace core
{

quaternion &quaternion::normalize()
{
	const f32 n = dotProduct(*this);
	if (n == 0)
		return *this;
	const f64 r = 1.0 / std::sqrt((f64)n);
	X = (f32)(X * r);
	Y = (f32)(Y * r);
	Z = (f32)(Z * r);
	W = (f32)(W * r);
	return *this;
}

void quaternion::getMatrix(CMatrix4<f32> &m) const
{
	// Element 4c + r is row r, column c of the rotation.
	m[0] = 1.0f - 2.0f * (Y * Y + Z * Z);
	m[1] = 2.0f * (X * Y + Z * W);
	m[2] = 2.0f * (X * Z - Y * W);
	m[3] = 0.0f;
	m[4] = 2.0f * (X * Y - Z * W);
	m[5] = 1.0f - 2.0f * (X * X + Z * Z);
	m[6] = 2.0f * (Y * Z + X * W);
	m[7] = 0.0f;
	m[8] = 2.0f * (X * Z + Y * W);
	m[9] = 2.0f * (Y * Z - X * W);
	m[10] = 1.0f - 2.0f * (X * X + Y * Y);
	m[11] = 0.0f;
	m[12] = m[13] = m[14] = 0.0f;
	m[15] = 1.0f;
}

quaternion::quaternion(const CMatrix4<f32> &m)
{
	// r(row, column) of the rotation; the largest of the trace and the
	// diagonal picks the component computed first, so that no division is
	// by a small number.
	auto r = [&m](int row, int col) { return (f64)m[4 * col + row]; };
	const f64 trace = r(0, 0) + r(1, 1) + r(2, 2);
	f64 x, y, z, w;
	if (trace > 0) {
		const f64 s = 2.0 * std::sqrt(trace + 1.0);
		w = 0.25 * s;
		x = (r(2, 1) - r(1, 2)) / s;
		y = (r(0, 2) - r(2, 0)) / s;
		z = (r(1, 0) - r(0, 1)) / s;
	} else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
		const f64 s = 2.0 * std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2));
		w = (r(2, 1) - r(1, 2)) / s;
		x = 0.25 * s;
		y = (r(0, 1) + r(1, 0)) / s;
		z = (r(0, 2) + r(2, 0)) / s;
	} else if (r(1, 1) > r(2, 2)) {
		const f64 s = 2.0 * std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2));
		w = (r(0, 2) - r(2, 0)) / s;
		x = (r(0, 1) + r(1, 0)) / s;
		y = 0.25 * s;
		z = (r(1, 2) + r(2, 1)) / s;
	} else {
		const f64 s = 2.0 * std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1));
		w = (r(1, 0) - r(0, 1)) / s;
		x = (r(0, 2) + r(2, 0)) / s;
		y = (r(1, 2) + r(2, 1)) / s;
		z = 0.25 * s;
	}
	X = (f32)x;
	Y = (f32)y;
	Z = (f32)z;
	W = (f32)w;
	normalize();
}

} // namespace core
} // namespace engine
