// The matrix operations that carry real arithmetic: inversion, rotation
// from one direction to another, Euler angles both ways, the look-at view
// matrix and moving planes. Only the float matrix exists; it is instantiated
// here once.
#include "engine/core/matrix4.h"

#include <cmath>
#include <limits>

namespace engine
{
namespace core
{

const matrix4 IdentityMatrix;

template <class T>
bool CMatrix4<T>::getInverse(CMatrix4<T> &out) const
{
	const T *m = M;
	// 2x2 minors of the first two rows (as the elements run, 0-7) against
	// the complementary minors of the last two (8-15): Laplace expansion.
	const T s0 = m[0] * m[5] - m[1] * m[4];
	const T s1 = m[0] * m[6] - m[2] * m[4];
	const T s2 = m[0] * m[7] - m[3] * m[4];
	const T s3 = m[1] * m[6] - m[2] * m[5];
	const T s4 = m[1] * m[7] - m[3] * m[5];
	const T s5 = m[2] * m[7] - m[3] * m[6];
	const T c5 = m[10] * m[15] - m[11] * m[14];
	const T c4 = m[9] * m[15] - m[11] * m[13];
	const T c3 = m[9] * m[14] - m[10] * m[13];
	const T c2 = m[8] * m[15] - m[11] * m[12];
	const T c1 = m[8] * m[14] - m[10] * m[12];
	const T c0 = m[8] * m[13] - m[9] * m[12];

	const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
	// Written so that a NaN determinant is not singular.
	if (std::fabs(det) <= std::numeric_limits<f32>::min())
		return false;
	const T d = T(1) / det;

	// The adjugate times 1/det; the elements of out are formed first so
	// that out may even be this matrix.
	T r[16];
	r[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * d;
	r[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * d;
	r[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * d;
	r[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * d;
	r[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * d;
	r[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * d;
	r[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * d;
	r[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * d;
	r[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * d;
	r[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * d;
	r[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * d;
	r[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * d;
	r[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * d;
	r[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * d;
	r[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * d;
	r[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * d;
	for (u32 i = 0; i < 16; ++i)
		out.M[i] = r[i];
	return true;
}

template <class T>
CMatrix4<T> &CMatrix4<T>::buildRotateFromTo(const vector3d<T> &from, const vector3d<T> &to)
{
	vector3d<T> f = from;
	vector3d<T> t = to;
	f.normalize();
	t.normalize();

	// vs = t x f, whose length is the sine; v the unit axis.
	vector3d<T> vs = t.crossProduct(f);
	vector3d<T> v = vs;
	v.normalize();
	const T ca = f.dotProduct(t);

	if (v.getLengthSQ() == 0 && ca < 0) {
		// Opposite directions: no axis from the cross product. A half turn
		// about an axis perpendicular to from (crossed with the unit axis
		// it is least aligned with) is a rotation, where the diagonal -1
		// would mirror.
		const T ax = std::fabs(f.X), ay = std::fabs(f.Y), az = std::fabs(f.Z);
		vector3d<T> least(1, 0, 0);
		if (ay < ax && ay <= az)
			least.set(0, 1, 0);
		else if (az < ax && az < ay)
			least.set(0, 0, 1);
		vector3d<T> a = f.crossProduct(least);
		a.normalize();
		const T axis[3] = {a.X, a.Y, a.Z};
		for (u32 c = 0; c < 3; ++c)
			for (u32 r = 0; r < 3; ++r)
				M[4 * c + r] = 2 * axis[r] * axis[c] - (r == c ? T(1) : T(0));
	} else {
		vector3d<T> vt = v * (T(1) - ca);
		M[0] = vt.X * v.X + ca;
		M[5] = vt.Y * v.Y + ca;
		M[10] = vt.Z * v.Z + ca;
		vt.X *= v.Y;
		vt.Z *= v.X;
		vt.Y *= v.Z;
		M[1] = vt.X - vs.Z;
		M[2] = vt.Z + vs.Y;
		M[4] = vt.X + vs.Z;
		M[6] = vt.Y - vs.X;
		M[8] = vt.Z - vs.Y;
		M[9] = vt.Y + vs.X;
	}
	M[3] = M[7] = M[11] = 0;
	M[12] = M[13] = M[14] = 0;
	M[15] = 1;
	return *this;
}

template <class T>
CMatrix4<T> &CMatrix4<T>::setRotationRadians(const vector3d<T> &rotation)
{
	const T sx = std::sin(rotation.X), cx = std::cos(rotation.X);
	const T sy = std::sin(rotation.Y), cy = std::cos(rotation.Y);
	const T sz = std::sin(rotation.Z), cz = std::cos(rotation.Z);

	M[0] = cy * cz;
	M[1] = cy * sz;
	M[2] = -sy;
	M[4] = sx * sy * cz - cx * sz;
	M[5] = sx * sy * sz + cx * cz;
	M[6] = sx * cy;
	M[8] = cx * sy * cz + sx * sz;
	M[9] = cx * sy * sz - sx * cz;
	M[10] = cx * cy;
	return *this;
}

// 1 / scale of an axis row; a vanishing row takes the inverse of the
// largest float instead of dividing by zero.
template <class T>
static f64 inverse_row_scale(T a, T b, T c)
{
	const T s = std::sqrt(a * a + b * b + c * c);
	if (std::fabs(s) <= T(0.000001))
		return 1.0 / static_cast<f64>(std::numeric_limits<f32>::max());
	return 1.0 / static_cast<f64>(s);
}

template <class T>
vector3d<T> CMatrix4<T>::getRotationRadians() const
{
	const f64 ix = inverse_row_scale(M[0], M[1], M[2]);
	f64 s = M[2] * ix;
	if (s > 1.0)
		s = 1.0;
	else if (s < -1.0)
		s = -1.0;

	f64 x, z;
	if (std::fabs(std::fabs(s) - 1.0) <= 0.00000001) {
		// Gimbal lock: X and Z turn about the same axis; all of it is Z.
		x = 0;
		z = std::atan2(-static_cast<f64>(M[4]), static_cast<f64>(M[5]));
	} else {
		const f64 iy = inverse_row_scale(M[4], M[5], M[6]);
		const f64 iz = inverse_row_scale(M[8], M[9], M[10]);
		x = std::atan2(M[6] * iy, M[10] * iz);
		z = std::atan2(M[1] * ix, M[0] * ix);
	}
	const f64 y = -static_cast<f64>(static_cast<f32>(std::asin(s)));
	return vector3d<T>(static_cast<T>(x), static_cast<T>(y), static_cast<T>(z));
}

template <class T>
CMatrix4<T> &CMatrix4<T>::buildCameraLookAtMatrixLH(const vector3d<T> &position,
		const vector3d<T> &target, const vector3d<T> &up)
{
	vector3d<T> zaxis = target - position;
	zaxis.normalize();
	vector3d<T> xaxis = up.crossProduct(zaxis);
	xaxis.normalize();
	const vector3d<T> yaxis = zaxis.crossProduct(xaxis);

	M[0] = xaxis.X;
	M[1] = yaxis.X;
	M[2] = zaxis.X;
	M[3] = 0;
	M[4] = xaxis.Y;
	M[5] = yaxis.Y;
	M[6] = zaxis.Y;
	M[7] = 0;
	M[8] = xaxis.Z;
	M[9] = yaxis.Z;
	M[10] = zaxis.Z;
	M[11] = 0;
	M[12] = -xaxis.dotProduct(position);
	M[13] = -yaxis.dotProduct(position);
	M[14] = -zaxis.dotProduct(position);
	M[15] = 1;
	return *this;
}

template <class T>
void CMatrix4<T>::transformPlane(plane3d<T> &plane) const
{
	vector3d<T> member;
	transformVect(member, plane.Normal * -plane.D);

	CMatrix4<T> inv;
	if (!getInverse(inv)) {
		for (u32 i = 0; i < 16; ++i)
			inv.M[i] = 0;
	}
	const vector3d<T> n = plane.Normal;
	vector3d<T> normal(inv.M[0] * n.X + inv.M[1] * n.Y + inv.M[2] * n.Z,
			inv.M[4] * n.X + inv.M[5] * n.Y + inv.M[6] * n.Z,
			inv.M[8] * n.X + inv.M[9] * n.Y + inv.M[10] * n.Z);
	normal.normalize();
	plane.Normal = normal;
	plane.D = -member.dotProduct(normal);
}

template class CMatrix4<f32>;

} // namespace core
} // namespace engine
