// Replays every committed fuzz corpus through its harness. Linked into each
// test executable so that the harnesses of that folder are covered.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/fuzz_registry.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

// Last made, first dropped: a fixture may use what one made before it
// holds (the global settings), as at its shutdown.
void drop_fixtures_from(size_t first)
{
	auto &drops = vxtest::fuzz_replay_drops();
	while (drops.size() > first) {
		void (*drop)() = drops.back();
		drops.pop_back();
		drop();
	}
}

} // namespace

TEST(FuzzCorpus, ReplaysEveryCommittedInput)
{
	struct DropFixtures
	{
		~DropFixtures() { drop_fixtures_from(0); }
	} drop_fixtures;
	for (const auto &[name, fn] : vxtest::fuzz_registry()) {
		const std::filesystem::path dir =
				std::filesystem::path(vxtest::test_data_dir()) / "fuzz" / name;
		ASSERT_TRUE(std::filesystem::is_directory(dir))
				<< "harness " << name << " has no corpus at " << dir;
		// Each harness's fixture goes when its corpus is done: two servers
		// of a folder's harnesses, each with the game's settings layer,
		// cannot be alive at once.
		const size_t fixtures_before = vxtest::fuzz_replay_drops().size();
		size_t count = 0;
		for (const auto &entry : std::filesystem::directory_iterator(dir)) {
			if (!entry.is_regular_file())
				continue;
			const std::string bytes = vxtest::read_file(entry.path());
			SCOPED_TRACE(entry.path().string());
			fn(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
			++count;
		}
		drop_fixtures_from(fixtures_before);
		EXPECT_GT(count, 0u) << "empty corpus for " << name;
	}
}
