// Replays every committed fuzz corpus through its harness. Linked into each
// test executable so that the harnesses of that folder are covered.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/fuzz_registry.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

TEST(FuzzCorpus, ReplaysEveryCommittedInput)
{
	struct DropFixtures
	{
		~DropFixtures()
		{
			for (auto drop : vxtest::fuzz_replay_drops())
				drop();
			vxtest::fuzz_replay_drops().clear();
		}
	} drop_fixtures;
	for (const auto &[name, fn] : vxtest::fuzz_registry()) {
		const std::filesystem::path dir =
				std::filesystem::path(vxtest::test_data_dir()) / "fuzz" / name;
		ASSERT_TRUE(std::filesystem::is_directory(dir))
				<< "harness " << name << " has no corpus at " << dir;
		size_t count = 0;
		for (const auto &entry : std::filesystem::directory_iterator(dir)) {
			if (!entry.is_regular_file())
				continue;
			const std::string bytes = vxtest::read_file(entry.path());
			SCOPED_TRACE(entry.path().string());
			fn(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
			++count;
		}
		EXPECT_GT(count, 0u) << "empty corpus for " << name;
	}
}
