// Hostile bytes through the glTF model loader's entry: the first byte picks
// the file name (.glb or .gltf). Any input must end in a mesh or in null;
// an exception leaving createMesh, or a crash, fails.
#include "engine/io/read_files.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/gltf_mesh_loader.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(gltf_mesh_loader)
{
	using namespace engine;
	if (size == 0)
		return 0;
	EngineLogLines quiet;
	scene::CGLTFMeshFileLoader loader;
	auto *file = new io::CMemoryReadFile(data + 1, static_cast<long>(size - 1),
			(data[0] & 1) ? "fuzz.glb" : "fuzz.gltf", false);
	scene::IAnimatedMesh *mesh = loader.createMesh(file);
	file->drop();
	if (mesh)
		mesh->drop();
	return 0;
}
