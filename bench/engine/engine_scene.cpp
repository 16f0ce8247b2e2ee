// The scene graph's per-frame arithmetic: the culling test per node for
// each mode, the absolute transforms of a 10,020-node tree three levels
// deep (beside the same count of bare matrix products, the floor any tree
// walk pays), the camera's frustum, and one frame of 5,000 live
// hardware-buffer links (update each, then the frame end's expiry walk).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CVertexBuffer.h"
#include "engine/scene/scene_culling.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;
using namespace engine::scene;
using v3 = core::vector3d<f32>;

class BenchBoxNode : public ISceneNode
{
public:
	BenchBoxNode(ISceneNode *parent, const v3 &position) : ISceneNode(parent, nullptr, -1, position) {}
	void render() override {}
	const core::aabbox3d<f32> &getBoundingBox() const override { return Box; }
	core::aabbox3d<f32> Box{v3(-1, -1, -1), v3(1, 1, 1)};
};

class BenchAnswerDriver : public video::CNullDriver
{
public:
	BenchAnswerDriver() : CNullDriver(nullptr, core::dimension2d<u32>(800, 600)) {}
	u32 getOcclusionQueryResult(const ISceneNode *) const override { return 100; }
};

// Arg: the culling bit. 1,024 nodes spread in front of, beside and behind
// the camera, so every test takes both answers.
void BM_IsCulled(benchmark::State &state)
{
	BenchAnswerDriver driver;
	CCameraSceneNode camera(nullptr, nullptr, 0, v3(0, 0, 0), v3(0, 0, 1));
	camera.setFarValue(200);
	camera.updateMatrices();
	std::vector<BenchBoxNode *> nodes;
	for (u32 i = 0; i < 1024; ++i) {
		const v3 p(static_cast<f32>(static_cast<s32>(i % 32) * 8 - 128), static_cast<f32>(static_cast<s32>(i / 32 % 8) * 8 - 32),
				static_cast<f32>(static_cast<s32>(i / 256) * 90 - 60));
		BenchBoxNode *node = new BenchBoxNode(nullptr, p);
		node->setRotation(v3(0, static_cast<f32>(i % 360), 0));
		node->updateAbsolutePosition();
		node->setAutomaticCulling(static_cast<u16>(state.range(0)));
		nodes.push_back(node);
	}
	u32 i = 0, culled = 0;
	for (auto _ : state) {
		culled += isNodeCulled(nodes[i], &camera, &driver);
		i = (i + 1) & 1023;
	}
	benchmark::DoNotOptimize(culled);
	for (BenchBoxNode *node : nodes)
		node->drop();
}
BENCHMARK(BM_IsCulled)
		->Arg(CULL_BOX)
		->Arg(CULL_FRUSTUM_BOX)
		->Arg(CULL_FRUSTUM_SPHERE)
		->Arg(CULL_OCCLUSION_QUERY);

// 20 children of the root, 20 under each, 24 under each of those.
void BM_TreeAbsolutePositions(benchmark::State &state)
{
	CEmptySceneNode *root = new CEmptySceneNode(nullptr, nullptr, -1);
	u32 count = 0;
	for (u32 a = 0; a < 20; ++a) {
		BenchBoxNode *first = new BenchBoxNode(root, v3(static_cast<f32>(a), 0, 0));
		first->setRotation(v3(0, 10.f * a, 0));
		first->drop();
		for (u32 b = 0; b < 20; ++b) {
			BenchBoxNode *second = new BenchBoxNode(first, v3(0, static_cast<f32>(b), 0));
			second->setScale(v3(1, 2, 1));
			second->drop();
			for (u32 c = 0; c < 24; ++c) {
				BenchBoxNode *third = new BenchBoxNode(second, v3(0, 0, static_cast<f32>(c)));
				third->setRotation(v3(5.f * c, 0, 0));
				third->drop();
				++count;
			}
			++count;
		}
		++count;
	}
	for (auto _ : state)
		root->OnAnimate(0);
	state.counters["nodes"] = count;
	root->drop();
}
BENCHMARK(BM_TreeAbsolutePositions)->Unit(benchmark::kMicrosecond);

// The floor: the same number of 4 x 4 products over a flat array.
void BM_FlatMatrixProducts(benchmark::State &state)
{
	constexpr u32 k_products = 10020;
	std::vector<core::matrix4> relative(k_products), absolute(k_products);
	for (u32 i = 0; i < k_products; ++i)
		relative[i].setTranslation(v3(static_cast<f32>(i), 0, 0));
	core::matrix4 parent;
	parent.setRotationRadians(v3(0.1f, 0.2f, 0.3f));
	for (auto _ : state) {
		for (u32 i = 0; i < k_products; ++i)
			absolute[i].setbyproduct_nocheck(parent, relative[i]);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_FlatMatrixProducts)->Unit(benchmark::kMicrosecond);

void BM_RecalculateViewArea(benchmark::State &state)
{
	CCameraSceneNode camera(nullptr, nullptr, 0, v3(1, 2, 3), v3(10, 5, 40));
	camera.updateMatrices();
	for (auto _ : state) {
		camera.recalculateViewArea();
		benchmark::DoNotOptimize(camera.getViewFrustum()->getBoundingRadius());
	}
}
BENCHMARK(BM_RecalculateViewArea);

// Links made the way the drawing drivers make them.
class BenchLinkingDriver : public video::CNullDriver
{
public:
	BenchLinkingDriver() : CNullDriver(nullptr, core::dimension2d<u32>(800, 600)) {}
	~BenchLinkingDriver() override { removeAllHardwareBuffers(); }
	SHWBufferLink *createHardwareBuffer(const HWBuffer *buffer) override
	{
		SHWBufferLink *link = new SHWBufferLink(buffer);
		registerHardwareBuffer(link);
		updateHardwareBuffer(link);
		return link;
	}
	bool updateHardwareBuffer(SHWBufferLink *link) override
	{
		link->ChangedID = link->Buffer->getChangedID();
		link->LastUsed = 0;
		return true;
	}
	using CNullDriver::updateHardwareBuffer;
};

// One frame: every buffer's link looked up and refreshed, then the frame
// end walks the 5,000 links for expiry.
void BM_HardwareBufferFrame(benchmark::State &state)
{
	BenchLinkingDriver driver;
	std::vector<CVertexBuffer<video::S3DVertex> *> buffers;
	for (u32 i = 0; i < 5000; ++i) {
		auto *buffer = new CVertexBuffer<video::S3DVertex>();
		buffer->Data.resize(600);
		buffer->setHardwareMappingHint(EHM_STATIC);
		buffers.push_back(buffer);
	}
	for (auto _ : state) {
		for (CVertexBuffer<video::S3DVertex> *buffer : buffers)
			driver.updateHardwareBuffer(buffer);
		driver.endScene();
	}
	state.counters["links"] = driver.getHardwareBufferLinkCount();
	for (CVertexBuffer<video::S3DVertex> *buffer : buffers)
		buffer->drop();
}
BENCHMARK(BM_HardwareBufferFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
