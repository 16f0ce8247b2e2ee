#include "client/textures/texture_paths.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/threads/mutexed_map.h"

const char *const k_base_pack_subpath = "textures/base/pack";

namespace
{

struct CachedTexturePath
{
	std::string path; // empty: nothing was found
	bool in_base_pack = false;
};

// Both caches live from before main to exit; each has its own lock, held
// only while the cache is read or written, never while the disk is probed.
MutexedMap<std::string, CachedTexturePath> g_texturename_to_path_cache;

std::mutex g_texturedirs_mutex;
std::vector<std::string> g_texturedirs_cache; // empty: not computed yet

std::atomic<unsigned long long> g_texture_path_probes{0};

bool image_candidate_exists(const std::string &candidate)
{
	g_texture_path_probes.fetch_add(1, std::memory_order_relaxed);
	// A folder of that name counts too: the answer only has to be a path
	// the operating system knows.
	struct stat st;
	return stat(candidate.c_str(), &st) == 0;
}

std::vector<std::string> texture_folders()
{
	{
		std::lock_guard<std::mutex> lock(g_texturedirs_mutex);
		if (!g_texturedirs_cache.empty())
			return g_texturedirs_cache;
	}
	std::vector<std::string> folders;
	const std::string setting = g_settings && g_settings->exists("texture_path") ?
			g_settings->get("texture_path") : std::string();
	size_t start = 0;
	while (start < setting.size()) {
		size_t end = setting.find(';', start);
		if (end == std::string::npos)
			end = setting.size();
		// Empty pieces and paths that are no folder add nothing.
		fs::GetRecursiveDirs(folders, setting.substr(start, end - start));
		start = end + 1;
	}
	std::lock_guard<std::mutex> lock(g_texturedirs_mutex);
	g_texturedirs_cache = folders;
	return folders;
}

} // namespace

std::string getImagePath(std::string path)
{
	static const char *const endings[] = {".png", ".jpg", ".tga"};
	if (path.size() > 4) {
		const std::string ending = path.substr(path.size() - 4);
		for (const char *e : endings) {
			if (ending == e) {
				path.resize(path.size() - 4);
				break;
			}
		}
	}
	for (const char *e : endings) {
		std::string candidate = path + e;
		if (image_candidate_exists(candidate))
			return candidate;
	}
	return "";
}

bool isSafeImageName(const std::string &name)
{
	if (name.empty() || name == "." || name == "..")
		return false;
	return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string getTexturePath(const std::string &filename, bool *is_base_pack)
{
	if (is_base_pack)
		*is_base_pack = false;
	if (!isSafeImageName(filename)) {
		warningstream << "getTexturePath(): refused image name \"" << filename.c_str()
				<< "\": it must be a bare file name" << std::endl;
		return "";
	}

	// The base-pack flag is cached with the path, so that a cached answer
	// cannot make a base-pack file look like a texture pack's.
	CachedTexturePath cached;
	if (g_texturename_to_path_cache.get(filename, &cached)) {
		if (is_base_pack)
			*is_base_pack = cached.in_base_pack;
		return cached.path;
	}

	for (const std::string &folder : texture_folders()) {
		cached.path = getImagePath(folder + DIR_DELIM + filename);
		if (!cached.path.empty())
			break;
	}
	if (cached.path.empty()) {
		cached.path = getImagePath(porting::path_share + "/" + k_base_pack_subpath + "/" + filename);
		cached.in_base_pack = !cached.path.empty();
	}
	if (is_base_pack)
		*is_base_pack = cached.in_base_pack;
	g_texturename_to_path_cache.set(filename, cached);
	return cached.path;
}

void clearTextureNameCache()
{
	g_texturename_to_path_cache.clear();
	std::lock_guard<std::mutex> lock(g_texturedirs_mutex);
	g_texturedirs_cache.clear();
}

unsigned long long texturePathProbeCount()
{
	return g_texture_path_probes.load(std::memory_order_relaxed);
}
