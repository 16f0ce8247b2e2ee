// A path and its name form, the key of the texture, mesh and font caches:
// 'Textures\Stone.png' and 'textures/stone.PNG' are one key, while the path
// as it was given stays available.
#pragma once

#include "engine/io/path.h"

namespace engine
{
namespace io
{

struct SNamedPath
{
	SNamedPath() = default;
	SNamedPath(const path &p) : Path(p), InternalName(PathToName(p)) {}

	bool operator<(const SNamedPath &other) const { return InternalName < other.InternalName; }

	void setPath(const path &p)
	{
		Path = p;
		InternalName = PathToName(p);
	}
	const path &getPath() const { return Path; }
	const path &getInternalName() const { return InternalName; }

	// '\' becomes '/', 'A'-'Z' become lower case; nothing else changes.
	static path PathToName(const path &p)
	{
		path name(p);
		name.replace('\\', '/');
		name.make_lower();
		return name;
	}

private:
	path Path;
	path InternalName;
};

} // namespace io
} // namespace engine
