// Joint weights and the skinned mesh's buffer: the four-largest rule,
// normalisation, the moved-vertex list, the rest pose, processor skinning
// against independently computed values, weights that name joints or
// vertices that do not exist, and the switch to tangent vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/scene/SSkinMeshBuffer.h"
#include "engine/scene/WeightBuffer.h"

using namespace engine;
using namespace engine::scene;
using core::matrix4;
using v3 = core::vector3d<f32>;

namespace
{

WeightBuffer::VertexWeights weightsAfter(std::initializer_list<std::pair<u16, f32>> added)
{
	WeightBuffer::VertexWeights w;
	for (const auto &p : added)
		w.addWeight(p.first, p.second);
	return w;
}

void expectSlots(const WeightBuffer::VertexWeights &w, std::vector<u16> joints,
		std::vector<f32> weights)
{
	EXPECT_EQ(std::vector<u16>(w.JointIds, w.JointIds + 4), joints);
	EXPECT_EQ(std::vector<f32>(w.Weights, w.Weights + 4), weights);
}

// Owns a buffer of n vertices at (i, 0, 0) with normal +z, and its weights.
struct WeightedVertices
{
	explicit WeightedVertices(u32 n)
	{
		for (u32 i = 0; i < n; ++i)
			buffer->Data.emplace_back(v3(f32(i), 0, 0), v3(0, 0, 1), video::SColor(0),
					core::vector2d<f32>());
		buffer->attachWeightBuffer(new WeightBuffer(n));
	}
	~WeightedVertices() { buffer->drop(); }
	WeightBuffer &weights() { return *buffer->getAttachedWeightBuffer(); }
	CVertexBuffer<video::S3DVertex> *buffer = new CVertexBuffer<video::S3DVertex>();
};

matrix4 translation(f32 x, f32 y, f32 z)
{
	matrix4 m;
	m.setTranslation(v3(x, y, z));
	return m;
}

} // namespace

TEST(WeightBuffer, EachVertexKeepsItsFourLargestWeights)
{
	// Five weights: the smallest goes.
	expectSlots(weightsAfter({{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.5f}}),
			{5, 2, 3, 4}, {0.5f, 0.2f, 0.3f, 0.4f});
	// A tie replaces the lowest slot.
	expectSlots(weightsAfter({{1, 0.1f}, {2, 0.1f}, {3, 0.1f}, {4, 0.1f}, {9, 0.1f}}),
			{9, 2, 3, 4}, {0.1f, 0.1f, 0.1f, 0.1f});
	// A weight below all four is dropped.
	expectSlots(weightsAfter({{1, 0.4f}, {2, 0.3f}, {3, 0.5f}, {4, 0.6f}, {9, 0.2f}}),
			{1, 2, 3, 4}, {0.4f, 0.3f, 0.5f, 0.6f});
	// The first four fill the slots in order.
	expectSlots(weightsAfter({{7, 0.9f}, {8, 0.05f}}), {7, 8, 0, 0}, {0.9f, 0.05f, 0, 0});
}

TEST(WeightBuffer, FinalizeNormalisesAndListsTheMovedVertices)
{
	WeightedVertices v(5);
	WeightBuffer &w = v.weights();
	EXPECT_EQ(w.getBufferType(), HWBuffer::Kind::Weight);
	EXPECT_EQ(w.getElementSize(), 24u);
	EXPECT_EQ(w.getCount(), 5u);
	EXPECT_EQ(w.getHardwareMappingHint(), EHM_STATIC);
	EXPECT_FALSE(w.getAnimatedVertices().has_value());

	w.addWeight(0, 1, 0.25f); // sums 0.5: doubled
	w.addWeight(0, 2, 0.25f);
	w.addWeight(1, 3, 1.0f + 1e-6f); // within 1e-6 of 1: kept
	// 1 - 1e-6 itself rounds to a float 1.01e-6 below 1; this is the
	// nearest float within 1e-6 below it.
	w.addWeight(2, 4, 1.0f - 9.5e-7f);
	// vertex 3: no weights; vertex 4: 1e-7, counts as none
	w.addWeight(4, 5, 1e-7f);
	w.finalize();

	ASSERT_TRUE(w.getAnimatedVertices().has_value());
	EXPECT_EQ(*w.getAnimatedVertices(), (std::vector<u32>{0, 1, 2}));
	expectSlots(w.getWeights(0), {1, 2, 0, 0}, {0.5f, 0.5f, 0, 0});
	EXPECT_EQ(w.getWeights(1).Weights[0], 1.0f + 1e-6f);
	EXPECT_EQ(w.getWeights(2).Weights[0], 1.0f - 9.5e-7f);
	// Weights too small to count are cleared; the joint ids stay.
	expectSlots(w.getWeights(4), {5, 0, 0, 0}, {0, 0, 0, 0});
}

TEST(WeightBuffer, VertexIdsPastTheBufferAreRejected)
{
	WeightedVertices v(3);
	try {
		v.weights().addWeight(3, 0, 1.0f);
		FAIL() << "no exception";
	} catch (const std::out_of_range &e) {
		EXPECT_STREQ(e.what(), "vector");
	}
	EXPECT_THROW(v.weights().addWeight(0xffffffffu, 0, 1.0f), std::out_of_range);
	EXPECT_THROW(v.weights().getWeights(3), std::out_of_range);
}

TEST(WeightBuffer, RestPoseIsSavedAndRestoredOnlyWhenItExists)
{
	WeightedVertices v(3);
	WeightBuffer &w = v.weights();
	w.addWeight(2, 0, 1.0f);
	w.finalize();

	// Before any save: nothing happens, not even a change mark.
	v.buffer->getPosition(2) = v3(9, 9, 9);
	w.resetToStaticPose(v.buffer);
	EXPECT_EQ(v.buffer->getPosition(2), v3(9, 9, 9));
	EXPECT_EQ(v.buffer->getChangedID(), 1u);

	w.updateStaticPose(v.buffer);
	v.buffer->getPosition(2) = v3(-1, -1, -1);
	v.buffer->getNormal(2) = v3(1, 0, 0);
	v.buffer->getPosition(1) = v3(5, 5, 5); // not moved by any joint
	w.resetToStaticPose(v.buffer);
	EXPECT_EQ(v.buffer->getPosition(2), v3(9, 9, 9));
	EXPECT_EQ(v.buffer->getNormal(2), v3(0, 0, 1));
	EXPECT_EQ(v.buffer->getPosition(1), v3(5, 5, 5));
	EXPECT_EQ(v.buffer->getChangedID(), 2u);
}

TEST(WeightBuffer, SkinMatchesIndependentlyComputedPositionsAndNormals)
{
	// The joints and weights of tests/engine/scene/skin_reference.py, which
	// computes the expected values in double precision.
	const auto rotZ = [](f32 deg, v3 t) {
		const f64 r = deg * M_PI / 180.0;
		const f32 c = f32(std::cos(r)), s = f32(std::sin(r));
		matrix4 m;
		const f32 e[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, t.X, t.Y, t.Z, 1};
		for (u32 i = 0; i < 16; ++i)
			m[i] = e[i];
		return m;
	};
	const auto rotXScaled = [](f32 deg, f32 k, v3 t) {
		const f64 r = deg * M_PI / 180.0;
		const f32 c = f32(std::cos(r)), s = f32(std::sin(r));
		matrix4 m;
		const f32 e[16] = {k, 0, 0, 0, 0, k * c, k * s, 0, 0, -k * s, k * c, 0, t.X, t.Y, t.Z, 1};
		for (u32 i = 0; i < 16; ++i)
			m[i] = e[i];
		return m;
	};
	matrix4 sheared;
	const f32 e[16] = {1, 0.2f, 0, 0, 0, 1, 0.1f, 0, 0.3f, 0, 1, 0, -1, 1, 0.5f, 1};
	for (u32 i = 0; i < 16; ++i)
		sheared[i] = e[i];
	const std::vector<matrix4> joints = {rotZ(90, v3(1, 0, 0)),
			rotXScaled(30, 1.5f, v3(0, -0.5f, 2)), sheared};

	struct SkinInput
	{
		v3 pos, normal;
		std::vector<std::pair<u16, f32>> pairs;
	};
	const SkinInput inputs[] = {
			{v3(1, 2, 3), v3(0, 0, 1), {{0, 1.0f}}},
			{v3(-0.5f, 0.25f, 1), v3(0, 1, 0), {{1, 0.3f}, {2, 0.7f}}},
			{v3(0.5f, -1, 0.75f), v3(1, 1, 0), {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {1, 0.4f}}},
			{v3(2, 0, -1), v3(0.6f, 0, 0.8f), {{2, 0.25f}, {0, 0.25f}}},
			{v3(3, 3, 3), v3(0, 0, 1), {}},
	};
	const v3 expected[][2] = {
			{{-1.0000000f, 1.0000000f, 3.0000000f}, {0.0000000f, 0.0000000f, 1.0000000f}},
			{{-1.0650000f, 0.5274279f, 2.1134614f}, {0.0000000f, 0.9652555f, 0.2613080f}},
			{{0.5675000f, -1.3369229f, 1.7545671f}, {0.6375800f, 0.7183921f, 0.2782167f}},
			{{0.8500000f, 1.7000000f, -0.7500000f}, {0.4318210f, 0.3701323f, 0.8225161f}},
			{{3.0000000f, 3.0000000f, 3.0000000f}, {0.0000000f, 0.0000000f, 1.0000000f}},
	};

	CVertexBuffer<video::S3DVertex> *vb = new CVertexBuffer<video::S3DVertex>();
	for (const SkinInput &in : inputs)
		vb->Data.emplace_back(in.pos, in.normal, video::SColor(0), core::vector2d<f32>());
	WeightBuffer *w = new WeightBuffer(5);
	vb->attachWeightBuffer(w);
	for (u32 i = 0; i < 5; ++i)
		for (const auto &p : inputs[i].pairs)
			w->addWeight(i, p.first, p.second);
	w->finalize();
	vb->useSwSkinning();

	// Twice: skinning starts from the rest pose, not from the last result.
	for (int round = 0; round < 2; ++round) {
		w->skin(vb, joints);
		for (u32 i = 0; i < 5; ++i) {
			SCOPED_TRACE(testing::Message() << "vertex " << i << " round " << round);
			for (int k = 0; k < 2; ++k) {
				const v3 got = k == 0 ? vb->getPosition(i) : vb->getNormal(i);
				EXPECT_NEAR(got.X, expected[i][k].X, 1e-5);
				EXPECT_NEAR(got.Y, expected[i][k].Y, 1e-5);
				EXPECT_NEAR(got.Z, expected[i][k].Z, 1e-5);
			}
		}
	}
	EXPECT_EQ(vb->getChangedID(), 3u);

	// One weight of 1 under the identity: the rest position and the
	// normalised rest normal.
	v3 pos(4, 5, 6), normal(0, 3, 4);
	w->getWeights(0).skinVertex(pos, normal, {matrix4()});
	EXPECT_EQ(pos, v3(4, 5, 6));
	EXPECT_NEAR(normal.Y, 0.6f, 1e-6);
	EXPECT_NEAR(normal.Z, 0.8f, 1e-6);
	vb->drop();
}

TEST(WeightBuffer, HostileWeightsNeverReachPastTheArrays)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	WeightedVertices v(4);
	WeightBuffer &w = v.weights();
	w.addWeight(0, 0, 0.5f);
	w.addWeight(0, 60000, 0.5f); // a joint the skeleton does not have
	w.addWeight(1, 40000, 1.0f); // only unknown joints
	w.addWeight(2, 0, nan);
	w.addWeight(3, 0, -1.0f);
	w.finalize();
	v.buffer->useSwSkinning();

	// The vertex buffer loses a vertex after the weights were made.
	v.buffer->Data.pop_back();
	const std::vector<matrix4> joints = {translation(0, 10, 0)};
	w.skin(v.buffer, joints);
	// The known joint still moves vertex 0 by its (normalised) half.
	EXPECT_EQ(v.buffer->getPosition(0), v3(0, 5, 0));
	// Unknown joints, a NaN weight: left where they were.
	EXPECT_EQ(v.buffer->getPosition(1), v3(1, 0, 0));
	EXPECT_EQ(v.buffer->getPosition(2), v3(2, 0, 0));
	EXPECT_EQ(v.buffer->getCount(), 3u);

	// Finalised again after the pose's size was fixed, with more moved
	// vertices than the pose holds: the extra ones are not skinned.
	WeightedVertices late(3);
	late.weights().addWeight(0, 0, 1.0f);
	late.weights().finalize();
	late.buffer->useSwSkinning();
	late.weights().addWeight(1, 0, 1.0f);
	late.weights().addWeight(2, 0, 1.0f);
	late.weights().finalize();
	late.weights().skin(late.buffer, joints);
	late.weights().resetToStaticPose(late.buffer);
	EXPECT_EQ(late.buffer->getPosition(0), v3(0, 0, 0));
	EXPECT_EQ(late.buffer->getPosition(2), v3(2, 0, 0));
}

TEST(SkinMeshBuffer, BoxIsFittedOnTheFirstRecalculationOnly)
{
	SSkinMeshBuffer *empty = new SSkinMeshBuffer(video::EVT_TANGENTS);
	empty->setBoundingBox(core::aabbox3d<f32>(1, 1, 1, 2, 2, 2));
	empty->recalculateBoundingBox();
	EXPECT_EQ(empty->getBoundingBox(), core::aabbox3d<f32>());
	empty->drop();

	SSkinMeshBuffer *b = new SSkinMeshBuffer(video::EVT_2TCOORDS);
	b->Vertices2TCoords->Data.emplace_back(v3(3, 4, 5), v3(), video::SColor(0),
			core::vector2d<f32>(), core::vector2d<f32>());
	b->Vertices2TCoords->Data.emplace_back(v3(5, 2, 5), v3(), video::SColor(0),
			core::vector2d<f32>(), core::vector2d<f32>());
	b->recalculateBoundingBox();
	EXPECT_EQ(b->getBoundingBox(), core::aabbox3d<f32>(3, 2, 5, 5, 4, 5));
	b->Vertices2TCoords->Data[0].Pos = v3(-10, -10, -10);
	b->recalculateBoundingBox();
	EXPECT_EQ(b->getBoundingBox(), core::aabbox3d<f32>(3, 2, 5, 5, 4, 5));
	EXPECT_FALSE(b->append(nullptr, 0, nullptr, 0));
	b->drop();
}

TEST(SkinMeshBuffer, ConvertToTangentsKeepsVerticesAndWeights)
{
	SSkinMeshBuffer *b = new SSkinMeshBuffer(video::EVT_2TCOORDS);
	for (int i = 0; i < 3; ++i)
		b->Vertices2TCoords->Data.emplace_back(v3(f32(i), 1, 2), v3(0, 1, 0),
				video::SColor(0x80402010u + i), core::vector2d<f32>(0.5f, f32(i)),
				core::vector2d<f32>(7, 7));
	b->Vertices2TCoords->Data[1].Aux = 9;
	b->addWeightBuffer();
	WeightBuffer *weights = b->getWeights();
	weights->addWeight(2, 4, 1.0f);

	b->convertToTangents();
	EXPECT_EQ(b->getVertexType(), video::EVT_TANGENTS);
	EXPECT_EQ(b->getVertexBuffer(), b->VerticesTangents);
	EXPECT_EQ(b->getVertexCount(), 3u);
	EXPECT_EQ(b->Vertices2TCoords->getCount(), 0u);
	for (u32 i = 0; i < 3; ++i) {
		const video::S3DVertexTangents &t = b->VerticesTangents->Data[i];
		EXPECT_EQ(t.Pos, v3(f32(i), 1, 2));
		EXPECT_EQ(t.Normal, v3(0, 1, 0));
		EXPECT_EQ(t.Color, video::SColor(0x80402010u + i));
		EXPECT_EQ(t.TCoords, core::vector2d<f32>(0.5f, f32(i)));
		EXPECT_EQ(t.Aux, 0);
		EXPECT_EQ(t.Tangent, v3());
		EXPECT_EQ(t.Binormal, v3());
	}
	// The weights moved with the vertices they describe.
	EXPECT_EQ(b->getWeights(), weights);
	EXPECT_EQ(b->getVertexBuffer()->getWeightBuffer(), weights);
	EXPECT_EQ(b->Vertices2TCoords->getAttachedWeightBuffer(), nullptr);

	b->convertToTangents(); // already tangents: nothing
	EXPECT_EQ(b->getVertexCount(), 3u);
	b->drop();
}
