#include "engine/os/platform.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine
{
namespace platform
{

u32 monotonicMilliseconds()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	const u64 ms = static_cast<u64>(now.tv_sec) * 1000u + static_cast<u64>(now.tv_nsec) / 1000000u;
	return static_cast<u32>(ms);
}

bool currentDirectory(std::string &out)
{
	// Grow until the answer fits: folders may be deeper than any fixed
	// buffer.
	std::vector<char> buffer(256);
	for (;;) {
		if (getcwd(buffer.data(), buffer.size())) {
			out.assign(buffer.data());
			return true;
		}
		if (errno != ERANGE || buffer.size() > (1u << 24))
			return false;
		buffer.resize(buffer.size() * 2);
	}
}

bool changeDirectory(const std::string &path)
{
	if (path.find('\0') != std::string::npos)
		return false;
	return chdir(path.c_str()) == 0;
}

bool lexicalAbsolutePath(std::string_view name, std::string &out)
{
	if (name.find('\0') != std::string_view::npos)
		return false;
	std::string joined;
	if (name.empty() || name.front() != '/') {
		if (!currentDirectory(joined))
			return false;
		joined += '/';
	}
	joined.append(name);

	// Component by component; each kept component is preceded by '/'.
	std::string result;
	size_t pos = 0;
	while (pos <= joined.size()) {
		size_t end = joined.find('/', pos);
		if (end == std::string::npos)
			end = joined.size();
		const std::string_view part(joined.data() + pos, end - pos);
		if (part == "..") {
			const size_t cut = result.rfind('/');
			result.resize(cut == std::string::npos ? 0 : cut);
		} else if (!part.empty() && part != ".") {
			result += '/';
			result.append(part);
		}
		pos = end + 1;
	}
	out = result.empty() ? std::string("/") : std::move(result);
	return true;
}

bool pathExists(const std::string &path)
{
	if (path.empty() || path.find('\0') != std::string::npos)
		return false;
	return access(path.c_str(), F_OK) == 0;
}

bool listDirectory(const std::string &path, const std::function<void(const DirectoryEntry &)> &visit)
{
	if (path.find('\0') != std::string::npos)
		return false;
	DIR *dir = opendir(path.c_str());
	if (!dir)
		return false;
	const int fd = dirfd(dir);
	DirectoryEntry entry;
	while (const dirent *found = readdir(dir)) {
		struct stat st{};
		// Details relative to the open folder: right even if the folder
		// is renamed meanwhile.
		if (fstatat(fd, found->d_name, &st, 0) != 0 &&
				fstatat(fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
			continue;
		entry.Name = found->d_name;
		entry.Size = static_cast<u32>(st.st_size);
		entry.IsDirectory = S_ISDIR(st.st_mode);
		visit(entry);
	}
	closedir(dir);
	return true;
}

} // namespace platform
} // namespace engine
