// Matrices, planes and quaternions: golden values computed in Python
// (fractions.Fraction for exact inverses and plane meeting points, math for
// the look-at axes), properties over seeded random inputs (the seed is
// printed on failure), and the degenerate inputs that must give defined
// results without a division trap.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>
#include <type_traits>

#include "engine/core/matrix4.h"
#include "engine/core/plane3d.h"
#include "engine/core/quaternion.h"

using namespace engine;
using core::matrix4;
using core::plane3df;
using v3 = core::vector3d<f32>;

namespace
{

matrix4 from_elements(std::initializer_list<f32> e)
{
	matrix4 m;
	u32 i = 0;
	for (f32 v : e)
		m[i++] = v;
	return m;
}

void expect_near(const matrix4 &a, const matrix4 &b, f32 tol, const char *what)
{
	for (u32 i = 0; i < 16; ++i)
		EXPECT_NEAR(a[i], b[i], tol) << what << " element " << i;
}

void expect_near(const v3 &a, const v3 &b, f32 tol)
{
	EXPECT_NEAR(a.X, b.X, tol);
	EXPECT_NEAR(a.Y, b.Y, tol);
	EXPECT_NEAR(a.Z, b.Z, tol);
}

// Determinant of the 3x3 rotation part, in double.
f64 det3(const matrix4 &m)
{
	return (f64)m[0] * ((f64)m[5] * m[10] - (f64)m[9] * m[6]) -
			(f64)m[4] * ((f64)m[1] * m[10] - (f64)m[9] * m[2]) +
			(f64)m[8] * ((f64)m[1] * m[6] - (f64)m[5] * m[2]);
}

struct Seeded
{
	Seeded() : seed(std::random_device()()), rng(seed) {}
	f32 uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
	v3 vec(f32 r) { return v3(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }
	u32 seed;
	std::mt19937 rng;
};

} // namespace

TEST(Matrix, LayoutIsSixteenFloatsColumnMajor)
{
	static_assert(sizeof(matrix4) == 16 * sizeof(f32));
	static_assert(std::is_trivially_copyable_v<matrix4>);
	static_assert(sizeof(core::quaternion) == 4 * sizeof(f32));
	static_assert(sizeof(plane3df) == 4 * sizeof(f32));
	static_assert(sizeof(core::vector3d<s16>) == 6);
	// A translation sits in elements 12-14 and moves a point.
	matrix4 m;
	m.setTranslation(v3(1, 2, 3));
	EXPECT_EQ(m.pointer()[12], 1.0f);
	EXPECT_EQ(m.pointer()[14], 3.0f);
	v3 p(10, 20, 30);
	m.transformVect(p);
	EXPECT_EQ(p, v3(11, 22, 33));
	// Element 4c + r is row r, column c: element 4 is the x image of the
	// y axis.
	matrix4 shear;
	shear[4] = 2;
	v3 q(0, 1, 0);
	shear.transformVect(q);
	EXPECT_EQ(q, v3(2, 1, 0));
	EXPECT_EQ(core::IdentityMatrix, matrix4());
}

TEST(Matrix, GoldenValues)
{
	// Python: exact inverse by Gauss-Jordan over fractions.
	const matrix4 m = from_elements({2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 7, 1});
	matrix4 inv;
	ASSERT_TRUE(m.getInverse(inv));
	expect_near(inv, from_elements({0.48f, 0.04f, -0.12f, 0, -0.16f, 0.32f, 0.04f, 0,
			0.04f, -0.08f, 0.24f, 0, -3, 1, -1, 1}), 1e-6f, "inverse");

	// Python: the look-at axes from (1,2,3) to (4,-2,3), up (0,1,0).
	matrix4 view;
	view.buildCameraLookAtMatrixLH(v3(1, 2, 3), v3(4, -2, 3), v3(0, 1, 0));
	expect_near(view, from_elements({0, 0.8f, 0.6f, 0, 0, 0.6f, -0.8f, 0, -1, 0, 0, 0,
			3, -2, 1, 1}), 1e-6f, "look-at");

	// Python: Cramer's rule over fractions gives (-37/10, 9/10, 11/10).
	const plane3df a(1, 2, -1, 3), b(0, 1, 1, -2), c(2, -1, 3, 5);
	v3 point;
	ASSERT_TRUE(a.getIntersectionWithPlanes(b, c, point));
	expect_near(point, v3(-3.7f, 0.9f, 1.1f), 1e-5f);

	// Scale x by 2, turn 90 degrees about z, move by (1,2,3): the plane
	// z = 2 becomes z = 5 and the plane x = 1 becomes y = 4.
	const matrix4 t = from_elements({0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
	plane3df pz(0, 0, 1, -2), px(1, 0, 0, -1);
	t.transformPlane(pz);
	t.transformPlane(px);
	expect_near(pz.Normal, v3(0, 0, 1), 1e-6f);
	EXPECT_NEAR(pz.D, -5, 1e-5f);
	expect_near(px.Normal, v3(0, 1, 0), 1e-6f);
	EXPECT_NEAR(px.D, -4, 1e-5f);
}

TEST(Matrix, InverseTimesMatrixIsIdentity)
{
	Seeded r;
	SCOPED_TRACE(testing::Message() << "seed " << r.seed);
	for (int n = 0; n < 200; ++n) {
		// Well conditioned: a rotation, a scale in [0.5, 2] and a move.
		matrix4 rot, scale, move;
		rot.setRotationRadians(r.vec(3.1f));
		scale[0] = r.uniform(0.5f, 2);
		scale[5] = r.uniform(0.5f, 2);
		scale[10] = r.uniform(0.5f, 2);
		move.setTranslation(r.vec(10));
		const matrix4 m = move * rot * scale;
		matrix4 inv;
		ASSERT_TRUE(m.getInverse(inv));
		expect_near(m * inv, matrix4(), 5e-5f, "M x M^-1");
		expect_near(inv * m, matrix4(), 5e-5f, "M^-1 x M");
	}
}

TEST(Matrix, EulerAnglesRoundTripAwayFromGimbalLock)
{
	Seeded r;
	SCOPED_TRACE(testing::Message() << "seed " << r.seed);
	for (int n = 0; n < 500; ++n) {
		const v3 angles(r.uniform(-3.1f, 3.1f), r.uniform(-1.5f, 1.5f), r.uniform(-3.1f, 3.1f));
		matrix4 m;
		m.setRotationRadians(angles);
		expect_near(m.getRotationRadians(), angles, 2e-4f);
		// A positive scale per axis row changes nothing.
		matrix4 scaled = m;
		const f32 s[3] = {r.uniform(0.1f, 10), r.uniform(0.1f, 10), r.uniform(0.1f, 10)};
		for (u32 i = 0; i < 12; ++i)
			scaled[i] *= s[i / 4];
		expect_near(scaled.getRotationRadians(), angles, 2e-4f);
	}
}

TEST(Matrix, ThreeRandomPlanesMeetAtTheSolvedPoint)
{
	Seeded r;
	SCOPED_TRACE(testing::Message() << "seed " << r.seed);
	for (int n = 0; n < 200; ++n) {
		// Planes through a known point with normals of any length.
		const v3 target = r.vec(50);
		plane3df planes[3];
		for (plane3df &p : planes)
			p = plane3df(target, r.vec(4));
		// Nearly parallel normals make the point ill-defined; skip them.
		const v3 n0 = planes[0].Normal, n1 = planes[1].Normal, n2 = planes[2].Normal;
		const f32 volume = std::fabs(n0.dotProduct(n1.crossProduct(n2)));
		if (volume < 0.2f * n0.getLength() * n1.getLength() * n2.getLength())
			continue;
		v3 out;
		ASSERT_TRUE(planes[0].getIntersectionWithPlanes(planes[1], planes[2], out));
		expect_near(out, target, 2e-3f);
		for (const plane3df &p : planes)
			EXPECT_NEAR(p.getDistanceTo(out) / p.Normal.getLength(), 0, 2e-3f);
	}
}

TEST(Matrix, QuaternionAndMatrixRoundTrip)
{
	Seeded r;
	SCOPED_TRACE(testing::Message() << "seed " << r.seed);
	for (int n = 0; n < 500; ++n) {
		core::quaternion q(r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1));
		q.normalize();
		matrix4 m;
		q.getMatrix(m);
		// The matrix turns a vector as the quaternion does.
		const v3 v = r.vec(10);
		v3 turned = v;
		m.rotateVect(turned);
		expect_near(turned, q * v, 1e-4f);
		// And back: the same rotation (q and -q are one rotation).
		const core::quaternion back(m);
		const f32 sign = back.dotProduct(q) < 0 ? -1.0f : 1.0f;
		EXPECT_NEAR(back.X * sign, q.X, 1e-5f);
		EXPECT_NEAR(back.Y * sign, q.Y, 1e-5f);
		EXPECT_NEAR(back.Z * sign, q.Z, 1e-5f);
		EXPECT_NEAR(back.W * sign, q.W, 1e-5f);
	}
	// Length zero: no division, the quaternion stays zero, its matrix is
	// the identity.
	core::quaternion zero(0, 0, 0, 0);
	zero.normalize();
	EXPECT_EQ(zero, core::quaternion(0, 0, 0, 0));
	matrix4 m;
	m[3] = 7;
	zero.getMatrix(m);
	EXPECT_EQ(m, matrix4());
	const core::quaternion fromZero((matrix4(from_elements({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))));
	EXPECT_FALSE(std::isnan(fromZero.W));
}

TEST(Matrix, InverseRefusesSingularAndKeepsOutputUntouched)
{
	const f32 nan = NAN, inf = INFINITY;
	struct Case
	{
		const char *name;
		matrix4 m;
		bool invertible;
	};
	matrix4 tiny; // determinant 1e-39: a subnormal, singular
	tiny[0] = 1e-39f;
	matrix4 zero_row;
	zero_row[5] = 0;
	matrix4 withNan;
	withNan[6] = nan;
	matrix4 withInf;
	withInf[0] = inf;
	const Case cases[] = {
		{"identity", matrix4(), true},
		{"zero", from_elements({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false},
		{"determinant 1e-39", tiny, false},
		{"second axis zero", zero_row, false},
		{"NaN", withNan, true},
		{"infinite", withInf, true},
	};
	for (const Case &c : cases) {
		matrix4 out = from_elements({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
		const matrix4 before = out;
		EXPECT_EQ(c.m.getInverse(out), c.invertible) << c.name;
		if (!c.invertible) {
			EXPECT_EQ(out, before) << c.name;
		}
	}
	matrix4 out;
	ASSERT_TRUE(withNan.getInverse(out));
	EXPECT_TRUE(std::isnan(out[0]));
	matrix4 id;
	ASSERT_TRUE(matrix4().getInverse(id));
	EXPECT_EQ(id, matrix4());
	// Inverting into itself works too.
	matrix4 self = from_elements({2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 7, 1});
	const matrix4 copy = self;
	ASSERT_TRUE(self.getInverse(self));
	expect_near(self * copy, matrix4(), 1e-6f, "in place");
}

TEST(Matrix, ExactEquality)
{
	matrix4 a, b;
	a[5] = NAN;
	EXPECT_FALSE(a == a);
	EXPECT_TRUE(a != a);
	a = matrix4();
	a[7] = -0.0f;
	b[7] = 0.0f;
	EXPECT_EQ(a, b);
	b[15] = std::nextafter(1.0f, 2.0f);
	EXPECT_NE(a, b);
}

TEST(Matrix, EulerAnglesOfDegenerateMatrices)
{
	EXPECT_EQ(matrix4().getRotationRadians(), v3(0, 0, 0));

	// M[2] = 1 after scale: the gimbal-lock path, X = 0.
	matrix4 lock;
	lock.setRotationRadians(v3(0.3f, -1.5707964f, 0.4f));
	lock[2] = 2; // scale 2 on the first row
	lock[0] = lock[1] = 0;
	const v3 r = lock.getRotationRadians();
	EXPECT_EQ(r.X, 0.0f);
	EXPECT_NEAR(r.Y, -1.5707964f, 1e-6f);
	EXPECT_NEAR(r.Z, std::atan2(-lock[4], lock[5]), 1e-6f);

	// A zero first row takes the tiny inverse scale: finite angles.
	matrix4 flat;
	flat[0] = 0;
	const v3 f = flat.getRotationRadians();
	EXPECT_TRUE(std::isfinite(f.X) && std::isfinite(f.Y) && std::isfinite(f.Z));
	EXPECT_EQ(f, v3(0, 0, 0));
}

TEST(Matrix, RotateFromToTurnsDirectionsAndNeverMirrors)
{
	struct Case
	{
		v3 from, to;
	};
	const Case cases[] = {
		{{1, 0, 0}, {0, 1, 0}},
		{{0, 0, 2}, {3, 0, 0}},
		{{1, 2, 3}, {-2, 0.5f, 1}},
		// Opposite pairs, along the axes and off them.
		{{1, 0, 0}, {-1, 0, 0}},
		{{0, 1, 0}, {0, -3, 0}},
		{{0, 0, 5}, {0, 0, -1}},
		{{1, 1, 1}, {-2, -2, -2}},
		{{0.3f, -0.7f, 0.2f}, {-0.3f, 0.7f, -0.2f}},
		// Equal directions.
		{{1, 2, 3}, {2, 4, 6}},
	};
	for (const Case &c : cases) {
		matrix4 m;
		m.buildRotateFromTo(c.from, c.to);
		EXPECT_NEAR(det3(m), 1.0, 1e-5) << c.from.X << "," << c.from.Y << "," << c.from.Z;
		v3 f = c.from, t = c.to;
		f.normalize();
		t.normalize();
		m.rotateVect(f);
		expect_near(f, t, 1e-5f);
		EXPECT_EQ(m[3], 0.0f);
		EXPECT_EQ(m[12], 0.0f);
		EXPECT_EQ(m[15], 1.0f);
	}
	matrix4 m;
	m.buildRotateFromTo(v3(1, 0, 0), v3(0, 1, 0));
	EXPECT_EQ(m, from_elements({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
	m.buildRotateFromTo(v3(0, 2, 0), v3(0, 5, 0));
	EXPECT_EQ(m, matrix4());
	// A zero vector: no axis, cosine 0, so the rotation part is all zero.
	m.buildRotateFromTo(v3(0, 0, 0), v3(0, 1, 0));
	for (u32 i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
		EXPECT_EQ(m[i], 0.0f) << i;
}

TEST(Matrix, LookAtEdgeCases)
{
	matrix4 m;
	m.buildCameraLookAtMatrixLH(v3(0, 0, 0), v3(0, 0, 1), v3(0, 1, 0));
	EXPECT_EQ(m, matrix4());
	m.buildCameraLookAtMatrixLH(v3(0, 0, -10), v3(0, 0, 0), v3(0, 1, 0));
	matrix4 back;
	back[14] = 10;
	EXPECT_EQ(m, back);

	// Target at the position: every axis zero, only M[15] = 1.
	m.buildCameraLookAtMatrixLH(v3(1, 2, 3), v3(1, 2, 3), v3(0, 1, 0));
	for (u32 i = 0; i < 15; ++i)
		EXPECT_EQ(m[i], 0.0f) << i;
	EXPECT_EQ(m[15], 1.0f);

	// Up parallel to the view: x and y axes vanish, no inverse.
	m.buildCameraLookAtMatrixLH(v3(0, 0, 0), v3(0, 5, 0), v3(0, 1, 0));
	matrix4 inv;
	EXPECT_FALSE(m.getInverse(inv));
	EXPECT_EQ(m[2], 0.0f);
	EXPECT_EQ(m[6], 1.0f);
}

TEST(Plane, ParallelPlanesLeaveThePointUntouched)
{
	const v3 untouched(7, 8, 9);
	struct Case
	{
		const char *name;
		plane3df a, b, c;
	};
	const Case cases[] = {
		{"first two parallel", {0, 0, 1, 0}, {0, 0, 2, -3}, {1, 0, 0, 0}},
		{"first two the same", {0, 1, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 0}},
		{"third parallel to the line", {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 4}},
		{"zero normal", {0, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}},
	};
	for (const Case &c : cases) {
		v3 out = untouched;
		EXPECT_FALSE(c.a.getIntersectionWithPlanes(c.b, c.c, out)) << c.name;
		EXPECT_EQ(out, untouched) << c.name;
	}
}

TEST(Plane, TransformByASingularMatrixUsesTheZeroInverse)
{
	matrix4 flat;
	flat[10] = 0;
	plane3df p(0, 0, 1, -2);
	flat.transformPlane(p);
	// The normal is zero (left unnormalised), so the distance is 0.
	EXPECT_EQ(p.Normal, v3(0, 0, 0));
	EXPECT_EQ(p.D, 0.0f);
}

TEST(Box, TransformedByAMatrixHoldsEveryCorner)
{
	matrix4 m;
	m.setRotationRadians(v3(0.3f, 1.1f, -0.7f));
	m.setTranslation(v3(5, -3, 2));
	core::aabbox3d<f32> box(-1, -2, -3, 4, 5, 6);
	core::aabbox3d<f32> moved = box;
	m.transformBoxEx(moved);
	core::aabbox3d<f32> expected;
	bool first = true;
	for (int i = 0; i < 8; ++i) {
		v3 corner((i & 1) ? box.MaxEdge.X : box.MinEdge.X, (i & 2) ? box.MaxEdge.Y : box.MinEdge.Y,
				(i & 4) ? box.MaxEdge.Z : box.MinEdge.Z);
		m.transformVect(corner);
		if (first)
			expected.reset(corner);
		else
			expected.addInternalPoint(corner);
		first = false;
	}
	expect_near(moved.MinEdge, expected.MinEdge, 1e-4f);
	expect_near(moved.MaxEdge, expected.MaxEdge, 1e-4f);
}

TEST(Vector, NodePositionText)
{
	const std::pair<core::vector3d<s16>, const char *> cases[] = {
		{{-32768, 0, 32767}, "(-32768,0,32767)"},
		{{1, -2, 3}, "(1,-2,3)"},
	};
	for (const auto &[v, text] : cases) {
		std::ostringstream os;
		os << v;
		EXPECT_EQ(os.str(), text);
	}
}
