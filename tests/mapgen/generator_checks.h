// Checks every generator passes:
// - map settings that divide by zero or make floats huge or not finite
//   give odd worlds, never undefined conversions (the sanitizer build
//   checks) or crashes;
// - the terrain fills only voxels that still hold ignore.
//
//   vxtest::generate_with_each<vxtest::ValleysWorld, vxtest::GenJob>(
//           {{"mgvalleys_altitude_chill", "0"}});
//   vxtest::expect_terrain_keeps_nodes(world);
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/settings/settings.h"
#include "tests/mapgen/v7_world.h"
#include "world/common/content_ids.h"

namespace vxtest
{

// Each setting alone, read as a world's map_meta.txt would be, then two
// chunks and a few spawn queries.
template <class World, class Job>
void generate_with_each(const std::vector<std::pair<const char *, const char *>> &settings)
{
	for (const auto &[key, value] : settings) {
		SCOPED_TRACE(testing::Message() << key << " = " << value);
		World w;
		Settings s;
		s.set(key, value);
		w.params.readParams(&s);
		auto mg = w.make();
		for (v3s16 b : {v3s16(0, -1, 0), v3s16(3, 2, -4)}) {
			Job job(w, b);
			mg->makeChunk(&job.data);
			EXPECT_LT(job.count(CONTENT_IGNORE), (u32)job.data.vmanip->m_area.getVolume());
		}
		for (s16 x = 0; x < 200; x += 37) {
			mg->getSpawnLevelAtPoint(v2s16(x, -x));
			mg->getGroundLevelAtPoint(v2s16(x, -x));
		}
	}
}

// The terrain writes only voxels that still hold ignore: bricks set below,
// above and inside the chunk stay, while it still makes stone.
template <class W>
void expect_terrain_keeps_nodes(W &w)
{
	auto mg = w.make();
	GenJob job(w, v3s16(-1, -1, -1));
	const v3s16 marks[] = {v3s16(0, -17, 0), v3s16(0, 16 + 16, 0), v3s16(3, 0, 3)};
	for (v3s16 p : marks)
		job.at(p) = MapNode(w.brick);
	mg->makeChunk(&job.data);
	for (v3s16 p : marks)
		EXPECT_EQ(job.at(p).getContent(), w.brick);
	EXPECT_GT(job.count(w.stone), 0u);
}

} // namespace vxtest
