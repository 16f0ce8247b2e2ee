// For tests that run the program's parts on real files: the share folder is
// the source tree (builtin, games, shaders) and the user and cache folders
// are a fresh temporary folder; the previous folders come back afterwards.
#pragma once

#include <string>

#include "base/system/porting.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

struct ProgramFolders
{
	ProgramFolders() : share(porting::path_share), user_path(porting::path_user), cache(porting::path_cache)
	{
		porting::path_share = VX_SOURCE_DIR;
		porting::path_user = user.path();
		porting::path_cache = user.path() + "/cache";
	}
	~ProgramFolders()
	{
		porting::path_share = share;
		porting::path_user = user_path;
		porting::path_cache = cache;
	}
	ProgramFolders(const ProgramFolders &) = delete;
	ProgramFolders &operator=(const ProgramFolders &) = delete;

	TempDir user;

private:
	std::string share, user_path, cache;
};

} // namespace vxtest
