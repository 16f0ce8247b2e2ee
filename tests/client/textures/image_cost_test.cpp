// The cost of a texture string found before it is made: for every
// modifier, its failures, groups, escapes, the caps on a new image and on
// a string's images, and the work bound itself, the estimate gives what
// making the string then gives: whether there is an image, its size, the
// work counted, and the refusal.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/encoding/base64.h"
#include "base/encoding/png.h"
#include "base/settings/settings.h"
#include "client/textures/image_modifiers.h"
#include "client/textures/image_source.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"

namespace
{

using vxtest::ImageRef;

class CostFixture
{
public:
	CostFixture() :
		m_fs(io::createFileSystem()), m_driver(video::createNullDriver(m_fs, core::dimension2d<u32>(64, 64)))
	{
		write("A/a.png", 16, 16, 0xffff0000u);
		write("B/sub/b.png", 8, 32, 0x800000ffu);
		// Four stages of 16 x 16.
		write("A/crack_anylength.png", 16, 64, 0x80ffffffu);
	}
	~CostFixture()
	{
		m_driver->drop();
		m_fs->drop();
	}
	video::IVideoDriver *driver() const { return m_driver; }

private:
	void write(const std::string &name, u32 w, u32 h, u32 argb)
	{
		ASSERT_TRUE(m_driver->writeImageToFile(vxtest::filled_image(w, h, argb).get(),
				io::path(m_tree.file(name).c_str())));
	}

	vxtest::TexturePackTree m_tree;
	io::IFileSystem *m_fs;
	video::IVideoDriver *m_driver;
};

std::string inline_png(u32 w, u32 h)
{
	const std::vector<u8> pixels(size_t(w) * h * 4, 0x7f);
	return "[png:" + base64_encode(encodePNG(pixels.data(), w, h, 6));
}

std::string repeated(const std::string &head, const std::string &part, int times)
{
	std::string text = head;
	for (int i = 0; i < times; ++i)
		text += part;
	return text;
}

void expect_estimate_is_what_making_gives(ImageSource &source, const std::string &text)
{
	SCOPED_TRACE(text.substr(0, 120));
	const ImageEstimate estimate = source.estimateImage(text);
	std::set<std::string> names;
	ImageRef image(source.generateImage(text, names));
	// What the last outermost string counted stays readable after it.
	const u64 work = imageWorkUsed();
	EXPECT_EQ(estimate.made, image.get() != nullptr);
	if (image.get())
		EXPECT_EQ(estimate.size, image->getDimension());
	if (!estimate.refused)
		EXPECT_EQ(estimate.work, work);
	// A string past its work makes nothing, and is found so again.
	if (estimate.refused)
		EXPECT_EQ(image.get(), nullptr);
	EXPECT_EQ(source.estimateImage(text).refused, estimate.refused);
}

} // namespace

TEST(ImageCost, TheEstimateIsWhatMakingTheStringGives)
{
	CostFixture files;
	ImageSource source(files.driver());
	const std::string at_bound = repeated("[fill:255x257:#804020", "^[invert:rgb", 4095);
	const std::string rows[] = {
		// Names, layers and groups.
		"a.png", "a.png^b.png", "b.png^a.png", "missing.png", "a.png^missing.png", "", "^a.png",
		"a.png^", "a.png^(b.png)", "(b.png)^a.png", "a.png^(b.png", "a.png)^b.png", "a.png\\^b.png",
		"((a.png^b.png)^[invert:r)^[brighten", "a.png^(missing.png^[brighten)", "a.png^([brighten)",
		repeated("", "(", 70) + "a.png" + repeated("", ")", 70),
		// Every modifier, with and without a base, and its failures.
		"[crack:1:2", "a.png^[crack:4:1", "a.png^[cracko:2:4:1", "a.png^[crack:-1:1",
		"[combine:32x16:0,0=a.png:16,0=b.png", "[combine:0x16:0,0=a.png", "[combine:16x99999",
		"a.png^[combine:8x8:4,4=b.png:100,100=a.png", "[combine:16x16:0,0=missing.png:-20,-20=a.png",
		"[combine:16x16:0,0=a.png\\^[invert\\:r:2,2=(b.png", "[combine:16x16:0,0=[brighten",
		"[fill:8x4:#ff0000", "a.png^[fill:4x4:2,2:#00ff00", "a.png^[fill:4x4:20,2:#00ff00",
		"[fill:4x4:bad", "[fill:4x4:1,1:bad", "[fill:0x4:#ff0000", "a.png^[fill:4x4:#ff000080",
		"a.png^[brighten", "[brighten", "a.png^[noalpha", "a.png^[makealpha:1,2,3", "b.png^[transformR90",
		"b.png^[transformFXR90", "b.png^[transform7", "[transformR90",
		"[inventorycube{a.png{b.png{a.png", "a.png^[inventorycube{a.png{a.png{a.png",
		"[inventorycube{a.png{missing.png{b.png&[invert:r", "[inventorycube{a.png{[brighten{b.png",
		"[inventorycube{" + inline_png(200, 3).substr(0) + "{a.png{a.png",
		"[lowpart:50:b.png", "a.png^[lowpart:30:b.png", "[lowpart:50:missing.png", "[lowpart:50:[brighten",
		"b.png^[verticalframe:4:1", "b.png^[verticalframe:0:9", "b.png^[verticalframe:64:70",
		"a.png^[mask:b.png", "a.png^[mask:[brighten", "b.png^[mask:a.png^[invert:g",
		"a.png^[multiply:#ff8000", "a.png^[multiply:nonsense", "a.png^[screen:#102030",
		"a.png^[colorize:#ff0000:128", "a.png^[colorize:#ff0000:alpha", "a.png^[colorize:zz",
		"a.png^[applyfiltersformesh", "a.png^[resize:7x9", "a.png^[resize:0x9", "a.png^[resize:23001x1",
		"a.png^[opacity:128", "a.png^[invert:rgba", "a.png^[sheet:2x2:1,1", "a.png^[sheet:2x2:3,1",
		"a.png^[sheet:40x40:1,1", "a.png^[sheet:0x2:0,0", inline_png(4, 2), "a.png^" + inline_png(4, 2),
		"a.png^" + inline_png(32, 2), "[png:!!!", "[png:" + base64_encode("not a png at all, no"),
		"a.png^[hsl:30:20:10", "a.png^[colorizehsl:120", "a.png^[overlay:b.png", "b.png^[hardlight:a.png",
		"a.png^[overlay:[brighten", "a.png^[contrast:20:10", "a.png^[nonsense", "[nonsense",
		// The caps on a new image and on the images of one string.
		"[fill:4097x4097:#ff0000", "a.png^[resize:4097x4097",
		repeated("[fill:4096x4096:#ff0000", "^[resize:4096x4096", 4),
		// The work bound: exactly at it, one past it, and far past it.
		at_bound, at_bound + "^", "a.png^(" + at_bound + "^)",
		repeated("[fill:4096x4096:#804020", "^[invert:rgb", 1000),
		repeated("[combine:2049x2047", ":0,0=a.png", 10) + repeated("", "^[invert:rgb", 60) + "^[resize:1x1",
	};
	for (const std::string &text : rows)
		expect_estimate_is_what_making_gives(source, text);
}

// With the mesh filters on, "[applyfiltersformesh" scales the base up to
// "texture_min_size"; the estimate scales it alike.
TEST(ImageCost, MeshFiltersScaleAlike)
{
	CostFixture files;
	g_settings->set("bilinear_filter", "true");
	ImageSource source(files.driver());
	g_settings->remove("bilinear_filter");
	for (const char *text : {"a.png^[applyfiltersformesh", "b.png^[applyfiltersformesh",
			     "[fill:3000x3000:#ff0000^[applyfiltersformesh"}) {
		expect_estimate_is_what_making_gives(source, text);
	}
	EXPECT_EQ(source.estimateImage("a.png^[applyfiltersformesh").size, core::dimension2d<u32>(192, 192));
}
