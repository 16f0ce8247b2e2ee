// One key of a world's world.zm, for tests that check what a tool or the
// server wrote there; empty when the key is absent.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

inline std::string world_setting(const std::string &world_path, const std::string &key)
{
	Settings conf;
	EXPECT_TRUE(conf.readConfigFile((world_path + "/world.zm").c_str()));
	std::string value;
	conf.getNoEx(key, value);
	return value;
}

} // namespace vxtest
