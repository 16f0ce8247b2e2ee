// Which of up to three extensions a file name ends in, for the loaders and
// writers that pick files by name.
#pragma once

#include "engine/core/string.h"

namespace engine
{
namespace core
{

// 0 when the name holds no '.'; otherwise 1, 2 or 3 for the first of ext0,
// ext1, ext2 equal to the text after the last '.', ASCII case ignored, and
// 0 when none is. An empty extension matches a name ending in '.'.
inline s32 isFileExtension(const string<c8> &filename, const string<c8> &ext0,
		const string<c8> &ext1 = "", const string<c8> &ext2 = "")
{
	const s32 dot = filename.findLast('.');
	if (dot < 0)
		return 0;
	const string<c8> ext = filename.subString(dot + 1, filename.size() - dot - 1);
	if (ext.equals_ignore_case(ext0))
		return 1;
	if (ext.equals_ignore_case(ext1))
		return 2;
	if (ext.equals_ignore_case(ext2))
		return 3;
	return 0;
}

} // namespace core
} // namespace engine
