// Texture strings from a hostile server: any bytes go through the whole
// composition with a small texture pack behind them. The work a string may
// ask for is a sixty-fourth of the game's, so that strings reach their
// refusal within milliseconds, and every string is first estimated: what
// the estimate finds (an image or none, its size, the work, the refusal)
// must be what making it gives, or the harness stops.
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "client/textures/image_modifiers.h"
#include "client/textures/image_source.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/fuzz.h"

namespace
{

constexpr u64 k_fuzz_work_limit = k_max_image_work_per_string / 64;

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
		source->setWorkLimit(k_fuzz_work_limit);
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

// Where the estimate and the image part ways, the input is kept.
void estimate_must_hold(bool holds)
{
	if (!holds)
		std::abort();
}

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
	ImageSource &source = *g_texture_string_fuzz_pack->source;
	const std::string_view text(reinterpret_cast<const char *>(data), size);
	const ImageEstimate estimate = source.estimateImage(text);
	std::set<std::string> names;
	video::IImage *image = source.generateImage(text, names);
	// Inline data the estimate reads only the header of (a PNG whose
	// pixels do not decode, data of another format the driver takes) may
	// come out otherwise.
	if (text.find("[png:") == std::string_view::npos) {
		estimate_must_hold(estimate.made == (image != nullptr));
		estimate_must_hold(!image || estimate.size == image->getDimension());
		estimate_must_hold(estimate.refused || estimate.work == source.lastWork());
	}
	if (image)
		image->drop();
	return 0;
}
