// Vertex records, mesh buffers and static meshes: layouts the drivers
// upload, append with its offsets and its refusal past 16-bit indices,
// bounding boxes, look-up by material, hardware hints and change counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/os/logger.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/scene/SSkinMeshBuffer.h"

using namespace engine;
using namespace engine::scene;
using video::S3DVertex;

namespace
{

S3DVertex vertexAt(f32 x, f32 y, f32 z)
{
	return S3DVertex(x, y, z, 0, 0, 1, video::SColor(0xffffffff), 0, 0);
}

std::vector<S3DVertex> quad(f32 x)
{
	return {vertexAt(x, 1, 1), vertexAt(x + 1, 1, 1), vertexAt(x, 2, 1), vertexAt(x + 1, 2, 2)};
}

const u16 k_quad_indices[] = {0, 1, 2, 2, 1, 3};

// Appends one quad; the result of append.
template <class Buffer>
bool appendQuad(Buffer &b, f32 x)
{
	const std::vector<S3DVertex> v = quad(x);
	return b.append(v.data(), 4, k_quad_indices, 6);
}

std::vector<u16> indicesOf(const IMeshBuffer &b)
{
	const u16 *p = static_cast<const u16 *>(b.getIndexBuffer()->getData());
	return std::vector<u16>(p, p + b.getIndexCount());
}

} // namespace

TEST(VertexRecords, ColourBytesRunBlueGreenRedAlpha)
{
	const S3DVertex v(1, 2, 3, 4, 5, 6, video::SColor(0x44, 0x33, 0x22, 0x11), 7, 8);
	u8 bytes[sizeof(S3DVertex)];
	std::memcpy(bytes, &v, sizeof v);
	EXPECT_EQ(std::vector<u8>(bytes + 24, bytes + 28), (std::vector<u8>{0x11, 0x22, 0x33, 0x44}));
	f32 floats[2];
	std::memcpy(floats, bytes + 28, sizeof floats);
	EXPECT_EQ(floats[0], 7.0f);
	EXPECT_EQ(floats[1], 8.0f);
	EXPECT_EQ(v.Aux, 0);
	// The two bytes after Aux are kept zero.
	EXPECT_EQ(bytes[38] | bytes[39], 0);
}

TEST(VertexRecords, OrderIsLexicographicOverTheFields)
{
	const S3DVertex base(1, 1, 1, 0, 0, 1, video::SColor(5), 0.5f, 0.5f);
	struct OrderCase
	{
		const char *field;
		S3DVertex larger;
	};
	S3DVertex pos = base, normal = base, color = base, tcoord = base, aux = base;
	pos.Pos.Z = 2;
	normal.Normal.X = 0.5f;
	color.Color = video::SColor(6);
	tcoord.TCoords.Y = 0.75f;
	aux.Aux = 1;
	for (const OrderCase &c : {OrderCase{"Pos", pos}, OrderCase{"Normal", normal},
				 OrderCase{"Color", color}, OrderCase{"TCoords", tcoord}, OrderCase{"Aux", aux}}) {
		SCOPED_TRACE(c.field);
		EXPECT_TRUE(base < c.larger);
		EXPECT_FALSE(c.larger < base);
		EXPECT_FALSE(base == c.larger);
	}
	// An earlier field decides before a later one.
	S3DVertex earlier = aux;
	earlier.Pos.X = 0;
	EXPECT_TRUE(earlier < base);
	EXPECT_FALSE(base < base);
}

TEST(MeshBuffer, FreshBufferOfEachVertexType)
{
	const auto check = [](const IMeshBuffer &b, video::E_VERTEX_TYPE type, u32 size) {
		EXPECT_EQ(b.getPrimitiveType(), EPT_TRIANGLES);
		EXPECT_EQ(b.getVertexCount(), 0u);
		EXPECT_EQ(b.getIndexCount(), 0u);
		EXPECT_EQ(b.getBoundingBox(), core::aabbox3d<f32>());
		EXPECT_EQ(b.getVertexBuffer()->getType(), type);
		EXPECT_EQ(b.getVertexBuffer()->getElementSize(), size);
		EXPECT_EQ(b.getVertexBuffer()->getBufferType(), HWBuffer::Kind::Vertex);
		EXPECT_EQ(b.getIndexBuffer()->getType(), video::EIT_16BIT);
		EXPECT_EQ(b.getIndexBuffer()->getElementSize(), 2u);
		EXPECT_EQ(b.getIndexBuffer()->getBufferType(), HWBuffer::Kind::Index);
		for (const HWBuffer *hw : {static_cast<const HWBuffer *>(b.getVertexBuffer()),
					 static_cast<const HWBuffer *>(b.getIndexBuffer())}) {
			EXPECT_EQ(hw->getHardwareMappingHint(), EHM_NEVER);
			EXPECT_EQ(hw->getChangedID(), 1u);
			EXPECT_EQ(hw->Link, nullptr);
		}
		EXPECT_EQ(b.getVertexBuffer()->getWeightBuffer(), nullptr);
		EXPECT_FALSE(b.getMaterial() != video::IdentityMaterial);
	};
	CMeshBuffer<video::S3DVertex> standard;
	CMeshBuffer<video::S3DVertex2TCoords> two;
	CMeshBuffer<video::S3DVertexTangents> tangents;
	check(standard, video::EVT_STANDARD, 40);
	check(two, video::EVT_2TCOORDS, 48);
	check(tangents, video::EVT_TANGENTS, 64);
	EXPECT_EQ(standard.Vertices->getReferenceCount(), 1);
	EXPECT_EQ(standard.Indices->getReferenceCount(), 1);
}

TEST(MeshBuffer, AppendOffsetsIndicesByTheVerticesHeld)
{
	CMeshBuffer<S3DVertex> b;
	ASSERT_TRUE(appendQuad(b, 5));
	EXPECT_EQ(indicesOf(b), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
	ASSERT_TRUE(appendQuad(b, 5));
	EXPECT_EQ(b.getVertexCount(), 8u);
	EXPECT_EQ(indicesOf(b), (std::vector<u16>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
	EXPECT_EQ(b.getPrimitiveCount(), 4u);
	// Neither counter moves: uploading again is the caller's decision.
	EXPECT_EQ(b.Vertices->getChangedID(), 1u);
	EXPECT_EQ(b.Indices->getChangedID(), 1u);

	// Appending the buffer's own vertices changes nothing.
	const std::vector<S3DVertex> before = b.Vertices->Data;
	const core::aabbox3d<f32> box = b.getBoundingBox();
	EXPECT_FALSE(b.append(b.Vertices->Data.data(), 8, k_quad_indices, 6));
	EXPECT_EQ(b.Vertices->Data, before);
	EXPECT_EQ(b.getIndexCount(), 12u);
	EXPECT_EQ(b.getBoundingBox(), box);
}

TEST(MeshBuffer, AppendKeepsTheOriginUntilTheBoxIsRecalculated)
{
	CMeshBuffer<S3DVertex> b;
	appendQuad(b, 5); // x from 5 to 6
	EXPECT_EQ(b.getBoundingBox(), core::aabbox3d<f32>(0, 0, 0, 6, 2, 2));
	b.recalculateBoundingBox();
	EXPECT_EQ(b.getBoundingBox(), core::aabbox3d<f32>(5, 1, 1, 6, 2, 2));

	CMeshBuffer<S3DVertex> empty;
	empty.setBoundingBox(core::aabbox3d<f32>(1, 2, 3, 4, 5, 6));
	empty.recalculateBoundingBox();
	EXPECT_EQ(empty.getBoundingBox(), core::aabbox3d<f32>());
}

TEST(MeshBuffer, NonFinitePositionsGiveNaNOrInfiniteBoxesAndNoCrash)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	CMeshBuffer<S3DVertex> b;
	const S3DVertex v[3] = {vertexAt(nan, 1, 1), vertexAt(2, inf, 1), vertexAt(3, 3, -inf)};
	const u16 idx[3] = {0, 1, 2};
	ASSERT_TRUE(b.append(v, 3, idx, 3));
	// Growing ignores a NaN component; infinities widen the box.
	EXPECT_EQ(b.getBoundingBox(), core::aabbox3d<f32>(0, 0, -inf, 3, inf, 1));
	// Starting from a NaN vertex leaves NaN in that component.
	b.recalculateBoundingBox();
	EXPECT_TRUE(std::isnan(b.getBoundingBox().MinEdge.X));
	EXPECT_EQ(b.getBoundingBox().MaxEdge.Y, inf);
}

// The engine's log lines while it exists, each ending in a newline.
class MeshLogLines : public IEventReceiver
{
public:
	MeshLogLines() { Logger = os::Printer::acquireLogger(this, ELL_DEBUG); }
	~MeshLogLines() override { Logger->drop(); }
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT)
			return false;
		Text += std::string(event.LogEvent.Text) + "\n";
		Levels.push_back(event.LogEvent.Level);
		return true;
	}
	std::string Text;
	std::vector<ELOG_LEVEL> Levels;

private:
	ILogger *Logger;
};

TEST(MeshBuffer, AppendPastSixteenBitIndicesIsRefusedWhole)
{
	CMeshBuffer<S3DVertex> b;
	std::vector<S3DVertex> many(65000, vertexAt(1, 1, 1));
	std::vector<u16> idx(65000);
	for (u32 i = 0; i < idx.size(); ++i)
		idx[i] = static_cast<u16>(i);
	ASSERT_TRUE(b.append(many.data(), 65000, idx.data(), 65000));
	const core::aabbox3d<f32> box = b.getBoundingBox();

	std::vector<S3DVertex> more(1000, vertexAt(9, 9, 9));
	MeshLogLines lines;
	EXPECT_FALSE(b.append(more.data(), 1000, idx.data(), 1000));
	ASSERT_EQ(lines.Levels, std::vector<ELOG_LEVEL>{ELL_WARNING});
	const std::string log = lines.Text;
	EXPECT_EQ(b.getVertexCount(), 65000u);
	EXPECT_EQ(b.getIndexCount(), 65000u);
	EXPECT_EQ(b.getBoundingBox(), box);
	EXPECT_NE(log.find("65000"), std::string::npos) << log;
	EXPECT_NE(log.find("1000"), std::string::npos) << log;
	EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

	// Up to the last addressable vertex is fine, and its index is 65535.
	std::vector<S3DVertex> rest(536, vertexAt(2, 2, 2));
	const u16 last[1] = {535};
	EXPECT_TRUE(b.append(rest.data(), 536, last, 1));
	EXPECT_EQ(b.getVertexCount(), 65536u);
	EXPECT_EQ(indicesOf(b).back(), 65535);
}

TEST(MeshBuffer, PrimitiveCountsFollowTheType)
{
	struct PrimitiveCase
	{
		E_PRIMITIVE_TYPE type;
		u32 indices;
		u32 primitives;
	};
	const PrimitiveCase cases[] = {
			{EPT_POINTS, 7, 7}, {EPT_LINE_STRIP, 7, 6}, {EPT_LINE_LOOP, 7, 7},
			{EPT_LINES, 7, 3}, {EPT_TRIANGLE_STRIP, 7, 5}, {EPT_TRIANGLE_FAN, 7, 5},
			{EPT_TRIANGLES, 7, 2}, {EPT_POINT_SPRITES, 7, 7},
			// Too few indices make no primitive, never a wrapped count.
			{EPT_LINE_STRIP, 0, 0}, {EPT_TRIANGLE_STRIP, 1, 0}, {EPT_TRIANGLES, 2, 0},
			{E_PRIMITIVE_TYPE(8), 7, 0},
	};
	for (const PrimitiveCase &c : cases) {
		CMeshBuffer<S3DVertex> b;
		b.Indices->Data.assign(c.indices, 0);
		b.setPrimitiveType(c.type);
		EXPECT_EQ(b.getPrimitiveType(), c.type);
		EXPECT_EQ(b.getPrimitiveCount(), c.primitives) << "type " << u32(c.type);
	}
}

namespace
{

// A mesh of three buffers; the caller's references are dropped at once.
struct ThreeBufferMesh
{
	ThreeBufferMesh()
	{
		for (int i = 0; i < 3; ++i) {
			buffers[i] = new CMeshBuffer<S3DVertex>();
			mesh->addMeshBuffer(buffers[i]);
			buffers[i]->drop();
		}
	}
	~ThreeBufferMesh() { mesh->drop(); }
	SMesh *mesh = new SMesh();
	CMeshBuffer<S3DVertex> *buffers[3];
};

} // namespace

TEST(Mesh, BoxMergesTheBuffersThatHaveOne)
{
	ThreeBufferMesh m;
	m.mesh->recalculateBoundingBox();
	EXPECT_EQ(m.mesh->getBoundingBox(), core::aabbox3d<f32>());
	m.buffers[1]->setBoundingBox(core::aabbox3d<f32>(1, 1, 1, 2, 2, 2));
	m.mesh->setBoundingBox(core::aabbox3d<f32>(-5, -5, -5, 5, 5, 5));
	m.mesh->recalculateBoundingBox();
	EXPECT_EQ(m.mesh->getBoundingBox(), core::aabbox3d<f32>(1, 1, 1, 2, 2, 2));
	m.buffers[2]->setBoundingBox(core::aabbox3d<f32>(-1, 3, 1.5f, 0, 4, 1.5f));
	m.mesh->recalculateBoundingBox();
	EXPECT_EQ(m.mesh->getBoundingBox(), core::aabbox3d<f32>(-1, 1, 1, 2, 4, 2));

	SMesh *none = new SMesh();
	none->setBoundingBox(core::aabbox3d<f32>(1, 1, 1, 2, 2, 2));
	none->recalculateBoundingBox();
	EXPECT_EQ(none->getBoundingBox(), core::aabbox3d<f32>());
	none->drop();
}

TEST(Mesh, BuffersSlotsAndLookUpByMaterial)
{
	ThreeBufferMesh m;
	EXPECT_EQ(m.mesh->getMeshBufferCount(), 3u);
	EXPECT_EQ(m.buffers[0]->getReferenceCount(), 1); // the mesh's only
	for (u32 i = 0; i < 3; ++i) {
		EXPECT_EQ(m.mesh->getMeshBuffer(i), m.buffers[i]);
		EXPECT_EQ(m.mesh->getTextureSlot(i), i);
	}
	EXPECT_EQ(m.mesh->getMeshBuffer(3), nullptr);
	EXPECT_THROW(m.mesh->getTextureSlot(3), std::out_of_range);

	// Buffers 0 and 2 carry equal materials: the later one is found.
	m.buffers[0]->getMaterial().Thickness = 4;
	m.buffers[1]->getMaterial().Thickness = 5;
	m.buffers[2]->getMaterial().Thickness = 4;
	video::SMaterial wanted;
	wanted.Thickness = 4;
	EXPECT_EQ(m.mesh->getMeshBuffer(wanted), m.buffers[2]);
	wanted.Thickness = 6;
	EXPECT_EQ(m.mesh->getMeshBuffer(wanted), nullptr);

	EXPECT_EQ(m.mesh->getMeshType(), EMK_STATIC);
	EXPECT_EQ(m.mesh->getTrackCount(), 0u);
	EXPECT_EQ(m.mesh->getTrackNumber("walk"), std::nullopt);
	EXPECT_FALSE(m.mesh->needsHwSkinning());
}

TEST(Mesh, HintsAndChangeCountersReachTheChosenBuffers)
{
	struct HintCase
	{
		E_BUFFER_TYPE buffer;
		bool vertex;
		bool index;
	};
	const HintCase cases[] = {
			{EBT_NONE, false, false},
			{EBT_VERTEX, true, false},
			{EBT_INDEX, false, true},
			{EBT_VERTEX_AND_INDEX, true, true},
			{E_BUFFER_TYPE(7), false, false},
	};
	for (const HintCase &c : cases) {
		SCOPED_TRACE(u32(c.buffer));
		ThreeBufferMesh m;
		m.mesh->setHardwareMappingHint(EHM_DYNAMIC, c.buffer);
		m.mesh->setDirty(c.buffer);
		for (CMeshBuffer<S3DVertex> *b : m.buffers) {
			EXPECT_EQ(b->Vertices->getHardwareMappingHint(), c.vertex ? EHM_DYNAMIC : EHM_NEVER);
			EXPECT_EQ(b->Indices->getHardwareMappingHint(), c.index ? EHM_DYNAMIC : EHM_NEVER);
			EXPECT_EQ(b->Vertices->getChangedID(), c.vertex ? 2u : 1u);
			EXPECT_EQ(b->Indices->getChangedID(), c.index ? 2u : 1u);
		}
	}
	// One buffer alone: the client marks only moved vertices dirty.
	CMeshBuffer<S3DVertex> b;
	b.setDirty(EBT_VERTEX);
	b.setHardwareMappingHint(EHM_STATIC, EBT_INDEX);
	EXPECT_EQ(b.Vertices->getChangedID(), 2u);
	EXPECT_EQ(b.Indices->getChangedID(), 1u);
	EXPECT_EQ(b.Indices->getHardwareMappingHint(), EHM_STATIC);
	EXPECT_EQ(b.Vertices->getHardwareMappingHint(), EHM_NEVER);
}

TEST(Mesh, SoftwareSkinningSavesTheRestPoseOnce)
{
	// Without weights nothing happens.
	CVertexBuffer<S3DVertex> *plain = new CVertexBuffer<S3DVertex>();
	plain->setHardwareMappingHint(EHM_STATIC);
	plain->useSwSkinning();
	EXPECT_FALSE(plain->usesSwSkinning());
	EXPECT_EQ(plain->getHardwareMappingHint(), EHM_STATIC);
	plain->drop();

	SSkinMeshBuffer *skin = new SSkinMeshBuffer();
	skin->VerticesStandard->Data = {vertexAt(1, 0, 0), vertexAt(2, 0, 0)};
	skin->addWeightBuffer();
	WeightBuffer *weights = skin->getWeights();
	weights->addWeight(1, 0, 1.0f);
	weights->finalize();
	IVertexBuffer *vb = skin->getVertexBuffer();
	EXPECT_EQ(vb->getWeightBuffer(), weights);

	vb->useSwSkinning();
	EXPECT_EQ(vb->getWeightBuffer(), nullptr); // the driver must not skin
	EXPECT_EQ(skin->getWeights(), weights);    // software skinning still can
	EXPECT_EQ(vb->getHardwareMappingHint(), EHM_STREAM);
	ASSERT_TRUE(weights->hasStaticPose());

	// A second call does not overwrite the saved pose with moved vertices.
	vb->getPosition(1) = core::vector3d<f32>(50, 0, 0);
	vb->useSwSkinning();
	weights->resetToStaticPose(vb);
	EXPECT_EQ(vb->getPosition(1), core::vector3d<f32>(2, 0, 0));
	skin->drop();
}
