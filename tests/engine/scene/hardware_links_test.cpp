// The driver core's hardware-buffer links and occlusion queries: when a
// buffer is worth a copy on the graphics card, when a link expires, how
// the link list stays compact, and how long an occlusion query lives. A
// small driver makes links the way the drawing drivers do; the rest is the
// null driver's own bookkeeping.
#include <gtest/gtest.h>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/SMesh.h"
#include "engine/scene/WeightBuffer.h"
#include "engine/video/null_driver.h"
#include "tests/engine/scene/scene_test_nodes.h"

using namespace scenetest;

namespace
{

using video::CNullDriver;

// Makes a link for every recommended buffer and counts uploads, as the
// drawing drivers do with real buffer objects.
class LinkingDriver : public CNullDriver
{
public:
	LinkingDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	~LinkingDriver() override { removeAllHardwareBuffers(); }

	SHWBufferLink *createHardwareBuffer(const scene::HWBuffer *buffer) override
	{
		SHWBufferLink *link = new SHWBufferLink(buffer);
		registerHardwareBuffer(link);
		if (!updateHardwareBuffer(link)) {
			deleteHardwareBuffer(link);
			return nullptr;
		}
		return link;
	}
	bool updateHardwareBuffer(SHWBufferLink *link) override
	{
		if (link->ChangedID != link->Buffer->getChangedID()) {
			++Uploads;
			link->ChangedID = link->Buffer->getChangedID();
		}
		link->LastUsed = 0;
		return true;
	}
	using CNullDriver::updateHardwareBuffer;

	void endFrame()
	{
		beginScene(video::ECBF_NONE, video::SColor(0), 1.f, 0, video::SExposedVideoData());
		endScene();
	}

	const std::vector<SHWBufferLink *> &links() const { return HWBufferList; }
	int Uploads = 0;
};

scene::CVertexBuffer<video::S3DVertex> *vertexBuffer(u32 count, E_HARDWARE_MAPPING hint = EHM_STATIC)
{
	auto *buffer = new scene::CVertexBuffer<video::S3DVertex>();
	buffer->Data.resize(count);
	buffer->setHardwareMappingHint(hint);
	return buffer;
}

scene::CIndexBuffer<u16> *indexBuffer(u32 count, E_HARDWARE_MAPPING hint = EHM_STATIC)
{
	auto *buffer = new scene::CIndexBuffer<u16>();
	buffer->Data.resize(count);
	buffer->setHardwareMappingHint(hint);
	return buffer;
}

struct RecommendCase
{
	const char *what;
	scene::HWBuffer::Kind kind;
	u32 count;
	E_HARDWARE_MAPPING hint;
	u32 minimum;
	bool recommended;
};

TEST(HardwareBufferLinks, RecommendationThresholds)
{
	const RecommendCase cases[] = {
			{"499 vertices", scene::HWBuffer::Kind::Vertex, 499, EHM_STATIC, 500, false},
			{"500 vertices", scene::HWBuffer::Kind::Vertex, 500, EHM_STATIC, 500, true},
			{"1,499 indices", scene::HWBuffer::Kind::Index, 1499, EHM_STATIC, 500, false},
			{"1,500 indices", scene::HWBuffer::Kind::Index, 1500, EHM_STATIC, 500, true},
			{"vertices, hint never", scene::HWBuffer::Kind::Vertex, 100000, EHM_NEVER, 500, false},
			{"indices, hint never", scene::HWBuffer::Kind::Index, 100000, EHM_NEVER, 500, false},
			{"minimum 0", scene::HWBuffer::Kind::Vertex, 0, EHM_DYNAMIC, 0, true},
			{"a huge minimum does not wrap for indices", scene::HWBuffer::Kind::Index, 3, EHM_STATIC,
					0x80000000u, false},
	};
	for (const RecommendCase &c : cases) {
		SCOPED_TRACE(c.what);
		LinkingDriver driver;
		driver.setMinHardwareBufferVertexCount(c.minimum);
		IReferenceCounted *holder;
		scene::HWBuffer *buffer;
		if (c.kind == scene::HWBuffer::Kind::Vertex) {
			auto *vb = vertexBuffer(c.count, c.hint);
			holder = vb;
			buffer = vb;
		} else {
			auto *ib = indexBuffer(c.count, c.hint);
			holder = ib;
			buffer = ib;
		}
		EXPECT_EQ(driver.isHardwareBufferRecommend(buffer), c.recommended);
		driver.updateHardwareBuffer(buffer);
		EXPECT_EQ(buffer->Link != nullptr, c.recommended);
		EXPECT_EQ(driver.links().size(), c.recommended ? 1u : 0u);
		holder->drop();
		driver.endFrame(); // the link, now its buffer's only holder, goes
		EXPECT_TRUE(driver.links().empty());
	}

	// Buffers of another kind (joint weights) are always worth it.
	LinkingDriver driver;
	auto *weights = new scene::WeightBuffer(1);
	weights->setHardwareMappingHint(EHM_STATIC);
	EXPECT_TRUE(driver.isHardwareBufferRecommend(weights));
	weights->drop();
	EXPECT_FALSE(driver.isHardwareBufferRecommend(nullptr));
}

TEST(HardwareBufferLinks, NullDriverMakesNoLinks)
{
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(8, 8));
	auto *buffer = vertexBuffer(1000);
	driver->updateHardwareBuffer(buffer);
	EXPECT_EQ(buffer->Link, nullptr);
	driver->removeHardwareBuffer(buffer);
	driver->removeAllHardwareBuffers();
	buffer->drop();
	driver->drop();
}

TEST(HardwareBufferLinks, LinkHeldOnlyByItselfGoesAtTheNextFrameEnd)
{
	LinkingDriver driver;
	auto *buffer = vertexBuffer(600);
	driver.updateHardwareBuffer(buffer);
	EXPECT_EQ(buffer->getReferenceCount(), 2);
	EXPECT_EQ(driver.Uploads, 1);
	driver.updateHardwareBuffer(buffer);
	EXPECT_EQ(driver.Uploads, 1);
	buffer->setDirty();
	driver.updateHardwareBuffer(buffer);
	EXPECT_EQ(driver.Uploads, 2);
	driver.endFrame();
	EXPECT_EQ(driver.getFrameStats().HWBuffersActive, 1u);

	const IReferenceCounted *alive = buffer;
	buffer->drop(); // the link still holds it
	EXPECT_EQ(alive->getReferenceCount(), 1);
	driver.endFrame();
	EXPECT_TRUE(driver.links().empty());
	EXPECT_EQ(driver.getFrameStats().HWBuffersActive, 0u);
}

// A link used in frame F is deleted by the end of frame F + 1500: still
// there after 1,499 more frame ends, gone after 1,500.
TEST(HardwareBufferLinks, UnusedLinksExpireAfter1500Frames)
{
	for (const u32 frames : {1499u, 1500u}) {
		SCOPED_TRACE(frames);
		LinkingDriver driver;
		auto *buffer = vertexBuffer(600);
		driver.updateHardwareBuffer(buffer); // used in frame F
		driver.endFrame();                   // the end of frame F
		for (u32 i = 0; i < frames; ++i)
			driver.endFrame();
		EXPECT_EQ(buffer->Link != nullptr, frames < 1500);
		EXPECT_EQ(buffer->getReferenceCount(), frames < 1500 ? 2 : 1);
		buffer->drop();
	}

	// A use in between starts the count again.
	LinkingDriver driver;
	auto *buffer = vertexBuffer(600);
	driver.updateHardwareBuffer(buffer);
	for (u32 i = 0; i < 1400; ++i)
		driver.endFrame();
	driver.updateHardwareBuffer(buffer);
	for (u32 i = 0; i < 1400; ++i)
		driver.endFrame();
	EXPECT_NE(buffer->Link, nullptr);
	buffer->drop();
}

// Deleting a link moves the last one into its place; every link keeps
// knowing its position.
TEST(HardwareBufferLinks, DeletionKeepsTheListCompact)
{
	LinkingDriver driver;
	std::vector<scene::CVertexBuffer<video::S3DVertex> *> buffers;
	for (int i = 0; i < 5; ++i) {
		buffers.push_back(vertexBuffer(600));
		driver.updateHardwareBuffer(buffers.back());
	}
	driver.removeHardwareBuffer(buffers[1]);
	ASSERT_EQ(driver.links().size(), 4u);
	EXPECT_EQ(driver.links()[1]->Buffer, buffers[4]);
	for (size_t i = 0; i < driver.links().size(); ++i)
		EXPECT_EQ(driver.links()[i]->ListPosition, i);
	driver.removeHardwareBuffer(buffers[4]);
	driver.removeHardwareBuffer(buffers[1]); // no link any more: nothing
	EXPECT_EQ(driver.links().size(), 3u);
	for (size_t i = 0; i < driver.links().size(); ++i)
		EXPECT_EQ(driver.links()[i]->ListPosition, i);

	// Expiry of several buffers at once re-examines the filled positions.
	buffers[0]->drop();
	buffers[2]->drop();
	driver.endFrame();
	ASSERT_EQ(driver.links().size(), 1u);
	EXPECT_EQ(driver.links()[0]->Buffer, buffers[3]);
	driver.removeAllHardwareBuffers();
	EXPECT_EQ(buffers[3]->Link, nullptr);
	for (int i : {1, 3, 4})
		buffers[i]->drop();
}

// A mesh of one buffer holding two triangles.
scene::SMesh *twoTriangleMesh()
{
	auto *buffer = new scene::CMeshBuffer<video::S3DVertex>();
	buffer->Vertices->Data.resize(4);
	buffer->Indices->Data = {0, 1, 2, 0, 2, 3};
	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(buffer);
	buffer->drop();
	return mesh;
}

struct QueryFixture
{
	QueryFixture() :
		Driver(static_cast<CNullDriver *>(video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64)))),
		Manager(Driver), Root(nullptr, &Manager, &Census)
	{
	}
	~QueryFixture() { Driver->drop(); }
	CNullDriver *Driver;
	RecordingSceneManager Manager;
	NodeCensus Census;
	CountingNode Root;
};

TEST(OcclusionQueries, AddingTwiceKeepsOneQueryWithTheSecondMesh)
{
	QueryFixture f;
	scene::SMesh *first = twoTriangleMesh();
	scene::SMesh *second = twoTriangleMesh();
	CountingNode *node = CountingNode::under(&f.Root, &f.Census);
	f.Driver->addOcclusionQuery(node, first);
	EXPECT_EQ(node->getAutomaticCulling(), CULL_BOX | CULL_OCCLUSION_QUERY);
	EXPECT_EQ(node->getReferenceCount(), 2);
	EXPECT_EQ(first->getReferenceCount(), 2);
	f.Driver->addOcclusionQuery(node, second);
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 1u);
	EXPECT_EQ(first->getReferenceCount(), 1);
	EXPECT_EQ(second->getReferenceCount(), 2);
	EXPECT_EQ(node->getReferenceCount(), 2);

	f.Driver->removeOcclusionQuery(node);
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 0u);
	EXPECT_EQ(node->getAutomaticCulling(), CULL_BOX);
	EXPECT_EQ(second->getReferenceCount(), 1);
	EXPECT_EQ(node->getReferenceCount(), 1);
	first->drop();
	second->drop();
}

TEST(OcclusionQueries, MeshComesFromMeshAndAnimatedNodesOnly)
{
	QueryFixture f;
	scene::SMesh *mesh = twoTriangleMesh();
	CountingNode *plain = CountingNode::under(&f.Root, &f.Census);
	f.Driver->addOcclusionQuery(plain);
	f.Driver->addOcclusionQuery(nullptr, mesh);
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 0u);
	EXPECT_EQ(plain->getAutomaticCulling(), CULL_BOX);

	auto *meshNode = new CMeshSceneNode(mesh, &f.Root, &f.Manager, -1);
	meshNode->drop();
	auto *animated = new AnimatedMeshSceneNode(mesh, &f.Root, &f.Manager, -1);
	animated->drop();
	auto *empty = new CMeshSceneNode(nullptr, &f.Root, &f.Manager, -1);
	empty->drop();
	f.Driver->addOcclusionQuery(meshNode);
	f.Driver->addOcclusionQuery(animated);
	f.Driver->addOcclusionQuery(empty);
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 2u);
	// Held by us, the two nodes and the two queries.
	EXPECT_EQ(mesh->getReferenceCount(), 5);
	EXPECT_EQ(f.Driver->getOcclusionQueryResult(meshNode), 0xFFFFFFFFu);

	f.Driver->removeAllOcclusionQueries();
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 0u);
	EXPECT_EQ(mesh->getReferenceCount(), 3);
	mesh->drop();
}

TEST(OcclusionQueries, RunDrawsTheMeshAtTheNode)
{
	QueryFixture f;
	scene::SMesh *mesh = twoTriangleMesh();
	CountingNode *node = CountingNode::under(&f.Root, &f.Census);
	node->setPosition(v3(1, 2, 3));
	node->updateAbsolutePosition();
	f.Driver->addOcclusionQuery(node, mesh);
	f.Driver->beginScene(video::ECBF_NONE, video::SColor(0), 1.f, 0, video::SExposedVideoData());
	f.Driver->runAllOcclusionQueries(false);
	f.Driver->runOcclusionQuery(node, true);
	CountingNode *other = CountingNode::under(&f.Root, &f.Census);
	f.Driver->runOcclusionQuery(other, true); // no query: nothing drawn
	EXPECT_EQ(f.Driver->getFrameStats().Drawcalls, 2u);
	EXPECT_EQ(f.Driver->getFrameStats().PrimitivesDrawn, 4u);
	EXPECT_EQ(f.Driver->getLastTransform(video::ETS_WORLD).getTranslation(), v3(1, 2, 3));
	mesh->drop();
}

// Run once, then only updated: alive through 1,000 updates, removed by the
// 1,001st. The query behind a removed one moves into its place and waits
// for the next call. A query never run stays.
TEST(OcclusionQueries, QueriesRetireAfter1000UpdatesWithoutARun)
{
	QueryFixture f;
	scene::SMesh *mesh = twoTriangleMesh();
	CountingNode *a = CountingNode::under(&f.Root, &f.Census);
	CountingNode *b = CountingNode::under(&f.Root, &f.Census);
	CountingNode *neverRun = CountingNode::under(&f.Root, &f.Census);
	f.Driver->addOcclusionQuery(a, mesh);
	f.Driver->addOcclusionQuery(b, mesh);
	f.Driver->addOcclusionQuery(neverRun, mesh);
	f.Driver->runOcclusionQuery(a);
	f.Driver->runOcclusionQuery(b);
	for (int i = 0; i < 1000; ++i)
		f.Driver->updateAllOcclusionQueries();
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 3u);
	f.Driver->updateAllOcclusionQueries();
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 2u); // a went, b was skipped
	EXPECT_EQ(a->getAutomaticCulling(), CULL_BOX);
	EXPECT_NE(b->getAutomaticCulling() & CULL_OCCLUSION_QUERY, 0);
	f.Driver->updateAllOcclusionQueries();
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 1u);
	for (int i = 0; i < 2000; ++i)
		f.Driver->updateAllOcclusionQueries();
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 1u);
	EXPECT_NE(neverRun->getAutomaticCulling() & CULL_OCCLUSION_QUERY, 0);

	// A run resets the count.
	f.Driver->runOcclusionQuery(neverRun);
	for (int i = 0; i < 900; ++i)
		f.Driver->updateAllOcclusionQueries();
	f.Driver->runOcclusionQuery(neverRun);
	for (int i = 0; i < 900; ++i)
		f.Driver->updateAllOcclusionQueries();
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 1u);
	mesh->drop();
}

// A node removed from the scene while its query holds it: the query goes
// at the next frame end and the node with it; nothing points at it after.
TEST(OcclusionQueries, QueryOfARemovedNodeGoesWithIt)
{
	QueryFixture f;
	scene::SMesh *mesh = twoTriangleMesh();
	CountingNode *node = CountingNode::under(&f.Root, &f.Census);
	CountingNode *kept = CountingNode::under(&f.Root, &f.Census);
	f.Driver->addOcclusionQuery(node, mesh);
	f.Driver->addOcclusionQuery(kept, mesh);
	const int before = f.Census.destroyed;
	node->remove();
	EXPECT_EQ(f.Census.destroyed, before); // the query still holds it
	f.Driver->endScene();
	EXPECT_EQ(f.Census.destroyed, before + 1);
	EXPECT_EQ(f.Driver->getOcclusionQueryCount(), 1u);
	EXPECT_EQ(f.Driver->getOcclusionQueryResult(kept), 0xFFFFFFFFu);
	mesh->drop();
}

// The driver's destruction drops the nodes and meshes its queries hold.
TEST(OcclusionQueries, DriverDestructionReleasesQueries)
{
	NodeCensus census;
	scene::SMesh *mesh = twoTriangleMesh();
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(8, 8));
	CountingNode *node = new CountingNode(nullptr, nullptr, &census);
	driver->addOcclusionQuery(node, mesh);
	node->drop();
	EXPECT_EQ(census.alive(), 1);
	driver->drop();
	EXPECT_EQ(census.alive(), 0);
	EXPECT_EQ(mesh->getReferenceCount(), 1);
	mesh->drop();
}

} // namespace
