#include "engine/io/read_files.h"

#include <sys/stat.h>

namespace engine
{
namespace io
{

IReadFile *CReadFile::createReadFile(const path &fileName)
{
	CReadFile *file = new CReadFile(fileName);
	if (file->isOpen())
		return file;
	file->drop();
	return nullptr;
}

CReadFile::CReadFile(const path &fileName) : Filename(fileName)
{
	// A NUL inside the name would open a different, shorter name.
	if (Filename.empty() || Filename.str().find('\0') != std::string::npos)
		return;
	File = std::fopen(Filename.c_str(), "rb");
	if (!File)
		return;
	// The C library opens a folder for reading, but no read ever
	// succeeds: it is no file.
	struct stat st{};
	if (fstat(fileno(File), &st) != 0 || S_ISDIR(st.st_mode)) {
		std::fclose(File);
		File = nullptr;
		return;
	}
	std::fseek(File, 0, SEEK_END);
	FileSize = std::ftell(File);
	if (FileSize < 0)
		FileSize = 0;
	std::fseek(File, 0, SEEK_SET);
}

CReadFile::~CReadFile()
{
	if (File)
		std::fclose(File);
}

size_t CReadFile::read(void *buffer, size_t sizeToRead)
{
	if (!File || !buffer)
		return 0;
	return std::fread(buffer, 1, sizeToRead, File);
}

bool CReadFile::seek(long finalPos, bool relativeMovement)
{
	if (!File)
		return false;
	return std::fseek(File, finalPos, relativeMovement ? SEEK_CUR : SEEK_SET) == 0;
}

long CReadFile::getPos() const
{
	return File ? std::ftell(File) : 0;
}

} // namespace io
} // namespace engine
