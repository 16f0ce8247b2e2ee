// 4x4 matrix of the engine layer: exactly sixteen values, element 4c + r
// standing in row r and column c (column-major), applied to column vectors.
// Elements 0-2, 4-6 and 8-10 are the images of the x, y and z axes and
// 12-14 the translation, so an array of matrices (a skeleton's joints) is
// one block of floats the graphics card takes as it stands.
#pragma once

#include "engine/core/aabbox3d.h"
#include "engine/core/plane3d.h"
#include "engine/core/vector3d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class CMatrix4
{
public:
	// The identity matrix.
	constexpr CMatrix4() : M{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

	T &operator[](u32 index) { return M[index]; }
	const T &operator[](u32 index) const { return M[index]; }

	const T *pointer() const { return M; }
	T *pointer() { return M; }

	// Exact element-wise equality: a NaN differs from everything, -0
	// equals 0.
	bool operator==(const CMatrix4<T> &o) const
	{
		for (u32 i = 0; i < 16; ++i)
			if (M[i] != o.M[i])
				return false;
		return true;
	}
	bool operator!=(const CMatrix4<T> &o) const { return !(*this == o); }

	CMatrix4<T> &makeIdentity() { return *this = CMatrix4<T>(); }

	// this = a * b, summed in a fixed order with no identity shortcut.
	CMatrix4<T> &setbyproduct_nocheck(const CMatrix4<T> &a, const CMatrix4<T> &b)
	{
		const T *m1 = a.M;
		const T *m2 = b.M;
		for (u32 c = 0; c < 4; ++c) {
			for (u32 r = 0; r < 4; ++r) {
				M[4 * c + r] = ((m1[r] * m2[4 * c] + m1[4 + r] * m2[4 * c + 1]) +
							m1[8 + r] * m2[4 * c + 2]) +
						m1[12 + r] * m2[4 * c + 3];
			}
		}
		return *this;
	}

	CMatrix4<T> operator*(const CMatrix4<T> &o) const
	{
		CMatrix4<T> out;
		out.setbyproduct_nocheck(*this, o);
		return out;
	}

	void setTranslation(const vector3d<T> &t)
	{
		M[12] = t.X;
		M[13] = t.Y;
		M[14] = t.Z;
	}
	vector3d<T> getTranslation() const { return vector3d<T>(M[12], M[13], M[14]); }

	// As a point: the axes' images plus the translation.
	void transformVect(vector3d<T> &out, const vector3d<T> &p) const
	{
		out.X = p.X * M[0] + p.Y * M[4] + p.Z * M[8] + M[12];
		out.Y = p.X * M[1] + p.Y * M[5] + p.Z * M[9] + M[13];
		out.Z = p.X * M[2] + p.Y * M[6] + p.Z * M[10] + M[14];
	}
	void transformVect(vector3d<T> &p) const
	{
		const vector3d<T> in = p;
		transformVect(p, in);
	}
	// As a direction: no translation.
	void rotateVect(vector3d<T> &v) const
	{
		const vector3d<T> in = v;
		v.X = in.X * M[0] + in.Y * M[4] + in.Z * M[8];
		v.Y = in.X * M[1] + in.Y * M[5] + in.Z * M[9];
		v.Z = in.X * M[2] + in.Y * M[6] + in.Z * M[10];
	}

	// The smallest axis-aligned box holding the transformed box: each
	// output edge sums the smaller or larger product per element.
	void transformBoxEx(aabbox3d<T> &box) const
	{
		const T amin[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z};
		const T amax[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
		T bmin[3] = {M[12], M[13], M[14]};
		T bmax[3] = {M[12], M[13], M[14]};
		for (u32 r = 0; r < 3; ++r) {
			for (u32 c = 0; c < 3; ++c) {
				const T a = M[4 * c + r] * amin[c];
				const T b = M[4 * c + r] * amax[c];
				bmin[r] += a < b ? a : b;
				bmax[r] += a < b ? b : a;
			}
		}
		box.MinEdge.set(bmin[0], bmin[1], bmin[2]);
		box.MaxEdge.set(bmax[0], bmax[1], bmax[2]);
	}

	// The inverse into out (another object); false, out untouched, when
	// |determinant| is at most the smallest normal float. A NaN
	// determinant is not singular: out becomes NaN.
	bool getInverse(CMatrix4<T> &out) const;

	// The rotation that turns the direction of from into that of to (any
	// lengths). Opposite directions give a half turn about an axis
	// perpendicular to from, never a mirror; a zero vector gives a zero
	// rotation part.
	CMatrix4<T> &buildRotateFromTo(const vector3d<T> &from, const vector3d<T> &to);

	// Euler angles in radians, turning about X first, then Y, then Z.
	// Writes the nine rotation elements only.
	CMatrix4<T> &setRotationRadians(const vector3d<T> &rotation);
	// The angles of the rotation part, each axis row's scale divided out.
	vector3d<T> getRotationRadians() const;

	// Left-handed view matrix of a camera at position looking at target.
	CMatrix4<T> &buildCameraLookAtMatrixLH(const vector3d<T> &position,
			const vector3d<T> &target, const vector3d<T> &up);

	// Moves the plane by this matrix: a point of it transformed, the normal
	// by the transposed inverse (the zero matrix when there is no inverse)
	// and normalised.
	void transformPlane(plane3d<T> &plane) const;

private:
	T M[16];
};

typedef CMatrix4<f32> matrix4;

extern const matrix4 IdentityMatrix;

} // namespace core
} // namespace engine
