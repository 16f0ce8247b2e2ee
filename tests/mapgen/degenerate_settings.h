// Map settings that divide by zero or make floats huge or not finite give
// odd worlds, never undefined conversions (the sanitizer build checks) or
// crashes: each setting alone, read as a world's map_meta.txt would be,
// then two chunks and a few spawn queries.
//
//   vxtest::generate_with_each<vxtest::ValleysWorld, vxtest::GenJob>(
//           {{"mgvalleys_altitude_chill", "0"}});
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/settings/settings.h"
#include "world/common/content_ids.h"

namespace vxtest
{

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
			EXPECT_EQ(job.count(CONTENT_IGNORE) < job.data.vmanip->m_area.getVolume(), true);
		}
		for (s16 x = 0; x < 200; x += 37) {
			mg->getSpawnLevelAtPoint(v2s16(x, -x));
			mg->getGroundLevelAtPoint(v2s16(x, -x));
		}
	}
}

} // namespace vxtest
