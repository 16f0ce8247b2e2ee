// Wavefront OBJ models: positions, texture coordinates, normals and faces
// into static mesh buffers, one per group/material record that received
// triangles. Material libraries are not read.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMeshLoader.h"
#include "engine/video/S3DVertex.h"

namespace engine
{
namespace scene
{

class ISceneManager;

class COBJMeshFileLoader final : public IMeshLoader
{
public:
	explicit COBJMeshFileLoader(ISceneManager *smgr);
	~COBJMeshFileLoader() override;

	bool isALoadableFileExtension(const core::string<c8> &filename) const override;
	// Never throws: a failure of any kind is one log line and null.
	IAnimatedMesh *createMesh(io::IReadFile *file) override;

private:
	// Corners are equal only when every field is; the hash reads the
	// same fields.
	struct VertexHash
	{
		size_t operator()(const video::S3DVertex &v) const;
	};

	// The buffer's vertices by value, open addressing: a slot holds a
	// vertex number, so a corner costs one hash and usually one comparison
	// and never a node of its own.
	class CornerTable
	{
	public:
		// The number of a vertex equal to v, or -1: then add() takes the
		// number of v once it is appended to vertices.
		s32 find(const std::vector<video::S3DVertex> &vertices, const video::S3DVertex &v);
		void add(const std::vector<video::S3DVertex> &vertices, s32 number);
		// Room for that many vertices without growing; only before the
		// first find().
		void reserve(size_t vertices);

	private:
		void grow(const std::vector<video::S3DVertex> &vertices);

		std::vector<s32> Slots;
		size_t FreeSlot = 0;
		size_t Used = 0;
	};

	struct SObjMtl
	{
		SObjMtl();
		SObjMtl(const SObjMtl &other);
		~SObjMtl();
		SObjMtl &operator=(const SObjMtl &) = delete;

		CornerTable Corners;
		CMeshBuffer<video::S3DVertex> *Meshbuffer;
		std::string Name;
		std::string Group;
		f32 Bumpiness = 1.0f;
		c8 Illumination = 0;
		bool RecalculateNormals = false;
	};

	IAnimatedMesh *readMesh(io::IReadFile *file);
	SObjMtl *findMtl(const std::string &mtlName, const std::string &grpName);
	void cleanUp();

	ISceneManager *SceneManager;
	std::vector<SObjMtl *> Materials;
};

} // namespace scene
} // namespace engine
