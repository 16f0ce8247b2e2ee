// The base-pack images we draw: the committed files are what the drawing
// script makes, and the engine finds and uses them from the share folder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/system/porting.h"
#include "client/textures/image_source.h"
#include "client/textures/texture_paths.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/texture_test_images.h"

namespace
{

const char *const k_drawn_base_images[] = {"crack_anylength.png"};

TEST(BaseImages, CommittedFilesAreWhatTheScriptDraws)
{
	vxtest::TempDir out;
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tools/make_base_images.py", out.path()});
	ASSERT_EQ(r.exit_status, 0) << r.err;
	for (const char *name : k_drawn_base_images) {
		EXPECT_EQ(vxtest::read_file(out.file(name)),
				vxtest::read_file(vxtest::source_dir() + "/textures/base/pack/" + name)) << name;
	}
}

TEST(BaseImages, CrackStagesComeFromTheShareFolder)
{
	const std::string old_share = porting::path_share;
	porting::path_share = vxtest::source_dir();
	clearTextureNameCache();
	io::IFileSystem *fs = io::createFileSystem();
	video::IVideoDriver *driver = video::createNullDriver(fs, core::dimension2d<u32>(16, 16));
	{
		bool is_base_pack = false;
		EXPECT_NE(getTexturePath("crack_anylength.png", &is_base_pack), "");
		EXPECT_TRUE(is_base_pack);

		ImageSource source(driver);
		std::set<std::string> names;
		vxtest::ImageRef crack(source.generateImage("crack_anylength.png", names));
		ASSERT_NE(crack.get(), nullptr);
		const core::dimension2d<u32> size = crack->getDimension();
		EXPECT_GE(size.Height / size.Width, 4u);
		EXPECT_EQ(size.Height % size.Width, 0u);

		// Every stage cracks a white square somewhere, the last one most.
		size_t previous = 0;
		for (int stage = 0; stage < static_cast<int>(size.Height / size.Width); ++stage) {
			vxtest::ImageRef cracked(source.generateImage(
					"[fill:16x16:#ffffff^[crack:1:" + std::to_string(stage), names));
			ASSERT_NE(cracked.get(), nullptr);
			size_t darkened = 0;
			for (u32 p : vxtest::pixels_of(cracked.get()))
				darkened += p != 0xffffffffu;
			EXPECT_GT(darkened, previous) << "stage " << stage;
			previous = darkened;
		}
	}
	driver->drop();
	fs->drop();
	clearTextureNameCache();
	porting::path_share = old_share;
}

} // namespace
