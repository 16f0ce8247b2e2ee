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

// The share 0..1 of a part's pixels for which an ImageMagick -fx
// expression is 1 (such as "(r>0.85&&g>0.85&&b>0.85)?1:0" for near white).
inline double shot_share(const std::string &png, const std::string &geometry, const char *fx)
{
	const ProcessResult r = run_process("/usr/bin/convert",
			{png, "-crop", geometry, "+repage", "-fx", fx, "-format", "%[fx:mean]", "info:"});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return std::atof(r.out.c_str());
}

} // namespace vxtest
