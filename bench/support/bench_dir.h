// A fresh folder under /tmp for a benchmark's files, removed with them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class BenchDir
{
public:
	BenchDir()
	{
		char templ[] = "/tmp/vxbench-XXXXXX";
		if (!mkdtemp(templ))
			throw std::runtime_error("mkdtemp failed");
		m_path = templ;
	}
	~BenchDir() { std::filesystem::remove_all(m_path); }
	BenchDir(const BenchDir &) = delete;
	BenchDir &operator=(const BenchDir &) = delete;

	const std::string &path() const { return m_path; }

private:
	std::string m_path;
};
