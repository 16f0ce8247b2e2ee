// The skinned mesh builder: joints ordered parents first with every joint
// index rewritten, cycles refused, inverse bind matrices, rigid buffers,
// weights, and what hostile model files put into it (indices that name
// nothing, NaN weights and keys, huge skeletons and key lists).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "engine/scene/SkinnedMeshBuilder.h"
#include "tests/engine/scene/skinned_arm_fixture.h"

using namespace engine;
using namespace engine::scene;
using namespace armfixture;
using core::matrix4;

namespace
{

std::vector<v3> skinnedPositions(SkinnedMesh *mesh, u16 track, f32 frame)
{
	mesh->prepareForAnimation(0);
	mesh->skinMesh(poseTrack(*mesh, track, frame).globals);
	const IVertexBuffer *vb = mesh->getMeshBuffer(0)->getVertexBuffer();
	std::vector<v3> out;
	for (u32 v = 0; v < vb->getCount(); ++v)
		out.push_back(vb->getPosition(v));
	return out;
}

TEST(SkinnedMeshBuilderOrder, ChildrenFirstComeOutParentsFirst)
{
	const ArmFixture arm;
	SkinnedMesh *straight = arm.build({0, 1, 2});
	for (const std::vector<int> &order : std::vector<std::vector<int>>{{2, 1, 0}, {1, 2, 0}, {2, 0, 1}}) {
		SkinnedMesh *shuffled = arm.build(order);
		ASSERT_EQ(shuffled->getJointCount(), 3u);
		for (u32 j = 0; j < 3; ++j) {
			EXPECT_EQ(shuffled->Joints[j]->index, j);
			EXPECT_EQ(*shuffled->getJointName(j), arm.joints[j].name);
		}
		EXPECT_FALSE(shuffled->Joints[0]->parent.has_value());
		EXPECT_EQ(shuffled->Joints[1]->parent, std::optional<u16>(0));
		EXPECT_EQ(shuffled->Joints[2]->parent, std::optional<u16>(1));
		// Weights and keys followed their joints: the skinned result is
		// the straight build's.
		for (u16 track : {0, 1})
			for (f32 frame : {0.0f, 5.0f, 10.0f})
				EXPECT_EQ(skinnedPositions(shuffled, track, frame),
						skinnedPositions(straight, track, frame))
						<< "track " << track << " frame " << frame;
		shuffled->drop();
	}
	straight->drop();
}

TEST(SkinnedMeshBuilderOrder, RootsThenChildrenLevelByLevel)
{
	// Created as: c0a (of r0), r0, g (of c1), c1 (of r1), r1, c0b (of r0).
	SkinnedMeshBuilder b;
	const char *names[] = {"c0a", "r0", "g", "c1", "r1", "c0b"};
	const int parents[] = {1, -1, 3, 4, -1, 1};
	for (const char *n : names)
		b.addJoint()->name = n;
	for (int i = 0; i < 6; ++i)
		if (parents[i] >= 0)
			b.getMesh().Joints[i]->parent = static_cast<u16>(parents[i]);
	SkinnedMesh *mesh = std::move(b).finalize();
	std::vector<std::string> got;
	for (u32 j = 0; j < mesh->getJointCount(); ++j) {
		got.push_back(*mesh->getJointName(j));
		EXPECT_EQ(mesh->Joints[j]->index, j);
		if (mesh->Joints[j]->parent)
			EXPECT_LT(*mesh->Joints[j]->parent, j);
	}
	EXPECT_EQ(got, (std::vector<std::string>{"r0", "r1", "c0a", "c0b", "c1", "g"}));
	mesh->drop();
}

struct CycleCase
{
	const char *what;
	std::vector<int> parents; // -1: root
};

TEST(SkinnedMeshBuilderOrder, CyclesAreRefusedWithTheMeshUntouched)
{
	const CycleCase cases[] = {
			{"self parent", {-1, 1}},
			{"2-cycle", {1, 0}},
			{"3-cycle beside a root", {-1, 2, 3, 1}},
			{"child hanging off a cycle", {2, -1, 3, 2}},
	};
	for (const CycleCase &c : cases) {
		SCOPED_TRACE(c.what);
		SkinnedMeshBuilder b;
		for (size_t i = 0; i < c.parents.size(); ++i)
			b.addJoint()->name = std::to_string(i);
		for (size_t i = 0; i < c.parents.size(); ++i)
			if (c.parents[i] >= 0)
				b.getMesh().Joints[i]->parent = static_cast<u16>(c.parents[i]);
		try {
			(void)std::move(b).finalize();
			ADD_FAILURE() << "no exception";
		} catch (const std::runtime_error &e) {
			EXPECT_STREQ(e.what(), "joint hierarchy must be acyclic");
		}
		// Nothing was reordered; the builder still owns (and frees) it.
		for (size_t i = 0; i < c.parents.size(); ++i)
			EXPECT_EQ(*b.getMesh().getJointName(i), std::to_string(i));
	}
}

TEST(SkinnedMeshBuilderBind, InverseBindMatricesAndRigidBuffers)
{
	SkinnedMeshBuilder b;
	SkinnedMesh::SJoint *root = b.addJoint();
	SkinnedMesh::SJoint *kept = b.addJoint(root);
	SkinnedMesh::SJoint *flat = b.addJoint(root);
	SkinnedMesh::SJoint *carrier = b.addJoint(root);
	core::Transform t;
	t.translation = v3(1, 2, 3);
	root->localTransform = t;
	matrix4 preset;
	preset.setTranslation(v3(9, 9, 9));
	kept->inverseBindMatrix = preset;
	core::Transform squashed;
	squashed.scale = v3(1, 0, 1);
	flat->localTransform = squashed;
	core::Transform carry;
	carry.rotation = axisAngle(v3(0, 0, 1), 90);
	carrier->localTransform = carry;
	b.addMeshBuffer();
	SSkinMeshBuffer *rigid = b.addMeshBuffer();
	carrier->attachedBuffers.push_back(1);
	SkinnedMesh *mesh = std::move(b).finalize();

	matrix4 rootGlobal;
	rootGlobal.setTranslation(v3(1, 2, 3));
	matrix4 rootInverse;
	rootInverse.setTranslation(v3(-1, -2, -3));
	EXPECT_EQ(*mesh->Joints[0]->inverseBindMatrix, rootInverse);
	EXPECT_EQ(*mesh->Joints[1]->inverseBindMatrix, preset);
	// Singular rest global: the rest matrix itself.
	EXPECT_EQ(*mesh->Joints[2]->inverseBindMatrix, rootGlobal * squashed.buildMatrix());
	EXPECT_EQ(rigid->Transformation, rootGlobal * carry.buildMatrix());
	EXPECT_EQ(mesh->Buffers[0]->Transformation, matrix4());
	// Both buffers of every kind now have the static mapping hint.
	for (SSkinMeshBuffer *buf : mesh->Buffers) {
		EXPECT_EQ(buf->getVertexBuffer()->getHardwareMappingHint(), EHM_STATIC);
		EXPECT_EQ(buf->getIndexBuffer()->getHardwareMappingHint(), EHM_STATIC);
	}
	// rigidAnimation moves it with the pose.
	std::vector<matrix4> globals(4);
	globals[3].setTranslation(v3(0, 0, 5));
	mesh->rigidAnimation(globals);
	EXPECT_EQ(rigid->Transformation, globals[3]);
	mesh->drop();
}

TEST(SkinnedMeshBuilderWeights, StrengthsThatRecordNothing)
{
	SkinnedMeshBuilder b;
	SkinnedMesh::SJoint *j = b.addJoint();
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	for (f32 s : {0.0f, -1.0f, -0.0f, nan, inf, -inf})
		b.addWeight(j, 0, 0, s);
	b.addWeight(nullptr, 0, 0, 1);
	EXPECT_TRUE(b.getWeights().empty());
	b.addWeight(j, 0, 0, 0.5f);
	EXPECT_EQ(b.getWeights().size(), 1u);
}

TEST(SkinnedMeshBuilderWeights, MoreThanFourPerVertexKeepTheLargest)
{
	SkinnedMeshBuilder b;
	std::vector<SkinnedMesh::SJoint *> joints;
	for (int i = 0; i < 6; ++i)
		joints.push_back(b.addJoint());
	SSkinMeshBuffer *buf = b.addMeshBuffer();
	buf->VerticesStandard->Data.emplace_back(v3(0, 0, 0), v3(0, 1, 0), video::SColor(), core::vector2d<f32>());
	const f32 strengths[] = {0.1f, 0.6f, 0.2f, 0.5f, 0.3f, 0.4f};
	for (int i = 0; i < 6; ++i)
		b.addWeight(joints[i], 0, 0, strengths[i]);
	SkinnedMesh *mesh = std::move(b).finalize();
	const WeightBuffer::VertexWeights &w = buf->getWeights()->getWeights(0);
	std::vector<std::pair<u16, f32>> got;
	for (int s = 0; s < 4; ++s)
		got.emplace_back(w.JointIds[s], w.Weights[s]);
	std::sort(got.begin(), got.end());
	ASSERT_EQ(got.size(), 4u);
	const u16 wantJoints[] = {1, 3, 4, 5};
	const f32 sum = 0.6f + 0.5f + 0.3f + 0.4f;
	for (int s = 0; s < 4; ++s) {
		EXPECT_EQ(got[s].first, wantJoints[s]);
		EXPECT_NEAR(got[s].second, strengths[wantJoints[s]] / sum, 1e-6);
	}
	mesh->drop();
}

// A builder with 3 joints (0 root, 1 and 2 its children), one buffer of 4
// vertices, one weight and one track keying joint 2, for a hostile edit to
// break.
struct HostileCase
{
	const char *what;
	std::function<void(SkinnedMeshBuilder &)> edit;
	const char *mentions; // a text the error must contain
};

void fillSmallMesh(SkinnedMeshBuilder &b)
{
	SkinnedMesh::SJoint *root = b.addJoint();
	b.addJoint(root);
	SkinnedMesh::SJoint *leaf = b.addJoint(root);
	SSkinMeshBuffer *buf = b.addMeshBuffer();
	for (int i = 0; i < 4; ++i)
		buf->VerticesStandard->Data.emplace_back(v3(i, 0, 0), v3(0, 1, 0), video::SColor(), core::vector2d<f32>());
	b.addWeight(leaf, 0, 3, 1);
	SkinnedMesh::Animation a;
	a.keys.push_back({2, {}});
	a.keys[0].keys.position.pushBack(0, v3(1, 0, 0));
	b.getMesh().Animations.push_back(a);
}

TEST(SkinnedMeshBuilderHostile, IndicesThatNameNothingAreRefused)
{
	const HostileCase cases[] = {
			{"parent at the joint count", [](SkinnedMeshBuilder &b) { b.getMesh().Joints[1]->parent = 3; },
					"parent 3"},
			{"negative parent as a loader casts it",
					[](SkinnedMeshBuilder &b) { b.getMesh().Joints[2]->parent = static_cast<u16>(-1); },
					"parent 65535"},
			{"weight on a missing buffer",
					[](SkinnedMeshBuilder &b) { b.addWeight(b.getMesh().Joints[0], 1, 0, 1); },
					"mesh buffer 1"},
			{"weight on a missing vertex",
					[](SkinnedMeshBuilder &b) { b.addWeight(b.getMesh().Joints[0], 0, 4, 1); },
					"vertex 4"},
			{"weight on a joint of another mesh",
					[](SkinnedMeshBuilder &b) {
						SkinnedMesh::SJoint stranger;
						stranger.index = 7;
						b.addWeight(&stranger, 0, 0, 1);
					},
					"joint 7"},
			{"keys for a missing joint",
					[](SkinnedMeshBuilder &b) { b.getMesh().Animations[0].keys[0].joint = 3; },
					"joint 3"},
			{"rigid buffer that does not exist",
					[](SkinnedMeshBuilder &b) { b.getMesh().Joints[1]->attachedBuffers.push_back(5); },
					"mesh buffer 5"},
			{"null buffer", [](SkinnedMeshBuilder &b) { b.addMeshBuffer(nullptr); }, "mesh buffer 1"},
	};
	for (const HostileCase &c : cases) {
		SCOPED_TRACE(c.what);
		SkinnedMeshBuilder b;
		fillSmallMesh(b);
		c.edit(b);
		try {
			(void)std::move(b).finalize();
			ADD_FAILURE() << "no exception";
		} catch (const std::out_of_range &e) {
			EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
		}
		// Checked before anything changed: no weight buffer, joints as
		// they were.
		EXPECT_EQ(b.getMesh().Buffers[0]->getWeights(), nullptr);
		EXPECT_TRUE(b.getMesh().TrackNames.empty());
	}
}

TEST(SkinnedMeshBuilderHostile, BadKeysAndTracksGiveDefinedResults)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	SkinnedMeshBuilder b;
	fillSmallMesh(b);
	SkinnedMesh &m = b.getMesh();
	SkinnedMesh::Keys &k = m.Animations[0].keys[0].keys;
	k.position.frames = {{nan, v3(9, 9, 9)}, {4, v3(4, 0, 0)}, {2, v3(2, 0, 0)}, {4, v3(5, 0, 0)},
			{6, v3(nan, 0, 0)}, {8, v3(8, 0, 0)}};
	k.rotation.frames = {{1, core::quaternion(0, 0, 0, 0)}, {3, core::quaternion(0, 0, 0, 0)}};
	// A preset length that is not a length; a track with no keys at all.
	m.Animations[0].lastFrame = nan;
	SkinnedMesh::Animation empty;
	empty.lastFrame = -3;
	m.Animations.push_back(empty);
	SkinnedMesh *mesh = std::move(b).finalize();
	std::vector<f32> times;
	for (const auto &f : mesh->Animations[0].keys[0].keys.position.frames)
		times.push_back(f.time);
	EXPECT_EQ(times, (std::vector<f32>{4, 8}));
	EXPECT_FLOAT_EQ(mesh->getMaxFrameNumber(0), 8);
	EXPECT_FLOAT_EQ(mesh->getMaxFrameNumber(1), 0);
	// A zero rotation turns nothing rather than filling matrices with NaN.
	for (f32 frame : {0.0f, 2.0f, 6.0f, 100.0f}) {
		const PosedArm p = poseTrack(*mesh, 0, frame);
		for (const matrix4 &g : p.skins)
			for (u32 i = 0; i < 16; ++i)
				EXPECT_TRUE(std::isfinite(g[i])) << frame;
	}
	const PosedArm p = poseTrack(*mesh, 1, 0);
	EXPECT_EQ(p.locals.size(), 3u);
	mesh->drop();
}

TEST(SkinnedMeshBuilderHostile, TrackLengthsWithoutAnyKeys)
{
	SkinnedMeshBuilder b;
	for (f32 preset : {std::numeric_limits<f32>::quiet_NaN(), -std::numeric_limits<f32>::infinity(),
				 -2.0f, 12.0f}) {
		SkinnedMesh::Animation a;
		a.lastFrame = preset;
		b.getMesh().Animations.push_back(a);
	}
	SkinnedMesh *mesh = std::move(b).finalize();
	EXPECT_FALSE(mesh->hasAnimation());
	for (u16 t = 0; t < 3; ++t)
		EXPECT_EQ(mesh->getMaxFrameNumber(t), 0.0f) << t;
	EXPECT_EQ(mesh->getMaxFrameNumber(3), 12.0f);
	mesh->drop();
}

TEST(SkinnedMeshBuilderLimits, LargestSkeletonBuildsOneMoreIsRefused)
{
	const auto start = std::chrono::steady_clock::now();
	SkinnedMeshBuilder b;
	// A chain created leaf first, so that every joint moves.
	for (u32 i = 0; i < SkinnedMesh::MAX_JOINTS; ++i)
		b.addJoint();
	std::vector<SkinnedMesh::SJoint *> &joints = b.getMesh().Joints;
	for (u32 i = 0; i + 1 < SkinnedMesh::MAX_JOINTS; ++i)
		joints[i]->parent = static_cast<u16>(i + 1);
	SkinnedMesh::SJoint *root = joints.back();
	EXPECT_THROW(b.addJoint(), std::length_error);
	SkinnedMesh *mesh = std::move(b).finalize();
	EXPECT_EQ(mesh->getJointCount(), SkinnedMesh::MAX_JOINTS);
	EXPECT_EQ(mesh->Joints[0], root);
	EXPECT_EQ(mesh->Joints[65535]->parent, std::optional<u16>(65534));
	mesh->drop();

	// A loader that pushes joints past the limit itself.
	SkinnedMeshBuilder over;
	for (u32 i = 0; i < SkinnedMesh::MAX_JOINTS; ++i)
		over.addJoint();
	over.getMesh().Joints.push_back(new SkinnedMesh::SJoint());
	EXPECT_THROW((void)std::move(over).finalize(), std::length_error);
	// Linear work: a quadratic sort of 65,536 joints would take minutes.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(SkinnedMeshBuilderLimits, MillionKeysBuildAndAnimate)
{
	SkinnedMeshBuilder b;
	b.addJoint();
	SkinnedMesh::Animation a;
	a.keys.push_back({0, {}});
	auto &frames = a.keys[0].keys.position.frames;
	frames.reserve(1000000);
	// Every other key repeats a time, and values run in steps of two.
	for (u32 i = 0; i < 1000000; ++i)
		frames.push_back({static_cast<f32>(i / 2), v3(static_cast<f32>(i / 4), 0, 0)});
	b.getMesh().Animations.push_back(std::move(a));
	SkinnedMesh *mesh = std::move(b).finalize();
	EXPECT_EQ(mesh->Animations[0].keys[0].keys.position.frames.size(), 500000u);
	EXPECT_FLOAT_EQ(mesh->getMaxFrameNumber(0), 499999);
	const auto pose = mesh->animateMesh({{0, 1001, 1}}, {});
	EXPECT_FLOAT_EQ(std::get<core::Transform>(pose[0]).translation.X, 500);
	mesh->drop();
}

TEST(SkinnedMeshBuilderLifetime, UnfinishedMeshIsFreedWithTheBuilder)
{
	// Under the sanitizers a leak of the mesh, its joints or buffers fails.
	SkinnedMeshBuilder b;
	fillSmallMesh(b);
	SSkinMeshBuffer *own = new SSkinMeshBuffer(video::EVT_TANGENTS);
	EXPECT_EQ(b.addMeshBuffer(own), 1u);
	EXPECT_EQ(b.getMesh().TextureSlots, (std::vector<u32>{0, 1}));
}

} // namespace
