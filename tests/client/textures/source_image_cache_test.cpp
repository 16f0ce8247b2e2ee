// Source images loaded once and kept, server images against texture packs,
// and the inventory cube drawn from three faces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/textures/source_image_cache.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/client/textures/texture_test_images.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::argb_image;
using vxtest::filled_image;
using vxtest::ImageRef;
using vxtest::pixels_of;

// The null driver with a real file system: it decodes files with the
// engine's codecs.
class NullDriverWithFiles
{
public:
	NullDriverWithFiles() :
		m_fs(io::createFileSystem()), m_driver(video::createNullDriver(m_fs, core::dimension2d<u32>(64, 64)))
	{}
	~NullDriverWithFiles()
	{
		m_driver->drop();
		m_fs->drop();
	}
	video::IVideoDriver *get() const { return m_driver; }

private:
	io::IFileSystem *m_fs;
	video::IVideoDriver *m_driver;
};

// A 2 x 2 PNG of one colour, written by ImageMagick.
void write_png(const std::string &path, const char *colour)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/convert",
			{"-size", "2x2", std::string("xc:") + colour, "PNG32:" + path});
	ASSERT_EQ(r.exit_status, 0) << r.err;
}

TEST(SourceImageCache, LoadsEachFileOnce)
{
	vxtest::TexturePackTree tree;
	NullDriverWithFiles driver;
	write_png(tree.file("A/a.png"), "#ff0000");
	SourceImageCache cache(driver.get());
	vxtest::LogCapture info(LL_INFO);

	ImageRef first(cache.getOrLoad("a.png"));
	ASSERT_NE(first.get(), nullptr);
	std::remove(tree.file("A/a.png").c_str());
	ImageRef second(cache.getOrLoad("a.png"));
	EXPECT_EQ(second.get(), first.get());
	EXPECT_EQ(pixels_of(first.get()), std::vector<u32>(4, 0xffff0000u));
	EXPECT_EQ(info.count("SourceImageCache::getOrLoad(): Loading path \"" + tree.file("A/a.png") + "\""), 1u);
	// The cache's reference and the two callers'.
	EXPECT_EQ(first->getReferenceCount(), 3);

	// A missing file is reported each time it is asked for.
	for (int i = 0; i < 2; ++i)
		EXPECT_EQ(cache.getOrLoad("missing.png"), nullptr);
	EXPECT_EQ(info.count("SourceImageCache::getOrLoad(): No path found for \"missing.png\""), 2u);

	// A file no loader accepts is not kept: a later good file is read.
	tree.plant("A/broken.png", "not an image");
	EXPECT_EQ(cache.getOrLoad("broken.png"), nullptr);
	std::remove(tree.file("A/broken.png").c_str());
	write_png(tree.file("A/broken.png"), "#00ff00");
	ImageRef mended(cache.getOrLoad("broken.png"));
	ASSERT_NE(mended.get(), nullptr);
	EXPECT_EQ(pixels_of(mended.get())[0], 0xff00ff00u);
}

TEST(SourceImageCache, TexturePacksBeatServerImagesButTheBasePackDoesNot)
{
	vxtest::TexturePackTree tree;
	NullDriverWithFiles driver;
	write_png(tree.file("B/sub/pack.png"), "#0000ff");
	write_png(tree.file("share/textures/base/pack/base.png"), "#00ff00");
	SourceImageCache cache(driver.get());
	ImageRef server = filled_image(2, 2, 0xff808080u);

	struct PreferRow
	{
		const char *name;
		bool prefer_local;
		u32 expected;
	};
	// Base-pack names twice: the second answer comes from the name cache.
	const PreferRow rows[] = {
		{"pack.png", true, 0xff0000ffu},
		{"pack.png", false, 0xff808080u},
		{"base.png", true, 0xff808080u},
		{"base.png", true, 0xff808080u},
		{"nowhere.png", true, 0xff808080u},
	};
	for (const PreferRow &row : rows) {
		cache.insert(row.name, server.get(), row.prefer_local);
		ImageRef got(cache.getOrLoad(row.name));
		ASSERT_NE(got.get(), nullptr) << row.name;
		EXPECT_EQ(pixels_of(got.get())[0], row.expected) << row.name << " " << row.prefer_local;
	}
	// Replacing released the images stored before: the server image is held
	// by this test and by the entries of base.png, nowhere.png and the last
	// pack.png.
	EXPECT_EQ(server->getReferenceCount(), 4);
}

// Three white faces give the three grey levels of the shading; the cube's
// size follows the largest face.
TEST(InventoryCubeImage, ShadesAndSizes)
{
	struct CubeRow
	{
		u32 face_side, s;
	};
	const CubeRow rows[] = {{16, 16}, {3, 4}, {100, 64}, {1, 4}, {64, 64}, {33, 64}};
	for (const CubeRow &row : rows) {
		ImageRef face = filled_image(row.face_side, row.face_side, 0xffffffffu);
		ImageRef cube(createInventoryCubeImage(face.get(), face.get(), face.get()));
		ASSERT_NE(cube.get(), nullptr);
		EXPECT_EQ(cube->getDimension(), core::dimension2d<u32>(9 * row.s, 9 * row.s)) << row.face_side;
		EXPECT_EQ(cube->getColorFormat(), video::ECF_A8R8G8B8);
		EXPECT_EQ(face->getReferenceCount(), 1);
		const u32 s = row.s;
		// The middle of each face, and a corner no face covers.
		EXPECT_EQ(cube->getPixel(9 * s / 2, 2 * s).color, 0xffffffffu);
		EXPECT_EQ(cube->getPixel(2 * s, 5 * s).color, 0xffd5d5d5u);
		EXPECT_EQ(cube->getPixel(7 * s, 5 * s).color, 0xffaaaaaau);
		EXPECT_EQ(cube->getPixel(0, 0).color, 0u);
		EXPECT_EQ(cube->getPixel(9 * s - 1, 9 * s - 1).color, 0u);
	}

	// Every drawn pixel of the 144 x 144 cube is one of the three greys.
	ImageRef white = filled_image(16, 16, 0xffffffffu);
	ImageRef cube(createInventoryCubeImage(white.get(), white.get(), white.get()));
	size_t counts[4] = {0, 0, 0, 0};
	for (u32 p : pixels_of(cube.get())) {
		const u32 grey = p & 0xff;
		ASSERT_TRUE(p == 0 || (p >> 24 == 255 && (grey == 255 || grey == 213 || grey == 170) &&
				p == (0xff000000u | grey * 0x010101u))) << std::hex << p;
		counts[p == 0 ? 0 : grey == 255 ? 1 : grey == 213 ? 2 : 3]++;
	}
	EXPECT_GT(counts[0], 0u);
	EXPECT_GT(counts[1], 0u);
	EXPECT_GT(counts[2], 0u);
	EXPECT_GT(counts[3], 0u);
	// The two side faces are mirror images in area.
	EXPECT_EQ(counts[2], counts[3]);
}

TEST(InventoryCubeImage, LaterFacesOverwriteWithoutBlending)
{
	// Transparent right face over opaque left and top: where it lies, the
	// cube is transparent again.
	ImageRef top = filled_image(4, 4, 0xffff0000u);
	ImageRef left = filled_image(4, 4, 0xff00ff00u);
	ImageRef right = filled_image(4, 4, 0x000000ffu);
	ImageRef cube(createInventoryCubeImage(top.get(), left.get(), right.get()));
	const u32 s = 4;
	EXPECT_EQ(cube->getPixel(7 * s, 5 * s).color, 0x000000aau);
	EXPECT_EQ(cube->getPixel(2 * s, 5 * s).color, 0xff00d500u);
	EXPECT_EQ(cube->getPixel(9 * s / 2, 2 * s).color, 0xffff0000u);
	// Faces of other formats and sizes are scaled into place.
	ImageRef rgb = argb_image(2, 2, {0xff0000ffu, 0xff0000ffu, 0xff0000ffu, 0xff0000ffu}, video::ECF_R8G8B8);
	ImageRef mixed(createInventoryCubeImage(rgb.get(), left.get(), right.get()));
	EXPECT_EQ(mixed->getPixel(9 * s / 2, 2 * s).color, 0xff0000ffu);
}

} // namespace

// The kept images have one budget together: each may be 256 MiB, and a
// server's media may hold many. An image past it is refused with one
// error and never decoded again; replacing an image counts the old one no
// more. (Here a budget of two 2 x 2 images.)
TEST(SourceImageCache, KeptImagesStayWithinTheirBudget)
{
	vxtest::TexturePackTree tree;
	NullDriverWithFiles driver;
	SourceImageCache cache(driver.get(), 2 * 16);
	vxtest::LogCapture errors(LL_ERROR);
	vxtest::LogCapture info(LL_INFO);

	cache.insert("a.png", filled_image(2, 2, 0xffff0000u).get(), false);
	cache.insert("b.png", filled_image(2, 2, 0xff00ff00u).get(), false);
	cache.insert("c.png", filled_image(2, 2, 0xff0000ffu).get(), false);
	EXPECT_NE(ImageRef(cache.getOrLoad("a.png")).get(), nullptr);
	EXPECT_NE(ImageRef(cache.getOrLoad("b.png")).get(), nullptr);
	EXPECT_EQ(cache.getOrLoad("c.png"), nullptr);
	EXPECT_EQ(errors.count("refused the image \"c.png\""), 1u);

	// Replaced again and again, a.png counts once: each replacement fits
	// where the old image was, and the budget is as full as before.
	const u32 replacements[] = {0xff000000u, 0xff111111u, 0xff222222u};
	for (u32 colour : replacements) {
		cache.insert("a.png", filled_image(2, 2, colour).get(), false);
		EXPECT_EQ(pixels_of(ImageRef(cache.getOrLoad("a.png")).get())[0], colour);
		EXPECT_EQ(cache.bytesCharged(), 2u * 16);
	}
	EXPECT_EQ(errors.count("refused the image \"a.png\""), 0u);
	// A smaller replacement leaves room for exactly the difference.
	cache.insert("a.png", filled_image(1, 2, 0xff333333u).get(), false);
	cache.insert("e.png", filled_image(1, 2, 0xff444444u).get(), false);
	EXPECT_NE(ImageRef(cache.getOrLoad("e.png")).get(), nullptr);
	cache.insert("f.png", filled_image(1, 1, 0xff555555u).get(), false);
	EXPECT_EQ(cache.getOrLoad("f.png"), nullptr);
	EXPECT_EQ(cache.bytesCharged(), 2u * 16);

	// A file past the budget is read once, however often it is asked for.
	write_png(tree.file("A/d.png"), "#ffffff");
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(cache.getOrLoad("d.png"), nullptr);
	EXPECT_EQ(info.count("Loading path \"" + tree.file("A/d.png") + "\""), 1u);
	EXPECT_EQ(errors.count("refused the image"), 3u);
}
