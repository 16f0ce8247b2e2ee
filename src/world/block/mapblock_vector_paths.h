// The vector instructions map blocks are written with. The best the
// processor has is chosen at start; tests force each available one in turn
// to check that all write the same bytes.
#pragma once

enum class BlockVectorPath
{
	Plain,
	Sse2,
	Ssse3,
	Avx2,
	Avx512,
};

bool vectorPathAvailable(BlockVectorPath path);
BlockVectorPath vectorPathInUse();
// Throws BaseException for a path the processor lacks. Meant for tests: a
// change while other threads write blocks is safe but mixes paths.
void useVectorPath(BlockVectorPath path);
