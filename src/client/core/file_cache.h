// A folder of files by name. The client keeps its media cache in one: every
// file it received, named by the 40 hexadecimal digits of its SHA-1, so that
// a later join fetches only what it has not seen. The cache trusts nothing
// it reads back; every file passes the downloader's digest gate first.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

class FileCache
{
public:
	// Touches nothing on disk; the folder appears with the first write.
	explicit FileCache(const std::string &dir) : m_dir(dir) {}

	// The folder with its missing parents; a failure is logged and the
	// following write fails on its own.
	void createDir();
	// Replaces the file of that name in place; true when every byte was
	// written and the file closed cleanly.
	bool update(const std::string &name, std::string_view data);
	// Copies an existing file into the cache under the name.
	bool updateCopyFile(const std::string &name, const std::string &src_path);
	// Appends the file's bytes to os; false, silently, when there is no
	// such file, and false with a log line when reading fails part-way.
	bool load(const std::string &name, std::ostream &os);
	// Whether anything, file or folder, has that name.
	bool exists(const std::string &name);

	const std::string &getDir() const { return m_dir; }

private:
	std::string getPath(const std::string &name) const { return m_dir + "/" + name; }

	std::string m_dir;
};
