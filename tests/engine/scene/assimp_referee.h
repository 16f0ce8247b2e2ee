// Assimp's importer as an outside referee for our model loaders: it reads
// the same bytes and the tests compare what both made. Only counts and
// positions are compared; every loader test states where the two differ by
// design.
#pragma once

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/vector3d.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IVertexBuffer.h"

namespace vxtest
{

// What one reader made of a model: vertices and triangles over all
// buffers, and the positions the triangles use.
struct ModelSummary
{
	bool loaded = false;
	std::string error;
	size_t vertices = 0;
	size_t triangles = 0;
	std::vector<engine::core::vector3d<engine::f32>> positions;
};

// Assimp's reading of the bytes; hint is the file extension. Lines and
// points are left out: our loaders read only polygons, so they count and
// contribute positions only when a polygon uses them. Per instance counts
// a mesh once for every node that uses it, as a loader that gives each
// use its own buffers does.
inline ModelSummary assimp_summary(const std::string &bytes, const char *hint, unsigned flags,
		bool perInstance = false)
{
	Assimp::Importer importer;
	const aiScene *scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, hint);
	ModelSummary summary;
	if (!scene) {
		summary.error = importer.GetErrorString();
		return summary;
	}
	summary.loaded = true;
	std::vector<unsigned> uses;
	if (perInstance) {
		std::vector<const aiNode *> open = {scene->mRootNode};
		while (!open.empty()) {
			const aiNode *node = open.back();
			open.pop_back();
			uses.insert(uses.end(), node->mMeshes, node->mMeshes + node->mNumMeshes);
			open.insert(open.end(), node->mChildren, node->mChildren + node->mNumChildren);
		}
	} else {
		for (unsigned m = 0; m < scene->mNumMeshes; ++m)
			uses.push_back(m);
	}
	for (const unsigned m : uses) {
		const aiMesh *mesh = scene->mMeshes[m];
		std::vector<bool> used(mesh->mNumVertices, false);
		for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
			const aiFace &face = mesh->mFaces[f];
			if (face.mNumIndices < 3)
				continue;
			summary.triangles += face.mNumIndices - 2;
			for (unsigned i = 0; i < face.mNumIndices; ++i)
				used[face.mIndices[i]] = true;
		}
		for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
			if (!used[v])
				continue;
			++summary.vertices;
			summary.positions.push_back({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
		}
	}
	return summary;
}

// Our loader's mesh in the same terms; null stands for a refused file.
inline ModelSummary engine_summary(const engine::scene::IMesh *mesh)
{
	ModelSummary summary;
	if (!mesh)
		return summary;
	summary.loaded = true;
	for (engine::u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
		const engine::scene::IMeshBuffer *buffer = mesh->getMeshBuffer(b);
		const engine::scene::IVertexBuffer *vertices = buffer->getVertexBuffer();
		summary.vertices += vertices->getCount();
		summary.triangles += buffer->getIndexBuffer()->getCount() / 3;
		for (engine::u32 v = 0; v < vertices->getCount(); ++v)
			summary.positions.push_back(vertices->getPosition(v));
	}
	return summary;
}

inline bool positions_close(const engine::core::vector3d<engine::f32> &a, const engine::core::vector3d<engine::f32> &b,
		double tolerance)
{
	auto near = [tolerance](double x, double y) {
		return x == y || std::fabs(x - y) <= tolerance * std::max(1.0, std::fabs(x));
	};
	return near(a.X, b.X) && near(a.Y, b.Y) && near(a.Z, b.Z);
}

// Positions of `from` with no position of `in` within the tolerance
// (relative beyond magnitude 1): empty when every position one reader made
// is also the other's.
inline std::vector<engine::core::vector3d<engine::f32>> positions_missing(
		const std::vector<engine::core::vector3d<engine::f32>> &from,
		std::vector<engine::core::vector3d<engine::f32>> in, double tolerance)
{
	auto byX = [](const auto &a, const auto &b) { return a.X < b.X; };
	std::sort(in.begin(), in.end(), byX);
	std::vector<engine::core::vector3d<engine::f32>> missing;
	for (const auto &p : from) {
		const double reach = std::isfinite(p.X) ? tolerance * std::max(1.0, static_cast<double>(std::fabs(p.X))) : 0.0;
		auto it = std::lower_bound(in.begin(), in.end(), p.X - reach,
				[](const auto &q, double x) { return q.X < x; });
		bool found = false;
		for (; it != in.end() && it->X <= p.X + reach && !found; ++it)
			found = positions_close(p, *it, tolerance);
		if (!found)
			missing.push_back(p);
	}
	return missing;
}

inline std::string describe_position(const engine::core::vector3d<engine::f32> &p)
{
	return "(" + std::to_string(p.X) + ", " + std::to_string(p.Y) + ", " + std::to_string(p.Z) + ")";
}

} // namespace vxtest
