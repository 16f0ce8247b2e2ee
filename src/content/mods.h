// One mod as the engine knows it after discovery.
#pragma once

#include <string>

struct ModSpec
{
	std::string name;
	std::string author;
	int release = 0;
	std::string description;
	// The mod's folder.
	std::string path;
	// Where the mod shows in the content tree ("games/<game>/mods/<mod>").
	std::string virtual_path;
};
