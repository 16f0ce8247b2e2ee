// A fresh folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away.
#pragma once

#include <string>

namespace vxtest
{

class TempDir
{
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	const std::string &path() const { return m_path; }
	// path() + "/" + name
	std::string file(const std::string &name) const;

	// Small helpers for fixtures.
	void write(const std::string &name, const std::string &content) const;
	std::string read(const std::string &name) const;

private:
	std::string m_path;
};

// Whole file as bytes; throws std::runtime_error when unreadable.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

} // namespace vxtest
