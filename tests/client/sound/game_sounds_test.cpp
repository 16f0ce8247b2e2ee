// The sounds our game and the main menu ship: the committed files are what
// the synthesis script makes, byte for byte, and each is a sound the
// client's decoder takes: mono, 16 kHz, under a second.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "client/sound/ogg_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

const char *const k_sound_folders[] = {"games/stonefield/mods/sf_base/sounds",
	"games/stonefield/mods/sf_player/sounds", "sounds"};

// Relative path -> bytes of every file in the sound folders below root.
std::map<std::string, std::string> sound_files(const std::string &root)
{
	std::map<std::string, std::string> files;
	for (const char *folder : k_sound_folders) {
		const std::filesystem::path dir = std::filesystem::path(root) / folder;
		if (!std::filesystem::exists(dir))
			continue;
		for (const auto &e : std::filesystem::directory_iterator(dir))
			files[std::string(folder) + "/" + e.path().filename().string()] =
					vxtest::read_file(e.path().string());
	}
	return files;
}

} // namespace

TEST(GameSounds, CommittedFilesAreWhatTheScriptMakes)
{
	vxtest::TempDir out;
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tools/make_stonefield_sounds.py", out.path()});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	const auto made = sound_files(out.path());
	const auto committed = sound_files(vxtest::source_dir());
	ASSERT_FALSE(made.empty());
	for (const auto &[name, bytes] : made) {
		auto it = committed.find(name);
		ASSERT_NE(it, committed.end()) << name << " is made but not committed";
		EXPECT_TRUE(it->second == bytes) << name << " differs from what the script makes";
	}
	EXPECT_EQ(made.size(), committed.size()) << "a committed sound the script does not make";
	for (const char *name : {"sounds/menu_click.ogg", "games/stonefield/mods/sf_base/sounds/sf_base_dig_stone.ogg",
			     "games/stonefield/mods/sf_player/sounds/player_damage.ogg"})
		EXPECT_EQ(committed.count(name), 1u) << name;

	for (const auto &[name, bytes] : committed) {
		sound::RAIIOggFile file;
		ASSERT_EQ(ov_fopen((vxtest::source_dir() + "/" + name).c_str(), file.get()), 0) << name;
		file.setNeedsClear();
		const std::optional<sound::OggFileDecodeInfo> info = file.getDecodeInfo(name);
		ASSERT_TRUE(info) << name;
		EXPECT_FALSE(info->is_stereo) << name;
		EXPECT_EQ(info->freq, 16000) << name;
		EXPECT_GT(info->length_seconds, 0.02f) << name;
		EXPECT_LT(info->length_seconds, 1.0f) << name;
	}
}
