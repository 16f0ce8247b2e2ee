// The modifiers that change the base image: frames, sheet tiles, resizing,
// transforms and the colour changes, through whole texture strings over
// files made by ImageMagick; their messages, numbers of every size and
// sizes above the cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/textures/image_modifiers.h"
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

class ModifierFixtures
{
public:
	ModifierFixtures() :
		m_fs(io::createFileSystem()), m_driver(video::createNullDriver(m_fs, core::dimension2d<u32>(64, 64)))
	{
		// Four 16-pixel frames: red, lime, blue, white.
		magick({"-size", "16x16", "xc:#ff0000", "xc:#00ff00", "xc:#0000ff", "xc:#ffffff", "-append",
			"PNG32:" + m_tree.file("A/strip.png")});
		// Quadrants: red, lime above blue, white.
		magick({"(", "-size", "16x16", "xc:#ff0000", "xc:#00ff00", "+append", ")", "(", "-size", "16x16",
			"xc:#0000ff", "xc:#ffffff", "+append", ")", "-append", "PNG32:" + m_tree.file("A/quad.png")});
		magick({"-size", "1x1", "xc:#ff00ff", "xc:#fe00ff", "+append", "PNG32:" + m_tree.file("A/magenta.png")});
		magick({"-size", "1x1", "xc:#102030", "xc:#40506080", "+append", "PNG32:" + m_tree.file("A/half.png")});
	}
	~ModifierFixtures()
	{
		m_driver->drop();
		m_fs->drop();
	}
	video::IVideoDriver *driver() const { return m_driver; }
	vxtest::TexturePackTree &tree() { return m_tree; }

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

struct ModifierRow
{
	std::string texture;
	u32 width, height;
	std::vector<std::pair<v2s32, u32>> probes;
	std::vector<std::string> lines; // after the part's own line come the two "Failed" lines
};

std::vector<std::string> failed_part(const std::string &own, const std::string &part, const std::string &texture)
{
	return {own, "generateImage(): Failed to generate \"" + part + "\"", "part of texture \"" + texture + "\""};
}

TEST(ImageModifiers, FramesTilesSizesAndColours)
{
	ModifierFixtures files;
	ImageSource source(files.driver());
	const u32 red = 0xffff0000u, lime = 0xff00ff00u, white = 0xffffffffu;
	const ModifierRow rows[] = {
		{"strip.png^[verticalframe:4:1", 16, 16, {{{0, 0}, lime}, {{15, 15}, lime}}, {}},
		{"strip.png^[verticalframe:0:0", 16, 64, {{{0, 63}, white}},
			{"generateImagePart(): invalid frame_count for part_of_name=\"[verticalframe:0:0\", using "
			 "frame_count = 1 instead."}},
		{"strip.png^[verticalframe:4:-1", 16, 16, {{{8, 8}, white}}, {}},
		{"strip.png^[verticalframe:100:2", 16, 1, {{{0, 0}, red}}, {}},
		{"quad.png^[sheet:2x2:1,1", 16, 16, {{{0, 0}, white}, {{15, 15}, white}}, {}},
		// Column, then row; width, then height.
		{"quad.png^[sheet:2x2:1,0", 16, 16, {{{0, 0}, lime}, {{15, 15}, lime}}, {}},
		{"strip.png^[sheet:1x4:0,2", 16, 16, {{{0, 0}, 0xff0000ffu}, {{15, 15}, 0xff0000ffu}}, {}},
		{"quad.png^[sheet:2x2:2,0", 32, 32, {{{0, 0}, red}},
			failed_part("generateImagePart(): invalid tile position (X,Y) for part_of_name=\"[sheet:2x2:2,0\", "
						"cancelling.", "[sheet:2x2:2,0", "quad.png^[sheet:2x2:2,0")},
		{"quad.png^[sheet:-2x2:0,0", 32, 32, {},
			failed_part("generateImagePart(): invalid width for part_of_name=\"[sheet:-2x2:0,0\", cancelling.",
					"[sheet:-2x2:0,0", "quad.png^[sheet:-2x2:0,0")},
		{"quad.png^[resize:8x8", 8, 8, {{{0, 0}, red}, {{7, 7}, white}}, {}},
		{"quad.png^[resize:8x4", 8, 4, {{{0, 0}, red}, {{7, 0}, lime}, {{0, 3}, 0xff0000ffu}}, {}},
		{"quad.png^[resize:0x8", 32, 32, {},
			failed_part("generateImagePart(): invalid width for part_of_name=\"[resize:0x8\", cancelling.",
					"[resize:0x8", "quad.png^[resize:0x8")},
		{"quad.png^[resize:8x99999999999999", 32, 32, {},
			failed_part("generateImagePart(): invalid height for part_of_name=\"[resize:8x99999999999999\", "
						"cancelling.", "[resize:8x99999999999999", "quad.png^[resize:8x99999999999999")},
		// Within the side limit, but 2 GB of pixels: over the area cap.
		{"quad.png^[resize:23000x23000", 32, 32, {},
			failed_part("generateImagePart(): an image of 23000x23000 is larger than allowed for "
						"part_of_name=\"[resize:23000x23000\", cancelling.",
					"[resize:23000x23000", "quad.png^[resize:23000x23000")},
		{"quad.png^[transformR90", 32, 32, {{{0, 0}, lime}, {{31, 31}, 0xff0000ffu}}, {}},
		{"quad.png^[transform1", 32, 32, {{{0, 0}, lime}, {{31, 31}, 0xff0000ffu}}, {}},
		{"quad.png^[transformR90Q", 32, 32, {{{0, 0}, lime}}, {}},
		{"quad.png^[transformFXFX", 32, 32, {{{0, 0}, red}, {{31, 0}, lime}}, {}},
		{"quad.png^[transformfyR90", 32, 32, {{{0, 0}, white}}, {}},
		{"magenta.png^[makealpha:255,0,255", 2, 1, {{{0, 0}, 0x00ff00ffu}, {{1, 0}, 0xfffe00ffu}}, {}},
		{"magenta.png^[makealpha:255,0,511", 2, 1, {{{0, 0}, 0xffff00ffu}}, {}},
		{"half.png^[colorize:red", 2, 1, {{{0, 0}, red}, {{1, 0}, red}}, {}},
		{"half.png^[colorize:red:alpha", 2, 1, {{{0, 0}, red}, {{1, 0}, 0x80ff0000u}}, {}},
		{"half.png^[colorize:#ff000080", 2, 1, {{{0, 0}, 0xbf881018u}}, {}},
		{"half.png^[colorize:nonsense", 2, 1, {{{0, 0}, 0xff102030u}},
			failed_part("Invalid color: \"nonsense\"", "[colorize:nonsense", "half.png^[colorize:nonsense")},
		{"half.png^[opacity:128", 2, 1, {{{0, 0}, 0x80102030u}, {{1, 0}, 0x40405060u}}, {}},
		{"half.png^[opacity:300", 2, 1, {{{0, 0}, 0xff102030u}, {{1, 0}, 0x80405060u}}, {}},
		{"half.png^[invert:RGB", 2, 1, {{{0, 0}, 0xff102030u}}, {}},
		{"half.png^[invert:rgb", 2, 1, {{{0, 0}, 0xffefdfcfu}, {{1, 0}, 0x80bfaf9fu}}, {}},
		{"half.png^[invert:a", 2, 1, {{{0, 0}, 0x00102030u}}, {}},
		{"half.png^[noalpha", 2, 1, {{{1, 0}, 0xff405060u}}, {}},
		{"quad.png^[brighten", 32, 32, {{{0, 0}, 0xffff7f7fu}}, {}},
		{"quad.png^[multiply:#808080", 32, 32, {{{0, 0}, 0xff800000u}}, {}},
		// Each channel by its own: the white quarter takes the colour.
		{"quad.png^[multiply:#204080", 32, 32, {{{31, 31}, 0xff204080u}, {{0, 0}, 0xff200000u}}, {}},
		{"quad.png^[screen:#808080", 32, 32, {{{0, 0}, 0xffff8080u}}, {}},
		{"quad.png^[screen:#204080", 32, 32, {{{0, 0}, 0xffff4080u}, {{31, 0}, 0xff20ff80u}}, {}},
		{"quad.png^[hsl:0:-100", 32, 32, {{{0, 0}, 0xff808080u}, {{31, 31}, white}}, {}},
		{"quad.png^[colorizehsl:120", 32, 32, {{{0, 0}, 0xff267326u}}, {}},
		{"quad.png^[contrast:0:0", 32, 32, {{{0, 0}, red}, {{31, 0}, lime}}, {}},
		// Filters for meshes are off by default.
		{"quad.png^[applyfiltersformesh", 32, 32, {{{0, 0}, red}}, {}},
	};
	for (const ModifierRow &row : rows) {
		vxtest::LogCapture errors(LL_ERROR);
		std::set<std::string> names;
		ImageRef image(source.generateImage(row.texture, names));
		ASSERT_NE(image.get(), nullptr) << row.texture;
		EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(row.width, row.height)) << row.texture;
		EXPECT_EQ(image->getColorFormat(), video::ECF_A8R8G8B8) << row.texture;
		for (const auto &[at, colour] : row.probes)
			EXPECT_EQ(image->getPixel(at.X, at.Y).color, colour) << row.texture << " at " << at.X << "," << at.Y;
		EXPECT_EQ(errors.lines(), row.lines) << row.texture;
	}
}

// Modifiers against the ImageMagick operators that do the same (resizing
// at whole multiples, where nearest-neighbour has one answer), on a 12 x 8
// picture with some transparency and a few pixels of one key colour.
TEST(ImageModifiers, AgainstImageMagickOperators)
{
	ModifierFixtures files;
	vxtest::TexturePackTree &tree = files.tree();
	std::vector<u32> picture = vxtest::opaque_pattern(12, 8, 9);
	for (size_t i = 3; i < picture.size(); i += 11)
		picture[i] = (picture[i] & 0x00ffffffu) | 0x40000000u;
	// Opaque: ImageMagick's key colour includes the alpha.
	for (size_t i = 0; i < picture.size(); i += 7)
		picture[i] = 0xffff00ffu;
	vxtest::write_rgba(tree.file("picture.rgba"), picture);
	const vxtest::ProcessResult made = vxtest::run_process("/usr/bin/convert",
			{"-size", "12x8", "-depth", "8", "rgba:" + tree.file("picture.rgba"), "PNG32:" + tree.file("A/picture.png")});
	ASSERT_EQ(made.exit_status, 0) << made.err;
	ImageSource source(files.driver());

	struct MagickRow
	{
		const char *modifier;
		std::vector<std::string> magick;
	};
	const MagickRow rows[] = {
		{"", {}},
		{"^[resize:24x16", {"-sample", "24x16!"}},
		{"^[resize:12x24", {"-sample", "12x24!"}},
		{"^[invert:rgb", {"-channel", "RGB", "-negate"}},
		{"^[noalpha", {"-alpha", "off"}},
		{"^[makealpha:255,0,255", {"-transparent", "#ff00ff"}},
	};
	for (const MagickRow &row : rows) {
		std::set<std::string> names;
		ImageRef image(source.generateImage(std::string("picture.png") + row.modifier, names));
		ASSERT_NE(image.get(), nullptr) << row.modifier;
		std::vector<std::string> args = {tree.file("A/picture.png")};
		args.insert(args.end(), row.magick.begin(), row.magick.end());
		EXPECT_EQ(vxtest::pixels_of(image.get()), vxtest::magick_rgba(args)) << row.modifier;
	}
}

// Images of the largest allowed size, made one after another by one string:
// the fifth passes the string's allowance and fails alone.
TEST(ImageModifiers, OneStringMakesALimitedAmountOfImages)
{
	ModifierFixtures files;
	ImageSource source(files.driver());
	// Five images of 64 MiB, each made at little work (a resize to the
	// same size), so that the memory runs out before the work does.
	std::string texture = "[fill:4096x4096:#ff0000";
	for (int i = 0; i < 4; ++i)
		texture += "^[resize:4096x4096";
	vxtest::LogCapture errors(LL_ERROR);
	std::set<std::string> names;
	ImageRef image(source.generateImage(texture, names));
	ASSERT_NE(image.get(), nullptr);
	EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(4096, 4096));
	EXPECT_EQ(image->getPixel(4095, 4095).color, 0xffff0000u);
	EXPECT_EQ(errors.count("generateImagePart(): the texture makes more than 256 MiB of images at "
						   "part_of_name=\"[resize:4096x4096\", cancelling."), 1u);
	// The next string starts with a full allowance.
	ImageRef again(source.generateImage("[fill:4096x4096:#ff0000", names));
	EXPECT_NE(again.get(), nullptr);
}

// The work of one string: a 255 x 257 image (65,535 pixels) and 4,095
// inversions count 4,096 parts of 65,536 (one for the part, the rest for
// the pixels made or gone over): exactly the bound, and made. An empty
// part more asks for one more and refuses the whole string, with one
// message, also when the string is asked for again or is the group or
// file-name argument of another.
TEST(ImageWork, AStringIsRefusedOnePastItsBound)
{
	static_assert(k_max_image_work_per_string == u64(4096) * 65536);
	ModifierFixtures files;
	ImageSource source(files.driver());
	std::string at_bound = "[fill:255x257:#804020";
	for (int i = 0; i < 4095; ++i)
		at_bound += "^[invert:rgb";
	vxtest::LogCapture errors(LL_ERROR);
	std::set<std::string> names;
	{
		const GeneratedImageAllowance allowance;
		ImageRef image(source.generateImage(at_bound, names));
		ASSERT_NE(image.get(), nullptr);
		EXPECT_EQ(imageWorkUsed(), k_max_image_work_per_string);
		// An odd number of inversions.
		EXPECT_EQ(image->getPixel(254, 256).color, 0xff7fbfdfu);
	}
	EXPECT_EQ(errors.lines().size(), 0u);

	const std::string past = at_bound + "^";
	// As a file-name argument: its "^" and ":" escaped; as a cube's face:
	// "&" for "^".
	auto escaped = [](const std::string &text) {
		std::string out;
		for (char c : text) {
			if (c == '^' || c == ':')
				out += '\\';
			out += c;
		}
		return out;
	};
	auto ampersands = [](std::string text) {
		std::replace(text.begin(), text.end(), '^', '&');
		return text;
	};
	struct RefusedRow
	{
		std::string text;
		const char *why;
	};
	const RefusedRow rows[] = {
		{past, "one past"},
		{past, "asked again"},
		{"strip.png^(" + past + ")", "as a group"},
		{"[combine:16x16:0,0=" + escaped(past) + ":0,0=strip.png:0,0=strip.png", "in [combine"},
		{"strip.png^[mask:" + escaped(past), "in [mask"},
		{"[inventorycube{" + ampersands(past) + "{strip.png{strip.png", "in [inventorycube"},
	};
	for (const RefusedRow &row : rows) {
		errors.clear();
		EXPECT_EQ(source.generateImage(row.text, names), nullptr) << row.why;
		// One message naming the string, none for its parts; a string asked
		// for again is refused at once. (The logger hands a long message
		// over in pieces.)
		const std::string expected = std::string(row.why) == "asked again" ? std::string() :
				"generateImage(): the texture asks for more than 268435456 pixels of work; refused \"" +
						row.text + "\"";
		const std::string logged = errors.joined();
		EXPECT_EQ(logged.size(), expected.size()) << row.why << ": " << logged.substr(0, 200);
		EXPECT_TRUE(logged == expected) << row.why;
	}
	// Other strings are made as before.
	EXPECT_NE(ImageRef(source.generateImage("strip.png^[invert:rgb", names)).get(), nullptr);
}

// Each modifier counts its pixels at its weight: on a 4096 x 4096 image
// the cheap passes are admitted 14 times and refused at the 15th, a
// blending or floating-point one (colorize, hue) not even once.
// A game's worth of strings is far inside the bound: 5,000 of them over
// images of 16 to 128 pixels a side (overlays, [colorize, a [combine of
// four, [resize, cubes, and chains of six parts) are all made, the
// costliest asking for less than a hundredth of the bound.
TEST(ImageWork, AGamesStringsAreFarInsideTheBound)
{
	ModifierFixtures files;
	const u32 sides[] = {16, 32, 64, 128};
	for (int i = 0; i < 8; ++i) {
		const u32 side = sides[i % 4];
		ASSERT_TRUE(files.driver()->writeImageToFile(
				vxtest::filled_image(side, side, 0xff000000u | (0x102030u * (i + 1))).get(),
				io::path(files.tree().file("A/game" + std::to_string(i) + ".png").c_str())));
	}
	ImageSource source(files.driver());
	vxtest::LogCapture errors(LL_ERROR);
	auto img = [](int i) { return "game" + std::to_string(i % 8) + ".png"; };
	u64 costliest = 0;
	for (int i = 0; i < 5000; ++i) {
		const std::string a = img(i), b = img(i + 3), c = img(i + 5);
		const std::string side = std::to_string(sides[i % 4]);
		std::string text;
		switch (i % 6) {
		case 0: text = a + "^" + b; break;
		case 1: text = a + "^[colorize:#" + std::to_string(100000 + i) + ":" + std::to_string(i % 256); break;
		case 2:
			text = "[combine:" + side + "x" + side + ":0,0=" + a + ":8,0=" + b + ":0,8=" + c + ":8,8=" + a;
			break;
		case 3: text = a + "^[resize:" + side + "x" + side + "^" + b; break;
		case 4: text = "[inventorycube{" + a + "{" + b + "{" + c + "&[colorize:#102030:80"; break;
		default:
			text = a + "^" + b + "^[colorize:#304050:120^[opacity:200^[transformR90^" + c;
		}
		std::set<std::string> names;
		const GeneratedImageAllowance allowance;
		ImageRef image(source.generateImage(text, names));
		ASSERT_NE(image.get(), nullptr) << text;
		costliest = std::max(costliest, imageWorkUsed());
	}
	EXPECT_EQ(errors.lines().size(), 0u);
	EXPECT_LT(costliest, k_max_image_work_per_string / 100) << costliest;
}

// A thousand failing parts: each failure's message repeats the text so
// far, so only the first 16 are written (and a line saying so), while the
// part's own message comes each time; the image is made of what worked.
// Without a base at all, the same holds for the "baseimg is NULL" lines.
TEST(ImageWork, FailuresOfALongStringAreLoggedSixteenTimes)
{
	ModifierFixtures files;
	ImageSource source(files.driver());
	std::string text = "strip.png";
	for (int i = 0; i < 1000; ++i)
		text += "^[resize:0x0";
	vxtest::LogCapture errors(LL_ERROR);
	std::set<std::string> names;
	ImageRef image(source.generateImage(text, names));
	ASSERT_NE(image.get(), nullptr);
	EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(16, 64));
	EXPECT_EQ(errors.count("invalid width for part_of_name=\"[resize:0x0\""), 1000u);
	EXPECT_EQ(errors.count("generateImage(): Failed to generate \"[resize:0x0\""), 16u);
	EXPECT_EQ(errors.count("generateImage(): more parts failed; they are not logged"), 1u);

	errors.clear();
	std::string baseless = "[brighten";
	for (int i = 0; i < 1000; ++i)
		baseless += "^[brighten";
	EXPECT_EQ(source.generateImage(baseless, names), nullptr);
	EXPECT_EQ(errors.count("baseimg == NULL for part_of_name=\"[brighten\""), 1001u);
	EXPECT_EQ(errors.count("generateImage(): Failed to generate") +
					errors.count("generateImage(): baseimg is NULL (attempted"), 16u);
	// The next string logs its failures again.
	errors.clear();
	EXPECT_EQ(source.generateImage("[brighten", names), nullptr);
	EXPECT_EQ(errors.count("generateImage(): baseimg is NULL (attempted to create texture \"[brighten\")"), 1u);
}

TEST(ImageWork, ModifiersCountByWhatTheyCost)
{
	ModifierFixtures files;
	ImageSource source(files.driver());
	vxtest::LogCapture errors(LL_ERROR);
	struct WorkRow
	{
		const char *pass;
		int admitted; // passes made; one more is refused
	};
	const WorkRow rows[] = {
		{"[invert:rgb", 14},
		{"[opacity:200", 14},
		{"[brighten", 7},
		{"[colorize:#ff0000:100", 0},
		{"[hsl:30:20:10", 0},
	};
	for (const WorkRow &row : rows) {
		std::string text = "[fill:4096x4096:#804020";
		for (int i = 0; i < row.admitted; ++i)
			text += std::string("^") + row.pass;
		std::set<std::string> names;
		EXPECT_NE(ImageRef(source.generateImage(text, names)).get(), nullptr) << row.pass;
		text += std::string("^") + row.pass;
		EXPECT_EQ(source.generateImage(text, names), nullptr) << row.pass;
	}
}

TEST(ImageModifiers, TransformTextsCompose)
{
	struct TransformTextRow
	{
		const char *text;
		u32 number;
	};
	const TransformTextRow rows[] = {{"", 0}, {"I", 0}, {"R90", 1}, {"r90r90", 2}, {"1R180", 3}, {"FX", 4},
		{"FXFX", 0}, {"FXR90", 5}, {"R90FX", 7}, {"FY", 6}, {"FYR90", 7}, {"7", 7}, {"R270Q1", 3},
		{"q", 0}, {"55", 0}, {"45", 1}};
	for (const TransformTextRow &row : rows)
		EXPECT_EQ(parseImageTransform(row.text), row.number) << row.text;
}

TEST(ImageModifiers, NumbersReadLikeAtoiButSaturated)
{
	struct NumberRow
	{
		const char *text;
		int value;
	};
	const NumberRow rows[] = {{"12", 12}, {"  -7x", -7}, {"+3", 3}, {"x1", 0}, {"", 0},
		{"99999999999999999999", 2147483647}, {"-99999999999999999999", -2147483647 - 1}};
	for (const NumberRow &row : rows)
		EXPECT_EQ(readTextureNumber(row.text), row.value) << row.text;
}

TEST(ImageModifiers, FiltersForMeshScaleSmallTextures)
{
	ModifierFixtures files;
	std::unique_ptr<Settings> own_layer;
	if (!g_settings)
		own_layer.reset(Settings::createLayer(SL_GLOBAL));
	g_settings->set("bilinear_filter", "true");
	ImageSource source(files.driver());
	struct MeshFilterRow
	{
		const char *texture_min_size;
		const char *texture;
		u32 side_x, side_y;
	};
	const MeshFilterRow rows[] = {
		{"64", "quad.png^[resize:16x16^[applyfiltersformesh", 192, 192},
		{"256", "quad.png^[resize:16x16^[applyfiltersformesh", 256, 256},
		{"16384", "quad.png^[resize:16x1^[applyfiltersformesh", 16, 1},
		{"100", "quad.png^[applyfiltersformesh", 192, 192},
	};
	for (const MeshFilterRow &row : rows) {
		g_settings->set("texture_min_size", row.texture_min_size);
		std::set<std::string> names;
		ImageRef image(source.generateImage(row.texture, names));
		ASSERT_NE(image.get(), nullptr);
		EXPECT_EQ(image->getDimension(), core::dimension2d<u32>(row.side_x, row.side_y))
				<< row.texture << " " << row.texture_min_size;
	}
	g_settings->remove("bilinear_filter");
	g_settings->remove("texture_min_size");
}

} // namespace
