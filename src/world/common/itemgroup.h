// Groups of a node or item: group name to rating. A rating of 0 or an
// absent group both mean "not in the group" for every reader of ratings.
#pragma once

#include <string>
#include <unordered_map>

typedef std::unordered_map<std::string, int> ItemGroupList;

inline int itemgroup_get(const ItemGroupList &groups, const std::string &name)
{
	auto i = groups.find(name);
	if (i == groups.end())
		return 0;
	return i->second;
}
