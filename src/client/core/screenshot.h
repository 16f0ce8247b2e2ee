// Saving the frame the video driver last drew as a screenshot file.
#pragma once

#include <string>

namespace engine::video
{
class IVideoDriver;
}

// Writes screenshot_YYYYMMDD_HHMMSS[_n].<screenshot_format> into
// screenshot_path (relative to the user folder unless absolute) with the
// quality of screenshot_quality. True with the file's full name in
// filename_out; false, after one error line, with filename_out unchanged.
bool takeScreenshot(engine::video::IVideoDriver *driver, std::string &filename_out);
