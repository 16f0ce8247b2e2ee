// The base-pack images we draw: the committed files are what the drawing
// script makes, and the engine finds and uses them from the share folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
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

// The images the engine asks the base pack for by these names; each is
// drawn by the script.
struct BaseImageCase
{
	const char *name;
	// At least this many pixels each way.
	u32 min_side;
	// Must have see-through pixels (masks, overlays, marks drawn over the
	// scene).
	bool needs_alpha;
};
const BaseImageCase k_drawn_base_images[] = {
	{"crack_anylength.png", 16, true},
	{"blank.png", 1, true},
	{"unknown_node.png", 16, false},
	{"wieldhand.png", 16, true},
	{"no_texture.png", 16, false},
	{"no_texture_airlike.png", 16, true},
	{"crosshair.png", 16, true},
	{"object_crosshair.png", 16, true},
	{"halo.png", 16, true},
	// The minimap reads a 512 x 512 region of its masks.
	{"minimap_mask_round.png", 512, true},
	{"minimap_mask_square.png", 512, false},
	{"minimap_overlay_round.png", 512, true},
	{"minimap_overlay_square.png", 512, true},
	{"player_marker.png", 16, true},
	{"object_marker_red.png", 8, true},
	{"dig_btn.png", 32, true}, {"place_btn.png", 32, true}, {"jump_btn.png", 32, true},
	{"down.png", 32, true}, {"zoom.png", 32, true}, {"aux1_btn.png", 32, true},
	{"overflow_btn.png", 32, true}, {"chat_btn.png", 32, true}, {"inventory_btn.png", 32, true},
	{"drop_btn.png", 32, true}, {"exit_btn.png", 32, true}, {"fly_btn.png", 32, true},
	{"fast_btn.png", 32, true}, {"noclip_btn.png", 32, true}, {"debug_btn.png", 32, true},
	{"camera_btn.png", 32, true}, {"rangeview_btn.png", 32, true}, {"minimap_btn.png", 32, true},
	{"chat_hide_btn.png", 32, true}, {"chat_show_btn.png", 32, true},
	{"joystick_bg.png", 64, true}, {"joystick_center.png", 32, true}, {"joystick_off.png", 64, true},
	// The sky samples its tone maps across 512 pixels of the top row.
	{"sun.png", 32, true}, {"moon.png", 32, true}, {"sun_tonemap.png", 1, false},
	{"moon_tonemap.png", 1, false}, {"sunrisebg.png", 16, true},
	{"progress_bar.png", 24, true}, {"progress_bar_bg.png", 24, false}, {"logo.png", 64, true},
};

TEST(BaseImages, CommittedFilesAreWhatTheScriptDraws)
{
	vxtest::TempDir out;
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tools/make_base_images.py", out.path()});
	ASSERT_EQ(r.exit_status, 0) << r.err;
	for (const BaseImageCase &c : k_drawn_base_images) {
		EXPECT_EQ(vxtest::read_file(out.file(c.name)),
				vxtest::read_file(vxtest::source_dir() + "/textures/base/pack/" + c.name)) << c.name;
	}
	// Nothing drawn is left uncommitted, nothing committed undrawn.
	std::set<std::string> drawn, committed;
	for (const auto &e : std::filesystem::directory_iterator(out.path()))
		drawn.insert(e.path().filename().string());
	for (const auto &e : std::filesystem::directory_iterator(vxtest::source_dir() + "/textures/base/pack"))
		if (e.path().extension() == ".png")
			committed.insert(e.path().filename().string());
	EXPECT_EQ(drawn, committed);
}

// From the build tree's share folder, as the client finds them: decoded by
// our PNG codec and read by ImageMagick's identify.
TEST(BaseImages, ShippedImagesDecodeWithUsableSizes)
{
	// The share folder is the one above the program's bin folder.
	const std::string pack =
			std::filesystem::path(VX_VOXARA_BINARY).parent_path().parent_path().string() +
			"/textures/base/pack/";
	io::IFileSystem *fs = io::createFileSystem();
	video::IVideoDriver *driver = video::createNullDriver(fs, core::dimension2d<u32>(16, 16));
	std::map<std::string, u32> widths;
	for (const BaseImageCase &c : k_drawn_base_images) {
		SCOPED_TRACE(c.name);
		vxtest::ImageRef image(driver->createImageFromFile(io::path((pack + c.name).c_str())));
		ASSERT_NE(image.get(), nullptr);
		EXPECT_EQ(image->getColorFormat(), video::ECF_A8R8G8B8);
		const core::dimension2d<u32> size = image->getDimension();
		EXPECT_GE(size.Width, c.min_side);
		EXPECT_GE(size.Height, c.min_side);
		size_t see_through = 0;
		for (u32 p : vxtest::pixels_of(image.get()))
			see_through += (p >> 24) != 0xff;
		if (c.needs_alpha) {
			EXPECT_GT(see_through, 0u);
		}
		// The blank image is see-through everywhere: alpha 0, not just below 255.
		if (std::string(c.name) == "blank.png") {
			for (u32 p : vxtest::pixels_of(image.get()))
				EXPECT_EQ(p >> 24, 0u);
		}
		widths[c.name] = size.Width;
	}
	// One identify run for all: its start costs more than an image.
	std::vector<std::string> args{"-format", "%f %w %h %A\n"};
	for (const BaseImageCase &c : k_drawn_base_images)
		args.push_back(pack + c.name);
	const vxtest::ProcessResult id = vxtest::run_process("identify", args);
	ASSERT_EQ(id.exit_status, 0) << id.err;
	std::istringstream lines(id.out);
	std::string file, alpha;
	u32 width, height;
	size_t seen = 0;
	while (lines >> file >> width >> height >> alpha) {
		++seen;
		EXPECT_EQ(width, widths[file]) << file;
		// ImageMagick 6 says "Blend" or "True" for an alpha channel.
		EXPECT_TRUE(alpha == "Blend" || alpha == "True") << file << ": " << alpha;
	}
	EXPECT_EQ(seen, std::size(k_drawn_base_images));
	driver->drop();
	fs->drop();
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
