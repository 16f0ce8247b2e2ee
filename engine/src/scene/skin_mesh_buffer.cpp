// The skinned mesh's buffer: picking the vertex buffer of the current
// vertex type, its weights, and the switch to tangent vertices.
#include "engine/scene/SSkinMeshBuffer.h"

namespace engine
{
namespace scene
{

SSkinMeshBuffer::SSkinMeshBuffer(video::E_VERTEX_TYPE type) :
	VerticesTangents(new CVertexBuffer<video::S3DVertexTangents>()),
	Vertices2TCoords(new CVertexBuffer<video::S3DVertex2TCoords>()),
	VerticesStandard(new CVertexBuffer<video::S3DVertex>()),
	Indices(new CIndexBuffer<u16>()),
	VertexType(type)
{}

SSkinMeshBuffer::~SSkinMeshBuffer()
{
	VerticesTangents->drop();
	Vertices2TCoords->drop();
	VerticesStandard->drop();
	Indices->drop();
}

IVertexBuffer *SSkinMeshBuffer::getVertexBuffer()
{
	switch (VertexType) {
	case video::EVT_2TCOORDS:
		return Vertices2TCoords;
	case video::EVT_TANGENTS:
		return VerticesTangents;
	default:
		return VerticesStandard;
	}
}

const IVertexBuffer *SSkinMeshBuffer::getVertexBuffer() const
{
	return const_cast<SSkinMeshBuffer *>(this)->getVertexBuffer();
}

void SSkinMeshBuffer::recalculateBoundingBox()
{
	if (!BoundingBoxNeedsRecalculation)
		return;
	BoundingBoxNeedsRecalculation = false;
	const IVertexBuffer *v = getVertexBuffer();
	const u32 n = v->getCount();
	if (n == 0) {
		BoundingBox.reset(0, 0, 0);
		return;
	}
	BoundingBox.reset(v->getPosition(0));
	for (u32 i = 1; i < n; ++i)
		BoundingBox.addInternalPoint(v->getPosition(i));
}

void SSkinMeshBuffer::addWeightBuffer()
{
	WeightBuffer *weights = new WeightBuffer(getVertexBuffer()->getCount());
	switch (VertexType) {
	case video::EVT_2TCOORDS:
		Vertices2TCoords->attachWeightBuffer(weights);
		break;
	case video::EVT_TANGENTS:
		VerticesTangents->attachWeightBuffer(weights);
		break;
	default:
		VerticesStandard->attachWeightBuffer(weights);
		break;
	}
}

WeightBuffer *SSkinMeshBuffer::getWeights() const
{
	switch (VertexType) {
	case video::EVT_2TCOORDS:
		return Vertices2TCoords->getAttachedWeightBuffer();
	case video::EVT_TANGENTS:
		return VerticesTangents->getAttachedWeightBuffer();
	default:
		return VerticesStandard->getAttachedWeightBuffer();
	}
}

namespace
{
template <class T>
void moveIntoTangentRecords(std::vector<T> &from, std::vector<video::S3DVertexTangents> &to)
{
	to.reserve(to.size() + from.size());
	for (const T &v : from)
		to.emplace_back(v.Pos, v.Normal, v.Color, v.TCoords);
	from.clear();
	from.shrink_to_fit();
}
} // namespace

void SSkinMeshBuffer::convertToTangents()
{
	// The weights are per vertex and the vertices keep their order, so
	// they move along; left behind they would be lost with the old
	// records and the mesh would stop animating.
	switch (VertexType) {
	case video::EVT_STANDARD:
		moveIntoTangentRecords(VerticesStandard->Data, VerticesTangents->Data);
		VerticesTangents->attachWeightBuffer(VerticesStandard->releaseWeightBuffer());
		break;
	case video::EVT_2TCOORDS:
		moveIntoTangentRecords(Vertices2TCoords->Data, VerticesTangents->Data);
		VerticesTangents->attachWeightBuffer(Vertices2TCoords->releaseWeightBuffer());
		break;
	default:
		return;
	}
	VertexType = video::EVT_TANGENTS;
}

} // namespace scene
} // namespace engine
