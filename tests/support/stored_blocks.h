// Map blocks as the program stored them in a world's map.sqlite, read back
// with the sqlite3 tool (as a server owner would), so live tests see what
// reached the disk rather than what the server holds in memory.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"

namespace vxtest
{

inline bool have_sqlite3_tool()
{
	return std::system("command -v sqlite3 >/dev/null 2>&1") == 0;
}

// The stored block at the position as bytes; empty while it is not saved.
inline std::string stored_block(const std::string &map_path, v3s16 block = v3s16(0, 0, 0))
{
	const std::string command = "sqlite3 '" + map_path + "' 'select hex(data) from blocks where x = " +
			std::to_string(block.X) + " and y = " + std::to_string(block.Y) +
			" and z = " + std::to_string(block.Z) + "' 2>/dev/null";
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe)
		return "";
	std::string hex;
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		hex.append(buffer, n);
	pclose(pipe);
	while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
		hex.pop_back();
	std::string bytes;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
	return bytes;
}

// The name and param2 a stored block holds at a node position within it.
inline std::pair<std::string, u8> stored_node(const std::string &blob, v3s16 p)
{
	TestGameDef gamedef;
	MapBlock block(v3s16(0, 0, 0), &gamedef);
	std::istringstream is(blob);
	char version = 0;
	is.get(version);
	block.deSerialize(is, (u8)version, true);
	const MapNode n = block.getNodeNoCheck(p);
	return {gamedef.ndef()->get(n).name, n.param2};
}

} // namespace vxtest
