#include "gui/menus/menu_music_fetcher.h"

#include "base/system/filesys.h"
#include "base/system/porting.h"

bool MenuMusicFetcher::isMenuSoundPath(const std::string &name)
{
	if (name.empty() || name.find('\0') != std::string::npos || !fs::IsPathAbsolute(name))
		return false;
	// Components are checked on the text itself: a path that climbs back
	// out through ".." is refused rather than resolved.
	size_t start = 0;
	while (start <= name.size()) {
		size_t end = name.find_first_of("/\\", start);
		if (end == std::string::npos)
			end = name.size();
		const std::string component = name.substr(start, end - start);
		if (component == "." || component == "..")
			return false;
		start = end + 1;
	}
	for (const std::string *folder : {&porting::path_share, &porting::path_user, &porting::path_cache}) {
		if (!folder->empty() && fs::PathStartsWith(name, *folder) && !fs::PathsEqual(name, *folder))
			return true;
	}
	return false;
}

void MenuMusicFetcher::addThePaths(const std::string &name, std::vector<std::string> &paths)
{
	if (name.find_first_of("/\\") != std::string::npos && isMenuSoundPath(name)) {
		addAllAlternatives(name, paths);
		return;
	}
	// Plain names, and refused paths, get the game's rules and folders.
	SoundFallbackPathProvider::addThePaths(name, paths);
}
