// The modifiers that bring other images into the base: crack overlays,
// combining, filling, lower parts, masks, overlay blends, inline PNG data
// and inventory cubes; [combine and [png against ImageMagick.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/encoding/base64.h"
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
using vxtest::pixels_of;

class ComposeFixtures
{
public:
	ComposeFixtures() :
		m_fs(io::createFileSystem()), m_driver(video::createNullDriver(m_fs, core::dimension2d<u32>(64, 64)))
	{
		magick({"-size", "4x4", "xc:#ff0000", "PNG32:" + file("A/a.png")});
		magick({"-size", "8x8", "xc:#8080ff", "PNG32:" + file("A/b.png")});
		magick({"-size", "4x4", "xc:#00ff0080", "PNG32:" + file("A/c.png")});
		magick({"-size", "8x8", "xc:#00ff00", "PNG32:" + file("A/x.png")});
		magick({"-size", "4x4", "xc:#00ffff", "PNG32:" + file("A/m.png")});
		// Two white 16-pixel frames, one with a half-transparent row.
		magick({"-size", "16x20", "xc:#ffffff", "-size", "16x1", "xc:#ffffff80", "-size", "16x11", "xc:#ffffff",
			"-append", "PNG32:" + file("A/frames.png")});
		// Four crack stages: red, lime, blue, black.
		magick({"-size", "16x16", "xc:#ff0000", "xc:#00ff00", "xc:#0000ff", "xc:#000000", "-append",
			"PNG32:" + file("share/textures/base/pack/crack_anylength.png")});
	}
	~ComposeFixtures()
	{
		m_driver->drop();
		m_fs->drop();
	}
	video::IVideoDriver *driver() const { return m_driver; }
	std::string file(const std::string &relative) const { return m_tree.file(relative); }

	static void magick(const std::vector<std::string> &args)
	{
		const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/convert", args);
		ASSERT_EQ(r.exit_status, 0) << r.err;
	}

private:
	vxtest::TexturePackTree m_tree;
	io::IFileSystem *m_fs;
	video::IVideoDriver *m_driver;
};

struct ComposeRow
{
	std::string texture;
	u32 width, height; // 0 x 0: no image
	std::vector<std::pair<v2s32, u32>> probes;
	std::vector<std::string> errors;
	std::vector<std::string> warnings = {};
};

std::vector<std::string> part_failed(const std::string &own, const std::string &part, const std::string &texture)
{
	return {own, "generateImage(): Failed to generate \"" + part + "\"", "part of texture \"" + texture + "\""};
}

// A failed part that leaves no image at all.
std::vector<std::string> part_failed_alone(const std::string &own, const std::string &texture)
{
	std::vector<std::string> lines = part_failed(own, texture, texture);
	lines.push_back("generateImage(): baseimg is NULL (attempted to create texture \"" + texture + "\")");
	return lines;
}

TEST(ImageComposition, ModifiersAndTheirMessages)
{
	ComposeFixtures files;
	ImageSource source(files.driver());
	const u32 red = 0xffff0000u, lime = 0xff00ff00u, white = 0xffffffffu, blueish = 0xff8080ffu;
	const ComposeRow rows[] = {
		{"frames.png^[crack:2:1", 16, 32, {{{0, 0}, lime}, {{15, 31}, lime}, {{0, 20}, lime}}, {}},
		{"frames.png^[crack:2:9", 16, 32, {{{0, 0}, 0xff000000u}}, {}},
		{"frames.png^[crack:0:2:1", 16, 32, {{{0, 0}, white}}, {}},
		{"frames.png^[crack:2:-1", 16, 32, {{{0, 0}, white}}, {}},
		{"frames.png^[crack:2:2:0", 16, 32, {{{0, 0}, red}, {{15, 15}, red}}, {}},
		// The overlay form leaves pixels that are not opaque.
		{"frames.png^[cracko:2:1", 16, 32, {{{0, 0}, lime}, {{0, 20}, 0x80ffffffu}}, {}},
		{"[crack:2:1", 0, 0, {},
			part_failed_alone("generateImagePart(): baseimg == NULL for part_of_name=\"[crack:2:1\", cancelling.",
					"[crack:2:1")},
		{"[combine:8x8:0,0=a.png:4,4=b.png", 8, 8,
			{{{0, 0}, red}, {{3, 3}, red}, {{4, 4}, blueish}, {{7, 7}, blueish}, {{5, 0}, 0u}}, {}},
		{"x.png^[combine:2x2:0,0=a.png:6,6=a.png", 8, 8, {{{3, 3}, red}, {{7, 7}, red}, {{5, 5}, lime}}, {}},
		{"[combine:0x8:0,0=a.png", 0, 0, {},
			part_failed_alone("generateImagePart(): invalid width for part_of_name=\"[combine:0x8:0,0=a.png\", "
							  "cancelling.", "[combine:0x8:0,0=a.png")},
		{"[combine:8x8:8,0=a.png:0,-4=a.png", 8, 8, {{{7, 0}, 0u}, {{0, 0}, 0u}}, {},
			{"generateImagePart(): Skipping \"a.png\" as it's out-of-bounds (0,-4) for [combine"}},
		{"[combine:8x8:9,0=a.png", 8, 8, {}, {},
			{"generateImagePart(): Skipping \"a.png\" as it's out-of-bounds (9,0) for [combine"}},
		{"[combine:8x8:0,0=x.png\\^[brighten", 8, 8, {{{0, 0}, 0xff7fff7fu}}, {}},
		{"[fill:4x4:#ff0000", 4, 4, {{{0, 0}, red}, {{3, 3}, red}}, {}},
		{"b.png^[fill:4x4:2,2:#ff000080", 8, 8, {{{1, 1}, blueish}, {{2, 2}, 0xffbf3f7fu}, {{6, 6}, blueish}}, {}},
		{"b.png^[fill:4x4:-1,0:red", 8, 8, {{{0, 0}, blueish}},
			part_failed("generateImagePart(): invalid X or Y offset for part_of_name=\"[fill:4x4:-1,0:red\", "
						"cancelling.", "[fill:4x4:-1,0:red", "b.png^[fill:4x4:-1,0:red")},
		{"[lowpart:0:a.png", 4, 4, {{{0, 0}, 0u}, {{3, 3}, 0u}}, {}},
		{"[lowpart:100:a.png", 4, 4, {{{0, 0}, red}, {{3, 3}, red}}, {}},
		{"b.png^[lowpart:50:a.png", 8, 8, {{{0, 1}, blueish}, {{0, 2}, red}, {{3, 3}, red}, {{0, 4}, blueish}}, {}},
		// Both resized to the larger before the bytes are ANDed.
		{"b.png^[mask:m.png", 8, 8, {{{0, 0}, 0xff0080ffu}, {{7, 7}, 0xff0080ffu}}, {}},
		// An escaped "(" reaches the file-name argument, which fails alone.
		{"b.png^[mask:nothing\\(", 8, 8, {{{0, 0}, blueish}},
			{"generateImage(): unbalanced parentheses(extranous '(') while generating texture \"nothing(\"",
				"generateImagePart(): Failed to load image \"nothing(\" for [mask"}},
		{"a.png^[hardlight:a.png", 4, 4, {{{0, 0}, red}}, {}},
		{"a.png^[overlay:b.png", 8, 8, {{{0, 0}, 0xffff0000u}}, {}},
		{"[png:@@@", 0, 0, {},
			part_failed_alone("generateImagePart(): malformed base64 in [png", "[png:@@@")},
		{"a.png^[png:aGVsbG8=", 4, 4, {{{0, 0}, red}},
			part_failed("generateImagePart(): Invalid PNG data", "[png:aGVsbG8=", "a.png^[png:aGVsbG8=")},
		{"[inventorycube{a.png&[brighten{b.png{b.png", 72, 72, {{{36, 16}, 0xffff7f7fu}}, {}},
		// The "(" is unbalanced in the whole string before any face is made.
		{"[inventorycube{a.png{(b.png{b.png", 0, 0, {},
			{"generateImage(): unbalanced parentheses(extranous '(') while generating texture "
			 "\"[inventorycube{a.png{(b.png{b.png\""}},
		{"[inventorycube{a.png{missing(.png{b.png", 0, 0, {},
			{"generateImage(): unbalanced parentheses(extranous '(') while generating texture "
			 "\"[inventorycube{a.png{missing(.png{b.png\""}},
	};
	for (const ComposeRow &row : rows) {
		vxtest::LogCapture errors(LL_ERROR);
		vxtest::LogCapture warnings(LL_WARNING);
		std::set<std::string> names;
		ImageRef image(source.generateImage(row.texture, names));
		if (row.width == 0) {
			EXPECT_EQ(image.get(), nullptr) << row.texture;
		} else {
			ASSERT_NE(image.get(), nullptr) << row.texture;
			EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(row.width, row.height)) << row.texture;
			EXPECT_EQ(image->getColorFormat(), video::ECF_A8R8G8B8) << row.texture;
			for (const auto &[at, colour] : row.probes)
				EXPECT_EQ(image->getPixel(at.X, at.Y).color, colour) << row.texture << " at " << at.X << "," << at.Y;
		}
		EXPECT_EQ(errors.lines(), row.errors) << row.texture;
		EXPECT_EQ(warnings.lines(), row.warnings) << row.texture;
	}
}

TEST(ImageComposition, CombineAndPngAgainstImageMagick)
{
	ComposeFixtures files;
	ImageSource source(files.driver());
	std::set<std::string> names;
	ImageRef combined(source.generateImage("[combine:8x8:0,0=a.png:4,4=b.png:-2,6=c.png:5,1=c.png", names));
	ASSERT_NE(combined.get(), nullptr);
	const std::vector<u32> expected = vxtest::magick_rgba({"-size", "8x8", "xc:none", files.file("A/a.png"),
		"-geometry", "+0+0", "-composite", files.file("A/b.png"), "-geometry", "+4+4", "-composite",
		files.file("A/c.png"), "-geometry", "-2+6", "-composite", files.file("A/c.png"), "-geometry", "+5+1",
		"-composite"});
	const int difference = vxtest::largest_channel_difference(pixels_of(combined.get()), expected);
	EXPECT_GE(difference, 0);
	EXPECT_LE(difference, 1);
	EXPECT_EQ(names, (std::set<std::string>{"a.png", "b.png", "c.png"}));

	// RGBA, grey and palette PNGs written by ImageMagick, given inline.
	vxtest::TempDir dir;
	const std::vector<std::vector<std::string>> writers = {
		{"-size", "3x2", "gradient:#10203040-#f0e0d0c0", "PNG32:" + dir.file("rgba.png")},
		{"-size", "3x2", "gradient:gray20-gray80", "-type", "Grayscale", "-depth", "8", "PNG:" + dir.file("grey.png")},
		{"-size", "3x2", "xc:red", "-fill", "blue", "-draw", "point 1,1", "PNG8:" + dir.file("palette.png")},
	};
	for (const std::vector<std::string> &writer : writers) {
		ComposeFixtures::magick(writer);
		const std::string path = writer.back().substr(writer.back().find(':') + 1);
		const std::string encoded = base64_encode(vxtest::read_file(path));
		ImageRef decoded(source.generateImage("[png:" + encoded, names));
		ASSERT_NE(decoded.get(), nullptr) << path;
		EXPECT_EQ(pixels_of(decoded.get()), vxtest::magick_rgba({path})) << path;
	}
}

TEST(ImageComposition, SourceNamesAreTheFilesRead)
{
	ComposeFixtures files;
	ImageSource source(files.driver());
	struct NamesRow
	{
		const char *texture;
		std::set<std::string> names;
	};
	const NamesRow rows[] = {
		{"([combine:8x8:0,0=a.png:4,4=(b.png^c.png))^x.png", {"a.png", "b.png", "c.png", "x.png"}},
		{"[inventorycube{a.png{b.png&m.png{x.png", {"a.png", "b.png", "m.png", "x.png"}},
		{"frames.png^[crack:2:1^[mask:m.png", {"frames.png", "m.png"}},
	};
	for (const NamesRow &row : rows) {
		std::set<std::string> names;
		ImageRef image(source.generateImage(row.texture, names));
		EXPECT_NE(image.get(), nullptr) << row.texture;
		EXPECT_EQ(names, row.names) << row.texture;
	}
}

} // namespace
