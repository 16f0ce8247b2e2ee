// Measures of the program's screenshots read with ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/process.h"

namespace vxtest
{

// Mean brightness 0..1 of a part ("WxH+X+Y") of a PNG.
inline double shot_mean(const std::string &png, const std::string &geometry)
{
	const ProcessResult r = run_process("/usr/bin/convert", {png, "-crop", geometry, "+repage",
			"-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return std::atof(r.out.c_str());
}

} // namespace vxtest
