// Where the main menu's sounds are: a plain name is looked for in the
// shipped and the user's "sounds" folders. The menu's own scripts may also
// name a file by its path; such a path is taken only when it lies inside
// the share, user or cache folder, so a name from anywhere else cannot
// point the sound thread at an arbitrary file.
#pragma once

#include "client/sound/sound_fallback_paths.h"

class MenuMusicFetcher : public SoundFallbackPathProvider
{
public:
	// Whether name is a path the menu may play from: absolute, without "."
	// or ".." components, inside one of the three folders.
	static bool isMenuSoundPath(const std::string &name);

protected:
	void addThePaths(const std::string &name, std::vector<std::string> &paths) override;
};
