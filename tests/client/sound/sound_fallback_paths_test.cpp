// Local sound files by name: the candidates under the shipped and the user
// "sounds" folders, each name answered once, and names that would leave
// those folders refused.
#include <gtest/gtest.h>

#include "base/system/porting.h"
#include "client/sound/sound_fallback_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// Points the share and user folders at fresh temporary trees for one test.
class FallbackFolders : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_saved_share = porting::path_share;
		m_saved_user = porting::path_user;
		porting::path_share = m_share.path();
		porting::path_user = m_user.path();
	}
	void TearDown() override
	{
		porting::path_share = m_saved_share;
		porting::path_user = m_saved_user;
	}

	TempDir m_share, m_user;
	std::string m_saved_share, m_saved_user;
};

std::vector<std::string> expected_candidates(const std::string &folder, const std::string &name)
{
	std::vector<std::string> out;
	for (int i = 0; i <= 9; ++i)
		out.push_back(folder + "/sounds/" + name + "." + std::to_string(i) + ".ogg");
	out.push_back(folder + "/sounds/" + name + ".ogg");
	return out;
}

} // namespace

TEST_F(FallbackFolders, CandidatesUnderBothFoldersSortedOnce)
{
	SoundFallbackPathProvider provider;
	const std::vector<std::string> paths = provider.getLocalFallbackPathsForSoundname("dig_stone");
	ASSERT_EQ(paths.size(), 22u);
	std::vector<std::string> want = expected_candidates(m_share.path(), "dig_stone");
	const std::vector<std::string> user = expected_candidates(m_user.path(), "dig_stone");
	want.insert(want.end(), user.begin(), user.end());
	std::sort(want.begin(), want.end());
	EXPECT_EQ(paths, want);
	// Within one folder the numbered files come first.
	EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));

	EXPECT_TRUE(provider.getLocalFallbackPathsForSoundname("dig_stone").empty());
	// Another name is still answered.
	EXPECT_EQ(provider.getLocalFallbackPathsForSoundname("footstep").size(), 22u);
}

TEST_F(FallbackFolders, SameFolderTwiceGivesEachPathOnce)
{
	porting::path_user = porting::path_share;
	SoundFallbackPathProvider provider;
	EXPECT_EQ(provider.getLocalFallbackPathsForSoundname("x"),
			expected_candidates(m_share.path(), "x"));
}

TEST_F(FallbackFolders, NamesThatAreNoPlainNamesGetNoCandidate)
{
	const std::string names[] = {"../../x", "a/b", "a\\b", ".", "", ".hidden", "..", "x/../../y",
			std::string("a\0b", 3), "/etc/passwd"};
	SoundFallbackPathProvider provider;
	LogCapture info(LL_INFO);
	for (const std::string &name : names) {
		SCOPED_TRACE(name);
		EXPECT_TRUE(provider.getLocalFallbackPathsForSoundname(name).empty());
	}
	EXPECT_EQ(info.count("not a plain name"), std::size(names));

	// A long plain name is only a long name; its candidates stay inside.
	const std::string long_name(10000, 'a');
	for (const std::string &path : provider.getLocalFallbackPathsForSoundname(long_name))
		EXPECT_TRUE(path.rfind(m_share.path() + "/sounds/", 0) == 0 ||
				path.rfind(m_user.path() + "/sounds/", 0) == 0);
	EXPECT_TRUE(SoundFallbackPathProvider::isPlainSoundName("default_dig_choppy.2"));
}
