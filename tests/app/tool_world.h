// A world for running the program's offline database tools as a
// subprocess, and outside readers of what they leave on disk: the sqlite3
// command line, Python with plyvel, and whole-folder snapshots.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

// The user folder holds worlds/w and the configuration tool.conf.
class ToolWorld
{
public:
	explicit ToolWorld(const std::string &world_zm = "")
	{
		std::filesystem::create_directories(world());
		if (!world_zm.empty())
			user.write("worlds/w/world.zm", world_zm);
		user.write("tool.conf", "");
	}

	std::string world() const { return user.path() + "/worlds/w"; }
	std::string file(const std::string &name) const { return world() + "/" + name; }
	void write(const std::string &name, const std::string &content) const
	{
		user.write("worlds/w/" + name, content);
	}
	std::string read(const std::string &name) const { return user.read("worlds/w/" + name); }

	// voxara --server on the world with the given tool options. With
	// `unprivileged`, a root test runs it as the user nobody, so that
	// permissions hold for it.
	ProcessResult run(const std::vector<std::string> &tool_args, bool unprivileged = false) const
	{
		std::vector<std::string> args = {"--server", "--world", world(), "--config",
				user.path() + "/tool.conf"};
		args.insert(args.end(), tool_args.begin(), tool_args.end());
		ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
				{"LOG_TIMESTAMP", "none"}};
		opts.timeout_s = 120;
		if (unprivileged && geteuid() == 0) {
			args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
					voxara_path()});
			return run_process("/usr/bin/setpriv", args, opts);
		}
		return run_voxara(args, opts);
	}

	TempDir user;
};

// Every file under the folder with its bytes, by relative path.
inline std::map<std::string, std::string> snapshot(const std::string &dir)
{
	std::map<std::string, std::string> files;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
		if (entry.is_regular_file()) {
			files[std::filesystem::relative(entry.path(), dir).string()] =
					read_file(entry.path().string());
		}
	}
	return files;
}

// The output of one query of the sqlite3 command line.
inline std::string sqlite_query(const std::string &db_file, const std::string &query)
{
	const ProcessResult r = run_process("/usr/bin/sqlite3", {db_file, query});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << query << "\n" << r.err;
	return r.out;
}

// Every stored block of map.sqlite as "x,y,z HEX" lines, ordered by
// position.
inline std::string sqlite_blocks(const std::string &world)
{
	return sqlite_query(world + "/map.sqlite",
			"SELECT x || ',' || y || ',' || z || ' ' || hex(data) FROM blocks ORDER BY x, y, z;");
}

// Runs a Python program with plyvel on the world folder (sys.argv[1]).
inline std::string plyvel_run(const std::string &world, const std::string &program)
{
	const ProcessResult r = run_process("/usr/bin/python3",
			{"-c", "import hashlib, plyvel, sys\n" + program, world});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

// map.db read by plyvel: the number of keys on the first line, then the
// blocks as sqlite_blocks gives them.
inline std::string leveldb_blocks(const std::string &world)
{
	return plyvel_run(world,
			"db = plyvel.DB(sys.argv[1] + '/map.db')\n"
			"def pos(k):\n"
			"    c = (int(k) + 0x800800800) & 0xFFFFFFFFFFFFFFFF\n"
			"    return tuple(((c >> s) & 0xFFF) - 2048 for s in (0, 12, 24))\n"
			"rows = sorted((pos(k), v) for k, v in db)\n"
			"print(len(rows))\n"
			"for p, v in rows:\n"
			"    print('%d,%d,%d' % p, v.hex().upper())\n");
}

} // namespace vxtest
