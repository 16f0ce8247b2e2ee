#include "client/sound/sound_fallback_paths.h"

#include <algorithm>
#include <array>

#include "base/system/log.h"
#include "base/system/porting.h"

namespace
{

const std::array<const char *, 11> k_sound_file_suffixes = {".ogg", ".0.ogg", ".1.ogg", ".2.ogg",
		".3.ogg", ".4.ogg", ".5.ogg", ".6.ogg", ".7.ogg", ".8.ogg", ".9.ogg"};

} // namespace

std::vector<std::string> SoundFallbackPathProvider::getLocalFallbackPathsForSoundname(
		const std::string &name)
{
	std::vector<std::string> paths;
	if (!m_done_names.insert(name).second)
		return paths;
	addThePaths(name, paths);
	std::sort(paths.begin(), paths.end());
	paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
	return paths;
}

bool SoundFallbackPathProvider::isPlainSoundName(const std::string &name)
{
	return !name.empty() && name[0] != '.' && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
			name.find("..") == std::string::npos;
}

void SoundFallbackPathProvider::addThePaths(const std::string &name, std::vector<std::string> &paths)
{
	if (!isPlainSoundName(name)) {
		// Printable and short: the name may be anything a server sent.
		std::string shown = name.substr(0, 100);
		std::replace_if(shown.begin(), shown.end(), [](char c) { return (unsigned char)c < 0x20; }, '?');
		infostream << "Audio: Not looking for local files of the sound name \"" << shown
				<< "\": it is not a plain name" << std::endl;
		return;
	}
	addAllAlternatives(porting::path_share + "/sounds/" + name, paths);
	addAllAlternatives(porting::path_user + "/sounds/" + name, paths);
}

void SoundFallbackPathProvider::addAllAlternatives(const std::string &common, std::vector<std::string> &paths)
{
	paths.reserve(paths.size() + k_sound_file_suffixes.size());
	for (const char *suffix : k_sound_file_suffixes)
		paths.push_back(common + suffix);
}
