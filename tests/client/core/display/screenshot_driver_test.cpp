// The player's screenshot key over the OpenGL 3 driver under Xvfb: for each
// format a writer exists for, the file the client saves decodes (through
// the engine's own readers and through Python's imaging library) to the
// pixels the driver's screenshot gives; on a full disk (the file size limit
// that `ulimit -f` sets) the player sees the failure line, no half file
// stays, and the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "engine/video/IImage.h"
#include "tests/support/client_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gl_frame.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

using engine::s32;
using engine::u32;
using engine::video::SColor;

constexpr u32 k_shot_width = 64, k_shot_height = 48;

// Smooth ramps between four corners, which JPEG keeps close, and a sharp
// square that PNG must keep exactly.
void drawScreenshotScene(vxtest::GlFrame &gl)
{
	gl.begin(SColor(255, 0, 0, 0));
	gl.driver->draw2DRectangle(engine::core::rect<s32>(0, 0, k_shot_width, k_shot_height),
			SColor(255, 250, 40, 40), SColor(255, 40, 250, 40), SColor(255, 40, 40, 250),
			SColor(255, 240, 240, 240));
	gl.driver->draw2DRectangle(SColor(255, 10, 10, 10), engine::core::rect<s32>(40, 8, 56, 24));
	// (The lossy comparison below knows the square's place.)
}

// Largest channel difference between the frame and decoded RGB bytes. A
// lossy format smears colour across the square's sharp edge, where readers
// differ in how they upsample it: its pixels within 2 of the edge are left
// out there.
int worstDifference(engine::video::IImage *frame, const std::string &rgb, bool lossy)
{
	const auto inside = [](u32 x, u32 y, u32 x1, u32 y1, u32 x2, u32 y2) {
		return x >= x1 && x < x2 && y >= y1 && y < y2;
	};
	int worst = 0;
	for (u32 y = 0; y < k_shot_height; ++y) {
		for (u32 x = 0; x < k_shot_width; ++x) {
			if (lossy && inside(x, y, 38, 6, 58, 26) && !inside(x, y, 42, 10, 54, 22))
				continue;
			const SColor want = frame->getPixel(x, y);
			const size_t at = (size_t(y) * k_shot_width + x) * 3;
			worst = std::max({worst, std::abs(int(u8(rgb[at])) - int(want.getRed())),
					std::abs(int(u8(rgb[at + 1])) - int(want.getGreen())),
					std::abs(int(u8(rgb[at + 2])) - int(want.getBlue()))});
		}
	}
	return worst;
}

std::string engineDecodedRgb(engine::video::IVideoDriver *driver, const std::string &path)
{
	engine::video::IImage *decoded = driver->createImageFromFile(path.c_str());
	if (!decoded)
		return "";
	std::string rgb;
	if (decoded->getDimension() == engine::core::dimension2d<u32>(k_shot_width, k_shot_height)) {
		for (u32 y = 0; y < k_shot_height; ++y)
			for (u32 x = 0; x < k_shot_width; ++x) {
				const SColor c = decoded->getPixel(x, y);
				rgb += char(c.getRed());
				rgb += char(c.getGreen());
				rgb += char(c.getBlue());
			}
	}
	decoded->drop();
	return rgb;
}

// The file as Python's imaging library reads it, as RGB bytes; empty when
// it cannot, or when the size is not the frame's.
std::string pythonDecodedRgb(const std::string &path)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{"-c",
					"import sys\n"
					"from PIL import Image\n"
					"im = Image.open(sys.argv[1]).convert('RGB')\n"
					"print(im.size[0], im.size[1])\n"
					"print(im.tobytes().hex())\n",
					path});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	const size_t newline = r.out.find('\n');
	if (newline == std::string::npos ||
			r.out.substr(0, newline) != std::to_string(k_shot_width) + " " + std::to_string(k_shot_height))
		return "";
	const std::string hex = r.out.substr(newline + 1, size_t(k_shot_width) * k_shot_height * 6);
	std::string rgb;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		rgb += char(std::stoi(hex.substr(i, 2), nullptr, 16));
	return rgb;
}

struct ScreenshotFormatTolerance
{
	const char *format;
	// Largest difference per channel after decoding.
	int tolerance;
};

TEST(ScreenshotOnTheDriver, EachFormatDecodesToTheDriversPixelsAndAFullDiskIsSurvived)
{
	vxtest::GlFrame gl(k_shot_width, k_shot_height);
	ASSERT_NE(gl.device, nullptr);
	vxtest::ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	client->setVideoDriver(gl.driver);

	const ScreenshotFormatTolerance formats[] = {{"png", 0}, {"jpg", 8}, {"jpeg", 8}};
	for (const ScreenshotFormatTolerance &c : formats) {
		SCOPED_TRACE(c.format);
		vxtest::TempDir shots;
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", c.format);
		g_settings->set("screenshot_quality", "100");

		drawScreenshotScene(gl);
		engine::video::IImage *frame = gl.driver->createScreenShot();
		ASSERT_NE(frame, nullptr) << gl.log.joined();
		client->makeScreenshot();
		client->takeScreenshotIfRequested();
		gl.driver->endScene();
		std::wstring line;
		ASSERT_TRUE(client->getChatMessage(line));
		const std::vector<fs::DirListNode> written = fs::GetDirListing(shots.path());
		ASSERT_EQ(written.size(), 1u);
		const std::string path = shots.path() + "/" + written[0].name;
		EXPECT_NE(wide_to_utf8(line).find(path), std::string::npos) << wide_to_utf8(line);
		EXPECT_EQ(path.substr(path.size() - std::string(c.format).size()), c.format);

		const std::string byEngine = engineDecodedRgb(gl.driver, path);
		const std::string byPython = pythonDecodedRgb(path);
		ASSERT_EQ(byEngine.size(), size_t(k_shot_width) * k_shot_height * 3) << "the engine's reader";
		ASSERT_EQ(byPython.size(), size_t(k_shot_width) * k_shot_height * 3) << "Python's reader";
		EXPECT_LE(worstDifference(frame, byEngine, c.tolerance > 0), c.tolerance);
		EXPECT_LE(worstDifference(frame, byPython, c.tolerance > 0), c.tolerance);
		frame->drop();

		{
			vxtest::FileSizeLimit fullDisk(100);
			vxtest::LogCapture errors(LL_ERROR);
			drawScreenshotScene(gl);
			client->makeScreenshot();
			client->takeScreenshotIfRequested();
			gl.driver->endScene();
			EXPECT_FALSE(client->getChatMessage(line));
			ASSERT_EQ(errors.lines().size(), 1u);
			EXPECT_EQ(errors.lines()[0].rfind("Failed to save screenshot to \"", 0), 0u) << errors.lines()[0];
		}
		const std::vector<fs::DirListNode> after = fs::GetDirListing(shots.path());
		ASSERT_EQ(after.size(), 1u) << "no unfinished file stays";
		EXPECT_EQ(after[0].name, written[0].name);
		// The game goes on: its next step and frame.
		client->step(0.1f);
		drawScreenshotScene(gl);
		gl.driver->endScene();
	}
	client->setVideoDriver(nullptr);
}

} // namespace
