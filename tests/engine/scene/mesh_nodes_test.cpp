// The mesh node (passes per buffer, shared or copied materials, debug
// overlays once a frame) and the billboard (sizes, colours, its corners
// against the Python model, the view along the up vector).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/scene/CBillboardSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/SMesh.h"
#include "tests/engine/scene/scene_test_nodes.h"
#include "tests/support/process.h"

using namespace scenetest;

namespace
{

// One opaque and one transparent buffer of one triangle each.
SMesh *opaqueAndTransparentMesh()
{
	auto *mesh = new SMesh();
	for (s32 type : {video::EMT_SOLID, video::EMT_TRANSPARENT_ALPHA_CHANNEL}) {
		auto *buffer = new CMeshBuffer<video::S3DVertex>();
		buffer->Vertices->Data.resize(3);
		buffer->Vertices->Data[1].Pos.set(1, 0, 0);
		buffer->Vertices->Data[2].Pos.set(0, 1, 0);
		buffer->Indices->Data = {0, 1, 2};
		buffer->getMaterial().MaterialType = type;
		buffer->recalculateBoundingBox();
		mesh->addMeshBuffer(buffer);
		buffer->drop();
	}
	mesh->recalculateBoundingBox();
	return mesh;
}

struct MeshNodeFixture
{
	MeshNodeFixture() : Manager(new CSceneManager(&Driver, nullptr)), Mesh(opaqueAndTransparentMesh())
	{
		Node = static_cast<CMeshSceneNode *>(Manager->addMeshSceneNode(Mesh));
	}
	~MeshNodeFixture()
	{
		Mesh->drop();
		Manager->drop();
	}
	RecordingDriver Driver;
	CSceneManager *Manager;
	SMesh *Mesh;
	CMeshSceneNode *Node;
};

TEST(MeshSceneNode, EachPassDrawsItsOwnBuffers)
{
	MeshNodeFixture f;
	f.Driver.beginFrame();
	f.Manager->drawAll();
	ASSERT_EQ(f.Driver.DrawnBuffers.size(), 2u);
	EXPECT_EQ(f.Driver.DrawnBuffers[0], f.Mesh->getMeshBuffer(0));
	EXPECT_EQ(f.Driver.DrawnBuffers[1], f.Mesh->getMeshBuffer(1));
	EXPECT_EQ(f.Driver.DrawnWithMaterialType, (std::vector<s32>{video::EMT_SOLID, video::EMT_TRANSPARENT_ALPHA_CHANNEL}));
	EXPECT_EQ(f.Driver.getLastTransform(video::ETS_WORLD), f.Node->getAbsoluteTransformation());

	// Without a mesh the node neither registers nor draws; a null mesh
	// does not replace the one it has.
	f.Node->setMesh(nullptr);
	EXPECT_EQ(f.Node->getMesh(), f.Mesh);
	EXPECT_EQ(f.Manager->addMeshSceneNode(nullptr), nullptr);
	IMeshSceneNode *empty = f.Manager->addMeshSceneNode(nullptr, nullptr, -1, v3(0, 0, 0), v3(0, 0, 0),
			v3(1, 1, 1), true);
	ASSERT_NE(empty, nullptr);
	f.Driver.beginFrame();
	f.Manager->drawAll();
	EXPECT_EQ(f.Driver.DrawnBuffers.size(), 2u);
	EXPECT_EQ(empty->getMaterialCount(), 0u);
}

TEST(MeshSceneNode, SharedOrCopiedMaterials)
{
	MeshNodeFixture f;
	IMeshBuffer *first = f.Mesh->getMeshBuffer(0);
	EXPECT_FALSE(f.Node->isSharedMaterials());
	EXPECT_NE(&f.Node->getMaterial(0), &first->getMaterial());
	EXPECT_EQ(f.Node->getMaterialCount(), 2u);

	f.Node->setSharedMaterials(true);
	EXPECT_EQ(&f.Node->getMaterial(0), &first->getMaterial());
	f.Node->getMaterial(0).Thickness = 7;
	EXPECT_EQ(first->getMaterial().Thickness, 7);

	// Switched off again: fresh copies of the buffers' current materials.
	f.Node->setSharedMaterials(false);
	EXPECT_NE(&f.Node->getMaterial(0), &first->getMaterial());
	EXPECT_EQ(f.Node->getMaterial(0).Thickness, 7);
	f.Node->getMaterial(0).Thickness = 2;
	EXPECT_EQ(first->getMaterial().Thickness, 7);
	// Past the end: the shared default.
	EXPECT_EQ(&f.Node->getMaterial(2), &f.Node->getMaterial(99));

	ISceneNode *copy = f.Node->clone();
	EXPECT_EQ(copy->getMaterial(0).Thickness, 2);
	EXPECT_EQ(static_cast<CMeshSceneNode *>(copy)->getMesh(), f.Mesh);
	EXPECT_EQ(copy->getType(), NODE_TYPE_MESH);
}

TEST(MeshSceneNode, DebugOverlaysOncePerFrame)
{
	MeshNodeFixture f;
	f.Manager->setGlobalDebugData(0, 0);
	f.Node->setDebugDataVisible(DEBUG_BBOX | DEBUG_BBOX_BUFFERS | DEBUG_MESH_WIRE_OVERLAY);
	f.Driver.beginFrame();
	f.Manager->drawAll();
	// Two buffer boxes, then the node's box: drawn in the solid pass only,
	// although the node is drawn in both.
	EXPECT_EQ(f.Driver.Boxes, (std::vector<u32>{0xFFBE8080, 0xFFBE8080, 0xFFFFFFFF}));
	// The wireframe overlay draws both buffers once more.
	EXPECT_EQ(f.Driver.DrawnBuffers.size(), 4u);
	EXPECT_TRUE(std::any_of(f.Driver.Materials.begin(), f.Driver.Materials.end(),
			[](const video::SMaterial &m) { return m.Wireframe; }));

	f.Driver.beginFrame();
	f.Manager->drawAll();
	EXPECT_EQ(f.Driver.Boxes.size(), 3u);
}

TEST(BillboardSceneNode, Sizes)
{
	CBillboardSceneNode node(nullptr, nullptr, 0, v3(0, 0, 0), core::dimension2d<f32>(0, 2));
	EXPECT_EQ(node.getSize(), core::dimension2d<f32>(1, 2));
	f32 height, bottom, top;
	node.getSize(height, bottom, top);
	EXPECT_EQ(top, 1.0f);
	EXPECT_NEAR(node.getBoundingBox().MaxEdge.X, 1.118034f, 1e-6);
	EXPECT_NEAR(node.getBoundingBox().MinEdge.Z, -1.118034f, 1e-6);

	node.setSize(2, 0, 3);
	node.getSize(height, bottom, top);
	EXPECT_EQ(height, 2.0f);
	EXPECT_EQ(bottom, 0.0f);
	EXPECT_EQ(top, 3.0f);
	node.setSize(0, 0, 0.0000001f);
	node.getSize(height, bottom, top);
	EXPECT_EQ(height, 1.0f);
	EXPECT_EQ(bottom, 1.0f);
	EXPECT_EQ(top, 1.0f);
	node.setSize(core::dimension2d<f32>(3, 0));
	EXPECT_EQ(node.getSize(), core::dimension2d<f32>(3, 1));

	EXPECT_EQ(node.getMaterialCount(), 1u);
	EXPECT_EQ(&node.getMaterial(0), &node.getMaterial(5));
	EXPECT_EQ(node.getMeshBufferCount(), 1u);
	EXPECT_EQ(node.getMeshBuffer(1), nullptr);
}

TEST(BillboardSceneNode, ColoursRoundTrip)
{
	CBillboardSceneNode node(nullptr, nullptr, 0, v3(0, 0, 0), core::dimension2d<f32>(1, 1),
			video::SColor(0xFF112233), video::SColor(0xFF445566));
	video::SColor top, bottom;
	node.getColor(top, bottom);
	EXPECT_EQ(top, video::SColor(0xFF112233));
	EXPECT_EQ(bottom, video::SColor(0xFF445566));
	node.setColor(video::SColor(0x80FF0000), video::SColor(0x8000FF00));
	node.getColor(top, bottom);
	EXPECT_EQ(top, video::SColor(0x80FF0000));
	EXPECT_EQ(bottom, video::SColor(0x8000FF00));
	node.setColor(video::SColor(0xFFFFFFFF));
	node.getColor(top, bottom);
	EXPECT_EQ(top, bottom);

	node.setColor(video::SColor(0x80FF0000), video::SColor(0x8000FF00));
	node.setSize(3, 2, 1);
	ISceneNode *copy = node.clone();
	auto *billboard = dynamic_cast<CBillboardSceneNode *>(copy);
	ASSERT_NE(billboard, nullptr);
	billboard->getColor(top, bottom);
	EXPECT_EQ(top, video::SColor(0x80FF0000));
	EXPECT_EQ(bottom, video::SColor(0x8000FF00));
	f32 height, width, topWidth;
	billboard->getSize(height, width, topWidth);
	EXPECT_EQ(height, 3.0f);
	EXPECT_EQ(topWidth, 1.0f);
	copy->drop();
}

// Four billboards seen from known cameras, one looking along its up
// vector; the corners come from tests/tools/scene_model.py.
TEST(BillboardSceneNode, CornersMatchModel)
{
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/scene_model.py", "billboards"});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::istringstream lines(r.out);
	std::string line;
	int count = 0;
	while (std::getline(lines, line)) {
		std::istringstream in(line);
		double v[28];
		for (double &x : v)
			in >> x;
		SCOPED_TRACE(line);
		CCameraSceneNode camera(nullptr, nullptr, 0, v3(v[3], v[4], v[5]), v3(v[6], v[7], v[8]));
		camera.setUpVector(v3(v[9], v[10], v[11]));
		CBillboardSceneNode node(nullptr, nullptr, 0, v3(v[0], v[1], v[2]), core::dimension2d<f32>(1, 1));
		node.setSize(static_cast<f32>(v[13]), static_cast<f32>(v[12]), static_cast<f32>(v[14]));
		const core::aabbox3d<f32> &box = node.getTransformedBillboardBoundingBox(&camera);
		const std::vector<video::S3DVertex> &vertices =
				static_cast<CMeshBuffer<video::S3DVertex> *>(node.getMeshBuffer(0))->Vertices->Data;
		ASSERT_EQ(vertices.size(), 4u);
		for (int c = 0; c < 4; ++c) {
			EXPECT_NEAR(vertices[c].Pos.X, v[15 + 3 * c], 1e-5) << "corner " << c;
			EXPECT_NEAR(vertices[c].Pos.Y, v[16 + 3 * c], 1e-5) << "corner " << c;
			EXPECT_NEAR(vertices[c].Pos.Z, v[17 + 3 * c], 1e-5) << "corner " << c;
			EXPECT_TRUE(box.isPointInside(vertices[c].Pos));
		}
		++count;
	}
	EXPECT_EQ(count, 4);
}

TEST(BillboardSceneNode, DrawsFacingTheActiveCameraOnly)
{
	RecordingDriver driver;
	CSceneManager *manager = new CSceneManager(&driver, nullptr);
	IBillboardSceneNode *billboard = manager->addBillboardSceneNode(nullptr, core::dimension2d<f32>(2, 2), v3(0, 0, 5));
	driver.beginFrame();
	manager->drawAll();
	EXPECT_TRUE(driver.DrawnBuffers.empty()) << "no camera, nothing drawn";
	manager->addCameraSceneNode();
	billboard->setDebugDataVisible(DEBUG_BBOX);
	manager->setGlobalDebugData(0, 0);
	driver.beginFrame();
	manager->drawAll();
	EXPECT_EQ(driver.DrawnBuffers.size(), 1u);
	EXPECT_EQ(driver.Boxes, std::vector<u32>{0x00D0C398});
	manager->drop();
}

} // namespace
