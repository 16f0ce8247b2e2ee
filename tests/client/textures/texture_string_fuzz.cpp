// Texture strings from a hostile server: any bytes go through the whole
// composition with a small texture pack behind them.
#include <set>
#include <string>
#include <string_view>

#include "client/textures/image_source.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/fuzz.h"

namespace
{

struct TextureStringFuzzPack
{
	TextureStringFuzzPack() :
		fs(io::createFileSystem()), driver(video::createNullDriver(fs, core::dimension2d<u32>(64, 64)))
	{
		// Two images written by the engine's own encoder: the harness runs
		// without subprocesses.
		vxtest::ImageRef red = vxtest::filled_image(16, 16, 0xffff0000u);
		vxtest::ImageRef half = vxtest::filled_image(8, 32, 0x800000ffu);
		driver->writeImageToFile(red.get(), io::path(tree.file("A/a.png").c_str()));
		driver->writeImageToFile(half.get(), io::path(tree.file("B/sub/b.png").c_str()));
		source = new ImageSource(driver);
	}
	~TextureStringFuzzPack()
	{
		delete source;
		driver->drop();
		fs->drop();
	}

	vxtest::TexturePackTree tree;
	io::IFileSystem *fs;
	video::IVideoDriver *driver;
	ImageSource *source = nullptr;
};

TextureStringFuzzPack *g_texture_string_fuzz_pack = nullptr;

} // namespace

VX_FUZZ_TARGET(texture_string)
{
	if (!g_texture_string_fuzz_pack) {
		g_texture_string_fuzz_pack = new TextureStringFuzzPack();
		vxtest::at_fuzz_replay_end([] {
			delete g_texture_string_fuzz_pack;
			g_texture_string_fuzz_pack = nullptr;
		});
	}
	std::set<std::string> names;
	video::IImage *image = g_texture_string_fuzz_pack->source->generateImage(
			std::string_view(reinterpret_cast<const char *>(data), size), names);
	if (image)
		image->drop();
	return 0;
}
