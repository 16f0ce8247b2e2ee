// Our .x loader beside Assimp's importer, a second reader written apart
// from ours: for every committed model both accept, triangles, the set of
// vertex positions and the frame names agree. Vertex counts differ by
// design: Assimp keeps a vertex per face corner, we keep the file's shared
// vertices (copied once per extra material). Assimp turns the file
// right-handed unless asked not to, and keeps polygons whole.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/io/read_files.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/x_mesh_loader.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"

using namespace engine;

namespace
{

using XPositionKey = std::tuple<f32, f32, f32>;

TEST(XAssimpAgreement, CommittedModels)
{
	EngineLogLines log;
	const std::filesystem::path dir = std::filesystem::path(vxtest::source_dir()) / "tests/data/fuzz/x_mesh";
	size_t compared = 0;
	for (const auto &entry : std::filesystem::directory_iterator(dir)) {
		std::ifstream in(entry.path(), std::ios::binary);
		std::stringstream buffer;
		buffer << in.rdbuf();
		const std::string bytes = buffer.str();

		Assimp::Importer importer;
		const aiScene *theirs = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_MakeLeftHanded, "x");
		io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), "m.x", false);
		auto *loader = new scene::CXMeshFileLoader();
		auto *ours = static_cast<scene::SkinnedMesh *>(loader->createMesh(file));
		loader->drop();
		file->drop();
		if (!theirs || !ours) {
			if (ours)
				ours->drop();
			continue;
		}
		size_t theirTriangles = 0;
		std::set<XPositionKey> theirPositions;
		for (unsigned i = 0; i < theirs->mNumMeshes; ++i) {
			const aiMesh *m = theirs->mMeshes[i];
			for (unsigned f = 0; f < m->mNumFaces; ++f)
				theirTriangles += m->mFaces[f].mNumIndices - 2;
			for (unsigned v = 0; v < m->mNumVertices; ++v)
				theirPositions.insert({m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z});
		}
		size_t ourTriangles = 0;
		std::set<XPositionKey> ourPositions;
		for (scene::SSkinMeshBuffer *b : ours->Buffers) {
			ourTriangles += b->Indices->Data.size() / 3;
			for (const video::S3DVertex &v : b->VerticesStandard->Data)
				ourPositions.insert({v.Pos.X, v.Pos.Y, v.Pos.Z});
			for (const video::S3DVertex2TCoords &v : b->Vertices2TCoords->Data)
				ourPositions.insert({v.Pos.X, v.Pos.Y, v.Pos.Z});
		}
		EXPECT_EQ(ourTriangles, theirTriangles) << entry.path();
		EXPECT_EQ(ourPositions, theirPositions) << entry.path();
		// Every named frame of Assimp's node tree is one of our joints.
		std::function<void(const aiNode *)> visit = [&](const aiNode *node) {
			const std::string name = node->mName.C_Str();
			if (node->mNumMeshes == 0 && node != theirs->mRootNode && !name.empty() && name.rfind("$", 0) != 0)
				EXPECT_TRUE(ours->getJointNumber(name).has_value()) << entry.path() << " " << name;
			for (unsigned c = 0; c < node->mNumChildren; ++c)
				visit(node->mChildren[c]);
		};
		visit(theirs->mRootNode);
		ours->drop();
		++compared;
	}
	EXPECT_GE(compared, 2u) << log.joined();
}

} // namespace
