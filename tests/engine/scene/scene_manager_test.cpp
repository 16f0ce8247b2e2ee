// The scene manager on the null driver: the frame's passes, their order
// and culling, the deletion queue, mesh loading through loaders and the
// cache, searches, global debug data and picking rays (against the Python
// model).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "engine/io/read_files.h"
#include "engine/scene/CBillboardSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/IDummyTransformationSceneNode.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/IMeshLoader.h"
#include "engine/scene/ISceneCollisionManager.h"
#include "engine/scene/SMesh.h"
#include "tests/engine/scene/scene_test_nodes.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"

using namespace scenetest;

namespace
{

struct ManagerFixture
{
	ManagerFixture() : Manager(new CSceneManager(&Driver, nullptr)) {}
	~ManagerFixture() { Manager->drop(); }
	ISceneNode *root() { return Manager->getRootSceneNode(); }
	PassLogNode *logNode(const std::string &name, E_SCENE_NODE_RENDER_PASS pass, ISceneNode *parent = nullptr)
	{
		PassLogNode *node = new PassLogNode(parent ? parent : root(), Manager, &Census, name, pass, &Log);
		node->drop();
		return node;
	}
	RecordingDriver Driver;
	CSceneManager *Manager;
	NodeCensus Census;
	std::vector<std::string> Log;
};

std::string joined(const std::vector<std::string> &lines)
{
	std::string all;
	for (const std::string &line : lines)
		all += line + " ";
	return all;
}

TEST(SceneManagerFrame, PassesInOrder)
{
	ManagerFixture f;
	ICameraSceneNode *camera = f.Manager->addCameraSceneNode(nullptr, v3(0, 0, -10), v3(0, 0, 0));
	f.logNode("final", RENDER_PASS_FINAL);
	f.logNode("effect", RENDER_PASS_TRANSPARENT_EFFECT);
	f.logNode("transparent", RENDER_PASS_TRANSPARENT);
	f.logNode("solid", RENDER_PASS_SOLID)->RegisterTimes = 2;
	f.logNode("sky", RENDER_PASS_SKY);
	PassLogNode *lens = f.logNode("lens", RENDER_PASS_CAMERA);
	lens->RegisterTimes = 2;
	f.logNode("none", RENDER_PASS_NONE);
	f.logNode("unknown", static_cast<E_SCENE_NODE_RENDER_PASS>(64));
	// The active camera registers itself once, however often asked.
	EXPECT_TRUE(f.Manager->registerNodeForRendering(camera, RENDER_PASS_CAMERA));
	EXPECT_FALSE(f.Manager->registerNodeForRendering(camera, RENDER_PASS_CAMERA));
	f.Manager->clearAllRegisteredNodesForRendering();

	f.Driver.beginFrame();
	f.Manager->drawAll();
	EXPECT_EQ(joined(f.Log), "lens:1 solid:8 solid:8 sky:4 transparent:16 effect:32 final:128 ");
	EXPECT_EQ(f.Manager->getSceneNodeRenderPass(), RENDER_PASS_NONE);
	// The camera gave the driver its matrices.
	EXPECT_EQ(f.Driver.getLastTransform(video::ETS_VIEW), camera->getViewMatrix());

	f.Log.clear();
	f.Manager->drawAll();
	EXPECT_EQ(f.Log.size(), 7u) << "the lists were emptied after the frame";
}

TEST(SceneManagerFrame, AutomaticPassFollowsTheMaterials)
{
	ManagerFixture f;
	PassLogNode *solid = f.logNode("solid", RENDER_PASS_AUTOMATIC);
	PassLogNode *none = f.logNode("none", RENDER_PASS_AUTOMATIC);
	PassLogNode *secondTransparent = f.logNode("second", RENDER_PASS_AUTOMATIC);
	solid->Materials.resize(2);
	secondTransparent->Materials.resize(2);
	secondTransparent->Materials[1].MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	(void)none;
	f.Manager->drawAll();
	EXPECT_EQ(joined(f.Log), "solid:8 none:8 second:16 ");
}

TEST(SceneManagerFrame, TransparentFarToNearFromTheCamera)
{
	ManagerFixture f;
	PassLogNode *near = f.logNode("near", RENDER_PASS_TRANSPARENT);
	PassLogNode *far = f.logNode("far", RENDER_PASS_TRANSPARENT);
	near->setPosition(v3(2, 0, 0)); // squared distance 4 from the origin
	far->setPosition(v3(0, 3, 0));  // 9
	// No active camera: nothing is culled, distances are from (0,0,0).
	near->setAutomaticCulling(CULL_BOX | CULL_FRUSTUM_BOX | CULL_FRUSTUM_SPHERE);
	far->Box = core::aabbox3d<f32>(v3(1e9f, 1e9f, 1e9f), v3(2e9f, 2e9f, 2e9f));
	f.Manager->drawAll();
	EXPECT_EQ(joined(f.Log), "far:16 near:16 ");

	// With a camera at (0,3,0) the near node is the farther one.
	f.Log.clear();
	far->Box = core::aabbox3d<f32>(v3(-1, -1, -1), v3(1, 1, 1));
	f.Manager->addCameraSceneNode(nullptr, v3(0, 3, -0.5f), v3(0, 3, 100));
	near->setPosition(v3(0, 3, 5));
	far->setPosition(v3(0, 3, 50));
	f.Manager->drawAll();
	EXPECT_EQ(joined(f.Log), "far:16 near:16 ");
}

// Many transparent nodes, some at NaN positions: the sort keeps a valid
// order (NaN counts as farthest), every node is drawn once, the rest come
// far to near.
TEST(SceneManagerFrame, NaNDistancesKeepTheSortValid)
{
	ManagerFixture f;
	std::vector<PassLogNode *> nodes;
	for (int i = 0; i < 2000; ++i) {
		PassLogNode *n = f.logNode(std::to_string(i), RENDER_PASS_TRANSPARENT);
		const f32 x = i % 7 == 0 ? std::numeric_limits<f32>::quiet_NaN() : static_cast<f32>((i * 37) % 1000);
		n->setPosition(v3(x, 0, 0));
		n->Box = core::aabbox3d<f32>(v3(x, 0, 0), v3(x, 1, 1));
		nodes.push_back(n);
	}
	f.Manager->drawAll();
	ASSERT_EQ(f.Log.size(), 2000u);
	f32 last = std::numeric_limits<f32>::infinity();
	bool finiteSeen = false;
	for (const std::string &entry : f.Log) {
		const int i = std::stoi(entry);
		const f32 x = nodes[i]->getPosition().X;
		if (std::isnan(x)) {
			EXPECT_FALSE(finiteSeen) << "NaN distances sort as the farthest";
			continue;
		}
		finiteSeen = true;
		EXPECT_LE(x, last);
		last = x;
	}
}

TEST(SceneManagerFrame, CulledNodesAreNotDrawn)
{
	ManagerFixture f;
	f.Manager->addCameraSceneNode(nullptr, v3(0, 0, 0), v3(0, 0, 1));
	PassLogNode *ahead = f.logNode("ahead", RENDER_PASS_SOLID);
	PassLogNode *behind = f.logNode("behind", RENDER_PASS_SOLID);
	PassLogNode *sky = f.logNode("sky", RENDER_PASS_SKY);
	ahead->setPosition(v3(0, 0, 50));
	behind->setPosition(v3(0, 0, -50));
	sky->setPosition(v3(0, 0, -50));
	f.Manager->drawAll();
	EXPECT_EQ(joined(f.Log), "ahead:8 sky:4 ");
	EXPECT_TRUE(f.Manager->isCulled(behind));
}

// Nodes queued for deletion from inside the animation (themselves or
// others) leave after the frame is drawn; LeakSanitizer checks they go.
TEST(SceneManagerFrame, DeletionQueueEmptiesAfterTheFrame)
{
	ManagerFixture f;
	PassLogNode *doomed = f.logNode("doomed", RENDER_PASS_SOLID);
	PassLogNode *other = f.logNode("other", RENDER_PASS_SOLID);
	f.logNode("child", RENDER_PASS_SOLID, doomed);
	ISceneManager *manager = f.Manager;
	doomed->OnAnimateHook = [manager, other](CountingNode *self) {
		manager->addToDeletionQueue(self);
		manager->addToDeletionQueue(other);
	};
	f.Manager->addToDeletionQueue(nullptr);
	f.Manager->drawAll();
	EXPECT_EQ(f.Log.size(), 3u);
	EXPECT_EQ(f.Census.destroyed, 3);
	EXPECT_TRUE(f.root()->getChildren().empty());
}

TEST(SceneManagerFrame, GlobalDebugData)
{
	ManagerFixture f;
	PassLogNode *node = f.logNode("n", RENDER_PASS_SOLID);
	node->setDebugDataVisible(DEBUG_NORMALS | DEBUG_SKELETON);
	// The mask starts at 0: every drawn node's flags fall to the global
	// bits.
	f.Manager->drawAll();
	EXPECT_EQ(node->DebugSeen.back(), 0);

	node->setDebugDataVisible(DEBUG_NORMALS | DEBUG_SKELETON);
	f.Manager->setGlobalDebugData(0, 0);
	f.Manager->drawAll();
	EXPECT_EQ(node->DebugSeen.back(), DEBUG_NORMALS | DEBUG_SKELETON);

	f.Manager->setGlobalDebugData(DEBUG_BBOX, 0xFFFF);
	f.Manager->drawAll();
	EXPECT_EQ(node->DebugSeen.back(), DEBUG_BBOX);
}

TEST(SceneManagerFrame, MeshBillboardAndAnimatedNodesDrawCounted)
{
	ManagerFixture f;
	f.Manager->addCameraSceneNode(nullptr, v3(0, 0, -20), v3(0, 0, 0));
	auto *mesh = new SMesh();
	for (int i = 0; i < 2; ++i) {
		auto *buffer = new CMeshBuffer<video::S3DVertex>();
		buffer->Vertices->Data.resize(3);
		buffer->Indices->Data = {0, 1, 2};
		buffer->getMaterial().MaterialType = i == 0 ? video::EMT_SOLID : video::EMT_TRANSPARENT_ALPHA_CHANNEL;
		buffer->recalculateBoundingBox();
		mesh->addMeshBuffer(buffer);
		buffer->drop();
	}
	mesh->recalculateBoundingBox();
	f.Manager->addMeshSceneNode(mesh);
	f.Manager->addBillboardSceneNode(nullptr, core::dimension2d<f32>(2, 2), v3(0, 0, 5));
	f.Manager->addAnimatedMeshSceneNode(mesh, nullptr, -1, v3(1, 0, 0));
	mesh->drop();
	f.Driver.beginFrame();
	f.Manager->drawAll();
	// Mesh node: one buffer per pass; billboard: its quad; animated node:
	// one buffer per pass.
	EXPECT_EQ(f.Driver.getFrameStats().Drawcalls, 5u);
	EXPECT_EQ(f.Driver.getFrameStats().PrimitivesDrawn, 6u);
	EXPECT_EQ(f.Driver.DrawnWithMaterialType,
			(std::vector<s32>{0, 0, 0, video::EMT_TRANSPARENT_ALPHA_CHANNEL, video::EMT_TRANSPARENT_ALPHA_CHANNEL}));
}

// A loader for ".arm" files (and, if asked, others) that counts its calls
// and answers as told.
class CountingLoader : public IMeshLoader
{
public:
	enum class Answer
	{
		Mesh,
		Null,
		Throw,
	};
	CountingLoader(std::string extension, Answer answer) : Extension(std::move(extension)), Reply(answer) {}
	bool isALoadableFileExtension(const core::string<c8> &filename) const override
	{
		const std::string name = filename.c_str();
		return name.size() > Extension.size() && name.compare(name.size() - Extension.size(), Extension.size(), Extension) == 0;
	}
	IAnimatedMesh *createMesh(io::IReadFile *file) override
	{
		++Calls;
		PositionAtCall = file->getPos();
		if (Reply == Answer::Throw)
			throw std::runtime_error("truncated model");
		if (Reply == Answer::Null)
			return nullptr;
		return new SMesh();
	}
	std::string Extension;
	Answer Reply;
	int Calls = 0;
	long PositionAtCall = -1;
};

io::IReadFile *memoryFile(const char *name)
{
	static const char bytes[] = "model bytes";
	return io::createMemoryReadFile(bytes, sizeof(bytes), name, false);
}

TEST(SceneManagerMeshes, LoadersCacheAndFailures)
{
	EngineLogLines log;
	ManagerFixture f;
	// The built-in model loaders come first; added ones follow them.
	const u32 builtIn = f.Manager->getMeshLoaderCount();
	EXPECT_GE(builtIn, 1u);
	EXPECT_EQ(f.Manager->getMeshLoader(builtIn), nullptr);
	auto *first = new CountingLoader(".arm", CountingLoader::Answer::Mesh);
	auto *second = new CountingLoader(".arm", CountingLoader::Answer::Mesh);
	auto *failing = new CountingLoader(".bad", CountingLoader::Answer::Null);
	auto *throwing = new CountingLoader(".bad", CountingLoader::Answer::Throw);
	for (CountingLoader *l : {first, second, failing, throwing}) {
		f.Manager->addExternalMeshLoader(l);
		l->drop();
	}
	f.Manager->addExternalMeshLoader(nullptr);
	EXPECT_EQ(f.Manager->getMeshLoaderCount(), builtIn + 4);
	EXPECT_EQ(f.Manager->getMeshLoader(builtIn + 3), throwing);
	EXPECT_EQ(f.Manager->getMeshLoader(builtIn + 4), nullptr);

	io::IReadFile *arm = memoryFile("models/arm.arm");
	arm->seek(5);
	IAnimatedMesh *mesh = f.Manager->getMesh(arm);
	ASSERT_NE(mesh, nullptr);
	// The later loader was asked first, the file from its start.
	EXPECT_EQ(second->Calls, 1);
	EXPECT_EQ(first->Calls, 0);
	EXPECT_EQ(second->PositionAtCall, 0);
	EXPECT_EQ(f.Manager->getMeshCache()->getMeshCount(), 1u);
	EXPECT_EQ(mesh->getReferenceCount(), 1); // held by the cache
	// Cached: no loader is asked again.
	EXPECT_EQ(f.Manager->getMesh(arm), mesh);
	EXPECT_EQ(second->Calls, 1);
	arm->drop();

	log.Lines.clear();
	io::IReadFile *unknown = memoryFile("models/arm.xyz");
	EXPECT_EQ(f.Manager->getMesh(unknown), nullptr);
	unknown->drop();
	ASSERT_FALSE(log.Lines.empty());
	EXPECT_EQ(log.Lines.back(), "Could not load mesh, file format seems to be unsupported: models/arm.xyz");
	EXPECT_EQ(log.Levels.back(), ELL_ERROR);

	io::IReadFile *bad = memoryFile("models/broken.bad");
	EXPECT_EQ(f.Manager->getMesh(bad), nullptr);
	EXPECT_EQ(throwing->Calls, 1);
	EXPECT_EQ(failing->Calls, 1);
	EXPECT_EQ(log.Lines.back(), "Attempt to load mesh failed: models/broken.bad");
	EXPECT_EQ(f.Manager->getMeshCache()->getMeshCount(), 1u);
	// Still usable afterwards.
	EXPECT_EQ(f.Manager->getMesh(bad), nullptr);
	EXPECT_EQ(f.Manager->getMesh(nullptr), nullptr);
	bad->drop();
}

// The built-in model loaders chosen by extension in any case; a failed
// load logs once and caches nothing.
TEST(SceneManagerMeshes, BuiltInModelLoadersByExtension)
{
	ManagerFixture f;
	EngineLogLines log;
	static const char obj[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
	// A "BB3D" chunk holding only its version.
	static const unsigned char b3d[] = {'B', 'B', '3', 'D', 4, 0, 0, 0, 1, 0, 0, 0};
	struct ModelChoice
	{
		const char *name;
		const void *bytes;
		long size;
		bool loads;
		E_MESH_KIND kind;
	};
	const ModelChoice choices[] = {
		{"models/a.Obj", obj, sizeof(obj) - 1, true, EMK_STATIC},
		{"models/b.B3D", b3d, sizeof(b3d), true, EMK_SKINNED},
		{"models/model.obj.bak", obj, sizeof(obj) - 1, false, EMK_STATIC},
		{"models/broken.obj", "f 1 2 3\n", 8, false, EMK_STATIC},
		{"models/broken.b3d", obj, sizeof(obj) - 1, false, EMK_STATIC},
	};
	u32 cached = 0;
	for (const ModelChoice &c : choices) {
		SCOPED_TRACE(c.name);
		log.Lines.clear();
		io::IReadFile *file = io::createMemoryReadFile(c.bytes, c.size, c.name, false);
		IAnimatedMesh *mesh = f.Manager->getMesh(file);
		file->drop();
		if (c.loads) {
			ASSERT_NE(mesh, nullptr);
			EXPECT_EQ(mesh->getMeshType(), c.kind);
			++cached;
		} else {
			EXPECT_EQ(mesh, nullptr);
			EXPECT_FALSE(log.Lines.empty());
		}
		EXPECT_EQ(f.Manager->getMeshCache()->getMeshCount(), cached);
	}
}

TEST(SceneManagerSearch, ByIdNameAndType)
{
	ManagerFixture f;
	ISceneNode *group = f.Manager->addEmptySceneNode(nullptr, 5);
	ISceneNode *named = f.Manager->addEmptySceneNode(group, 6);
	named->setName(std::string("lamp"));
	ISceneNode *unnamed = f.Manager->addDummyTransformationSceneNode(group, 6);
	(void)unnamed;
	EXPECT_EQ(f.Manager->getSceneNodeFromType(NODE_TYPE_ANY), f.root());
	EXPECT_EQ(f.Manager->getSceneNodeFromType(NODE_TYPE_SCENE_MANAGER), f.root());
	EXPECT_EQ(f.Manager->getSceneNodeFromType(NODE_TYPE_DUMMY_TRANSFORMATION), unnamed);
	EXPECT_EQ(f.Manager->getSceneNodeFromId(6), named);
	EXPECT_EQ(f.Manager->getSceneNodeFromId(-1), f.root());
	EXPECT_EQ(f.Manager->getSceneNodeFromId(7), nullptr);
	EXPECT_EQ(f.Manager->getSceneNodeFromName("lamp"), named);
	EXPECT_EQ(f.Manager->getSceneNodeFromName("lam"), nullptr);
	EXPECT_EQ(f.Manager->getSceneNodeFromName(""), nullptr);
	core::array<ISceneNode *> found;
	f.Manager->getSceneNodesFromType(NODE_TYPE_EMPTY, found);
	EXPECT_EQ(found.size(), 2u);
	f.Manager->getSceneNodesFromType(NODE_TYPE_ANY, found, group);
	EXPECT_EQ(found.size(), 5u);
}

TEST(SceneManagerSearch, ClearAndNewManagers)
{
	ManagerFixture f;
	f.Manager->addCameraSceneNode();
	f.Manager->addEmptySceneNode();
	ISceneManager *copy = f.Manager->createNewSceneManager(true);
	EXPECT_EQ(copy->getMeshCache(), f.Manager->getMeshCache());
	EXPECT_EQ(copy->getRootSceneNode()->getChildren().size(), 2u);
	EXPECT_EQ(copy->getRootSceneNode()->getChildren().front()->getSceneManager(), copy);
	copy->drop();
	f.Manager->clear();
	EXPECT_TRUE(f.root()->getChildren().empty());
	EXPECT_EQ(f.Manager->getActiveCamera(), nullptr);
	EXPECT_FALSE(f.Manager->postEventFromUser(SEvent{}));
}

TEST(SceneCollision, PickingRaysMatchModel)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/scene_model.py", "picking"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	ManagerFixture f;
	ICameraSceneNode *camera = f.Manager->addCameraSceneNode(nullptr, v3(0, 0, 0), v3(0, 0, 100));
	camera->updateMatrices();
	ISceneCollisionManager *collision = f.Manager->getSceneCollisionManager();
	std::istringstream lines(r.out);
	std::string line;
	int rays = 0;
	while (std::getline(lines, line)) {
		std::istringstream in(line);
		int orthogonal, x, y;
		double v[6];
		in >> orthogonal >> x >> y;
		for (double &d : v)
			in >> d;
		if (orthogonal && !camera->isOrthogonal()) {
			core::matrix4 ortho;
			ortho[0] = 2.0f / 20;
			ortho[5] = 2.0f / 15;
			ortho[10] = 1.0f / 99;
			ortho[14] = -1.0f / 99;
			camera->setProjectionMatrix(ortho, true);
			camera->updateMatrices();
		}
		SCOPED_TRACE(line);
		const core::line3d<f32> ray = collision->getRayFromScreenCoordinates(core::vector2d<s32>(x, y));
		const f32 got[6] = {ray.start.X, ray.start.Y, ray.start.Z, ray.end.X, ray.end.Y, ray.end.Z};
		for (int i = 0; i < 6; ++i)
			EXPECT_NEAR(got[i], v[i], 2e-4 * std::max(1.0, std::fabs(v[i]))) << i;
		++rays;
	}
	EXPECT_EQ(rays, 8);

	// From (0,0) the perspective ray ends at the far-left-up corner.
	camera->setFOV(1.2566371f);
	camera->updateMatrices();
	const core::line3d<f32> ray = collision->getRayFromScreenCoordinates(core::vector2d<s32>(0, 0));
	EXPECT_EQ(ray.start, camera->getAbsolutePosition());
	EXPECT_EQ(ray.end, camera->getViewFrustum()->getFarLeftUp());
	f.Manager->setActiveCamera(nullptr);
	const core::line3d<f32> none = collision->getRayFromScreenCoordinates(core::vector2d<s32>(0, 0));
	EXPECT_EQ(none.start, v3(0, 0, 0));
	EXPECT_EQ(none.end, v3(0, 0, 0));
}

} // namespace
