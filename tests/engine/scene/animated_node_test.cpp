// The animated mesh node on the three-joint arm: track advance and
// clamping, blending and priorities through the bones, bone lookups, the
// materials it draws with, skinning on the driver or the processor (the
// latter against the Python skinning model), and hostile track numbers,
// speeds, clones and removed bones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/io/read_files.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/IMeshLoader.h"
#include "engine/scene/SMesh.h"
#include "tests/engine/scene/scene_test_nodes.h"
#include "tests/engine/scene/skinned_arm_fixture.h"
#include "tests/engine/video/engine_log_lines.h"

using namespace scenetest;
using armfixture::ArmFixture;

namespace
{

constexpr f32 k_anim_nan = std::numeric_limits<f32>::quiet_NaN();

struct AdvanceCase
{
	const char *what;
	TrackAnimSpec spec;
	f32 dtime;
	f32 frame;
};

TrackAnimSpec track(f32 start, f32 end, f32 speed, bool loop, f32 frame)
{
	TrackAnimSpec t;
	t.min_frame = start;
	t.max_frame = end;
	t.speed = speed;
	t.loop = loop;
	t.frame = frame;
	return t;
}

TEST(TrackAnimSpec, AdvanceTable)
{
	const AdvanceCase cases[] = {
			{"looping forwards past the end", track(10, 20, 10, true, 19), 0.5f, 14},
			{"looping backwards past the start", track(10, 20, -10, true, 11), 0.5f, 16},
			{"looping within the range", track(10, 20, 10, true, 12), 0.5f, 17},
			{"looping several lengths on", track(10, 20, 10, true, 10), 3.5f, 15},
			{"start equal to end", track(5, 5, 10, true, 7), 1.0f, 5},
			{"stopping at the end", track(10, 20, 10, false, 19), 0.5f, 20},
			{"stopping at the start", track(10, 20, -10, false, 11), 0.5f, 10},
			{"not moving", track(10, 20, 0, false, 13), 5.0f, 13},
	};
	for (const AdvanceCase &c : cases) {
		SCOPED_TRACE(c.what);
		TrackAnimSpec t = c.spec;
		t.advance(c.dtime);
		EXPECT_FLOAT_EQ(t.frame, c.frame);
	}

	TrackAnimSpec blending = track(0, 10, 1, true, 0);
	blending.blend = 0.5f;
	blending.advance(0.3f);
	EXPECT_FLOAT_EQ(blending.blend_progress, 0.3f);
	blending.advance(0.3f);
	EXPECT_FLOAT_EQ(blending.blend_progress, 0.5f);

	// A NaN speed leaves a NaN frame, never a trap.
	TrackAnimSpec broken = track(10, 20, k_anim_nan, true, 12);
	broken.advance(0.5f);
	EXPECT_TRUE(std::isnan(broken.frame));
}

TEST(TrackAnimSpec, Clamp)
{
	TrackAnimSpec t = track(10, 20, 10, true, 18);
	t.clamp(15);
	EXPECT_EQ(t.min_frame, 10);
	EXPECT_EQ(t.max_frame, 15);
	EXPECT_EQ(t.frame, 15);
	t = track(10, 20, 10, true, 18);
	t.clamp(5);
	EXPECT_EQ(t.min_frame, 5);
	EXPECT_EQ(t.max_frame, 5);
	EXPECT_EQ(t.frame, 5);
}

// Reads the arm through the builder, for the loader path of the scene
// manager.
class ArmLoader : public IMeshLoader
{
public:
	explicit ArmLoader(ArmFixture fixture) : Fixture(std::move(fixture)) {}
	bool isALoadableFileExtension(const core::string<c8> &filename) const override
	{
		return std::string(filename.c_str()).ends_with(".arm");
	}
	IAnimatedMesh *createMesh(io::IReadFile *) override { return Fixture.build(); }
	ArmFixture Fixture;
};

struct ArmScene
{
	explicit ArmScene(u32 jointLimit = 8, ArmFixture fixture = ArmFixture()) :
		Driver(jointLimit), Manager(new CSceneManager(&Driver, nullptr))
	{
		ArmLoader *loader = new ArmLoader(std::move(fixture));
		Manager->addExternalMeshLoader(loader);
		loader->drop();
		static const char bytes[] = "arm";
		io::IReadFile *file = io::createMemoryReadFile(bytes, sizeof(bytes), "arm.arm", false);
		Mesh = static_cast<SkinnedMesh *>(Manager->getMesh(file));
		file->drop();
		Node = Manager->addAnimatedMeshSceneNode(Mesh);
	}
	~ArmScene() { Manager->drop(); }

	void play(u16 trackNumber, f32 frame, f32 blend = 0, u32 priority = 0)
	{
		TrackAnimSpec t = track(frame, frame, 0, false, frame);
		t.blend = blend;
		t.priority = priority;
		Node->getTracks()[trackNumber] = t;
	}

	RecordingDriver Driver;
	CSceneManager *Manager;
	SkinnedMesh *Mesh;
	AnimatedMeshSceneNode *Node;
};

void expectRotationNear(const core::quaternion &got, const core::quaternion &want, f32 tolerance)
{
	// q and -q are one rotation.
	const f32 sign = got.dotProduct(want) < 0 ? -1.0f : 1.0f;
	EXPECT_NEAR(got.X * sign, want.X, tolerance);
	EXPECT_NEAR(got.Y * sign, want.Y, tolerance);
	EXPECT_NEAR(got.Z * sign, want.Z, tolerance);
	EXPECT_NEAR(got.W * sign, want.W, tolerance);
}

core::quaternion trackRotation(const SkinnedMesh &mesh, u16 trackNumber, f32 frame, u32 joint)
{
	return std::get<core::Transform>(mesh.animateMesh({{trackNumber, frame, 1.0f}}, {})[joint]).rotation;
}

TEST(AnimatedMeshNode, FirstFrameAdvancesByZero)
{
	ArmScene s;
	ASSERT_NE(s.Mesh, nullptr);
	s.Node->getTracks()[1] = track(0, 10, 10, true, 3);
	s.Node->OnAnimate(5000);
	EXPECT_EQ(s.Node->getTracks()[1].frame, 3);
	s.Node->OnAnimate(5200);
	EXPECT_FLOAT_EQ(s.Node->getTracks()[1].frame, 5);
	f32 seen = -1;
	s.Node->setOnAnimateCallback([&seen](f32 dtime) { seen = dtime; });
	s.Node->OnAnimate(5300);
	EXPECT_FLOAT_EQ(seen, 0.1f);
}

TEST(AnimatedMeshNode, BonesFollowTheTrack)
{
	ArmScene s;
	const u16 bend = *s.Mesh->getTrackNumber("bend");
	s.play(bend, 5);
	s.Node->OnAnimate(1000);
	BoneSceneNode *lower = s.Node->getJointNode("lower");
	ASSERT_NE(lower, nullptr);
	EXPECT_EQ(lower->getJointIndex(), 2u);
	expectRotationNear(lower->Rotation, trackRotation(*s.Mesh, bend, 5, 2), 1e-6f);
	// The bones hang in the skeleton's shape under the node.
	EXPECT_EQ(s.Node->getJointNode("root")->getParent(), s.Node);
	EXPECT_EQ(lower->getParent(), s.Node->getJointNode("upper"));
	EXPECT_EQ(s.Node->getJointNode(2u), lower);
	EXPECT_EQ(s.Node->getJointCount(), 3u);
}

TEST(AnimatedMeshNode, BlendReachesTheTrackPoseAfterTheBlendTime)
{
	for (const f32 blend : {0.5f, 0.0f, -1.0f}) {
		SCOPED_TRACE(blend);
		ArmScene s;
		const u16 bend = *s.Mesh->getTrackNumber("bend");
		s.Node->OnAnimate(1000); // the rest pose becomes the previous pose
		const core::quaternion rest = s.Node->getJointNode("lower")->Rotation;
		const core::quaternion target = trackRotation(*s.Mesh, bend, 10, 2);
		s.play(bend, 10, blend);
		s.Node->OnAnimate(1250);
		const core::quaternion quarter = s.Node->getJointNode("lower")->Rotation;
		if (blend > 0) {
			EXPECT_GT(std::fabs(quarter.dotProduct(target)), std::fabs(rest.dotProduct(target)));
			EXPECT_LT(std::fabs(quarter.dotProduct(target)), 0.9999f);
		} else {
			expectRotationNear(quarter, target, 1e-6f);
		}
		s.Node->OnAnimate(1500);
		expectRotationNear(s.Node->getJointNode("lower")->Rotation, target, 1e-5f);
	}

	// A blend time of 1e30 s keeps the previous pose; nothing traps.
	ArmScene s;
	const u16 bend = *s.Mesh->getTrackNumber("bend");
	s.Node->OnAnimate(1000);
	const core::quaternion rest = s.Node->getJointNode("lower")->Rotation;
	s.play(bend, 10, 1e30f);
	s.Node->OnAnimate(2000);
	expectRotationNear(s.Node->getJointNode("lower")->Rotation, rest, 1e-6f);
}

TEST(AnimatedMeshNode, HigherPriorityDecidesASharedJoint)
{
	// A third track that also turns the lower joint.
	ArmFixture arm;
	arm.tracks.push_back({{'r', 2, 0, armfixture::axisAngle(v3(1, 0, 0), 60)},
			{'r', 2, 10, armfixture::axisAngle(v3(1, 0, 0), 60)}});
	arm.trackNames.push_back("twist");
	ArmScene s(8, arm);
	const u16 bend = *s.Mesh->getTrackNumber("bend");
	const u16 twist = *s.Mesh->getTrackNumber("twist");
	s.play(bend, 5, 0, 1);
	s.play(twist, 5, 0, 5);
	s.Node->OnAnimate(1000);
	expectRotationNear(s.Node->getJointNode("lower")->Rotation, trackRotation(*s.Mesh, twist, 5, 2), 1e-6f);
	s.play(bend, 5, 0, 9);
	s.Node->OnAnimate(1100);
	expectRotationNear(s.Node->getJointNode("lower")->Rotation, trackRotation(*s.Mesh, bend, 5, 2), 1e-6f);
}

TEST(BoneSceneNode, EulerRoundTrip)
{
	BoneSceneNode bone(nullptr, nullptr, 0, 0, std::string("b"));
	const v3 rotations[] = {v3(0, 90, 0), v3(30, 0, 0), v3(0, 0, -45), v3(10, 20, 30), v3(0, -90, 0)};
	for (const v3 &r : rotations) {
		SCOPED_TRACE(r.X + r.Y * 1000 + r.Z * 1e6);
		bone.setRotation(r);
		const v3 back = bone.getRotation();
		EXPECT_NEAR(back.X, r.X, 1e-3);
		EXPECT_NEAR(back.Y, r.Y, 1e-3);
		EXPECT_NEAR(back.Z, r.Z, 1e-3);
	}
	bone.Matrix = core::matrix4();
	bone.Matrix->setTranslation(v3(1, 2, 3));
	EXPECT_EQ(bone.getRelativeTransformation().getTranslation(), v3(1, 2, 3));
}

TEST(AnimatedMeshNode, JointLookupsSayWhatIsWrong)
{
	EngineLogLines log;
	RecordingDriver driver;
	CSceneManager *manager = new CSceneManager(&driver, nullptr);
	SMesh *staticMesh = new SMesh();
	AnimatedMeshSceneNode *plain = manager->addAnimatedMeshSceneNode(staticMesh);
	staticMesh->drop();
	EXPECT_EQ(plain->getJointNode("root"), nullptr);
	ASSERT_FALSE(log.Lines.empty());
	EXPECT_EQ(log.Lines.back(), "No mesh, or mesh not of skinned mesh type");
	EXPECT_EQ(log.Levels.back(), ELL_WARNING);
	EXPECT_EQ(plain->getJointCount(), 0u);
	manager->drop();

	ArmScene s;
	EXPECT_EQ(s.Node->getJointNode("elbow"), nullptr);
	EXPECT_EQ(log.Lines.back(), "Joint with specified name not found in skinned mesh: elbow");
	EXPECT_EQ(log.Levels.back(), ELL_DEBUG);
	EXPECT_EQ(s.Node->getJointNode(3u), nullptr);
	EXPECT_EQ(log.Lines.back(), "Joint not loaded into node");
	EXPECT_EQ(s.Node->getJointNode(0xFFFFFFFFu), nullptr);
}

TEST(AnimatedMeshNode, MaterialsAndReadOnlyDrawing)
{
	ArmScene s;
	EXPECT_EQ(s.Node->getMaterialCount(), 1u);
	EXPECT_EQ(&s.Node->getMaterial(1), &s.Node->getMaterial(7));
	EXPECT_NE(&s.Node->getMaterial(0), &s.Mesh->getMeshBuffer(0)->getMaterial());

	s.Node->getMaterial(0).Thickness = 5;
	s.Driver.beginFrame();
	s.Manager->drawAll();
	ASSERT_EQ(s.Driver.DrawnBuffers.size(), 1u);
	EXPECT_EQ(s.Driver.Materials.back().Thickness, 5);

	// Read-only: the buffer's own material, in the pass the node's copy
	// chose.
	s.Node->setReadOnlyMaterials(true);
	s.Mesh->getMeshBuffer(0)->getMaterial().Thickness = 2;
	s.Driver.beginFrame();
	s.Manager->drawAll();
	ASSERT_EQ(s.Driver.DrawnBuffers.size(), 1u);
	EXPECT_EQ(s.Driver.Materials.back().Thickness, 2);
	EXPECT_EQ(s.Driver.DrawnWithMaterialType.back(), video::EMT_SOLID);
}

TEST(AnimatedMeshNode, HardwareSkinningHandsTheDriverTheSkinMatrices)
{
	ArmScene s(8);
	ASSERT_FALSE(s.Mesh->usesSoftwareSkinning());
	const u16 bend = *s.Mesh->getTrackNumber("bend");
	s.play(bend, 5);
	s.Driver.beginFrame();
	s.Manager->drawAll();
	const armfixture::PosedArm posed = armfixture::poseTrack(*s.Mesh, bend, 5);
	ASSERT_EQ(s.Driver.JointTransforms.size(), 3u);
	for (u32 j = 0; j < 3; ++j)
		for (u32 e = 0; e < 16; ++e)
			EXPECT_NEAR(s.Driver.JointTransforms[j][e], posed.skins[j][e], 1e-5) << j << " " << e;
	EXPECT_EQ(s.Driver.getFrameStats().HWSkinnedMeshes, 1u);
	EXPECT_EQ(s.Driver.getFrameStats().SWSkinnedMeshes, 0u);
}

TEST(AnimatedMeshNode, SoftwareSkinningMatchesTheModel)
{
	ArmFixture arm;
	const std::vector<armfixture::ModelRequest> model = armfixture::runModel("pose", arm.modelInput({{1, 5.0f}}));
	ASSERT_EQ(model.size(), 1u);
	ArmScene s(2, arm);
	ASSERT_TRUE(s.Mesh->usesSoftwareSkinning());
	s.play(*s.Mesh->getTrackNumber("bend"), 5);
	s.Driver.beginFrame();
	s.Manager->drawAll();
	EXPECT_EQ(s.Driver.getFrameStats().SWSkinnedMeshes, 1u);
	EXPECT_TRUE(s.Driver.JointTransforms.empty());
	const IVertexBuffer *vb = s.Mesh->getMeshBuffer(0)->getVertexBuffer();
	for (u32 v = 0; v < arm.vertices.size(); ++v) {
		SCOPED_TRACE(v);
		const std::vector<double> &want = model[0].at("vertex").at(v);
		EXPECT_NEAR(vb->getPosition(v).X, want[0], 1e-4);
		EXPECT_NEAR(vb->getPosition(v).Y, want[1], 1e-4);
		EXPECT_NEAR(vb->getPosition(v).Z, want[2], 1e-4);
	}
}

// Track numbers from server messages beyond the mesh's tracks are kept and
// skipped; NaN frames and speeds animate without a trap.
TEST(AnimatedMeshNode, HostileTracks)
{
	ArmScene s;
	const u16 bend = *s.Mesh->getTrackNumber("bend");
	s.play(2, 3);
	s.play(0xFFFF, 3);
	s.play(bend, 5);
	s.Node->OnAnimate(1000);
	EXPECT_EQ(s.Node->getTracks().count(0xFFFF), 1u);
	expectRotationNear(s.Node->getJointNode("lower")->Rotation, trackRotation(*s.Mesh, bend, 5, 2), 1e-6f);

	s.Node->getTracks()[bend] = track(0, 10, k_anim_nan, true, k_anim_nan);
	s.Node->OnAnimate(1100);
	s.Driver.beginFrame();
	s.Manager->drawAll();
	EXPECT_EQ(s.Driver.DrawnBuffers.size(), 1u);
}

// A clone shares the bones but has matrices of its own from the start;
// a bone the application removed leaves a gap the frame skips.
TEST(AnimatedMeshNode, ClonesAndRemovedBones)
{
	ArmScene s;
	s.play(*s.Mesh->getTrackNumber("sway"), 4);
	s.Manager->drawAll();
	ISceneNode *copy = s.Node->clone();
	auto *clone = static_cast<AnimatedMeshSceneNode *>(copy);
	EXPECT_EQ(copy->getParent(), s.Node->getParent());
	EXPECT_EQ(clone->getJointMatrices().size(), 3u);
	EXPECT_EQ(clone->getJointNode("lower"), s.Node->getJointNode("lower"));
	s.Driver.beginFrame();
	s.Manager->drawAll();
	EXPECT_EQ(s.Driver.DrawnBuffers.size(), 2u);

	// The root bone hangs under the node: removing it empties its entry.
	s.Node->getJointNode("root")->remove();
	EXPECT_EQ(s.Node->getJointNode(0u), nullptr);
	s.Node->getJointNode("upper")->remove(); // under the removed root bone
	for (int i = 0; i < 3; ++i)
		s.Manager->drawAll();
	EXPECT_EQ(s.Node->getJointMatrices().size(), 3u);
	// A new mesh makes the bones again.
	s.Node->setMesh(s.Mesh);
	s.Manager->drawAll();
	EXPECT_NE(s.Node->getJointNode(0u), nullptr);
	EXPECT_TRUE(s.Node->getTracks().empty());
}

} // namespace
