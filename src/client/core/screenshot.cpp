#include "client/core/screenshot.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"

using namespace engine;

namespace
{

constexpr int MAX_NAME_SUFFIX = 999;
constexpr int MAX_QUALITY = 100;

// "Text that is not a number gives 0"; out of range means the best quality.
int read_quality()
{
	const std::string text = g_settings->get("screenshot_quality");
	errno = 0;
	long q = std::strtol(text.c_str(), nullptr, 10);
	if (errno == ERANGE || q < 0 || q > MAX_QUALITY)
		q = MAX_QUALITY;
	return (int)q;
}

std::string local_time_stamp()
{
	// localtime_r does not read TZ by itself.
	static std::once_flag tz_once;
	std::call_once(tz_once, tzset);
	const time_t now = std::time(nullptr);
	struct tm tm;
	char buf[64] = "";
	if (localtime_r(&now, &tm))
		std::strftime(buf, sizeof(buf), "%Y%m%d_%H%M%S", &tm);
	return buf;
}

struct ImageDropper
{
	void operator()(video::IImage *img) const
	{
		if (img)
			img->drop();
	}
};
using ImagePtr = std::unique_ptr<video::IImage, ImageDropper>;

} // namespace

bool takeScreenshot(video::IVideoDriver *driver, std::string &filename_out)
{
	sanity_check(driver);

	ImagePtr raw_image(driver->createScreenShot());
	if (!raw_image) {
		errorstream << "Could not take screenshot" << std::endl;
		return false;
	}

	const std::string timestamp = local_time_stamp();

	std::string folder = g_settings->get("screenshot_path");
	if (!fs::IsPathAbsolute(folder))
		folder = porting::path_user + "/" + folder;
	const std::string stem = folder + "/screenshot_" + timestamp;
	const std::string ext = "." + g_settings->get("screenshot_format");

	// A folder that cannot be made shows as the writer's failure below.
	fs::CreateAllDirs(folder);

	const int quality = read_quality();

	// Several screenshots within one second get _1, _2 ... before the
	// extension.
	std::string filename = stem + ext;
	for (int n = 1; fs::PathExists(filename); n++) {
		if (n > MAX_NAME_SUFFIX) {
			errorstream << "Could not find suitable filename for screenshot" << std::endl;
			return false;
		}
		filename = stem + "_" + std::to_string(n) + ext;
	}

	ImagePtr image(driver->createImage(video::ECF_R8G8B8, raw_image->getDimension()));
	if (!image) {
		errorstream << "Could not create image for screenshot" << std::endl;
		return false;
	}
	raw_image->copyTo(image.get());

	const u32 param = (u32)((float)quality / MAX_QUALITY * 255);
	if (!driver->writeImageToFile(image.get(), io::path(filename), param)) {
		errorstream << fmtgettext("Failed to save screenshot to \"%s\"",
				filename.c_str()) << std::endl;
		// The name was free before: what is there now is our unfinished
		// file (a full disk), no picture of the player's.
		if (fs::PathExists(filename))
			fs::DeleteSingleFileOrEmptyDirectory(filename);
		return false;
	}
	filename_out = filename;
	infostream << fmtgettext("Saved screenshot to \"%s\"", filename.c_str()) << std::endl;
	return true;
}
