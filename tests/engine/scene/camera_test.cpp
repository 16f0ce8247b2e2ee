// The camera and its view frustum: projection arithmetic, the view matrix,
// the target binding, registration, the frustum against an independent
// Python model, the culling tests the scene manager runs against it, and
// degenerate projections.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "engine/scene/CCameraSceneNode.h"
#include "engine/video/null_driver.h"
#include "tests/engine/scene/scene_test_nodes.h"
#include "tests/support/process.h"

using namespace scenetest;

namespace
{

constexpr f32 k_camera_nan = std::numeric_limits<f32>::quiet_NaN();

// A null driver with a screen of the given size, freed with the fixture.
struct CameraDriver
{
	explicit CameraDriver(u32 width = 800, u32 height = 600) :
		Driver(static_cast<video::CNullDriver *>(
				video::createNullDriver(nullptr, core::dimension2d<u32>(width, height)))),
		Manager(Driver)
	{
	}
	~CameraDriver() { Driver->drop(); }
	video::CNullDriver *Driver;
	RecordingSceneManager Manager;
};

TEST(CameraNode, AspectFromTheRenderTarget)
{
	CCameraSceneNode alone(nullptr, nullptr, 0);
	EXPECT_EQ(alone.getAspectRatio(), 1.3333334f);
	RecordingSceneManager noDriver;
	CCameraSceneNode withoutDriver(nullptr, &noDriver, 0);
	EXPECT_EQ(withoutDriver.getAspectRatio(), 1.3333334f);

	CameraDriver wide(1920, 1080);
	CCameraSceneNode camera(nullptr, &wide.Manager, 0);
	EXPECT_EQ(camera.getAspectRatio(), 1.7777778f);
	EXPECT_EQ(camera.getProjectionMatrix()[0],
			static_cast<f32>((1.0 / std::tan(1.2566371f * 0.5)) / 1.7777778f));

	CameraDriver flat(1920, 0);
	CCameraSceneNode noHeight(nullptr, &flat.Manager, 0);
	EXPECT_EQ(noHeight.getAspectRatio(), 1.3333334f);
}

TEST(CameraNode, NearAndFarSetTheDepthTerms)
{
	CCameraSceneNode camera(nullptr, nullptr, 0);
	EXPECT_EQ(camera.getViewFrustum()->getFarNearDistance(), 2999.0f);
	camera.setNearValue(0.1f);
	const core::matrix4 &p = camera.getProjectionMatrix();
	EXPECT_EQ(p[10], (3000.0f + 0.1f) / (3000.0f - 0.1f));
	EXPECT_EQ(p[14], (0.1f + 0.1f) * 3000.0f / (0.1f - 3000.0f));
	EXPECT_EQ(p[11], 1.0f);
	EXPECT_EQ(p[15], 0.0f);
	EXPECT_EQ(camera.getViewFrustum()->getFarNearDistance(), 3000.0f - 0.1f);
	EXPECT_NEAR(camera.getViewFrustum()->getFarNearDistance(), 2999.9f, 1e-3);

	// Aspect and field of view leave the distance as it was.
	camera.setAspectRatio(2.0f);
	camera.setFOV(1.0f);
	EXPECT_EQ(camera.getViewFrustum()->getFarNearDistance(), 3000.0f - 0.1f);
	camera.setFarValue(100.0f);
	EXPECT_EQ(camera.getViewFrustum()->getFarNearDistance(), 100.0f - 0.1f);
}

TEST(CameraNode, LookingStraightUpLeansTheUpVector)
{
	CCameraSceneNode camera(nullptr, nullptr, 0, v3(1, 2, 3), v3(1, 50, 3));
	camera.updateMatrices();
	core::matrix4 leaned;
	leaned.buildCameraLookAtMatrixLH(v3(1, 2, 3), v3(1, 50, 3), v3(0.5f, 1, 0));
	EXPECT_EQ(camera.getViewMatrix(), leaned);
	// The stored up vector itself is unchanged.
	EXPECT_EQ(camera.getUpVector(), v3(0, 1, 0));
	for (u32 i = 0; i < 16; ++i)
		EXPECT_FALSE(std::isnan(camera.getViewMatrix()[i])) << i;

	// Straight down too; a slanted view is left alone.
	CCameraSceneNode down(nullptr, nullptr, 0, v3(0, 0, 0), v3(0, -10, 0));
	down.updateMatrices();
	leaned.buildCameraLookAtMatrixLH(v3(0, 0, 0), v3(0, -10, 0), v3(0.5f, 1, 0));
	EXPECT_EQ(down.getViewMatrix(), leaned);
	CCameraSceneNode slanted(nullptr, nullptr, 0, v3(0, 0, 0), v3(0, 10, 1));
	slanted.updateMatrices();
	leaned.buildCameraLookAtMatrixLH(v3(0, 0, 0), v3(0, 10, 1), v3(0, 1, 0));
	EXPECT_EQ(slanted.getViewMatrix(), leaned);
}

TEST(CameraNode, AffectorMultipliesTheView)
{
	CCameraSceneNode camera(nullptr, nullptr, 0, v3(0, 0, -5), v3(0, 0, 0));
	core::matrix4 affector;
	affector.setTranslation(v3(1, 0, 0));
	camera.setViewMatrixAffector(affector);
	camera.updateMatrices();
	core::matrix4 view;
	view.buildCameraLookAtMatrixLH(v3(0, 0, -5), v3(0, 0, 0), v3(0, 1, 0));
	EXPECT_EQ(camera.getViewMatrix(), view * affector);
}

struct BindingCase
{
	const char *what;
	v3 target;
	f32 pitch, yaw;
};

TEST(CameraNode, BoundTargetTurnsTheNode)
{
	const BindingCase cases[] = {
			{"ahead along +Z", v3(0, 0, 10), 0, 0},
			{"along +X", v3(10, 0, 0), 0, 90},
			{"along -X", v3(-10, 0, 0), 0, 270},
			{"along -Z", v3(0, 0, -10), 0, 180},
			{"45 degrees down", v3(0, -10, 10), 45, 0},
			{"45 degrees up", v3(0, 10, 10), 315, 0},
	};
	for (const BindingCase &c : cases) {
		SCOPED_TRACE(c.what);
		CCameraSceneNode camera(nullptr, nullptr, 0, v3(0, 0, 0), v3(0, 0, 1));
		camera.bindTargetAndRotation(true);
		EXPECT_TRUE(camera.getTargetAndRotationBinding());
		camera.setTarget(c.target);
		EXPECT_NEAR(camera.getRotation().X, c.pitch, 1e-4);
		EXPECT_NEAR(camera.getRotation().Y, c.yaw, 1e-4);
		EXPECT_EQ(camera.getRotation().Z, 0.0f);
		EXPECT_GE(camera.getRotation().Y, 0.0f);
		EXPECT_LT(camera.getRotation().Y, 360.0f);
	}

	// Turning a bound camera puts the target one unit ahead of it.
	CCameraSceneNode camera(nullptr, nullptr, 0, v3(5, 0, 0), v3(5, 0, 1));
	camera.bindTargetAndRotation(true);
	camera.setRotation(v3(0, 90, 0));
	EXPECT_NEAR(camera.getTarget().X, 6, 1e-6);
	EXPECT_NEAR(camera.getTarget().Z, 0, 1e-6);
	EXPECT_EQ(camera.getRotation(), v3(0, 90, 0));
	// Unbound, the rotation leaves the target alone.
	camera.bindTargetAndRotation(false);
	camera.setRotation(v3(0, 0, 0));
	EXPECT_NEAR(camera.getTarget().X, 6, 1e-6);
	camera.setTarget(v3(0, 0, 0));
	EXPECT_EQ(camera.getRotation(), v3(0, 0, 0));
}

TEST(CameraNode, OnlyTheActiveCameraRegisters)
{
	CameraDriver fixture;
	CCameraSceneNode active(nullptr, &fixture.Manager, 1);
	CCameraSceneNode other(nullptr, &fixture.Manager, 2);
	fixture.Manager.Camera = &active;
	active.setVisible(false);
	active.OnRegisterSceneNode();
	other.OnRegisterSceneNode();
	ASSERT_EQ(fixture.Manager.Registered.size(), 1u);
	EXPECT_EQ(fixture.Manager.Registered[0].first, &active);
	EXPECT_EQ(fixture.Manager.Registered[0].second, RENDER_PASS_CAMERA);
	EXPECT_FALSE(active.OnEvent(SEvent{}));
}

TEST(CameraNode, RenderHandsProjectionAndViewToTheDriver)
{
	CameraDriver fixture;
	CCameraSceneNode camera(nullptr, &fixture.Manager, 1, v3(1, 2, 3), v3(4, 5, 60));
	camera.render();
	EXPECT_EQ(fixture.Driver->getLastTransform(video::ETS_PROJECTION), camera.getProjectionMatrix());
	EXPECT_EQ(fixture.Driver->getLastTransform(video::ETS_VIEW), camera.getViewMatrix());
	core::matrix4 view;
	view.buildCameraLookAtMatrixLH(v3(1, 2, 3), v3(4, 5, 60), v3(0, 1, 0));
	EXPECT_EQ(camera.getViewMatrix(), view);
}

TEST(CameraNode, OrthogonalUntilThePerspectiveIsRebuilt)
{
	CCameraSceneNode camera(nullptr, nullptr, 0);
	EXPECT_FALSE(camera.isOrthogonal());
	core::matrix4 ortho;
	ortho[0] = 0.01f;
	ortho[5] = 0.01f;
	camera.setProjectionMatrix(ortho, true);
	EXPECT_TRUE(camera.isOrthogonal());
	EXPECT_EQ(camera.getProjectionMatrix(), ortho);
	camera.setFOV(1.0f);
	EXPECT_FALSE(camera.isOrthogonal());
	EXPECT_NE(camera.getProjectionMatrix(), ortho);
}

TEST(CameraNode, CloneCopiesTheView)
{
	CameraDriver fixture;
	CCameraSceneNode parent(nullptr, &fixture.Manager, 0);
	CCameraSceneNode *source = new CCameraSceneNode(nullptr, &fixture.Manager, 4, v3(1, 1, 1), v3(2, 2, 2));
	source->setNearValue(0.5f);
	source->setUpVector(v3(0, 0, 1));
	source->bindTargetAndRotation(true);
	source->updateMatrices();
	ISceneNode *copy = source->clone(&parent);
	auto *camera = static_cast<CCameraSceneNode *>(copy);
	EXPECT_EQ(copy->getReferenceCount(), 1);
	EXPECT_EQ(copy->getType(), NODE_TYPE_CAMERA);
	EXPECT_EQ(camera->getNearValue(), 0.5f);
	EXPECT_EQ(camera->getUpVector(), v3(0, 0, 1));
	EXPECT_TRUE(camera->getTargetAndRotationBinding());
	EXPECT_EQ(camera->getViewMatrix(), source->getViewMatrix());
	EXPECT_EQ(camera->getViewFrustum()->getFarNearDistance(), source->getViewFrustum()->getFarNearDistance());
	source->drop();
}

void expectNearScaled(f32 got, double want, double tolerance, const char *what, int index)
{
	EXPECT_NEAR(got, want, tolerance * std::max(1.0, std::fabs(want))) << what << " " << index;
}

// Three known cameras: matrices, planes, corners, box and sphere.
TEST(ViewFrustum, PlanesAndCornersMatchModel)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/scene_model.py", "cameras"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::istringstream lines(r.out);
	std::string line;
	int cameras = 0;
	while (std::getline(lines, line)) {
		std::istringstream in(line);
		double v[103];
		for (double &x : v)
			in >> x;
		ASSERT_FALSE(in.fail()) << line;
		SCOPED_TRACE(cameras);
		CCameraSceneNode camera(nullptr, nullptr, 0, v3(v[0], v[1], v[2]), v3(v[3], v[4], v[5]));
		camera.setUpVector(v3(v[6], v[7], v[8]));
		camera.setFOV(static_cast<f32>(v[9]));
		camera.setAspectRatio(static_cast<f32>(v[10]));
		camera.setFarValue(static_cast<f32>(v[12]));
		camera.setNearValue(static_cast<f32>(v[11]));
		camera.updateMatrices();

		const double *want = v + 13;
		for (int e = 0; e < 16; ++e)
			expectNearScaled(camera.getProjectionMatrix()[e], *want++, 1e-5, "projection", e);
		for (int e = 0; e < 16; ++e)
			expectNearScaled(camera.getViewMatrix()[e], *want++, 1e-5, "view", e);
		const SViewFrustum &f = *camera.getViewFrustum();
		for (int p = 0; p < 6; ++p) {
			expectNearScaled(f.planes[p].Normal.X, *want++, 1e-5, "plane normal", p);
			expectNearScaled(f.planes[p].Normal.Y, *want++, 1e-5, "plane normal", p);
			expectNearScaled(f.planes[p].Normal.Z, *want++, 1e-5, "plane normal", p);
			expectNearScaled(f.planes[p].D, *want++, 1e-4, "plane distance", p);
		}
		const v3 corners[8] = {f.getFarLeftUp(), f.getFarRightUp(), f.getFarLeftDown(),
				f.getFarRightDown(), f.getNearLeftUp(), f.getNearRightUp(), f.getNearLeftDown(),
				f.getNearRightDown()};
		// Corners far away are the intersection of nearly parallel side
		// planes: single precision keeps about four digits of them.
		for (int c = 0; c < 8; ++c) {
			expectNearScaled(corners[c].X, *want++, 2e-4, "corner", c);
			expectNearScaled(corners[c].Y, *want++, 2e-4, "corner", c);
			expectNearScaled(corners[c].Z, *want++, 2e-4, "corner", c);
		}
		const core::aabbox3d<f32> &box = f.getBoundingBox();
		const f32 boxValues[6] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X,
				box.MaxEdge.Y, box.MaxEdge.Z};
		for (int i = 0; i < 6; ++i)
			expectNearScaled(boxValues[i], *want++, 2e-4, "box", i);
		const v3 &centre = f.getBoundingCenter();
		expectNearScaled(centre.X, *want++, 2e-4, "sphere centre", 0);
		expectNearScaled(centre.Y, *want++, 2e-4, "sphere centre", 1);
		expectNearScaled(centre.Z, *want++, 2e-4, "sphere centre", 2);
		expectNearScaled(f.getBoundingRadius(), *want++, 2e-4, "sphere radius", 0);
		++cameras;
	}
	EXPECT_EQ(cameras, 3);
}

TEST(ViewFrustum, DefaultFrustumIsFlat)
{
	SViewFrustum f;
	for (const core::plane3d<f32> &plane : f.planes) {
		EXPECT_EQ(plane.Normal, v3(0, 1, 0));
		EXPECT_EQ(plane.D, 0.0f);
		EXPECT_TRUE(std::signbit(plane.D));
	}
	EXPECT_EQ(f.getBoundingRadius(), 0.0f);
	EXPECT_EQ(f.getViewMatrix(), core::matrix4());
}

// A node with a box of its own, culled by one chosen mode.
struct CullCase
{
	const char *what;
	v3 position;
	core::aabbox3d<f32> box;
	bool byBox, byFrustumBox, bySphere;
};

// The camera at the origin looks along +Z; far 100, a square view of 90
// degrees, so the frustum's sides are the planes |x| = z and |y| = z.
TEST(SceneCulling, BoxTable)
{
	CameraDriver fixture;
	CCameraSceneNode camera(nullptr, &fixture.Manager, 0, v3(0, 0, 0), v3(0, 0, 1));
	camera.setFOV(static_cast<f32>(M_PI / 2));
	camera.setAspectRatio(1.0f);
	camera.setFarValue(100.0f);
	camera.updateMatrices();
	const core::aabbox3d<f32> unit(v3(-1, -1, -1), v3(1, 1, 1));
	const CullCase cases[] = {
			{"inside", v3(0, 0, 50), unit, false, false, false},
			{"behind the near plane", v3(0, 0, -5), unit, true, true, false},
			{"beyond the far plane", v3(0, 0, 150), unit, true, true, false},
			{"far beyond everything", v3(0, 0, 1000), unit, true, true, true},
			{"left of the view", v3(-40, 0, 10), unit, false, true, false},
			{"right of the view", v3(40, 0, 10), unit, false, true, false},
			{"below the view", v3(0, -40, 10), unit, false, true, false},
			{"above the view", v3(0, 40, 10), unit, false, true, false},
			{"outside the frustum's box", v3(120, 0, 50), unit, true, true, false},
			{"straddling the left plane", v3(-10, 0, 10), unit, false, false, false},
			{"straddling the far plane", v3(0, 0, 100), unit, false, false, false},
			{"a box around the camera", v3(0, 0, 0), core::aabbox3d<f32>(v3(-5, -5, -5), v3(5, 5, 5)), false,
					false, false},
	};
	for (const CullCase &c : cases) {
		SCOPED_TRACE(c.what);
		NodeCensus census;
		CountingNode node(nullptr, &fixture.Manager, &census, 0, c.position);
		node.Box = c.box;
		node.setAutomaticCulling(CULL_OFF);
		EXPECT_FALSE(isNodeCulled(&node, &camera, fixture.Driver));
		node.setAutomaticCulling(CULL_BOX);
		EXPECT_EQ(isNodeCulled(&node, &camera, fixture.Driver), c.byBox);
		node.setAutomaticCulling(CULL_FRUSTUM_BOX);
		EXPECT_EQ(isNodeCulled(&node, &camera, fixture.Driver), c.byFrustumBox);
		node.setAutomaticCulling(CULL_FRUSTUM_SPHERE);
		EXPECT_EQ(isNodeCulled(&node, &camera, fixture.Driver), c.bySphere);
		node.setAutomaticCulling(CULL_BOX | CULL_FRUSTUM_BOX | CULL_FRUSTUM_SPHERE);
		EXPECT_EQ(isNodeCulled(&node, &camera, fixture.Driver), c.byBox || c.byFrustumBox || c.bySphere);
		// Without a camera nothing is culled.
		EXPECT_FALSE(isNodeCulled(&node, nullptr, fixture.Driver));
	}
}

TEST(SceneCulling, TurnedNodeIsTestedInItsOwnSpace)
{
	CameraDriver fixture;
	CCameraSceneNode camera(nullptr, &fixture.Manager, 0, v3(0, 0, 0), v3(0, 0, 1));
	camera.setFOV(static_cast<f32>(M_PI / 2));
	camera.setAspectRatio(1.0f);
	camera.setFarValue(100.0f);
	camera.updateMatrices();
	NodeCensus census;
	// A long thin box along x, right of the view; turned a quarter about Y
	// it points along +z, into the view.
	CountingNode node(nullptr, &fixture.Manager, &census, 0);
	node.Box = core::aabbox3d<f32>(v3(20, -0.5f, -0.5f), v3(60, 0.5f, 0.5f));
	node.setAutomaticCulling(CULL_FRUSTUM_BOX);
	EXPECT_TRUE(isNodeCulled(&node, &camera, fixture.Driver));
	node.setRotation(v3(0, -90, 0));
	node.updateAbsolutePosition();
	EXPECT_FALSE(isNodeCulled(&node, &camera, fixture.Driver));
	// A singular transform tests against the all-zero inverse: no trap.
	node.setScale(v3(0, 0, 0));
	node.updateAbsolutePosition();
	const bool singular = isNodeCulled(&node, &camera, fixture.Driver);
	EXPECT_EQ(isNodeCulled(&node, &camera, fixture.Driver), singular);
}

class OcclusionAnswerDriver : public video::CNullDriver
{
public:
	OcclusionAnswerDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	u32 getOcclusionQueryResult(const ISceneNode *) const override { return Answer; }
	u32 Answer = 0;
};

TEST(SceneCulling, OcclusionResultZeroCulls)
{
	OcclusionAnswerDriver driver;
	RecordingSceneManager manager(&driver);
	CCameraSceneNode camera(nullptr, &manager, 0);
	NodeCensus census;
	CountingNode node(nullptr, &manager, &census, 0, v3(0, 0, 50));
	node.setAutomaticCulling(CULL_OCCLUSION_QUERY);
	EXPECT_TRUE(isNodeCulled(&node, &camera, &driver));
	driver.Answer = 12;
	EXPECT_FALSE(isNodeCulled(&node, &camera, &driver));
	driver.Answer = 0xFFFFFFFF;
	EXPECT_FALSE(isNodeCulled(&node, &camera, &driver));
	EXPECT_FALSE(isNodeCulled(&node, &camera, nullptr));
}

// The same answer every time for each mode; NaN fails the box test's
// comparisons and so culls there, while the plane and sphere tests keep
// the node.
TEST(SceneCulling, NaNBoxesAnswerConsistently)
{
	CameraDriver fixture;
	CCameraSceneNode camera(nullptr, &fixture.Manager, 0);
	NodeCensus census;
	CountingNode boxNode(nullptr, &fixture.Manager, &census, 0, v3(0, 0, 50));
	boxNode.Box = core::aabbox3d<f32>(v3(k_camera_nan, 0, 0), v3(1, 1, 1));
	CountingNode placeNode(nullptr, &fixture.Manager, &census, 0, v3(k_camera_nan, 0, 50));
	const struct
	{
		u16 mode;
		bool culled;
	} modes[] = {{CULL_BOX, true}, {CULL_FRUSTUM_SPHERE, false}, {CULL_FRUSTUM_BOX, false}};
	for (CountingNode *node : {&boxNode, &placeNode}) {
		for (const auto &m : modes) {
			node->setAutomaticCulling(m.mode);
			for (int i = 0; i < 3; ++i)
				EXPECT_EQ(isNodeCulled(node, &camera, fixture.Driver), m.culled) << m.mode;
		}
	}
}

struct DegenerateProjectionCase
{
	const char *what;
	f32 fov, aspect, zNear, zFar;
	f32 element0, element5, element10, element14;
};

// What each degenerate projection gives; computed without a division
// trap (the sanitizer build aborts on one).
TEST(CameraNode, DegenerateProjections)
{
	const f32 inf = std::numeric_limits<f32>::infinity();
	const f32 nan = k_camera_nan;
	const f32 h72 = static_cast<f32>(1.0 / std::tan(1.2566371f * 0.5));
	const DegenerateProjectionCase cases[] = {
			{"far equal to near", 1.2566371f, 1, 5, 5, h72, h72, inf, inf},
			{"near 0", 1.2566371f, 1, 0, 3000, h72, h72, 1, -0.0f},
			{"near negative", 1.2566371f, 1, -1, 3000, h72, h72, 2999.0f / 3001.0f,
					(-1.0f + -1.0f) * 3000.0f / (-1.0f - 3000.0f)},
			{"field of view 0", 0, 1, 1, 3000, inf, inf, 3001.0f / 2999.0f, 2 * 3000.0f / (1 - 3000.0f)},
			{"aspect 0", 1.2566371f, 0, 1, 3000, inf, h72, 3001.0f / 2999.0f, 2 * 3000.0f / (1 - 3000.0f)},
			{"aspect NaN", 1.2566371f, nan, 1, 3000, nan, h72, 3001.0f / 2999.0f, 2 * 3000.0f / (1 - 3000.0f)},
			{"near and far 0", 1.2566371f, 1, 0, 0, h72, h72, nan, nan},
	};
	for (const DegenerateProjectionCase &c : cases) {
		SCOPED_TRACE(c.what);
		CCameraSceneNode camera(nullptr, nullptr, 0);
		camera.setFOV(c.fov);
		camera.setAspectRatio(c.aspect);
		camera.setFarValue(c.zFar);
		camera.setNearValue(c.zNear);
		const core::matrix4 &p = camera.getProjectionMatrix();
		const f32 got[4] = {p[0], p[5], p[10], p[14]};
		const f32 want[4] = {c.element0, c.element5, c.element10, c.element14};
		for (int i = 0; i < 4; ++i) {
			if (std::isnan(want[i]))
				EXPECT_TRUE(std::isnan(got[i])) << i;
			else
				EXPECT_EQ(got[i], want[i]) << i;
		}
		EXPECT_EQ(camera.getViewFrustum()->getFarNearDistance(), c.zFar - c.zNear);
		// The frustum and culling still run to an answer.
		camera.updateMatrices();
		NodeCensus census;
		CountingNode node(nullptr, nullptr, &census, 0, v3(0, 0, 10));
		node.setAutomaticCulling(CULL_BOX | CULL_FRUSTUM_BOX | CULL_FRUSTUM_SPHERE);
		const bool culled = isNodeCulled(&node, &camera, nullptr);
		EXPECT_EQ(isNodeCulled(&node, &camera, nullptr), culled);
	}

	// A field of view of pi: the half angle just past a quarter turn in
	// single precision, so h is tiny and negative.
	CCameraSceneNode wide(nullptr, nullptr, 0);
	wide.setFOV(static_cast<f32>(M_PI));
	EXPECT_LT(wide.getProjectionMatrix()[5], 0.0f);
	EXPECT_GT(wide.getProjectionMatrix()[5], -1e-6f);
}

} // namespace
