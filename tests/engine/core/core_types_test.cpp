#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "engine/IReferenceCounted.h"
#include "engine/core/aabbox3d.h"
#include "engine/core/dimension2d.h"
#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/io/path.h"
#include "engine/video/SColor.h"

using namespace engine;

TEST(CoreTypes, LayoutsAreTheirComponentsInOrder)
{
	static_assert(sizeof(core::vector3d<f32>) == 3 * sizeof(f32));
	static_assert(sizeof(core::vector3d<s16>) == 3 * sizeof(s16));
	static_assert(sizeof(core::vector2d<s32>) == 2 * sizeof(s32));
	static_assert(sizeof(core::dimension2d<u32>) == 2 * sizeof(u32));
	static_assert(sizeof(core::aabbox3d<f32>) == 6 * sizeof(f32));
	static_assert(sizeof(video::SColor) == 4);
	static_assert(std::is_trivially_copyable_v<core::vector3d<f32>>);

	const core::vector3d<f32> v(1, 2, 3);
	const f32 *p = &v.X;
	EXPECT_EQ(p[1], 2.0f);
	EXPECT_EQ(p[2], 3.0f);
	const core::aabbox3d<f32> b(1, 2, 3, 4, 5, 6);
	EXPECT_EQ((&b.MinEdge.X)[3], 4.0f);
}

TEST(CoreTypes, VectorArithmetic)
{
	const core::vector3d<f32> a(1, 2, 3), b(4, -5, 6);
	EXPECT_EQ(a.dotProduct(b), 4 - 10 + 18);
	EXPECT_EQ(a.crossProduct(b), core::vector3d<f32>(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
	EXPECT_EQ(a + b, core::vector3d<f32>(5, -3, 9));
	EXPECT_EQ(b * 2.0f, 2.0f * b);
	EXPECT_EQ(core::vector3d<s16>(3, 4, 0).getLengthSQ(), 25);
	EXPECT_FLOAT_EQ(core::vector2d<f32>(3, 4).getLength(), 5.0f);
	EXPECT_TRUE(core::vector3d<s16>(1, 2, 3) < core::vector3d<s16>(1, 3, 0));
}

TEST(CoreTypes, NormalizeLeavesZeroAloneAndUsesDoubleInverse)
{
	core::vector3d<f32> zero;
	zero.normalize();
	EXPECT_EQ(zero, core::vector3d<f32>(0, 0, 0));

	core::vector3d<f32> v(3, 0, 4);
	v.normalize();
	EXPECT_FLOAT_EQ(v.X, 0.6f);
	EXPECT_FLOAT_EQ(v.Z, 0.8f);

	const core::vector3d<f32> w(1e-3f, 2e-3f, 2e-3f);
	core::vector3d<f32> n = w;
	n.normalize();
	const double r = 1.0 / std::sqrt((double)w.getLengthSQ());
	EXPECT_EQ(n.X, (f32)(w.X * r));
	EXPECT_EQ(n.Y, (f32)(w.Y * r));
}

TEST(CoreTypes, BoxGrowsOverPointsAndBoxes)
{
	core::aabbox3d<f32> box;
	EXPECT_TRUE(box.isEmpty());
	box.reset(core::vector3d<f32>(1, 1, 1));
	box.addInternalPoint(core::vector3d<f32>(-1, 2, NAN));
	EXPECT_EQ(box.MinEdge, core::vector3d<f32>(-1, 1, 1));
	EXPECT_EQ(box.MaxEdge, core::vector3d<f32>(1, 2, 1));
	EXPECT_FALSE(box.isEmpty());

	box.addInternalBox(core::aabbox3d<f32>(0, 0, 0, 5, 0, 0));
	EXPECT_EQ(box.MinEdge, core::vector3d<f32>(-1, 0, 0));
	EXPECT_EQ(box.MaxEdge, core::vector3d<f32>(5, 2, 1));
	EXPECT_TRUE(box.isPointInside(core::vector3d<f32>(0, 1, 0.5f)));

	EXPECT_TRUE(core::aabbox3d<f32>(0, 0, 0, 0.0000005f, 0, 0).isEmpty());
}

TEST(CoreTypes, DimensionAndColour)
{
	const core::dimension2d<u32> d(800, 600);
	EXPECT_EQ(d.getArea(), 480000u);
	EXPECT_EQ(core::dimension2d<f32>(d), core::dimension2d<f32>(800.0f, 600.0f));

	video::SColor c(0x80, 0x10, 0x20, 0x30);
	EXPECT_EQ(c.color, 0x80102030u);
	c.setGreen(0xFF);
	EXPECT_EQ(c.color, 0x8010FF30u);
	EXPECT_EQ(c.getAlpha(), 0x80u);
	EXPECT_EQ(c.getBlue(), 0x30u);
}

TEST(CoreTypes, PathHoldsEightBitFileNames)
{
	io::path p("screenshots/shot.png");
	EXPECT_EQ(p.size(), 20u);
	EXPECT_EQ(p.findLast('.'), 16);
	EXPECT_EQ(p.subString(12, 4), io::path("shot"));
	EXPECT_STREQ((p + io::path(".bak")).c_str(), "screenshots/shot.png.bak");
	EXPECT_EQ(io::path(nullptr).size(), 0u);
}

namespace
{
struct Counted : IReferenceCounted
{
	explicit Counted(bool *gone) : m_gone(gone) {}
	~Counted() override { *m_gone = true; }
	bool *m_gone;
};
} // namespace

TEST(CoreTypes, LastDropDeletes)
{
	bool gone = false;
	Counted *c = new Counted(&gone);
	EXPECT_EQ(c->getReferenceCount(), 1);
	c->grab();
	EXPECT_FALSE(c->drop());
	EXPECT_FALSE(gone);
	EXPECT_TRUE(c->drop());
	EXPECT_TRUE(gone);
}
