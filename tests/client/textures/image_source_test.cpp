// Texture strings composed from image files in a temporary texture pack:
// overlays, groups, escapes, missing images, bad parts and the messages
// each one logs; long chains and deep groups from hostile strings.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/math/numeric.h"
#include "client/textures/image_source.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::ImageRef;

class TextureStringPack
{
public:
	TextureStringPack() :
		m_fs(io::createFileSystem()), m_driver(video::createNullDriver(m_fs, core::dimension2d<u32>(64, 64)))
	{
		// a.png 16 x 16 red; b.png 32 x 32, its left half transparent and
		// its right half blue.
		magick({"-size", "16x16", "xc:#ff0000", "PNG32:" + m_tree.file("A/a.png")});
		magick({"-size", "32x32", "xc:none", "-fill", "#0000ff", "-draw", "rectangle 16,0 31,31",
			"PNG32:" + m_tree.file("A/b.png")});
		magick({"-size", "4x4", "xc:#00ff00", "PNG32:" + m_tree.file("B/sub/c.png")});
	}
	~TextureStringPack()
	{
		m_driver->drop();
		m_fs->drop();
	}
	video::IVideoDriver *driver() const { return m_driver; }

private:
	static void magick(const std::vector<std::string> &args)
	{
		const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/convert", args);
		ASSERT_EQ(r.exit_status, 0) << r.err;
	}

	vxtest::TexturePackTree m_tree;
	io::IFileSystem *m_fs;
	video::IVideoDriver *m_driver;
};

struct TextureStringRow
{
	std::string texture;
	u32 width, height; // 0 x 0: no image
	std::vector<std::pair<v2s32, u32>> probes;
	std::set<std::string> names;
	std::vector<std::string> lines;
};

std::string base_null(const std::string &texture)
{
	return "generateImage(): baseimg is NULL (attempted to create texture \"" + texture + "\")";
}

std::vector<std::string> failed(const std::string &part, const std::string &texture)
{
	return {"generateImage(): Failed to generate \"" + part + "\"", "part of texture \"" + texture + "\""};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
	std::vector<std::string> out;
	for (const auto &p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

TEST(ImageSourceStrings, CompositionAndItsMessages)
{
	TextureStringPack pack;
	ImageSource source(pack.driver());
	const u32 red = 0xffff0000u, blue = 0xff0000ffu, green = 0xff00ff00u;
	const TextureStringRow rows[] = {
		// The smaller base is scaled up before the overlay is drawn.
		{"a.png^b.png", 32, 32, {{{0, 0}, red}, {{31, 31}, blue}, {{15, 0}, red}}, {"a.png", "b.png"}, {}},
		// A group is drawn at (0, 0) at its own size, clipped.
		{"a.png^(b.png)", 16, 16, {{{0, 0}, red}, {{15, 15}, red}}, {"a.png", "b.png"}, {}},
		{"a.png^", 16, 16, {{{8, 8}, red}}, {"a.png"}, {}},
		{"^a.png", 16, 16, {{{8, 8}, red}}, {"a.png"}, {base_null("")}},
		{"", 0, 0, {}, {}, {base_null("")}},
		{"a.png^(b.png", 0, 0, {}, {},
			{"generateImage(): unbalanced parentheses(extranous '(') while generating texture "
			 "\"a.png^(b.png\""}},
		{"a.png)^b.png", 32, 32, {{{0, 0}, 0u}, {{31, 0}, blue}}, {"b.png"},
			{"generateImage(): unbalanced parentheses(missing matching '(') while generating texture "
			 "\"a.png)\""}},
		// Files in sub-folders of a pack, groups inside groups.
		{"c.png^(a.png^(b.png))", 4, 4, {{{0, 0}, red}, {{3, 3}, red}}, {"a.png", "b.png", "c.png"}, {}},
		{"a.png^[nonsense", 16, 16, {{{8, 8}, red}}, {"a.png"},
			{"generateImagePart(): Invalid  modification: \"[nonsense\""}},
		{"[brighten", 0, 0, {}, {},
			join({{"generateImagePart(): baseimg == NULL for part_of_name=\"[brighten\", cancelling."},
				failed("[brighten", "[brighten"), {base_null("[brighten")}})},
		{"a.png^[inventorycube{b.png{c.png{a.png", 16, 16, {{{8, 8}, red}}, {"a.png"},
			join({{"generateImagePart(): baseimg != NULL for part_of_name=\"[inventorycube{b.png{c.png{a.png\", "
				   "cancelling."},
				failed("[inventorycube{b.png{c.png{a.png", "a.png^[inventorycube{b.png{c.png{a.png")})},
		// One bad part in the middle: logged with the string up to it, and
		// the last part still drawn.
		{"c.png^[inventorycube{x^b.png", 32, 32, {{{0, 0}, green}, {{31, 31}, blue}}, {"c.png", "b.png"},
			join({{"generateImagePart(): baseimg != NULL for part_of_name=\"[inventorycube{x\", cancelling."},
				failed("[inventorycube{x", "c.png^[inventorycube{x")})},
		// An empty group fails the string at once.
		{"()", 0, 0, {}, {}, join({{base_null("")}, failed("", "()")})},
	};
	for (const TextureStringRow &row : rows) {
		vxtest::LogCapture errors(LL_ERROR);
		std::set<std::string> names;
		ImageRef image(source.generateImage(row.texture, names));
		if (row.width == 0) {
			EXPECT_EQ(image.get(), nullptr) << row.texture;
		} else {
			ASSERT_NE(image.get(), nullptr) << row.texture;
			EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(row.width, row.height)) << row.texture;
			EXPECT_EQ(image->getColorFormat(), video::ECF_A8R8G8B8);
			for (const auto &[at, colour] : row.probes)
				EXPECT_EQ(image->getPixel(at.X, at.Y).color, colour) << row.texture << " at " << at.X << "," << at.Y;
		}
		EXPECT_EQ(names, row.names) << row.texture;
		EXPECT_EQ(errors.lines(), row.lines) << row.texture;
	}
}

TEST(ImageSourceStrings, MissingImagesBecomeSeededRandomColours)
{
	TextureStringPack pack;
	ImageSource source(pack.driver());
	std::set<std::string> names;
	u32 colours[2];
	for (u32 &colour : colours) {
		mysrand(1234);
		vxtest::LogCapture errors(LL_ERROR);
		ImageRef image(source.generateImage("missing.png", names));
		ASSERT_NE(image.get(), nullptr);
		EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(1, 1));
		colour = image->getPixel(0, 0).color;
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{"generateImagePart(): Could not load image "
				"\"missing.png\" while building texture; Creating a dummy image"}));
	}
	EXPECT_EQ(colours[0], colours[1]);
	EXPECT_EQ(colours[0] >> 24, 255u);

	// Over a base, the one pixel is scaled over all of it.
	mysrand(1234);
	ImageRef covered(source.generateImage("a.png^missing.png", names));
	ASSERT_NE(covered.get(), nullptr);
	EXPECT_EQ(covered->getDimension(), core::dimension2d<u32>(16, 16));
	EXPECT_EQ(vxtest::pixels_of(covered.get()), std::vector<u32>(256, colours[0]));

	// An escaped "^" is part of one name, looked up with its backslash; a
	// name that would leave the packs is never looked up and becomes a
	// dummy too.
	for (const std::string texture : {"a.png\\^b.png", "../A/a.png", "/etc/passwd"}) {
		names.clear();
		vxtest::LogCapture errors(LL_ERROR);
		ImageRef image(source.generateImage(texture, names));
		ASSERT_NE(image.get(), nullptr);
		EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(1, 1)) << texture;
		EXPECT_EQ(names, std::set<std::string>{texture});
	}
}

// Strings a hostile server could send: a chain of 65 KB is composed
// without recursion, and groups nested past the bound fail cleanly.
TEST(ImageSourceStrings, LongChainsAndDeepGroups)
{
	TextureStringPack pack;
	ImageSource source(pack.driver());
	std::set<std::string> names;
	// The bound is on this thread's processor time: on a loaded machine the
	// wall clock also counts the time other programs had the processor.
	auto cpu_seconds = [] {
		timespec ts{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return ts.tv_sec + ts.tv_nsec / 1e9;
	};
	const double started = cpu_seconds();

	std::string chain = "a.png";
	while (chain.size() < 65536)
		chain += "^c.png";
	ImageRef composed(source.generateImage(chain, names));
	ASSERT_NE(composed.get(), nullptr);
	EXPECT_EQ(composed->getDimension(), core::dimension2d<u32>(16, 16));
	EXPECT_EQ(names, (std::set<std::string>{"a.png", "c.png"}));

	auto nested = [](size_t depth) {
		return std::string(depth, '(') + "a.png" + std::string(depth, ')');
	};
	ImageRef deepest_allowed(source.generateImage(nested(ImageSource::k_max_group_depth), names));
	ASSERT_NE(deepest_allowed.get(), nullptr);
	EXPECT_EQ(deepest_allowed->getPixel(0, 0).color, 0xffff0000u);

	vxtest::LogCapture errors(LL_ERROR);
	ImageRef too_deep(source.generateImage(nested(ImageSource::k_max_group_depth + 1), names));
	EXPECT_EQ(too_deep.get(), nullptr);
	EXPECT_EQ(errors.count("generateImage(): groups are nested deeper than 64"), 1u);

	ImageRef huge(source.generateImage(nested(32768), names));
	EXPECT_EQ(huge.get(), nullptr);
	EXPECT_LT(cpu_seconds() - started, 1.0);
}

} // namespace
