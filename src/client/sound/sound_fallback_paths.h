// Where local sound files of a name might be. A play request names a sound;
// when no loaded sound has that name and the request allows it, the sound
// thread asks the provider for candidate files and registers those that
// exist. Each name is looked up once in the provider's life.
//
// Names come from play requests, a server's among them, so the game's
// provider refuses any name that could leave the "sounds" folders.
#pragma once

#include <set>
#include <string>
#include <vector>

class SoundFallbackPathProvider
{
public:
	virtual ~SoundFallbackPathProvider() = default;

	// The candidates for name, sorted byte-wise and without repeats; empty
	// for a name asked before.
	std::vector<std::string> getLocalFallbackPathsForSoundname(const std::string &name);

	// Whether a sound name can be joined under a folder: no "/", "\", "..",
	// NUL byte or leading dot, not empty.
	static bool isPlainSoundName(const std::string &name);

protected:
	// The game's folders: "<share>/sounds/<name>" and "<user>/sounds/<name>"
	// with every suffix. A name that is not plain gets no candidate and one
	// info line.
	virtual void addThePaths(const std::string &name, std::vector<std::string> &paths);

	// common + each of the 11 suffixes, in order (".ogg", ".0.ogg" ... ".9.ogg").
	void addAllAlternatives(const std::string &common, std::vector<std::string> &paths);

private:
	std::set<std::string> m_done_names;
};
