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

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>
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

// Positions rounded to 1e-4: Assimp's own number parser rounds the last
// digit of some file values differently from a correctly rounded one.
using XPositionKey = std::tuple<long, long, long>;

XPositionKey x_position_key(f32 x, f32 y, f32 z)
{
	return {std::lround(x * 1e4), std::lround(y * 1e4), std::lround(z * 1e4)};
}

struct XComparison
{
	bool bothLoaded = false;
	bool oursLoaded = false;
};

XComparison x_compare_with_assimp(const std::string &bytes, const std::string &what);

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

		compared += x_compare_with_assimp(bytes, entry.path().string()).bothLoaded;
	}
	EXPECT_GE(compared, 2u) << log.joined();
}

XComparison x_compare_with_assimp(const std::string &bytes, const std::string &what)
{
	Assimp::Importer importer;
	const aiScene *theirs = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_MakeLeftHanded, "x");
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), "m.x", false);
	auto *loader = new scene::CXMeshFileLoader();
	auto *ours = static_cast<scene::SkinnedMesh *>(loader->createMesh(file));
	loader->drop();
	file->drop();
	XComparison result;
	result.oursLoaded = ours != nullptr;
	if (!theirs || !ours) {
		if (ours)
			ours->drop();
		return result;
	}
	result.bothLoaded = true;
	size_t theirTriangles = 0;
	std::set<XPositionKey> theirPositions;
	for (unsigned i = 0; i < theirs->mNumMeshes; ++i) {
		const aiMesh *m = theirs->mMeshes[i];
		for (unsigned f = 0; f < m->mNumFaces; ++f)
			theirTriangles += m->mFaces[f].mNumIndices - 2;
		for (unsigned v = 0; v < m->mNumVertices; ++v)
			theirPositions.insert(x_position_key(m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z));
	}
	size_t ourTriangles = 0;
	std::set<XPositionKey> ourPositions;
	for (scene::SSkinMeshBuffer *b : ours->Buffers) {
		ourTriangles += b->Indices->Data.size() / 3;
		for (const video::S3DVertex &v : b->VerticesStandard->Data)
			ourPositions.insert(x_position_key(v.Pos.X, v.Pos.Y, v.Pos.Z));
		for (const video::S3DVertex2TCoords &v : b->Vertices2TCoords->Data)
			ourPositions.insert(x_position_key(v.Pos.X, v.Pos.Y, v.Pos.Z));
	}
	EXPECT_EQ(ourTriangles, theirTriangles) << what;
	std::vector<XPositionKey> onlyOurs, onlyTheirs;
	std::set_difference(ourPositions.begin(), ourPositions.end(), theirPositions.begin(), theirPositions.end(), std::back_inserter(onlyOurs));
	std::set_difference(theirPositions.begin(), theirPositions.end(), ourPositions.begin(), ourPositions.end(), std::back_inserter(onlyTheirs));
	// A value on a rounding boundary lands one step apart.
	std::erase_if(onlyOurs, [&](const XPositionKey &a) {
		auto near = std::find_if(onlyTheirs.begin(), onlyTheirs.end(), [&](const XPositionKey &b) {
			return std::labs(std::get<0>(a) - std::get<0>(b)) <= 1 && std::labs(std::get<1>(a) - std::get<1>(b)) <= 1 &&
					std::labs(std::get<2>(a) - std::get<2>(b)) <= 1;
		});
		if (near == onlyTheirs.end())
			return false;
		onlyTheirs.erase(near);
		return true;
	});
	EXPECT_TRUE(onlyOurs.empty() && onlyTheirs.empty()) << what << ": " << onlyOurs.size() << " positions only ours, " << onlyTheirs.size() << " only Assimp's of " << ourPositions.size()
		<< (onlyOurs.empty() ? std::string() : " first ours " + std::to_string(std::get<0>(onlyOurs[0])) + "," + std::to_string(std::get<1>(onlyOurs[0])) + "," + std::to_string(std::get<2>(onlyOurs[0])))
		<< (onlyTheirs.empty() ? std::string() : " first theirs " + std::to_string(std::get<0>(onlyTheirs[0])) + "," + std::to_string(std::get<1>(onlyTheirs[0])) + "," + std::to_string(std::get<2>(onlyTheirs[0])));
	// Every named frame of Assimp's node tree is one of our joints.
	std::function<void(const aiNode *)> visit = [&](const aiNode *node) {
		const std::string name = node->mName.C_Str();
		if (node->mNumMeshes == 0 && node != theirs->mRootNode && !name.empty() && name.rfind("$", 0) != 0)
			EXPECT_TRUE(ours->getJointNumber(name).has_value()) << what << " " << name;
		for (unsigned c = 0; c < node->mNumChildren; ++c)
			visit(node->mChildren[c]);
	};
	visit(theirs->mRootNode);
	ours->drop();
	return result;
}

// Debian's Assimp sample models (BSD licence): each loads or is refused
// with log lines, and the loaded ones agree with Assimp.
TEST(XAssimpAgreement, DebianSampleModels)
{
	const std::filesystem::path dir = "/usr/share/assimp/models/X";
	if (!std::filesystem::is_directory(dir))
		GTEST_SKIP() << "assimp-testmodels is not installed";
	size_t loaded = 0;
	for (const auto &entry : std::filesystem::directory_iterator(dir)) {
		EngineLogLines log;
		std::ifstream in(entry.path(), std::ios::binary);
		std::stringstream buffer;
		buffer << in.rdbuf();
		const XComparison result = x_compare_with_assimp(buffer.str(), entry.path().string());
		if (!result.oursLoaded)
			EXPECT_FALSE(log.Lines.empty()) << entry.path();
		loaded += result.oursLoaded;
	}
	EXPECT_GE(loaded, 5u);
}

} // namespace
