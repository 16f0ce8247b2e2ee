#include "engine/io/write_files.h"

namespace engine
{
namespace io
{

IWriteFile *CWriteFile::createWriteFile(const path &fileName, bool append)
{
	CWriteFile *file = new CWriteFile(fileName, append);
	if (file->isOpen())
		return file;
	file->drop();
	return nullptr;
}

CWriteFile::CWriteFile(const path &fileName, bool append) : Filename(fileName)
{
	if (Filename.empty() || Filename.str().find('\0') != std::string::npos)
		return;
	File = std::fopen(Filename.c_str(), append ? "ab" : "wb");
	if (File) {
		// An appending file reports 0 until it writes; the C library
		// still puts every write at the end.
		std::fseek(File, 0, SEEK_END);
		std::fseek(File, 0, SEEK_SET);
	}
}

CWriteFile::~CWriteFile()
{
	if (File)
		std::fclose(File);
}

size_t CWriteFile::write(const void *buffer, size_t sizeToWrite)
{
	if (!File || !buffer)
		return 0;
	return std::fwrite(buffer, 1, sizeToWrite, File);
}

bool CWriteFile::seek(long finalPos, bool relativeMovement)
{
	if (!File)
		return false;
	return std::fseek(File, finalPos, relativeMovement ? SEEK_CUR : SEEK_SET) == 0;
}

long CWriteFile::getPos() const
{
	return File ? std::ftell(File) : 0;
}

bool CWriteFile::flush()
{
	if (!File)
		return false;
	return std::fflush(File) == 0;
}

} // namespace io
} // namespace engine
