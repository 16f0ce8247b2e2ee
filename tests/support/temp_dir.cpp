#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace vxtest
{

TempDir::TempDir()
{
	const char *tmp = getenv("TMPDIR");
	std::string base = (tmp && *tmp) ? tmp : "/tmp";
	std::string templ = base + "/vxtest-XXXXXX";
	std::vector<char> buf(templ.begin(), templ.end());
	buf.push_back('\0');
	if (!mkdtemp(buf.data()))
		throw std::runtime_error("mkdtemp failed under " + base);
	m_path = buf.data();
}

TempDir::~TempDir()
{
	std::error_code ec;
	std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string &name) const
{
	return m_path + "/" + name;
}

void TempDir::write(const std::string &name, const std::string &content) const
{
	write_file(file(name), content);
}

std::string TempDir::read(const std::string &name) const
{
	return read_file(file(name));
}

std::string read_file(const std::string &path)
{
	std::ifstream is(path, std::ios::binary);
	if (!is.good())
		throw std::runtime_error("cannot read " + path);
	std::ostringstream os;
	os << is.rdbuf();
	return os.str();
}

void write_file(const std::string &path, const std::string &content)
{
	std::filesystem::path p(path);
	if (p.has_parent_path())
		std::filesystem::create_directories(p.parent_path());
	std::ofstream os(path, std::ios::binary | std::ios::trunc);
	os.write(content.data(), content.size());
	if (!os.good())
		throw std::runtime_error("cannot write " + path);
}

} // namespace vxtest
