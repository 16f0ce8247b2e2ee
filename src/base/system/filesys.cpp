#include "base/system/filesys.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

#include "base/system/log.h"
#include "base/system/porting.h"

namespace fs
{

static std::string last_error_text()
{
	return porting::ConvertError(errno);
}

std::vector<DirListNode> GetDirListing(const std::string &pathstring)
{
	std::vector<DirListNode> listing;
	DIR *dirp = opendir(pathstring.c_str());
	if (!dirp) {
		if (errno != ENOENT && errno != ENOTDIR)
			errorstream << "GetDirListing: opendir error code " << errno << std::endl;
		return listing;
	}
	for (;;) {
		errno = 0;
		struct dirent *dirent = readdir(dirp);
		if (!dirent)
			break;
		const char *name = dirent->d_name;
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		DirListNode node;
		node.name = name;
		if (dirent->d_type == DT_DIR) {
			node.dir = true;
		} else if (dirent->d_type == DT_UNKNOWN || dirent->d_type == DT_LNK) {
			// A link to a folder lists as a folder.
			node.dir = IsDir(pathstring + DIR_DELIM + name);
		} else {
			node.dir = false;
		}
		listing.push_back(std::move(node));
	}
	const int err = errno;
	closedir(dirp);
	if (err != 0) {
		// A partial listing would look complete to the caller.
		errorstream << "GetDirListing: readdir error code " << err << std::endl;
		listing.clear();
	}
	return listing;
}

bool CreateDir(const std::string &path)
{
	return mkdir(path.c_str(), 0775) == 0 || errno == EEXIST;
}

bool PathExists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

bool IsPathAbsolute(const std::string &path)
{
	return !path.empty() && path[0] == '/';
}

bool IsDir(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsExecutable(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
			access(path.c_str(), X_OK) == 0;
}

bool DeleteSingleFileOrEmptyDirectory(const std::string &path, bool log_error)
{
	if (IsDir(path)) {
		if (rmdir(path.c_str()) == 0)
			return true;
		if (log_error)
			errorstream << "RemoveDirectory failed: " << last_error_text() << std::endl;
		return false;
	}
	if (unlink(path.c_str()) == 0)
		return true;
	if (log_error)
		errorstream << "DeleteFile failed: " << last_error_text() << std::endl;
	return false;
}

bool RecursiveDelete(const std::string &path)
{
	namespace stdfs = std::filesystem;
	stdfs::path p;
	try {
		p = stdfs::path(path);
	} catch (const std::exception &e) {
		errorstream << "RecursiveDelete: Invalid path \"" << path << "\": "
				<< e.what() << std::endl;
		return false;
	}
	std::error_code ec;
	const stdfs::file_status st = stdfs::symlink_status(p, ec);
	if (st.type() == stdfs::file_type::not_found)
		return true;
	if (ec) {
		errorstream << "RecursiveDelete: Failed to inspect \"" << path << "\": "
				<< ec.message() << std::endl;
		return false;
	}
	infostream << "Recursively deleting \"" << path << "\"" << std::endl;
	stdfs::remove_all(p, ec);
	if (ec) {
		errorstream << "RecursiveDelete: Failed to delete \"" << path << "\": "
				<< ec.message() << std::endl;
		return false;
	}
	return true;
}

std::string TempPath()
{
	const char *tmpdir = getenv("TMPDIR");
	if (tmpdir && *tmpdir)
		return tmpdir;
	return "/tmp";
}

std::string CreateTempFile()
{
	std::string path = TempPath() + DIR_DELIM "ZM_XXXXXX";
	const int fd = mkstemp(path.data());
	if (fd == -1)
		return "";
	close(fd);
	return path;
}

std::string CreateTempDir()
{
	std::string path = TempPath() + DIR_DELIM "ZM_XXXXXX";
	if (!mkdtemp(path.data()))
		return "";
	return path;
}

// Writes all of buf, retrying short writes and interruptions.
static bool write_all(int fd, const char *buf, size_t len)
{
	while (len > 0) {
		const ssize_t n = write(fd, buf, len);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (n == 0) {
			errno = EIO;
			return false;
		}
		buf += n;
		len -= (size_t)n;
	}
	return true;
}

bool CopyFileContents(const std::string &source, const std::string &target)
{
	const auto fail = [&](int err) {
		errorstream << "copying " << source << " to " << target << " failed: "
				<< porting::ConvertError(err) << std::endl;
		return false;
	};
	const int src = open(source.c_str(), O_RDONLY | O_CLOEXEC);
	if (src < 0)
		return fail(errno);
	struct stat st;
	if (fstat(src, &st) != 0) {
		const int err = errno;
		close(src);
		return fail(err);
	}
	// The copy is the user's to change, whatever the source allowed.
	const int dst = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
			(st.st_mode & 0777) | S_IWUSR);
	if (dst < 0) {
		const int err = errno;
		close(src);
		return fail(err);
	}
	char buf[65536];
	int err = 0;
	for (;;) {
		const ssize_t n = read(src, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			err = errno;
			break;
		}
		if (n == 0)
			break;
		if (!write_all(dst, buf, (size_t)n)) {
			err = errno;
			break;
		}
	}
	close(src);
	if (close(dst) != 0 && err == 0)
		err = errno;
	if (err != 0)
		return fail(err);
	if (!PathExists(target)) {
		errorstream << target << ": file disappeared after copy" << std::endl;
		return false;
	}
	tracestream << "copied " << source << " to " << target << std::endl;
	return true;
}

void GetRecursiveDirs(std::vector<std::string> &dirs, const std::string &dir)
{
	static const std::string_view chars_to_ignore = "_.";
	if (dir.empty() || !IsDir(dir))
		return;
	dirs.push_back(dir);
	GetRecursiveSubPaths(dir, dirs, false, chars_to_ignore);
}

void GetRecursiveSubPaths(const std::string &path, std::vector<std::string> &dst,
		bool list_files, std::string_view ignore)
{
	const std::vector<DirListNode> content = GetDirListing(path);
	for (const DirListNode &n : content) {
		if (ignore.find(n.name[0]) != std::string_view::npos)
			continue;
		std::string fullpath = path + DIR_DELIM + n.name;
		if (list_files || n.dir)
			dst.push_back(fullpath);
		if (n.dir)
			GetRecursiveSubPaths(fullpath, dst, list_files, ignore);
	}
}

bool CreateAllDirs(const std::string &path)
{
	std::vector<std::string> to_create;
	std::string basepath = path;
	while (!PathExists(basepath)) {
		to_create.push_back(basepath);
		std::string removed;
		basepath = RemoveLastPathComponent(basepath, &removed);
		if (removed.empty())
			break;
	}
	for (auto it = to_create.rbegin(); it != to_create.rend(); ++it) {
		if (mkdir(it->c_str(), 0775) != 0 && errno != EEXIST)
			return false;
	}
	return true;
}

bool CopyDir(const std::string &source, const std::string &target)
{
	if (!PathExists(source))
		return false;
	if (!PathExists(target))
		CreateAllDirs(target);

	bool retval = true;
	for (const DirListNode &n : GetDirListing(source)) {
		const std::string sourcechild = source + DIR_DELIM + n.name;
		const std::string targetchild = target + DIR_DELIM + n.name;
		if (n.dir) {
			if (!CopyDir(sourcechild, targetchild))
				retval = false;
		} else {
			if (!CopyFileContents(sourcechild, targetchild))
				retval = false;
		}
	}
	return retval;
}

bool MoveDir(const std::string &source, const std::string &target)
{
	infostream << "Moving \"" << source << "\" to \"" << target << "\"" << std::endl;

	if (PathExists(target) && rmdir(target.c_str()) != 0) {
		errorstream << "MoveDir: target \"" << target
				<< "\" exists as file or non-empty folder" << std::endl;
		return false;
	}
	if (rename(source.c_str(), target.c_str()) == 0)
		return true;

	infostream << "MoveDir: rename not possible, will copy instead" << std::endl;
	if (!CopyDir(source, target))
		return false;
	return RecursiveDelete(source);
}

bool Rename(const std::string &from, const std::string &to)
{
	if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
		return true;
	if (errno != EINVAL && errno != ENOSYS)
		return false;
	// A file system without the no-replace flag: check, then rename.
	if (PathExists(to)) {
		errno = EEXIST;
		return false;
	}
	return rename(from.c_str(), to.c_str()) == 0;
}

// The name of the next temporary file of a safe write in this process.
static std::string get_unique(const std::string &folder)
{
	static std::atomic<u16> g_counter{0};
	std::string tmp;
	if (!folder.empty())
		tmp = folder + DIR_DELIM;
	tmp += ".~zm" + std::to_string(getpid()) + "-" +
			std::to_string(g_counter.fetch_add(1));
	return tmp;
}

// Makes a rename in the folder survive a crash; file systems that cannot
// sync a folder are no error.
static void sync_folder(const std::string &folder)
{
	const std::string dir = folder.empty() ? "." : folder;
	const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return;
	if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
		warningstream << "Failed to sync folder \"" << dir << "\": "
				<< last_error_text() << std::endl;
	close(fd);
}

bool safeWriteToFile(const std::string &path, std::string_view content)
{
	const std::string folder = RemoveLastPathComponent(path);
	const std::string tmp_file = get_unique(folder);

	const int fd = open(tmp_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (fd < 0) {
		errorstream << "Failed to open \"" << tmp_file << "\": "
				<< last_error_text() << std::endl;
		return false;
	}

	// A replaced file keeps who may read it (auth data, for instance).
	struct stat st;
	if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
		fchmod(fd, st.st_mode & 07777);

	std::string write_error;
	if (!write_all(fd, content.data(), content.size()))
		write_error = last_error_text();
	else if (fsync(fd) != 0)
		write_error = last_error_text();
	if (close(fd) != 0 && write_error.empty())
		write_error = last_error_text();

	if (!write_error.empty()) {
		errorstream << "Failed to write file: " << write_error << std::endl;
		remove(tmp_file.c_str());
		return false;
	}

	std::string rename_error;
	bool renamed = false;
	for (int attempt = 0; attempt < 5; attempt++) {
		if (rename(tmp_file.c_str(), path.c_str()) == 0) {
			renamed = true;
			break;
		}
		rename_error = last_error_text();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	if (!renamed) {
		errorstream << "Failed to overwrite \"" << path << "\": " << rename_error
				<< std::endl;
		remove(tmp_file.c_str());
		return false;
	}
	sync_folder(folder);
	return true;
}

// Removes the file of an archive entry unless told to keep it, so that a
// failed extraction never leaves half a file behind.
struct DestinationDeleter
{
	explicit DestinationDeleter(const std::string &path) : m_path(path) {}
	~DestinationDeleter()
	{
		if (!m_keep)
			unlink(m_path.c_str());
	}
	std::string m_path;
	bool m_keep = false;
};

bool extractZipFile(const char *archive, const std::string &destination)
{
	const std::string dest = RemoveRelativePathComponents(destination);
	if (dest.empty()) {
		warningstream << "fs::extractZipFile(): failed, invalid destination received"
				<< std::endl;
		return false;
	}

	int zip_err = 0;
	zip_t *za = zip_open(archive, ZIP_RDONLY, &zip_err);
	if (!za) {
		zip_error_t error;
		zip_error_init_with_code(&error, zip_err);
		warningstream << "fs::extractZipFile(): unable to open archive: "
				<< zip_error_strerror(&error) << std::endl;
		zip_error_fini(&error);
		return false;
	}
	struct ArchiveCloser
	{
		zip_t *za;
		~ArchiveCloser() { zip_discard(za); }
	} closer{za};

	const zip_int64_t num_entries = zip_get_num_entries(za, 0);
	if (num_entries < 0)
		return false;

	for (zip_int64_t i = 0; i < num_entries; i++) {
		zip_stat_t st;
		zip_stat_init(&st);
		if (zip_stat_index(za, i, 0, &st) != 0) {
			warningstream << "fs::extractZipFile(): failed to get metadata" << std::endl;
			return false;
		}
		if (!(st.valid & ZIP_STAT_NAME) || !st.name || st.name[0] == '\0') {
			warningstream << "fs::extractZipFile(): entry has no valid name" << std::endl;
			return false;
		}
		const std::string name = st.name;
		if (name.back() == '/')
			continue;
		if (!(st.valid & ZIP_STAT_SIZE)) {
			warningstream << "fs::extractZipFile(): entry size is invalid" << std::endl;
			return false;
		}

		const std::string target = RemoveRelativePathComponents(dest + DIR_DELIM + name);
		if (!PathsEqual(target, dest) && !PathStartsWith(target, dest)) {
			warningstream << "fs::extractZipFile(): refusing to extract file: \""
					<< name << "\"" << std::endl;
			continue;
		}

		const std::string parent = RemoveLastPathComponent(target);
		if (!IsDir(parent) && !CreateAllDirs(parent))
			return false;

		zip_file_t *zf = zip_fopen_index(za, i, 0);
		if (!zf) {
			warningstream << "fs::extractZipFile(): failed to open zip entry: "
					<< zip_strerror(za) << std::endl;
			return false;
		}
		struct EntryCloser
		{
			zip_file_t *zf;
			~EntryCloser() { zip_fclose(zf); }
		} entry_closer{zf};

		DestinationDeleter deleter(target);
		std::filebuf os;
		if (!OpenStream(os, target.c_str(),
				std::ios::binary | std::ios::out | std::ios::trunc, true, false))
			return false;

		// Copy through a small buffer: the declared size may be anything.
		char buf[4096];
		zip_uint64_t remaining = st.size;
		bool stream_ok = true;
		while (remaining > 0) {
			const zip_uint64_t want = remaining < sizeof(buf) ? remaining : sizeof(buf);
			const zip_int64_t got = zip_fread(zf, buf, want);
			if (got <= 0) {
				warningstream << "fs::extractZipFile(): failed to read: " << name
						<< std::endl;
				return false;
			}
			remaining -= (zip_uint64_t)got;
			if (stream_ok && os.sputn(buf, got) != got)
				stream_ok = false;
		}
		// Reading past the end makes the archive check the entry's CRC.
		if (zip_fread(zf, buf, 1) != 0) {
			warningstream << "fs::extractZipFile(): failed to read: " << name << std::endl;
			return false;
		}
		if (!os.close())
			stream_ok = false;
		if (!stream_ok) {
			warningstream << "fs::extractZipFile(): failed to write \"" << name << "\""
					<< std::endl;
			return false;
		}
		deleter.m_keep = true;
	}
	return true;
}

bool ReadFile(const std::string &path, std::string &out, bool log_error)
{
	const auto fail = [&](int err) {
		if (log_error)
			errorstream << "Failed to open \"" << path << "\": "
					<< porting::ConvertError(err) << std::endl;
		return false;
	};
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return fail(errno);
	struct stat st;
	int err = 0;
	if (fstat(fd, &st) != 0)
		err = errno;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR;
	if (err != 0) {
		close(fd);
		return fail(err);
	}
	// Read to the end rather than trusting the size: files under /proc and
	// files that grow meanwhile report another one.
	std::string data;
	data.reserve((size_t)st.st_size);
	char buf[65536];
	for (;;) {
		const ssize_t n = read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			close(fd);
			return false;
		}
		if (n == 0)
			break;
		data.append(buf, (size_t)n);
	}
	close(fd);
	out = std::move(data);
	return true;
}

bool OpenStream(std::filebuf &buf, const char *filename, std::ios_base::openmode mode,
		bool log_error, bool log_warn)
{
	if (filename && buf.open(filename, mode)) {
		// A folder opens like a file here, and its reads fail only later;
		// callers expect the open itself to refuse it.
		if (!IsDir(filename))
			return true;
		buf.close();
		errno = EISDIR;
	}
	if (log_error || log_warn) {
		const std::string err = last_error_text();
		(log_error ? errorstream : warningstream) << "Failed to open \""
				<< (filename ? filename : "(null)") << "\": " << err << std::endl;
	}
	return false;
}

// Path text rules.

std::string RemoveLastPathComponent(const std::string &path, std::string *removed,
		int count)
{
	if (removed)
		removed->clear();
	size_t remaining = path.size();
	if (count <= 0)
		return path;
	for (int i = 0; i < count; i++) {
		while (remaining > 1 && IsDirDelimiter(path[remaining - 1]))
			remaining--;
		const size_t component_end = remaining;
		while (remaining != 0 && !IsDirDelimiter(path[remaining - 1]))
			remaining--;
		const size_t component_start = remaining;
		if (component_start == component_end)
			break;
		// A leading separator stays: "/home" leaves "/".
		while (remaining > 1 && IsDirDelimiter(path[remaining - 1]))
			remaining--;
		if (removed) {
			std::string component = path.substr(component_start,
					component_end - component_start);
			if (removed->empty())
				*removed = std::move(component);
			else
				*removed = component + DIR_DELIM + *removed;
		}
	}
	return path.substr(0, remaining);
}

std::string RemoveRelativePathComponents(std::string path)
{
	size_t pos = path.size();
	size_t dotdot_count = 0;
	while (pos != 0) {
		const size_t component_with_delim_end = pos;
		while (pos != 0 && IsDirDelimiter(path[pos - 1]))
			pos--;
		const size_t component_end = pos;
		while (pos != 0 && !IsDirDelimiter(path[pos - 1]))
			pos--;
		const size_t component_start = pos;

		const std::string_view component(path.data() + component_start,
				component_end - component_start);
		bool remove_this_component = false;
		if (component == ".") {
			remove_this_component = true;
		} else if (component == "..") {
			remove_this_component = true;
			dotdot_count += 1;
		} else if (dotdot_count != 0) {
			remove_this_component = true;
			dotdot_count -= 1;
		}

		if (remove_this_component) {
			while (pos != 0 && IsDirDelimiter(path[pos - 1]))
				pos--;
			if (component_start == 0) {
				path = path.substr(component_with_delim_end);
			} else {
				path = path.substr(0, pos) + DIR_DELIM +
						path.substr(component_with_delim_end);
			}
			if (pos > 0)
				pos++;
		}
	}

	if (dotdot_count > 0)
		return "";

	pos = path.size();
	while (pos != 0 && IsDirDelimiter(path[pos - 1]))
		pos--;
	return path.substr(0, pos);
}

// Walks both paths component by component and returns where they stop
// matching. A returned position one past a path's length means that path was
// wholly matched, ending where the other also had a component boundary.
// Components compare byte for byte: folding case here would let an archive
// entry "../DEST/x" pass as lying inside "dest" and weaken every sandbox
// check built on it.
static std::pair<size_t, size_t> match_paths(std::string_view path1, std::string_view path2)
{
	const size_t len1 = path1.size(), len2 = path2.size();
	size_t i = 0, j = 0;
	for (;;) {
		const bool d1 = i == len1 || IsDirDelimiter(path1[i]);
		const bool d2 = j == len2 || IsDirDelimiter(path2[j]);
		if (d1 != d2)
			return {i, j};
		if (d1) {
			while (i < len1 && IsDirDelimiter(path1[i]))
				i++;
			while (j < len2 && IsDirDelimiter(path2[j]))
				j++;
			if (j == len2)
				return {i == len1 ? len1 + 1 : i, len2 + 1};
			if (i == len1)
				return {len1 + 1, j};
			continue;
		}
		while (i < len1 && j < len2 && !IsDirDelimiter(path1[i]) &&
				!IsDirDelimiter(path2[j])) {
			if (path1[i] != path2[j])
				return {i, j};
			i++;
			j++;
		}
	}
}

bool PathsEqual(const std::string &path1, const std::string &path2)
{
	if (path1 == path2)
		return true;
	if (path1.empty() || path2.empty())
		return false;
	const auto r = match_paths(path1, path2);
	return r.first == path1.size() + 1 && r.second == path2.size() + 1;
}

bool PathStartsWith(const std::string &path, const std::string &prefix)
{
	if (path == prefix)
		return true;
	if (prefix.empty())
		return path.empty();
	return match_paths(path, prefix).second == prefix.size() + 1;
}

std::string AbsolutePath(const std::string &path)
{
	if (path.empty())
		return "";
	char *abs = realpath(path.c_str(), nullptr);
	if (!abs)
		return "";
	std::string result(abs);
	free(abs);
	while (result.size() > 1 && IsDirDelimiter(result.back()))
		result.pop_back();
	return result;
}

std::string AbsolutePathPartial(const std::string &path)
{
	if (path.empty())
		return "";
	std::string abs = AbsolutePath(path);
	if (!abs.empty())
		return abs;

	std::string prefix = path;
	std::string tail;
	for (;;) {
		std::string removed;
		prefix = RemoveLastPathComponent(prefix, &removed);
		if (removed.empty())
			break;
		tail = tail.empty() ? removed : removed + DIR_DELIM + tail;
		if (prefix.empty())
			break;
		abs = AbsolutePath(prefix);
		if (!abs.empty())
			break;
	}
	if (abs.empty() && !IsPathAbsolute(path))
		abs = AbsolutePath(".");
	if (abs.empty())
		return "";
	if (!tail.empty()) {
		if (!IsDirDelimiter(abs.back()))
			abs += DIR_DELIM;
		abs += tail;
	}
	return RemoveRelativePathComponents(abs);
}

std::string MakePathRelativeTo(const std::string &path, const std::string &base)
{
	if (path.empty() || base.empty())
		return "";
	const std::string abs_path = AbsolutePathPartial(path);
	const std::string abs_base = AbsolutePathPartial(base);
	if (abs_path == abs_base)
		return ".";
	if (abs_base.empty())
		return "";
	const auto r = match_paths(abs_path, abs_base);
	if (r.second != abs_base.size() + 1)
		return "";
	if (abs_path.size() == abs_base.size())
		return ".";
	// The root keeps its separator; everything else is followed by one.
	const size_t skip = IsDirDelimiter(abs_base.back()) ? abs_base.size() : abs_base.size() + 1;
	return abs_path.substr(skip);
}

const char *GetFilenameFromPath(const char *path)
{
	const char *filename = path;
	for (const char *p = path; *p; p++) {
		if (IsDirDelimiter(*p))
			filename = p + 1;
	}
	return filename;
}

} // namespace fs
