// The null driver's texture registry and image files: name forms, loading
// on first request, removal, images from textures, and image files made by
// ImageMagick read and written through the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/io/IFileSystem.h"
#include "engine/video/image.h"
#include "engine/video/null_driver.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace video
{
namespace
{

// A driver over a real file system, dropped at the end of the test.
struct RegistryDriver
{
	RegistryDriver() : Fs(io::createFileSystem())
	{
		Driver = static_cast<CNullDriver *>(createNullDriver(Fs, core::dimension2d<u32>(64, 64)));
	}
	~RegistryDriver()
	{
		Driver->drop();
		Fs->drop();
	}
	// A registered texture from a fresh 4 x 2 image.
	ITexture *add(const char *name)
	{
		IImage *image = Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(4, 2));
		ITexture *texture = Driver->addTexture(name, image);
		image->drop();
		return texture;
	}
	io::IFileSystem *Fs;
	CNullDriver *Driver;
};

void runConvert(const std::vector<std::string> &args)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/convert", args);
	ASSERT_EQ(r.exit_status, 0) << r.err;
}

TEST(TextureRegistry, NameFormsFindTheSameTexture)
{
	RegistryDriver d;
	ITexture *stone = d.add("/data/Textures/Stone.PNG");
	ASSERT_NE(stone, nullptr);
	EXPECT_EQ(stone->getReferenceCount(), 1);
	struct TextureNameCase
	{
		const char *Name;
		bool Found;
	};
	for (const TextureNameCase &c : {TextureNameCase{"/data/Textures/Stone.PNG", true},
				TextureNameCase{"/DATA/textures/stone.png", true},
				TextureNameCase{"\\data\\Textures\\Stone.png", true},
				TextureNameCase{"/data\\textures/STONE.PNG", true},
				TextureNameCase{"data/Textures/Stone.PNG", false},
				TextureNameCase{"/data/Textures/Stone", false},
				TextureNameCase{"/data/Textures/Stone.PNG ", false}}) {
		EXPECT_EQ(d.Driver->findTexture(c.Name), c.Found ? stone : nullptr) << c.Name;
	}
	// A relative name finds the texture registered under its absolute form
	// without opening any file (there is none).
	const io::path absolute = d.Fs->getAbsolutePath("rel/Leaf.png");
	ITexture *leaf = d.add(absolute.c_str());
	EngineLogLines log;
	EXPECT_EQ(d.Driver->getTexture("rel/Leaf.png"), leaf);
	EXPECT_EQ(d.Driver->getTexture("REL\\leaf.PNG"), leaf);
	EXPECT_EQ(d.Driver->getTexture("/data/textures/stone.png"), stone);
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
	EXPECT_EQ(d.Driver->getTextureCount(), 2u);
}

TEST(TextureRegistry, MissingEmptyAndStrangeNames)
{
	RegistryDriver d;
	EngineLogLines log;
	vxtest::TempDir dir;
	const std::string missing = dir.file("missing.png");
	for (int attempt = 0; attempt < 2; ++attempt) {
		log.Lines.clear(), log.Levels.clear();
		EXPECT_EQ(d.Driver->getTexture(missing.c_str()), nullptr);
		ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
		EXPECT_EQ(log.Lines[0], "Could not open file of texture: " + missing);
		EXPECT_EQ(log.Levels[0], ELL_WARNING);
	}
	// Only separators name a folder; a NUL byte would cut the name short.
	for (const std::string &name : {std::string("///"), std::string("\\\\"),
				std::string("a.png\0/etc/passwd", 16), std::string("")}) {
		log.Lines.clear(), log.Levels.clear();
		EXPECT_EQ(d.Driver->getTexture(io::path(name)), nullptr);
		EXPECT_EQ(log.Lines.size(), 1u) << log.joined();
	}

	log.Lines.clear(), log.Levels.clear();
	IImage *image = d.Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
	EXPECT_EQ(d.Driver->addTexture("", image), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines[0], "Could not create ITexture, texture needs to have a non-empty name.");
	EXPECT_EQ(log.Levels[0], ELL_WARNING);
	log.Lines.clear(), log.Levels.clear();
	EXPECT_EQ(d.Driver->addTexture("null image", static_cast<IImage *>(nullptr)), nullptr);
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
	EXPECT_EQ(d.Driver->getTextureCount(), 0u);

	// Sizes: zero and absurd ones are refused, nothing registered.
	for (const core::dimension2d<u32> &size : {core::dimension2d<u32>(0, 0),
				core::dimension2d<u32>(0, 16), core::dimension2d<u32>(0xFFFFFFFFu, 0xFFFFFFFFu),
				core::dimension2d<u32>(65536, 65536)})
		EXPECT_EQ(d.Driver->addTexture(size, "sized"), nullptr) << size.Width << "x" << size.Height;
	EXPECT_EQ(d.Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(70000, 70000)), nullptr);
	EXPECT_EQ(d.Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(16, 0)), nullptr);
	EXPECT_EQ(d.Driver->addTextureCubemap(0, "cube"), nullptr);
	EXPECT_EQ(d.Driver->addTextureCubemap(0x10000000u, "cube"), nullptr);
	EXPECT_EQ(d.Driver->getTextureCount(), 0u);
	ITexture *sized = d.Driver->addTexture(core::dimension2d<u32>(3, 5), "sized", ECF_R8G8B8);
	ASSERT_NE(sized, nullptr);
	EXPECT_EQ(sized->getSize(), core::dimension2d<u32>(3, 5));
	image->drop();
}

TEST(TextureRegistry, RemovalTakesExactlyThePointerGiven)
{
	RegistryDriver d;
	ITexture *first = d.add("twin");
	ITexture *second = d.add("TWIN");
	ITexture *other = d.add("other");
	EXPECT_EQ(d.Driver->getTextureCount(), 3u);
	second->grab();
	d.Driver->removeTexture(second);
	EXPECT_EQ(d.Driver->getTextureCount(), 2u);
	EXPECT_EQ(second->getReferenceCount(), 1);
	EXPECT_EQ(d.Driver->findTexture("twin"), first);
	// Not registered (any more), or null: nothing changes.
	d.Driver->removeTexture(second);
	d.Driver->removeTexture(nullptr);
	EXPECT_EQ(d.Driver->getTextureCount(), 2u);
	second->drop();
	d.Driver->removeTexture(first);
	EXPECT_EQ(d.Driver->findTexture("twin"), nullptr);
	EXPECT_EQ(d.Driver->findTexture("other"), other);
}

TEST(TextureRegistry, CubeAndArrayTextures)
{
	RegistryDriver d;
	EngineLogLines log;
	IImage *a = d.Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(8, 8));
	IImage *b = d.Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(8, 8));
	IImage *wide = d.Driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(16, 8));
	IImage *rgb = d.Driver->createImage(ECF_R8G8B8, core::dimension2d<u32>(8, 8));
	ITexture *cube = d.Driver->addTextureCubemap("sky", a, b, a, b, a, b);
	ASSERT_NE(cube, nullptr);
	EXPECT_EQ(cube->getType(), ETT_CUBEMAP);
	EXPECT_EQ(a->getReferenceCount(), 1);
	EXPECT_EQ(d.Driver->addTextureCubemap("sky2", a, b, wide, b, a, b), nullptr);
	EXPECT_EQ(d.Driver->addTextureCubemap("sky3", a, b, rgb, b, a, b), nullptr);
	EXPECT_EQ(d.Driver->addTextureCubemap("sky4", a, b, nullptr, b, a, b), nullptr);
	EXPECT_EQ(d.Driver->addTextureCubemap("", a, b, a, b, a, b), nullptr);
	ITexture *empty = d.Driver->addTextureCubemap(4, "empty cube");
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->getSize(), core::dimension2d<u32>(4, 4));
	// Each refused set of faces is named; the nameless one is refused
	// before its faces are looked at.
	const std::string refused = "Could not create texture: its images are missing or differ in size or format: ";
	EXPECT_EQ(log.Lines, (std::vector<std::string>{refused + "sky2", refused + "sky3", refused + "sky4"}));

	// The null driver makes no array textures; mixed ones are refused
	// before any driver sees them.
	IImage *same[] = {a, b};
	IImage *mixed[] = {a, wide};
	IImage *holes[] = {a, nullptr};
	EXPECT_EQ(d.Driver->addArrayTexture("layers", same, 2), nullptr);
	EXPECT_EQ(d.Driver->addArrayTexture("layers", mixed, 2), nullptr);
	EXPECT_EQ(d.Driver->addArrayTexture("layers", holes, 2), nullptr);
	EXPECT_EQ(d.Driver->addArrayTexture("layers", same, 0), nullptr);
	EXPECT_EQ(d.Driver->getTextureCount(), 2u);
	for (IImage *image : {a, b, wide, rgb})
		image->drop();
}

// A texture with real pixels for createImage: rows of Pitch bytes.
class PixelTexture : public ITexture
{
public:
	PixelTexture(ECOLOR_FORMAT format, u32 w, u32 h, u32 pitchPadding) : ITexture("pixels", ETT_2D)
	{
		ColorFormat = format;
		Size = SourceSize = core::dimension2d<u32>(w, h);
		Pitch = w * getBytesPerPixelOfFormat(format) + pitchPadding;
		Pixels.resize(static_cast<size_t>(Pitch) * h);
		for (size_t i = 0; i < Pixels.size(); ++i)
			Pixels[i] = static_cast<u8>(i * 7 + 3);
	}
	void *lock(E_TEXTURE_LOCK_MODE, u32, u32, E_TEXTURE_LOCK_FLAGS) override
	{
		++Locks;
		return Pixels.data();
	}
	void unlock() override { ++Unlocks; }
	void regenerateMipMapLevels() override {}
	u32 pixel(u32 x, u32 y) const
	{
		u32 v;
		std::memcpy(&v, Pixels.data() + y * Pitch + x * 4, 4);
		return v;
	}
	std::vector<u8> Pixels;
	int Locks = 0, Unlocks = 0;
};

TEST(TextureRegistry, ImagesFromTextureRegions)
{
	RegistryDriver d;
	PixelTexture *texture = new PixelTexture(ECF_A8R8G8B8, 6, 4, 0);
	IImage *whole = d.Driver->createImage(texture, core::vector2d<s32>(0, 0), texture->getSize());
	ASSERT_NE(whole, nullptr);
	EXPECT_EQ(whole->getDimension(), core::dimension2d<u32>(6, 4));
	EXPECT_NE(whole->getData(), static_cast<void *>(texture->Pixels.data()));
	EXPECT_EQ(std::memcmp(whole->getData(), texture->Pixels.data(), texture->Pixels.size()), 0);
	whole->drop();
	EXPECT_EQ(texture->Locks, texture->Unlocks);
	texture->drop();

	// Regions, with padded rows so that the pitch matters.
	struct TextureRegionCase
	{
		s32 X, Y;
		u32 W, H;
		u32 ExpectW, ExpectH; // 0: no image
	};
	const TextureRegionCase cases[] = {
		{1, 1, 3, 2, 3, 2},    // inside
		{0, 0, 6, 4, 6, 4},    // whole texture, padded rows
		{4, 2, 5, 5, 2, 2},    // past the right and bottom edges: clipped
		{-3, -1, 2, 2, 2, 2},  // negative corner: moved to the edge
		{6, 0, 1, 1, 0, 0},    // wholly right of the texture
		{0, 4, 1, 1, 0, 0},    // wholly below it
		{1, 1, 0, 3, 0, 0},    // empty region
		{5, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1}, // overflowing extent
	};
	for (const TextureRegionCase &c : cases) {
		PixelTexture *padded = new PixelTexture(ECF_A8R8G8B8, 6, 4, 8);
		IImage *image = d.Driver->createImage(padded, core::vector2d<s32>(c.X, c.Y),
				core::dimension2d<u32>(c.W, c.H));
		SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y) + " " + std::to_string(c.W) +
				"x" + std::to_string(c.H));
		if (c.ExpectW == 0) {
			EXPECT_EQ(image, nullptr);
		} else {
			ASSERT_NE(image, nullptr);
			EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(c.ExpectW, c.ExpectH));
			const u32 x0 = c.X < 0 ? 0 : c.X, y0 = c.Y < 0 ? 0 : c.Y;
			for (u32 y = 0; y < c.ExpectH; ++y)
				for (u32 x = 0; x < c.ExpectW; ++x)
					EXPECT_EQ(image->getPixel(x, y).color, padded->pixel(x0 + x, y0 + y));
			image->drop();
		}
		EXPECT_EQ(padded->Locks, padded->Unlocks);
		padded->drop();
	}
	// The null driver's own textures have no pixels to read.
	ITexture *dummy = d.add("dummy");
	EXPECT_EQ(d.Driver->createImage(dummy, core::vector2d<s32>(0, 0), dummy->getSize()), nullptr);
	EXPECT_EQ(d.Driver->createImage(nullptr, core::vector2d<s32>(0, 0), core::dimension2d<u32>(1, 1)), nullptr);
}

// ImageMagick's fixtures, made once for the suite.
class ImageFileFixtures : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		Dir = new vxtest::TempDir();
		const std::string colour = "xc:#FF8040";
		runConvert({"-size", "37x19", colour, Dir->file("t.png")});
		runConvert({"-size", "37x19", colour, "-quality", "95", Dir->file("t.jpg")});
		runConvert({"-size", "37x19", colour, Dir->file("t.tga")});
		// The TGA loader recognises files by the TGA 2.0 footer, which
		// ImageMagick leaves out: add it (no extension or developer area).
		vxtest::write_file(Dir->file("t.tga"), vxtest::read_file(Dir->file("t.tga")) +
				std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18));
		runConvert({"-size", "37x19", "xc:none", "-fill", "#FF8040", "-draw", "point 3,4",
			"PNG8:" + Dir->file("p8.png")});
		runConvert({"-size", "37x19", colour, "-depth", "16", "PNG48:" + Dir->file("deep.png")});
		// A PNG under a JPEG name.
		runConvert({"-size", "37x19", colour, "PNG:" + Dir->file("misnamed.jpg")});
	}
	static void TearDownTestSuite()
	{
		delete Dir;
		Dir = nullptr;
	}
	static vxtest::TempDir *Dir;
};

vxtest::TempDir *ImageFileFixtures::Dir = nullptr;

TEST_F(ImageFileFixtures, FixturesLoadWithTheirSizesAndFormats)
{
	RegistryDriver d;
	EngineLogLines log;
	struct ImageFixtureCase
	{
		const char *File;
		ECOLOR_FORMAT Format;
		u32 Tolerance; // per channel, at (0, 0)
		u32 Expected;
	};
	for (const ImageFixtureCase &c : {ImageFixtureCase{"t.png", ECF_R8G8B8, 0, 0xFFFF8040},
				ImageFixtureCase{"t.jpg", ECF_R8G8B8, 6, 0xFFFF8040},
				ImageFixtureCase{"t.tga", ECF_UNKNOWN, 0, 0xFFFF8040},
				ImageFixtureCase{"p8.png", ECF_A8R8G8B8, 0, 0x00000000},
				ImageFixtureCase{"deep.png", ECF_R8G8B8, 0, 0xFFFF8040},
				ImageFixtureCase{"misnamed.jpg", ECF_R8G8B8, 0, 0xFFFF8040}}) {
		SCOPED_TRACE(c.File);
		IImage *image = d.Driver->createImageFromFile(Dir->file(c.File).c_str());
		ASSERT_NE(image, nullptr) << log.joined();
		EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(37, 19));
		if (c.Format != ECF_UNKNOWN) {
			EXPECT_EQ(image->getColorFormat(), c.Format);
		}
		const SColor got = image->getPixel(0, 0);
		const SColor want(c.Expected);
		EXPECT_EQ(got.getAlpha(), want.getAlpha());
		EXPECT_LE(std::abs(static_cast<int>(got.getRed()) - static_cast<int>(want.getRed())), (int)c.Tolerance);
		EXPECT_LE(std::abs(static_cast<int>(got.getGreen()) - static_cast<int>(want.getGreen())), (int)c.Tolerance);
		EXPECT_LE(std::abs(static_cast<int>(got.getBlue()) - static_cast<int>(want.getBlue())), (int)c.Tolerance);
		image->drop();

		// The same file as a texture: loaded once, then found.
		ITexture *texture = d.Driver->getTexture(Dir->file(c.File).c_str());
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getOriginalSize(), core::dimension2d<u32>(37, 19));
		EXPECT_EQ(texture->getReferenceCount(), 1);
		EXPECT_EQ(d.Driver->getTexture(Dir->file(c.File).c_str()), texture);
	}
	EXPECT_EQ(d.Driver->getTextureCount(), 6u);
	// The transparent palette entry and the drawn point of the PNG8.
	IImage *p8 = d.Driver->createImageFromFile(Dir->file("p8.png").c_str());
	EXPECT_EQ(p8->getPixel(3, 4).color, 0xFFFF8040u);
	p8->drop();
}

TEST_F(ImageFileFixtures, LoadersAreAskedLastRegisteredFirst)
{
	// A loader that claims .png names and records being asked.
	struct AskedLoader : IImageLoader
	{
		AskedLoader(std::vector<std::string> *asked, std::string name, bool byExtension) :
			Asked(asked), Name(std::move(name)), ByExtension(byExtension) {}
		bool isALoadableFileExtension(const core::string<c8> &) const override { return ByExtension; }
		bool isALoadableFileFormat(io::IReadFile *) const override
		{
			Asked->push_back(Name);
			return false;
		}
		IImage *loadImage(io::IReadFile *) const override { return nullptr; }
		std::vector<std::string> *Asked;
		std::string Name;
		bool ByExtension;
	};
	RegistryDriver d;
	std::vector<std::string> asked;
	for (auto [name, byExtension] : {std::pair{"first", false}, std::pair{"second", true},
				std::pair{"third", false}}) {
		IImageLoader *loader = new AskedLoader(&asked, name, byExtension);
		d.Driver->addExternalImageLoader(loader);
		loader->drop();
	}
	EngineLogLines log;
	// An unknown format: everybody is asked, by extension first, and the
	// result is null without a message.
	vxtest::write_file(Dir->file("noise.bin"), std::string(64, 'x'));
	EXPECT_EQ(d.Driver->createImageFromFile(Dir->file("noise.bin").c_str()), nullptr);
	EXPECT_EQ(asked, (std::vector<std::string>{"second", "third", "first"}));
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
	// The built-in loaders still take their files after the added ones.
	asked.clear();
	IImage *image = d.Driver->createImageFromFile(Dir->file("misnamed.jpg").c_str());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(asked, (std::vector<std::string>{"second", "third", "first"}));
	image->drop();
}

TEST_F(ImageFileFixtures, BadFilesGiveNullAndNameTheFile)
{
	const std::string png = vxtest::read_file(Dir->file("t.png"));
	const std::string jpg = vxtest::read_file(Dir->file("t.jpg"));
	const std::string tga = vxtest::read_file(Dir->file("t.tga"));
	std::string badCrc = png;
	badCrc[29] ^= 0x55; // inside the IHDR chunk's CRC
	std::string lyingTga = tga;
	lyingTga[12] = '\xff'; // width 0xFF25: more pixels than the file holds
	lyingTga[13] = '\xff';
	// A PNG signature and IHDR declaring 23000 x 23000, cut after the size.
	std::string hugePng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) +
			std::string("\0\0\x59\xd8\0\0\x59\xd8", 8);
	struct BadImageCase
	{
		const char *Name;
		std::string Bytes;
	};
	const BadImageCase cases[] = {{"empty.png", ""}, {"truncated.png", png.substr(0, png.size() / 2)},
		{"crc.png", badCrc}, {"half.jpg", jpg.substr(0, jpg.size() / 2)},
		{"lying.tga", lyingTga}, {"huge.png", hugePng}};
	RegistryDriver d;
	EngineLogLines log;
	for (const BadImageCase &c : cases) {
		SCOPED_TRACE(c.Name);
		const std::string path = Dir->file(std::string("bad_") + c.Name);
		vxtest::write_file(path, c.Bytes);
		log.Lines.clear(), log.Levels.clear();
		EXPECT_EQ(d.Driver->getTexture(path.c_str()), nullptr);
		ASSERT_FALSE(log.Lines.empty());
		for (const std::string &line : log.Lines)
			EXPECT_NE(line.find(path), std::string::npos) << line;
		// The decoder's line, if any, and the registry's.
		EXPECT_LE(log.Lines.size(), 2u) << log.joined();
		EXPECT_EQ(log.Lines.back(), "Could not load texture: " + path);
	}
	EXPECT_EQ(d.Driver->getTextureCount(), 0u);
}

TEST_F(ImageFileFixtures, WritingPicksTheWriterByExtension)
{
	RegistryDriver d;
	IImage *image = d.Driver->createImageFromFile(Dir->file("t.png").c_str());
	ASSERT_NE(image, nullptr);
	vxtest::TempDir out;
	ASSERT_TRUE(d.Driver->writeImageToFile(image, out.file("w.png").c_str()));
	const vxtest::ProcessResult same = vxtest::run_process("/usr/bin/compare",
			{"-metric", "AE", Dir->file("t.png"), out.file("w.png"), "null:"});
	EXPECT_EQ(same.err, "0") << same.out;
	struct JpegQualityCase
	{
		u32 Param;
		const char *Quality;
	};
	for (const JpegQualityCase &c : {JpegQualityCase{0, "75"}, JpegQualityCase{90, "90"}}) {
		const std::string path = out.file("w" + std::to_string(c.Param) + ".jpg");
		ASSERT_TRUE(d.Driver->writeImageToFile(image, path.c_str(), c.Param));
		const vxtest::ProcessResult q = vxtest::run_process("/usr/bin/identify", {"-format", "%Q", path});
		EXPECT_EQ(q.out, c.Quality) << q.err;
		// A flat colour survives JPEG within a few steps per channel.
		const vxtest::ProcessResult close = vxtest::run_process("/usr/bin/compare",
				{"-metric", "AE", "-fuzz", "3%", Dir->file("t.png"), path, "null:"});
		EXPECT_EQ(close.err, "0") << close.out;
	}
	EngineLogLines log;
	EXPECT_FALSE(d.Driver->writeImageToFile(image, out.file("w.bmp").c_str()));
	EXPECT_FALSE(d.Driver->writeImageToFile(image, out.file("no/such/folder/w.png").c_str()));
	EXPECT_FALSE(d.Driver->writeImageToFile(image, static_cast<io::IWriteFile *>(nullptr)));
	image->drop();
}

TEST_F(ImageFileFixtures, TexturesFromMemoryFiles)
{
	// Media received over the network arrive as memory files.
	RegistryDriver d;
	EngineLogLines log;
	const std::string png = vxtest::read_file(Dir->file("t.png"));
	io::IReadFile *file = d.Fs->createMemoryReadFile(png.data(), static_cast<s32>(png.size()),
			"media/Stone.png");
	ITexture *texture = d.Driver->getTexture(file);
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->getOriginalSize(), core::dimension2d<u32>(37, 19));
	file->drop();
	// The same name again is found, not decoded: these bytes are no image.
	const std::string junk(40, 'j');
	io::IReadFile *again = d.Fs->createMemoryReadFile(junk.data(), static_cast<s32>(junk.size()),
			"MEDIA\\stone.png");
	EXPECT_EQ(d.Driver->getTexture(again), texture);
	again->drop();
	io::IReadFile *bad = d.Fs->createMemoryReadFile(junk.data(), static_cast<s32>(junk.size()),
			"media/junk.png");
	log.Lines.clear(), log.Levels.clear();
	EXPECT_EQ(d.Driver->getTexture(bad), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
	EXPECT_EQ(log.Lines[0], "Could not load texture: media/junk.png");
	EXPECT_EQ(log.Levels[0], ELL_WARNING);
	bad->drop();
	EXPECT_EQ(d.Driver->getTexture(static_cast<io::IReadFile *>(nullptr)), nullptr);
	EXPECT_EQ(d.Driver->getTextureCount(), 1u);
}

TEST_F(ImageFileFixtures, CreateLoadRemoveCycleHoldsNothingBack)
{
	// Under LeakSanitizer this cycle must free everything it made.
	for (int round = 0; round < 2; ++round) {
		RegistryDriver d;
		ITexture *loaded = d.Driver->getTexture(Dir->file("t.png").c_str());
		ASSERT_NE(loaded, nullptr);
		ITexture *made = d.add("made");
		ITexture *cube = d.Driver->addTextureCubemap(2, "cube");
		ASSERT_NE(cube, nullptr);
		d.Driver->removeTexture(made);
		d.Driver->removeTexture(loaded);
		EXPECT_EQ(d.Driver->getTextureCount(), 1u);
		if (round == 1)
			d.Driver->removeAllTextures();
	}
}

} // namespace
} // namespace video
} // namespace engine
