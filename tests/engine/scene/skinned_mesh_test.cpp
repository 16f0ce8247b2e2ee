// The skinned mesh: key channels and their cleanup, rotation interpolation
// and the posed arm against an independent Python model, blending, joint
// ownership between tracks, posed boxes, the switch to skinning on the
// processor, track lookup and tangent frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "engine/scene/SkinnedMeshBuilder.h"
#include "tests/engine/scene/skinned_arm_fixture.h"
#include "tests/support/process.h"

using namespace engine;
using namespace engine::scene;
using namespace armfixture;
using core::matrix4;
using core::quaternion;

namespace
{

using VecChannel = SkinnedMesh::Channel<v3>;
constexpr f32 k_nan = std::numeric_limits<f32>::quiet_NaN();

VecChannel vecChannel(std::vector<std::pair<f32, f32>> keys, bool interpolate = true)
{
	VecChannel c;
	c.interpolate = interpolate;
	for (auto [t, x] : keys)
		c.pushBack(t, v3(x, 0, 0));
	return c;
}

struct ChannelLookupCase
{
	const char *what;
	VecChannel channel;
	f32 frame;
	f32 expected;
};

TEST(SkinnedMeshKeys, ChannelLookup)
{
	const std::vector<std::pair<f32, f32>> three = {{0, 10}, {2, 20}, {4, 30}};
	const ChannelLookupCase cases[] = {
			{"single key before it", vecChannel({{3, 7}}), -1, 7},
			{"single key at it", vecChannel({{3, 7}}), 3, 7},
			{"single key after it", vecChannel({{3, 7}}), 50, 7},
			{"before the first key", vecChannel(three), -2, 10},
			{"after the last key", vecChannel(three), 9, 30},
			{"interpolating between keys", vecChannel(three), 1, 15},
			{"interpolating at a key", vecChannel(three), 2, 20},
			{"interpolating a quarter on", vecChannel(three), 2.5f, 22.5f},
			{"step at a later key's time", vecChannel(three, false), 2, 10},
			{"step after that key", vecChannel(three, false), 3, 20},
			{"step at the last key's time", vecChannel(three, false), 4, 20},
			{"step after the last key", vecChannel(three, false), 4.5f, 30},
	};
	for (const ChannelLookupCase &c : cases) {
		SCOPED_TRACE(c.what);
		const auto v = c.channel.get(c.frame);
		ASSERT_TRUE(v.has_value());
		EXPECT_FLOAT_EQ(v->X, c.expected);
	}
	EXPECT_FALSE(VecChannel().get(1).has_value());
}

TEST(SkinnedMeshKeys, UpdateTransformTouchesOnlyKeyedParts)
{
	SkinnedMesh::Keys keys;
	keys.scale.pushBack(0, v3(2, 2, 2));
	core::Transform t;
	t.translation = v3(1, 2, 3);
	t.rotation = axisAngle(v3(0, 1, 0), 30);
	const core::Transform before = t;
	keys.updateTransform(5, t);
	EXPECT_EQ(t.translation, before.translation);
	EXPECT_EQ(t.rotation, before.rotation);
	EXPECT_EQ(t.scale, v3(2, 2, 2));
}

struct CleanupCase
{
	const char *what;
	std::vector<std::pair<f32, f32>> keys;
	std::vector<std::pair<f32, f32>> kept;
};

TEST(SkinnedMeshKeys, Cleanup)
{
	const f32 inf = std::numeric_limits<f32>::infinity();
	const CleanupCase cases[] = {
			{"empty", {}, {}},
			{"lone key", {{3, 1}}, {{3, 1}}},
			{"repeated and backward times", {{0, 1}, {1, 2}, {1, 3}, {0.5f, 4}, {2, 5}},
					{{0, 1}, {1, 2}, {2, 5}}},
			{"run of equal values", {{0, 1}, {1, 1}, {2, 1}, {3, 2}}, {{0, 1}, {2, 1}, {3, 2}}},
			{"two equal values", {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}},
			{"equal run inside", {{0, 5}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 5}},
					{{0, 5}, {1, 1}, {4, 1}, {5, 5}}},
			{"NaN and infinite times", {{k_nan, 1}, {0, 2}, {k_nan, 3}, {inf, 4}, {1, 5}},
					{{0, 2}, {1, 5}}},
			{"NaN and infinite values", {{0, k_nan}, {1, 2}, {2, -inf}, {3, 4}},
					{{1, 2}, {3, 4}}},
	};
	for (const CleanupCase &c : cases) {
		SCOPED_TRACE(c.what);
		VecChannel ch = vecChannel(c.keys);
		ch.cleanup();
		std::vector<std::pair<f32, f32>> got;
		for (const auto &f : ch.frames)
			got.emplace_back(f.time, f.value.X);
		EXPECT_EQ(got, c.kept);
	}
}

TEST(SkinnedMeshKeys, CleanupComparesEveryRotationComponent)
{
	SkinnedMesh::Channel<quaternion> ch;
	ch.pushBack(0, quaternion(0, 0, 0, 1));
	ch.pushBack(1, quaternion(0, 0, 0, 1));
	ch.pushBack(2, quaternion(0, 0, 0, -1)); // differs in w only
	ch.pushBack(3, quaternion(0, 0, 0, -1));
	ch.cleanup();
	EXPECT_EQ(ch.frames.size(), 4u);
}

// 1,000 random pairs from the model: a third with a negative dot product
// (the shorter arc), a third nearly equal (normalised lerp).
TEST(SkinnedMeshKeys, RotationInterpolationMatchesModel)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/skinning_model.py", "rotations", "310", "1000"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::istringstream in(r.out);
	int count = 0, nearlyEqual = 0, negative = 0;
	f32 v[13];
	while (in >> v[0]) {
		for (int i = 1; i < 13; ++i)
			in >> v[i];
		const quaternion a(v[0], v[1], v[2], v[3]), b(v[4], v[5], v[6], v[7]);
		const f32 d = a.dotProduct(b);
		nearlyEqual += std::fabs(d) > 0.999f;
		negative += d < 0;
		const quaternion q = SkinnedMesh::Channel<quaternion>::interpolateValue(a, b, v[8]);
		SCOPED_TRACE(count);
		EXPECT_NEAR(q.X, v[9], 1e-5);
		EXPECT_NEAR(q.Y, v[10], 1e-5);
		EXPECT_NEAR(q.Z, v[11], 1e-5);
		EXPECT_NEAR(q.W, v[12], 1e-5);
		++count;
	}
	EXPECT_EQ(count, 1000);
	EXPECT_GT(nearlyEqual, 100);
	EXPECT_GT(negative, 300);
}

void expectMatrixNear(const matrix4 &m, const std::vector<double> &want, double tol)
{
	ASSERT_EQ(want.size(), 16u);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_NEAR(m[i], want[i], tol) << "element " << i;
}

// Local, global and skin matrices and the skinned vertices of both tracks
// at frames 0, 5 and 10 against the model.
TEST(SkinnedMeshArm, PosesAndSkinningMatchModel)
{
	const ArmFixture arm;
	std::vector<std::pair<int, f32>> requests;
	for (int track : {0, 1})
		for (f32 frame : {0.0f, 5.0f, 10.0f})
			requests.emplace_back(track, frame);
	const std::vector<ModelRequest> model = runModel("pose", arm.modelInput(requests));
	ASSERT_EQ(model.size(), requests.size());

	SkinnedMesh *mesh = arm.build();
	mesh->prepareForAnimation(0);
	ASSERT_TRUE(mesh->usesSoftwareSkinning());
	const IVertexBuffer *vb = mesh->getMeshBuffer(0)->getVertexBuffer();
	for (size_t r = 0; r < requests.size(); ++r) {
		SCOPED_TRACE("track " + std::to_string(requests[r].first) + " frame " +
				std::to_string(requests[r].second));
		const PosedArm p = poseTrack(*mesh, requests[r].first, requests[r].second);
		for (u32 j = 0; j < 3; ++j) {
			SCOPED_TRACE("joint " + std::to_string(j));
			expectMatrixNear(p.locals[j], model[r].at("local").at(j), 2e-5);
			expectMatrixNear(p.globals[j], model[r].at("global").at(j), 5e-5);
			expectMatrixNear(p.skins[j], model[r].at("skin").at(j), 1e-4);
		}
		mesh->skinMesh(p.globals);
		for (u32 v = 0; v < arm.vertices.size(); ++v) {
			SCOPED_TRACE("vertex " + std::to_string(v));
			const std::vector<double> &want = model[r].at("vertex").at(v);
			const v3 pos = vb->getPosition(v), n = vb->getNormal(v);
			EXPECT_NEAR(pos.X, want[0], 1e-4);
			EXPECT_NEAR(pos.Y, want[1], 1e-4);
			EXPECT_NEAR(pos.Z, want[2], 1e-4);
			EXPECT_NEAR(n.X, want[3], 1e-5);
			EXPECT_NEAR(n.Y, want[4], 1e-5);
			EXPECT_NEAR(n.Z, want[5], 1e-5);
		}
	}
	mesh->drop();
}

TEST(SkinnedMeshArm, BlendMixesWithThePreviousPose)
{
	SkinnedMesh *mesh = ArmFixture().build();
	const u16 bend = *mesh->getTrackNumber("bend");
	core::Transform prev;
	prev.translation = v3(2, 2, 0);
	prev.scale = v3(3, 1, 1);
	std::vector<std::optional<core::Transform>> previous(3);
	previous[2] = prev;

	const auto track = std::get<core::Transform>(mesh->animateMesh({{bend, 10, 1}}, {})[2]);
	EXPECT_EQ(track.translation, v3(0, 2, 0));

	const auto half = std::get<core::Transform>(mesh->animateMesh({{bend, 10, 0.5f}}, previous)[2]);
	EXPECT_NEAR(half.translation.X, 1, 1e-6);
	EXPECT_NEAR(half.translation.Y, 2, 1e-6);
	EXPECT_NEAR(half.scale.X, 2, 1e-6);
	EXPECT_NEAR(half.scale.Y, 1, 1e-6);
	// Identity towards 110 degrees about z: half way is 55 degrees.
	const quaternion want = axisAngle(v3(0, 0, 1), 55);
	EXPECT_NEAR(half.rotation.Z, want.Z, 1e-6);
	EXPECT_NEAR(half.rotation.W, want.W, 1e-6);

	for (f32 blend : {1.0f, 1.5f}) {
		const auto full = std::get<core::Transform>(mesh->animateMesh({{bend, 10, blend}}, previous)[2]);
		EXPECT_EQ(full, track) << blend;
	}
	std::vector<std::optional<core::Transform>> none(3);
	EXPECT_EQ(std::get<core::Transform>(mesh->animateMesh({{bend, 10, 0.5f}}, none)[2]), track);
	// A previous pose list shorter than the skeleton means no blending.
	EXPECT_EQ(std::get<core::Transform>(mesh->animateMesh({{bend, 10, 0.5f}}, {prev})[2]), track);
	mesh->drop();
}

TEST(SkinnedMeshArm, UntouchedJointsKeepTheirRestTransform)
{
	const ArmFixture arm;
	SkinnedMesh *mesh = arm.build();
	const auto pose = mesh->animateMesh({{*mesh->getTrackNumber("bend"), 5, 1}}, {});
	EXPECT_EQ(std::get<core::Transform>(pose[0]), arm.joints[0].rest);
	EXPECT_EQ(std::get<core::Transform>(pose[1]), arm.joints[1].rest);
	EXPECT_NE(std::get<core::Transform>(pose[2]), arm.joints[2].rest);
	mesh->drop();
}

// Two joints, the second with a matrix rest transform, and three tracks:
// two key joint 0 at different places, one keys nothing.
SkinnedMesh *twoTrackMesh(const matrix4 &restMatrix)
{
	SkinnedMeshBuilder b;
	SkinnedMesh::SJoint *root = b.addJoint();
	SkinnedMesh::SJoint *child = b.addJoint(root);
	child->localTransform = restMatrix;
	for (f32 x : {1.0f, 2.0f}) {
		SkinnedMesh::Animation a;
		a.keys.push_back({0, {}});
		a.keys[0].keys.position.pushBack(0, v3(0, 0, 0));
		a.keys[0].keys.position.pushBack(10, v3(x * 10, 0, 0));
		b.getMesh().Animations.push_back(a);
	}
	b.getMesh().Animations.emplace_back();
	return std::move(b).finalize();
}

TEST(SkinnedMeshTracks, FirstListedTrackOwnsAJointAndMatricesStayMatrices)
{
	matrix4 rest;
	rest.setRotationRadians(v3(0.3f, 0.2f, 0.1f));
	rest.setTranslation(v3(4, 5, 6));
	rest[1] += 0.25f; // not a rotation: cannot survive as a transform
	SkinnedMesh *mesh = twoTrackMesh(rest);
	auto x = [&](std::vector<SkinnedMesh::AnimationProgress> p) {
		return std::get<core::Transform>(mesh->animateMesh(p, {})[0]).translation.X;
	};
	EXPECT_FLOAT_EQ(x({{0, 5, 1}, {1, 5, 1}}), 5);
	EXPECT_FLOAT_EQ(x({{1, 5, 1}, {0, 5, 1}}), 10);
	// A track index from a server message that names no track is skipped.
	EXPECT_FLOAT_EQ(x({{9, 5, 1}, {1, 5, 1}}), 10);
	EXPECT_FLOAT_EQ(x({{65535, 5, 1}}), 0);
	// Frames before 0 play frame 0; beyond the end, the last frame.
	EXPECT_FLOAT_EQ(x({{1, -5, 1}}), 0);
	EXPECT_FLOAT_EQ(x({{1, 99, 1}}), 20);
	EXPECT_FLOAT_EQ(x({{1, k_nan, 1}}), 0);

	for (const auto &p : std::vector<std::vector<SkinnedMesh::AnimationProgress>>{
				 {}, {{0, 5, 1}}, {{2, 5, 1}}}) {
		const auto pose = mesh->animateMesh(p, {});
		ASSERT_TRUE(std::holds_alternative<matrix4>(pose[1]));
		EXPECT_EQ(std::get<matrix4>(pose[1]), rest);
	}
	mesh->drop();
}

TEST(SkinnedMeshTracks, LookupByNameAndLength)
{
	SkinnedMeshBuilder b;
	b.addJoint();
	for (const char *name : {"walk", "", "walk", "run"}) {
		SkinnedMesh::Animation a;
		a.name = name;
		a.keys.push_back({0, {}});
		a.keys[0].keys.rotation.pushBack(7, quaternion());
		b.getMesh().Animations.push_back(a);
	}
	b.getMesh().Animations[3].lastFrame = 30; // a loader's preset length
	SkinnedMesh *mesh = std::move(b).finalize();
	EXPECT_EQ(mesh->getTrackCount(), 4u);
	EXPECT_EQ(mesh->getTrackNumber("walk"), std::optional<u16>(2));
	EXPECT_EQ(mesh->getTrackNumber("run"), std::optional<u16>(3));
	EXPECT_FALSE(mesh->getTrackNumber("").has_value());
	EXPECT_FALSE(mesh->getTrackNumber("swim").has_value());
	EXPECT_FLOAT_EQ(mesh->getMaxFrameNumber(0), 7);
	EXPECT_FLOAT_EQ(mesh->getMaxFrameNumber(3), 30);
	EXPECT_THROW(mesh->getMaxFrameNumber(4), std::out_of_range);
	mesh->drop();
}

TEST(SkinnedMeshBoxes, FullyWeightedMeshKeepsTheZeroStaticBox)
{
	ArmFixture arm;
	arm.vertices.pop_back(); // the one unweighted vertex
	SkinnedMesh *mesh = arm.build();
	EXPECT_EQ(mesh->StaticPartsBox, core::aabbox3d<f32>());
	EXPECT_TRUE(mesh->getBoundingBox().isPointInside(v3(0, 0, 0)));
	// The rest box holds every vertex too.
	for (const ArmVertex &v : arm.vertices)
		EXPECT_TRUE(mesh->getBoundingBox().isPointInside(v.pos));
	mesh->drop();
}

TEST(SkinnedMeshBoxes, PosedBoxHoldsSkinnedVerticesAndUnweightedJointOrigins)
{
	const ArmFixture arm;
	SkinnedMesh *mesh = arm.build();
	mesh->prepareForAnimation(0);
	const IVertexBuffer *vb = mesh->getMeshBuffer(0)->getVertexBuffer();
	for (f32 frame : {0.0f, 3.0f, 10.0f}) {
		const PosedArm p = poseTrack(*mesh, 1, frame);
		mesh->skinMesh(p.globals);
		const core::aabbox3d<f32> box = mesh->calculateBoundingBox(p.globals);
		for (u32 v = 0; v < vb->getCount(); ++v) {
			core::aabbox3d<f32> grown = box;
			grown.MinEdge -= 1e-4f;
			grown.MaxEdge += 1e-4f;
			EXPECT_TRUE(grown.isPointInside(vb->getPosition(v))) << frame << " vertex " << v;
		}
	}
	mesh->drop();

	// Joint 1 moves no vertex: its origin, wherever the pose puts it.
	SkinnedMeshBuilder b;
	SSkinMeshBuffer *buf = b.addMeshBuffer();
	buf->VerticesStandard->Data.emplace_back(v3(1, 1, 1), v3(0, 1, 0), video::SColor(), core::vector2d<f32>());
	SkinnedMesh::SJoint *root = b.addJoint();
	SkinnedMesh::SJoint *tip = b.addJoint(root);
	core::Transform t;
	t.translation = v3(5, 6, 7);
	tip->localTransform = t;
	b.addWeight(root, 0, 0, 1);
	SkinnedMesh *m = std::move(b).finalize();
	EXPECT_TRUE(m->getBoundingBox().isPointInside(v3(5, 6, 7)));
	std::vector<matrix4> globals(2);
	globals[1].setTranslation(v3(-8, 0, 0));
	const core::aabbox3d<f32> posed = m->calculateBoundingBox(globals);
	EXPECT_TRUE(posed.isPointInside(v3(-8, 0, 0)));
	EXPECT_TRUE(posed.isPointInside(v3(1, 1, 1)));
	m->drop();
}

TEST(SkinnedMeshBoxes, MeshWithoutJointsHasTheBoxOfItsVertices)
{
	SkinnedMeshBuilder b;
	SSkinMeshBuffer *buf = b.addMeshBuffer();
	for (v3 p : {v3(1, 1, 1), v3(2, 3, 4), v3(1.5f, -1, 2)})
		buf->VerticesStandard->Data.emplace_back(p, v3(0, 1, 0), video::SColor(), core::vector2d<f32>());
	SkinnedMesh *mesh = std::move(b).finalize();
	EXPECT_FALSE(mesh->hasAnimation());
	EXPECT_FALSE(mesh->needsHwSkinning());
	EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3d<f32>(1, -1, 1, 2, 3, 4));
	mesh->drop();
}

// Two weighted buffers under a two-joint skeleton.
SkinnedMesh *twoBufferMesh()
{
	SkinnedMeshBuilder b;
	SkinnedMesh::SJoint *root = b.addJoint();
	SkinnedMesh::SJoint *child = b.addJoint(root);
	for (int i = 0; i < 2; ++i) {
		SSkinMeshBuffer *buf = b.addMeshBuffer();
		buf->VerticesStandard->Data.emplace_back(v3(0, i, 0), v3(0, 1, 0), video::SColor(), core::vector2d<f32>());
		b.addWeight(i ? child : root, static_cast<u16>(i), 0, 1);
	}
	return std::move(b).finalize();
}

TEST(SkinnedMeshSkinningPath, JointLimitChoosesProcessorOrCard)
{
	SkinnedMesh *atLimit = twoBufferMesh();
	atLimit->prepareForAnimation(2);
	EXPECT_TRUE(atLimit->needsHwSkinning());
	for (u32 i = 0; i < 2; ++i) {
		const IVertexBuffer *vb = atLimit->getMeshBuffer(i)->getVertexBuffer();
		EXPECT_NE(vb->getWeightBuffer(), nullptr);
		EXPECT_EQ(vb->getHardwareMappingHint(), EHM_STATIC);
	}
	atLimit->drop();

	SkinnedMesh *over = twoBufferMesh();
	over->prepareForAnimation(1);
	EXPECT_FALSE(over->needsHwSkinning());
	EXPECT_TRUE(over->usesSoftwareSkinning());
	for (u32 i = 0; i < 2; ++i) {
		SSkinMeshBuffer *buf = over->Buffers[i];
		EXPECT_EQ(buf->getVertexBuffer()->getWeightBuffer(), nullptr);
		EXPECT_EQ(buf->getVertexBuffer()->getHardwareMappingHint(), EHM_STREAM);
		ASSERT_NE(buf->getWeights(), nullptr);
		EXPECT_TRUE(buf->getWeights()->hasStaticPose());
	}
	// The rest pose comes back after skinning moved the vertices.
	std::vector<matrix4> globals(2);
	globals[1].setTranslation(v3(3, 0, 0));
	over->skinMesh(globals);
	EXPECT_EQ(over->Buffers[1]->getVertexBuffer()->getPosition(0), v3(3, 1, 0));
	over->resetAnimation();
	EXPECT_EQ(over->Buffers[1]->getVertexBuffer()->getPosition(0), v3(0, 1, 0));
	over->drop();
}

TEST(SkinnedMeshTangents, TriangleFramesAndHostileIndices)
{
	SkinnedMeshBuilder b;
	SkinnedMesh::SJoint *root = b.addJoint();
	SSkinMeshBuffer *buf = b.addMeshBuffer();
	const v3 corners[] = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
	const core::vector2d<f32> uv[] = {{0, 0}, {1, 0}, {0, 1}};
	for (int i = 0; i < 3; ++i)
		buf->VerticesStandard->Data.emplace_back(corners[i], v3(0, 1, 0), video::SColor(), uv[i]);
	// The second triangle names a vertex the buffer lacks; the trailing
	// pair is not a triangle.
	buf->Indices->Data = {0, 1, 2, 0, 1, 60000, 2, 1};
	b.addWeight(root, 0, 1, 1);
	SkinnedMesh *mesh = std::move(b).finalize();
	mesh->convertMeshToTangents();
	ASSERT_EQ(buf->getVertexType(), video::EVT_TANGENTS);
	ASSERT_EQ(buf->VerticesTangents->Data.size(), 3u);
	for (const video::S3DVertexTangents &v : buf->VerticesTangents->Data) {
		EXPECT_EQ(v.Normal, v3(0, 0, 1));
		EXPECT_EQ(v.Tangent, v3(1, 0, 0));
		EXPECT_EQ(v.Binormal, v3(0, -1, 0));
	}
	// The weights stay with the vertices.
	ASSERT_NE(buf->getWeights(), nullptr);
	EXPECT_EQ(buf->getWeights()->getWeights(1).Weights[0], 1.0f);
	mesh->drop();
}

TEST(SkinnedMeshLookups, JointsAndBuffersOutOfRange)
{
	SkinnedMesh *mesh = ArmFixture().build();
	EXPECT_EQ(mesh->getJointNumber("lower"), std::optional<u32>(2));
	EXPECT_FALSE(mesh->getJointNumber("elbow").has_value());
	EXPECT_EQ(mesh->getJointName(1), std::optional<std::string>("upper"));
	EXPECT_FALSE(mesh->getJointName(3).has_value());
	EXPECT_EQ(mesh->getMeshBuffer(1), nullptr);
	EXPECT_EQ(mesh->getMeshType(), EMK_SKINNED);
	EXPECT_EQ(mesh->getTextureSlot(0), 0u);
	EXPECT_THROW(mesh->getTextureSlot(1), std::out_of_range);
	mesh->drop();
}

} // namespace
