// File-system helpers (namespace fs): folder listings, path tests, creating,
// deleting, copying and moving trees, temporary names, streams opened with
// error reporting, whole-file reads, safe replacement of persistent files,
// zip extraction confined to its destination, and the textual path rules
// (component splitting, "." and ".." removal, comparison, absolute and
// relative forms).
//
// Every operation reports failure by its result and, where noted, one log
// line with the system's error text; none throws. Paths are UTF-8 byte
// strings; '/' is the separator this module writes, and both '/' and '\'
// count as separators wherever a path is inspected.
#pragma once

#include <ios>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#define DIR_DELIM "/"
#define DIR_DELIM_CHAR '/'

namespace fs
{

struct DirListNode
{
	std::string name;
	bool dir;
};

// The entries of one folder, without "." and ".."; empty when the folder
// does not exist (silently) or cannot be read completely (with a message).
std::vector<DirListNode> GetDirListing(const std::string &path);

// True when created or when something of that name already exists.
bool CreateDir(const std::string &path);
bool PathExists(const std::string &path);
bool IsPathAbsolute(const std::string &path);
bool IsDir(const std::string &path);
bool IsFile(const std::string &path);
// A regular file the process may execute.
bool IsExecutable(const std::string &path);
inline bool IsDirDelimiter(char c) { return c == '/' || c == '\\'; }

bool DeleteSingleFileOrEmptyDirectory(const std::string &path, bool log_error = false);
// A file or a whole tree; symbolic links are removed, never followed.
// True when nothing is left (also when nothing was there).
bool RecursiveDelete(const std::string &path);

// $TMPDIR, else "/tmp".
std::string TempPath();
// A new empty file / folder with a unique name in TempPath(), or "".
std::string CreateTempFile();
std::string CreateTempDir();

bool CopyFileContents(const std::string &source, const std::string &target);

// dir and every folder below it, leaving out names that begin with "_" or
// "." and everything under them.
void GetRecursiveDirs(std::vector<std::string> &dirs, const std::string &dir);
// Every folder (and file, with list_files) below path, depth first, parent
// before children; entries whose first character is in ignore are skipped.
void GetRecursiveSubPaths(const std::string &path, std::vector<std::string> &dst,
		bool list_files, std::string_view ignore);

// The folder with all missing parents; true when it exists afterwards.
bool CreateAllDirs(const std::string &path);
// Every entry is tried; true only when all were copied.
bool CopyDir(const std::string &source, const std::string &target);
// Renames, or copies and then deletes the source; an existing target must be
// an empty folder.
bool MoveDir(const std::string &source, const std::string &target);
// Fails when the target exists.
bool Rename(const std::string &from, const std::string &to);

// Replaces the file through a temporary file beside it, flushed to disk and
// renamed over the target: the target is either untouched or wholly new.
bool safeWriteToFile(const std::string &path, std::string_view content);

// Unpacks the archive into destination. Entries whose names lead outside the
// destination are refused and logged; any other failure stops and returns
// false, leaving no half-written file behind.
bool extractZipFile(const char *archive, const std::string &destination);

// The whole file; out stays untouched on failure.
bool ReadFile(const std::string &path, std::string &out, bool log_error = false);

// Opens the buffer; a folder is refused. On failure writes one line with the
// system's error text to the error log (log_error) or the warning log
// (log_warn).
bool OpenStream(std::filebuf &buf, const char *filename, std::ios_base::openmode mode,
		bool log_error, bool log_warn);

// Path text rules.

// The path without its last count components; what was removed, joined by
// '/', goes to *removed.
std::string RemoveLastPathComponent(const std::string &path,
		std::string *removed = nullptr, int count = 1);
// Without "." and ".." components; "" when ".." climbs above the start.
std::string RemoveRelativePathComponents(std::string path);
// Runs of separators count as one, trailing separators do not matter;
// components compare byte for byte.
bool PathsEqual(const std::string &path1, const std::string &path2);
// Whether path lies in prefix (or is it), at a component boundary.
bool PathStartsWith(const std::string &path, const std::string &prefix);
// The canonical form of an existing path (links resolved), or "".
std::string AbsolutePath(const std::string &path);
// The absolute form of a path whose tail need not exist, or "".
std::string AbsolutePathPartial(const std::string &path);
// path relative to base, "." when they are the same, "" when path is not
// inside base.
std::string MakePathRelativeTo(const std::string &path, const std::string &base);
// Points just past the last separator of path.
const char *GetFilenameFromPath(const char *path);

} // namespace fs
