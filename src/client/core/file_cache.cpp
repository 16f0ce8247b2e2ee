#include "client/core/file_cache.h"

#include <fstream>
#include <sys/stat.h>

#include "base/system/filesys.h"
#include "base/system/log.h"

namespace
{

constexpr size_t k_cache_read_chunk = 4096;

} // namespace

void FileCache::createDir()
{
	if (!fs::CreateAllDirs(m_dir))
		errorstream << "Could not create cache directory: " << m_dir << std::endl;
}

bool FileCache::update(const std::string &name, std::string_view data)
{
	const std::string path = getPath(name);
	createDir();
	std::filebuf buf;
	if (!fs::OpenStream(buf, path.c_str(),
				std::ios_base::out | std::ios_base::binary | std::ios_base::trunc, true, false))
		return false;
	const bool written = buf.sputn(data.data(), (std::streamsize)data.size()) ==
			(std::streamsize)data.size();
	const bool synced = buf.pubsync() == 0;
	const bool closed = buf.close() != nullptr;
	return written && synced && closed;
}

bool FileCache::updateCopyFile(const std::string &name, const std::string &src_path)
{
	const std::string path = getPath(name);
	createDir();
	return fs::CopyFileContents(src_path, path);
}

bool FileCache::load(const std::string &name, std::ostream &os)
{
	const std::string path = getPath(name);
	std::ifstream fis(path, std::ios_base::binary);
	if (!fis.good())
		return false;
	char buf[k_cache_read_chunk];
	for (;;) {
		fis.read(buf, sizeof(buf));
		const std::streamsize got = fis.gcount();
		if (got > 0)
			os.write(buf, got);
		if (!fis.good())
			break;
	}
	// A read that stopped before the end is a failure: a folder, a device
	// error, a file cut short under us.
	if (fis.eof() && !fis.bad())
		return true;
	errorstream << "FileCache: Failed to read file from cache: \"" << path << "\"" << std::endl;
	return false;
}

bool FileCache::exists(const std::string &name)
{
	struct stat st;
	return stat(getPath(name).c_str(), &st) == 0;
}
