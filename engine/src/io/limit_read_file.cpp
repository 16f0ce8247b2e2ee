#include "engine/io/read_files.h"

#include <algorithm>
#include <cstdint>

namespace engine
{
namespace io
{

IReadFile *createLimitReadFile(const path &fileName, IReadFile *alreadyOpenedFile,
		long pos, long areaSize)
{
	return new CLimitReadFile(alreadyOpenedFile, pos, areaSize, fileName);
}

CLimitReadFile::CLimitReadFile(IReadFile *alreadyOpenedFile, long pos, long areaSize,
		const path &name) :
	Filename(name), File(alreadyOpenedFile)
{
	if (File)
		File->grab();
	// Window offsets are 32-bit: one that does not fit shows nothing.
	if (pos < 0 || areaSize < 0 || pos > INT32_MAX || areaSize > INT32_MAX - pos)
		return;
	AreaStart = pos;
	AreaEnd = pos + areaSize;
}

CLimitReadFile::~CLimitReadFile()
{
	if (File)
		File->drop();
}

size_t CLimitReadFile::read(void *buffer, size_t sizeToRead)
{
	if (!File)
		return 0;
	// The request is taken as a 32-bit signed count; the window lies below
	// 2^31, so the sums in 64 bits cannot overflow.
	const s64 wanted = static_cast<s32>(static_cast<u32>(sizeToRead));
	const s64 r = static_cast<s64>(AreaStart) + Pos;
	const s64 amount = std::min<s64>(AreaEnd, r + wanted) - std::max<s64>(AreaStart, r);
	if (amount < 0)
		return 0;
	File->seek(static_cast<long>(r));
	const size_t got = File->read(buffer, static_cast<size_t>(amount));
	Pos += static_cast<long>(got);
	return got;
}

bool CLimitReadFile::seek(long finalPos, bool relativeMovement)
{
	long target = finalPos;
	if (relativeMovement && __builtin_add_overflow(Pos, finalPos, &target))
		target = finalPos < 0 ? 0 : getSize();
	Pos = std::clamp<long>(target, 0, getSize());
	return true;
}

} // namespace io
} // namespace engine
