// Hostile text through the OBJ loader: any input ends in a mesh or in
// null, never in a crash or an escaping exception.
#include "engine/io/read_files.h"
#include "engine/scene/COBJMeshFileLoader.h"
#include "engine/scene/IAnimatedMesh.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(obj_model)
{
	using namespace engine;
	scene::COBJMeshFileLoader loader(nullptr);
	io::IReadFile *file = io::createMemoryReadFile(data, static_cast<long>(size), "fuzz.obj", false);
	if (scene::IAnimatedMesh *mesh = loader.createMesh(file))
		mesh->drop();
	file->drop();
	return 0;
}
