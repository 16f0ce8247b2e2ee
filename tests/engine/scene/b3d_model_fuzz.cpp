// Hostile bytes through the B3D loader: any input ends in a mesh or in
// null, never in a crash or an escaping exception.
#include "engine/io/read_files.h"
#include "engine/scene/CB3DMeshFileLoader.h"
#include "engine/scene/IAnimatedMesh.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(b3d_model)
{
	using namespace engine;
	scene::CB3DMeshFileLoader loader(nullptr);
	io::IReadFile *file = io::createMemoryReadFile(data, static_cast<long>(size), "fuzz.b3d", false);
	if (scene::IAnimatedMesh *mesh = loader.createMesh(file))
		mesh->drop();
	file->drop();
	return 0;
}
