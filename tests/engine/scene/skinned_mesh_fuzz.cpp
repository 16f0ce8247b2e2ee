// Random skeletons, weights, tracks and keys through the builder, as a
// crafted model file would hand them over, then the result animated,
// skinned on the processor and boxed. The builder may refuse with one of
// its errors; nothing may crash, read out of bounds or leak.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/scene/SkinnedMeshBuilder.h"
#include "tests/support/fuzz.h"

namespace
{
using namespace engine;
using namespace engine::scene;

struct SkinFuzzBytes
{
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	u8 next() { return pos < size ? data[pos++] : 0; }
	// Mostly small numbers, sometimes the values files use to break
	// readers.
	f32 number()
	{
		const u8 b = next();
		switch (b % 16) {
		case 0:
			return std::numeric_limits<f32>::quiet_NaN();
		case 1:
			return std::numeric_limits<f32>::infinity();
		case 2:
			return -1;
		case 3:
			return 0;
		case 4:
			return 1e30f;
		default:
			return (static_cast<f32>(b) - 128.0f) / 16.0f;
		}
	}
	core::vector3d<f32> vec() { return {number(), number(), number()}; }
	// Mostly an index below valid (so that most inputs get past the
	// builder's checks), one time in eight anything below hostile.
	u32 index(u32 valid, u32 hostile)
	{
		const u8 b = next();
		if (b % 8 == 0 || valid == 0)
			return hostile ? next() % hostile : 0;
		return (b / 8) % valid;
	}
};

void buildAndAnimate(SkinFuzzBytes &in)
{
	SkinnedMeshBuilder b;
	const u32 joints = in.next() % 12;
	for (u32 i = 0; i < joints; ++i) {
		SkinnedMesh::SJoint *j = b.addJoint();
		if (in.next() % 4 == 0) {
			core::matrix4 m;
			for (u32 e = 0; e < 16; e += 1 + in.next() % 5)
				m[e] = in.number();
			j->localTransform = m;
		} else {
			core::Transform t;
			t.translation = in.vec();
			t.rotation = core::quaternion(in.number(), in.number(), in.number(), in.number());
			if (in.next() % 2)
				t.scale = in.vec();
			j->localTransform = t;
		}
		if (in.next() % 3 == 0) {
			core::matrix4 inv;
			inv[12] = in.number();
			j->inverseBindMatrix = inv;
		}
	}
	// Parents set afterwards, like a loader that meets children first:
	// out of range, self and cycles included.
	for (u32 i = 0; i < joints; ++i) {
		// Mostly an earlier joint (a tree), sometimes anything at all.
		if (i > 0 && in.next() % 4 != 0)
			b.getMesh().Joints[i]->parent = static_cast<u16>(in.index(i, joints + 2));
		if (in.next() % 5 == 0)
			b.getMesh().Joints[i]->attachedBuffers.push_back(in.next() % 8 == 0 ? 2 : 0);
		if (in.next() % 16 == 0)
			b.getMesh().Joints[i]->parent = static_cast<u16>(in.next() % (joints + 2));
	}
	const u32 buffers = 1 + in.next() % 2;
	for (u32 i = 0; i < buffers; ++i) {
		SSkinMeshBuffer *buf = b.addMeshBuffer();
		const u32 vertices = in.next() % 8;
		for (u32 v = 0; v < vertices; ++v)
			buf->VerticesStandard->Data.emplace_back(in.vec(), in.vec(), video::SColor(),
					core::vector2d<f32>(in.number(), in.number()));
		const u32 indices = in.next() % 10;
		for (u32 k = 0; k < indices; ++k)
			buf->Indices->Data.push_back(in.next() % 10);
	}
	const u32 weights = in.next() % 24;
	for (u32 i = 0; i < weights && joints > 0; ++i) {
		SkinnedMesh::SJoint *j = b.getMesh().Joints[in.next() % joints];
		const u16 buffer = static_cast<u16>(in.index(buffers, 3));
		const u32 vertices = b.getMesh().Buffers[buffer < buffers ? buffer : 0]->getVertexCount();
		b.addWeight(j, buffer, in.index(vertices, 10), in.number());
	}
	const u32 tracks = in.next() % 3;
	for (u32 t = 0; t < tracks; ++t) {
		SkinnedMesh::Animation a;
		a.name = std::string(1, static_cast<char>('a' + in.next() % 3));
		a.lastFrame = in.number();
		const u32 entries = in.next() % 4;
		for (u32 e = 0; e < entries; ++e) {
			SkinnedMesh::Animation::JointKeys jk;
			jk.joint = static_cast<u16>(in.index(joints, joints + 1));
			jk.keys.rotation.interpolate = in.next() % 2;
			const u32 keys = in.next() % 6;
			for (u32 k = 0; k < keys; ++k) {
				switch (in.next() % 3) {
				case 0:
					jk.keys.position.pushBack(in.number(), in.vec());
					break;
				case 1:
					jk.keys.rotation.pushBack(in.number(), core::quaternion(in.number(),
									in.number(), in.number(), in.number()));
					break;
				default:
					jk.keys.scale.pushBack(in.number(), in.vec());
				}
			}
			a.keys.push_back(std::move(jk));
		}
		b.getMesh().Animations.push_back(std::move(a));
	}

	SkinnedMesh *mesh;
	try {
		mesh = std::move(b).finalize();
	} catch (const std::out_of_range &) {
		return;
	} catch (const std::length_error &) {
		return;
	} catch (const std::runtime_error &) {
		return;
	}

	mesh->prepareForAnimation(in.next() % 4);
	for (int frame = 0; frame < 3; ++frame) {
		std::vector<SkinnedMesh::AnimationProgress> progress;
		const u32 playing = in.next() % 4;
		for (u32 p = 0; p < playing; ++p)
			progress.push_back({static_cast<u16>(in.next() % 4), in.number(), in.number()});
		std::vector<std::optional<core::Transform>> previous(in.next() % (joints + 1));
		for (auto &prev : previous)
			if (in.next() % 2)
				prev = core::Transform{in.vec(), {in.number(), 0, 0, 1}, in.vec()};
		std::vector<core::matrix4> globals;
		for (const auto &t : mesh->animateMesh(progress, previous)) {
			if (const core::matrix4 *m = std::get_if<core::matrix4>(&t))
				globals.push_back(*m);
			else
				globals.push_back(std::get<core::Transform>(t).buildMatrix());
		}
		mesh->calculateGlobalMatrices(globals);
		mesh->rigidAnimation(globals);
		if (mesh->usesSoftwareSkinning())
			mesh->skinMesh(globals);
		(void)mesh->calculateBoundingBox(globals);
	}
	if (in.next() % 2)
		mesh->convertMeshToTangents();
	mesh->drop();
}

} // namespace

VX_FUZZ_TARGET(skinned_mesh)
{
	SkinFuzzBytes in{data, size};
	buildAndAnimate(in);
	return 0;
}
