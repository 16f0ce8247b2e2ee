#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "world/items/metadata.h"

TEST(SimpleMetadata, SetStringChangesOnlyWhenTheValueDoes)
{
	SimpleMetadata m;
	EXPECT_FALSE(m.setString("k", ""));
	EXPECT_FALSE(m.isModified());
	EXPECT_TRUE(m.setString("k", "v"));
	EXPECT_TRUE(m.isModified());
	m.setModified(false);
	EXPECT_FALSE(m.setString("k", "v"));
	EXPECT_FALSE(m.isModified());
	EXPECT_TRUE(m.setString("k", ""));
	EXPECT_FALSE(m.contains("k"));
	EXPECT_TRUE(m.empty());
	m.setModified(false);
	m.clear();
	EXPECT_TRUE(m.isModified());
}

TEST(SimpleMetadata, ReferencesResolveTwoLevelsDeep)
{
	const struct
	{
		std::vector<std::pair<const char *, const char *>> pairs;
		const char *want;
		size_t warnings;
	} cases[] = {
		{{{"x", "${y}"}, {"y", "v"}}, "v", 1},
		{{{"x", "${y}"}}, "", 1},
		{{{"x", "${"}}, "${", 0},
		{{{"x", "$y}"}}, "$y}", 0},
		{{{"x", "${y"}}, "${y", 0},
		{{{"x", "${y}"}, {"y", "${z}"}, {"z", "w"}}, "w", 2},
		{{{"x", "${y}"}, {"y", "${z}"}, {"z", "${q}"}}, "${q}", 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.want);
		SimpleMetadata m;
		for (const auto &p : c.pairs)
			m.setString(p.first, p.second);
		vxtest::LogCapture warnings(LL_WARNING);
		std::string place;
		EXPECT_EQ(m.getString("x", &place), c.want);
		EXPECT_EQ(warnings.lines().size(), c.warnings);
	}
	SimpleMetadata m;
	std::string out = "kept";
	EXPECT_FALSE(m.getStringToRef("absent", out));
	EXPECT_EQ(out, "kept");
}

TEST(SimpleMetadata, EqualityComparesThePairs)
{
	SimpleMetadata a, b;
	a.setString("1", "one");
	a.setString("2", "two");
	b.setString("2", "two");
	b.setString("1", "one");
	EXPECT_TRUE(a == b);
	b.setString("3", "three");
	EXPECT_FALSE(a == b);
	SimpleMetadata c, d;
	c.setString("k", "1");
	d.setString("k", "1 ");
	EXPECT_FALSE(c == d);
}
