// Hostile bytes through the .x loader, both encodings (the header picks
// one). Any input must end in a mesh or in null with log lines; a crash,
// an escaping exception or a runaway allocation fails.
#include "engine/io/read_files.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/x_mesh_loader.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(x_mesh)
{
	using namespace engine;
	io::IReadFile *file = io::createMemoryReadFile(data, static_cast<long>(size), "fuzz.x", false);
	scene::CXMeshFileLoader *loader = new scene::CXMeshFileLoader();
	scene::IAnimatedMesh *mesh = loader->createMesh(file);
	if (mesh)
		mesh->drop();
	loader->drop();
	file->drop();
	return 0;
}
