// The B3D reader walks the chunk tree once, over the file's bytes in
// memory: a model is a few hundred thousand small fields, and a call into
// the file object per field cost more than the rest of the load. Every
// record read is checked for a full read, so a file cut short fails
// instead of leaving fields unset, and the node nesting is bounded so a
// hostile file cannot exhaust the stack.
#include "engine/scene/CB3DMeshFileLoader.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/file_extension.h"
#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"
#include "engine/scene/SSkinMeshBuffer.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{
namespace
{

// Beyond this a file is refused rather than recursed into.
constexpr u32 k_b3d_max_node_depth = 256;

// Vertex and triangle runs are copied as they lie: the file's numbers are
// little-endian, as are the machines we build for.
static_assert(std::endian::native == std::endian::little);

template <class Channel>
void appendB3dKeyFrames(Channel &into, const Channel &more)
{
	into.frames.insert(into.frames.end(), more.frames.begin(), more.frames.end());
}

struct SB3dChunk
{
	c8 name[4];
	// Wide: a size near 2^31 plus its header must not wrap.
	s64 length;
	s64 startposition;
};

struct SB3dTexture
{
	std::string TextureName;
	s32 Flags = 0;
	s32 Blend = 0;
	f32 Xpos = 0, Ypos = 0, Xscale = 0, Yscale = 0, Angle = 0;
};

struct SB3dMaterial
{
	video::SMaterial Material;
	f32 red = 1, green = 1, blue = 1, alpha = 1;
	f32 shininess = 0;
	s32 blend = 1;
	s32 fx = 0;
	std::optional<u16> Textures[4];
};

// The reader's own failure: already logged, unwinds to createMesh.
struct B3dLoadFailed
{
};

// Row-major 4x4 with points as rows: p' = p * M.
struct B3dMatrix
{
	f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

	B3dMatrix operator*(const B3dMatrix &parent) const
	{
		B3dMatrix r;
		for (int i = 0; i < 4; ++i)
			for (int j = 0; j < 4; ++j) {
				f32 s = 0;
				for (int k = 0; k < 4; ++k)
					s += m[i * 4 + k] * parent.m[k * 4 + j];
				r.m[i * 4 + j] = s;
			}
		return r;
	}
	core::vector3d<f32> point(const core::vector3d<f32> &p) const
	{
		return {p.X * m[0] + p.Y * m[4] + p.Z * m[8] + m[12],
				p.X * m[1] + p.Y * m[5] + p.Z * m[9] + m[13],
				p.X * m[2] + p.Y * m[6] + p.Z * m[10] + m[14]};
	}
	core::vector3d<f32> direction(const core::vector3d<f32> &p) const
	{
		return {p.X * m[0] + p.Y * m[4] + p.Z * m[8], p.X * m[1] + p.Y * m[5] + p.Z * m[9],
				p.X * m[2] + p.Y * m[6] + p.Z * m[10]};
	}
};

core::vector3d<f32> b3dUnitOrZero(const core::vector3d<f32> &v)
{
	const f32 len = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
	if (len == 0 || !std::isfinite(len))
		return v;
	return {v.X / len, v.Y / len, v.Z / len};
}

u32 b3dColorChannel(f32 c)
{
	const f32 v = std::floor(c * 255.0f + 0.5f);
	if (!std::isfinite(v))
		return 0;
	// The low 8 bits of the integer, as the format's writers expect.
	const s64 i = v > 1e12f ? 0 : v < -1e12f ? 0 : static_cast<s64>(v);
	return static_cast<u32>(i) & 0xFF;
}

class B3DMeshReader
{
public:
	explicit B3DMeshReader(io::IReadFile *file) :
		Builder(SkinnedMesh::SourceFormat::B3D), File(file), FileName(file->getFileName().c_str())
	{}

	SkinnedMesh *load();

private:
	void fail(const char *message)
	{
		os::Printer::log(message, FileName.c_str(), ELL_ERROR);
		throw B3dLoadFailed();
	}
	// Takes the file's bytes from its position on: the memory file's own
	// buffer, or one read of the rest of a file on disk.
	void takeBytes();
	s64 position() const { return Base + static_cast<s64>(Pos); }
	void readBytes(void *out, size_t n)
	{
		if (Size - Pos < n)
			fail("Unexpected end of file in b3d model");
		std::memcpy(out, Data + Pos, n);
		Pos += n;
	}
	s32 readS32()
	{
		if (Size - Pos < 4)
			fail("Unexpected end of file in b3d model");
		const u8 *b = Data + Pos;
		Pos += 4;
		return static_cast<s32>(static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 |
				static_cast<u32>(b[2]) << 16 | static_cast<u32>(b[3]) << 24);
	}
	f32 readF32()
	{
		const s32 i = readS32();
		f32 f;
		std::memcpy(&f, &i, 4);
		return f;
	}
	core::vector3d<f32> readVec3()
	{
		const f32 x = readF32();
		const f32 y = readF32();
		const f32 z = readF32();
		return {x, y, z};
	}
	// Up to the terminating zero or the end of the file.
	std::string readString()
	{
		const u8 *start = Data + Pos;
		const void *zero = std::memchr(start, 0, Size - Pos);
		const size_t length = zero ? static_cast<size_t>(static_cast<const u8 *>(zero) - start) : Size - Pos;
		Pos += zero ? length + 1 : length;
		return std::string(reinterpret_cast<const c8 *>(start), length);
	}
	s64 chunkEnd() const { return Stack.back().startposition + Stack.back().length; }
	bool inChunk() const { return position() < chunkEnd(); }
	// Reads and pushes the next child header inside the innermost chunk.
	void pushChild();
	void skipChunk(const char *message);

	void readChunkTEXS();
	void readChunkBRUS();
	void readChunkNODE(SkinnedMesh::SJoint *parent, const B3dMatrix *parentGlobal, u32 depth);
	void readChunkMESH(SkinnedMesh::SJoint *joint, const B3dMatrix &global);
	void readChunkVRTS(const B3dMatrix &global);
	void readChunkTRIS(s32 meshBrushID);
	void readChunkBONE(SkinnedMesh::SJoint *joint);
	void readChunkKEYS(SkinnedMesh::SJoint *joint);
	void readChunkANIM();
	void switchTo2TCoords(u32 bufferIndex);
	void applyBrush(video::S3DVertex2TCoords &v, const SB3dMaterial &brush) const;

	std::vector<SB3dChunk> Stack;
	std::vector<SB3dTexture> Textures;
	std::vector<SB3dMaterial> Materials;
	std::vector<video::S3DVertex2TCoords> BaseVertices;
	// Per loaded vertex: its copy's index in the buffer holding it, and
	// that buffer (-1, -1 until a triangle uses it).
	std::vector<std::pair<s32, s32>> VerticesLinkIndex;
	// Per joint: its entry in the first track's keys, once it has one.
	std::unordered_map<u32, size_t> JointKeysEntry;
	SkinnedMeshBuilder Builder;
	io::IReadFile *File;
	std::string FileName;
	// The bytes from the file's starting position, which is Base.
	const u8 *Data = nullptr;
	size_t Size = 0;
	size_t Pos = 0;
	s64 Base = 0;
	std::vector<u8> OwnBytes;
	u32 VerticesStart = 0;
	bool NormalsInFile = false;
	bool HasVertexColors = false;
	bool ShowWarning = true;
};

void B3DMeshReader::takeBytes()
{
	const long start = File->getPos();
	const long size = File->getSize();
	Base = start > 0 ? start : 0;
	const size_t rest = size > Base ? static_cast<size_t>(size - Base) : 0;
	if (const auto *memory = dynamic_cast<const io::IMemoryReadFile *>(File)) {
		Data = static_cast<const u8 *>(memory->getBuffer()) + Base;
		Size = rest;
		return;
	}
	OwnBytes.resize(rest);
	Size = File->read(OwnBytes.data(), rest);
	Data = OwnBytes.data();
}

void B3DMeshReader::pushChild()
{
	const s64 left = chunkEnd() - position();
	c8 tag[4];
	readBytes(tag, 4);
	const s32 size = readS32();
	if (size < 0 || left < static_cast<s64>(size) + 8)
		fail("Invalid chunk size");
	SB3dChunk chunk;
	std::memcpy(chunk.name, tag, 4);
	chunk.length = static_cast<s64>(size) + 8;
	chunk.startposition = position() - 8;
	Stack.push_back(chunk);
}

void B3DMeshReader::skipChunk(const char *message)
{
	os::Printer::log(message, ELL_INFORMATION);
	const s64 end = chunkEnd();
	if (end > Base + static_cast<s64>(Size))
		fail("Unexpected end of file in b3d model");
	Pos = static_cast<size_t>(end - Base);
}

bool b3dTag(const SB3dChunk &c, const char *tag)
{
	return std::memcmp(c.name, tag, 4) == 0;
}

SkinnedMesh *B3DMeshReader::load()
{
	takeBytes();
	c8 tag[4];
	readBytes(tag, 4);
	const s32 chunkSize = readS32();
	if (chunkSize < 0 || static_cast<s64>(Size) < static_cast<s64>(chunkSize) + 8)
		fail("Invalid chunk size");
	if (std::memcmp(tag, "BB3D", 4) != 0)
		fail("File is not a b3d file. Loading failed (No header found)");
	SB3dChunk top;
	std::memcpy(top.name, tag, 4);
	top.length = static_cast<s64>(chunkSize) + 8;
	top.startposition = position() - 8;
	Stack.push_back(top);
	readS32(); // version

	while (inChunk()) {
		pushChild();
		const SB3dChunk &c = Stack.back();
		if (b3dTag(c, "TEXS"))
			readChunkTEXS();
		else if (b3dTag(c, "BRUS"))
			readChunkBRUS();
		else if (b3dTag(c, "NODE")) {
			readChunkNODE(nullptr, nullptr, 1);
			continue; // popped its own chunk
		} else
			skipChunk("Unknown chunk found in mesh base - skipping");
		Stack.pop_back();
	}
	return std::move(Builder).finalize();
}

void B3DMeshReader::readChunkTEXS()
{
	while (inChunk()) {
		SB3dTexture t;
		t.TextureName = readString();
		for (c8 &ch : t.TextureName)
			if (ch == '\\')
				ch = '/';
		t.Flags = readS32();
		t.Blend = readS32();
		t.Xpos = readF32();
		t.Ypos = readF32();
		t.Xscale = readF32();
		t.Yscale = readF32();
		t.Angle = readF32();
		Textures.push_back(std::move(t));
	}
}

void B3DMeshReader::readChunkBRUS()
{
	const u32 n = static_cast<u32>(readS32());
	const u32 k = n < 4 ? n : 4;
	while (inChunk()) {
		readString();
		SB3dMaterial b;
		b.red = readF32();
		b.green = readF32();
		b.blue = readF32();
		b.alpha = readF32();
		b.shininess = readF32();
		b.blend = readS32();
		b.fx = readS32();
		for (u32 i = 0; i < k; ++i) {
			const s32 id = readS32();
			if (id >= 0) {
				const u16 low = static_cast<u16>(id);
				if (low < Textures.size())
					b.Textures[i] = low;
			}
		}
		// The remaining ids are read one by one: n comes from the file and
		// is bounded only by the chunk, which readS32 checks byte by byte.
		for (u32 i = k; i < n; ++i) {
			const s32 id = readS32();
			if (ShowWarning && id != -1) {
				os::Printer::log("Too many textures used in one material", FileName.c_str(), ELL_WARNING);
				ShowWarning = false;
			}
		}
		if (b.Textures[0] && (Textures[*b.Textures[0]].Flags & 0x10000))
			std::swap(b.Textures[0], b.Textures[1]);
		for (s32 i = static_cast<s32>(k) - 1; i >= 1; --i)
			for (s32 j = i - 1; j <= static_cast<s32>(k) - 2; ++j)
				if (b.Textures[j + 1] && !b.Textures[j]) {
					b.Textures[j] = b.Textures[j + 1];
					b.Textures[j + 1].reset();
				}
		video::SMaterial &m = b.Material;
		if (b.Textures[1]) {
			m.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
			m.DepthWrite = video::EZW_OFF;
		} else if (b.Textures[0] && (Textures[*b.Textures[0]].Flags & 2)) {
			m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
			m.DepthWrite = video::EZW_OFF;
		} else if (b.Textures[0] && (Textures[*b.Textures[0]].Flags & 4)) {
			m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
		} else if (b.alpha == 1.0f) {
			m.MaterialType = video::EMT_SOLID;
		} else {
			m.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
			m.DepthWrite = video::EZW_OFF;
		}
		if (b.fx & 16)
			m.BackfaceCulling = false;
		if (b.fx & 32) {
			m.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
			m.DepthWrite = video::EZW_OFF;
		}
		Materials.push_back(b);
	}
}

void B3DMeshReader::readChunkNODE(SkinnedMesh::SJoint *parent, const B3dMatrix *parentGlobal, u32 depth)
{
	if (depth > k_b3d_max_node_depth)
		fail("Nodes nested too deep in b3d model");
	SkinnedMesh::SJoint *joint = Builder.addJoint(parent);
	joint->name = readString();
	const core::vector3d<f32> position = readVec3();
	const core::vector3d<f32> scale = readVec3();
	f32 r[4];
	for (f32 &c : r)
		c = readF32();
	core::Transform t;
	t.translation = position;
	t.rotation = core::quaternion(r[1], r[2], r[3], r[0]);
	t.scale = scale;
	joint->localTransform = t;

	f32 len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
	// A zero rotation turns nothing, as the joint's own transform reads it.
	if (len == 0) {
		r[0] = 1;
		len = 1;
	}
	const f32 w = r[0] / len, x = r[1] / len, y = r[2] / len, z = r[3] / len;
	B3dMatrix local;
	const f32 sx = scale.X, sy = scale.Y, sz = scale.Z;
	const f32 rows[16] = {
		(1 - 2 * y * y - 2 * z * z) * sx, (2 * x * y - 2 * w * z) * sx, (2 * x * z + 2 * w * y) * sx, 0,
		(2 * x * y + 2 * w * z) * sy, (1 - 2 * x * x - 2 * z * z) * sy, (2 * y * z - 2 * w * x) * sy, 0,
		(2 * x * z - 2 * w * y) * sz, (2 * y * z + 2 * w * x) * sz, (1 - 2 * x * x - 2 * y * y) * sz, 0,
		position.X, position.Y, position.Z, 1};
	std::memcpy(local.m, rows, sizeof(rows));
	const B3dMatrix global = parentGlobal ? local * *parentGlobal : local;

	while (inChunk()) {
		pushChild();
		const SB3dChunk &c = Stack.back();
		if (b3dTag(c, "NODE")) {
			readChunkNODE(joint, &global, depth + 1);
			continue;
		}
		if (b3dTag(c, "MESH"))
			readChunkMESH(joint, global);
		else if (b3dTag(c, "BONE"))
			readChunkBONE(joint);
		else if (b3dTag(c, "KEYS"))
			readChunkKEYS(joint);
		else if (b3dTag(c, "ANIM"))
			readChunkANIM();
		else
			skipChunk("Unknown chunk found in node chunk - skipping");
		Stack.pop_back();
	}
	Stack.pop_back();
}

void B3DMeshReader::readChunkMESH(SkinnedMesh::SJoint *, const B3dMatrix &global)
{
	VerticesStart = static_cast<u32>(BaseVertices.size());
	const s32 brushID = readS32();
	NormalsInFile = false;
	HasVertexColors = false;
	while (inChunk()) {
		pushChild();
		const SB3dChunk &c = Stack.back();
		if (b3dTag(c, "VRTS"))
			readChunkVRTS(global);
		else if (b3dTag(c, "TRIS"))
			readChunkTRIS(brushID);
		else
			skipChunk("Unknown chunk found in mesh - skipping");
		Stack.pop_back();
	}
}

void B3DMeshReader::readChunkVRTS(const B3dMatrix &global)
{
	const s32 flags = readS32();
	const u32 sets = static_cast<u32>(readS32());
	const u32 setSize = static_cast<u32>(readS32());
	if (sets > 2 || setSize >= 4)
		fail("tex_coord_sets or tex_coord_set_size too big");
	if (flags & 1)
		NormalsInFile = true;
	if (flags & 2)
		HasVertexColors = true;
	const u32 floats = 3 + ((flags & 1) ? 3 : 0) + ((flags & 2) ? 4 : 0) + sets * setSize;
	const u64 room = static_cast<u64>(Stack.back().length) / 4 / floats + 1;
	BaseVertices.reserve(BaseVertices.size() + room);
	VerticesLinkIndex.reserve(VerticesLinkIndex.size() + room);
	// Where each part of a vertex lies among its floats.
	const u32 normalAt = 3;
	const u32 colorAt = normalAt + ((flags & 1) ? 3 : 0);
	const u32 coordsAt = colorAt + ((flags & 2) ? 4 : 0);
	// Without colours every vertex is opaque white: converted once.
	const video::SColor white(255, 255, 255, 255);
	f32 in[16];
	while (inChunk()) {
		// One bounds check and one copy a vertex: the fields one by one
		// cost a quarter of a large model's load.
		readBytes(in, floats * 4);
		video::S3DVertex2TCoords v;
		v.Pos = global.point({in[0], in[1], in[2]});
		v.Normal = (flags & 1) ? b3dUnitOrZero(global.direction({in[normalAt], in[normalAt + 1], in[normalAt + 2]}))
				       : core::vector3d<f32>(0, 0, 0);
		v.Color = (flags & 2) ? video::SColor(b3dColorChannel(in[colorAt + 3]), b3dColorChannel(in[colorAt]),
						b3dColorChannel(in[colorAt + 1]), b3dColorChannel(in[colorAt + 2]))
				      : white;
		if (sets >= 1 && setSize >= 2)
			v.TCoords.set(in[coordsAt], in[coordsAt + 1]);
		if (sets == 2 && setSize >= 2)
			v.TCoords2.set(in[coordsAt + setSize], in[coordsAt + setSize + 1]);
		BaseVertices.push_back(v);
		VerticesLinkIndex.emplace_back(-1, -1);
	}
}

void B3DMeshReader::switchTo2TCoords(u32 bufferIndex)
{
	SkinnedMesh &mesh = Builder.getMesh();
	SSkinMeshBuffer *old = mesh.Buffers[bufferIndex];
	SSkinMeshBuffer *wide = new SSkinMeshBuffer(video::EVT_2TCOORDS);
	wide->Material = old->Material;
	try {
		for (const video::S3DVertex &v : old->VerticesStandard->Data) {
			video::S3DVertex2TCoords w;
			static_cast<video::S3DVertex &>(w) = v;
			w.Aux = 0;
			wide->Vertices2TCoords->Data.push_back(w);
		}
		wide->Indices->Data = old->Indices->Data;
	} catch (...) {
		wide->drop();
		throw;
	}
	mesh.Buffers[bufferIndex] = wide;
	old->drop();
}

void B3DMeshReader::applyBrush(video::S3DVertex2TCoords &v, const SB3dMaterial &brush) const
{
	if (HasVertexColors) {
		if (v.Color.getAlpha() == 255) {
			const f32 a = brush.alpha * 255.0f;
			const u32 alpha = std::isfinite(a) && a > 0 && a < 256 ? static_cast<u32>(a) : a >= 256 ? 255 : 0;
			v.Color = video::SColor((v.Color.color & 0x00FFFFFF) | (alpha << 24));
		}
	} else {
		v.Color = video::SColor(b3dColorChannel(brush.alpha), b3dColorChannel(brush.red),
				b3dColorChannel(brush.green), b3dColorChannel(brush.blue));
	}
	if (brush.Textures[0]) {
		const SB3dTexture &t = Textures[*brush.Textures[0]];
		v.TCoords.X *= t.Xscale;
		v.TCoords.Y *= t.Yscale;
	}
}

void B3DMeshReader::readChunkTRIS(s32 meshBrushID)
{
	SSkinMeshBuffer *buffer = Builder.addMeshBuffer();
	const u32 bufferIndex = Builder.getMesh().getMeshBufferCount() - 1;
	if (meshBrushID != -1) {
		if (meshBrushID < 0 || static_cast<size_t>(meshBrushID) >= Materials.size())
			fail("Illegal brush ID found");
		buffer->Material = Materials[meshBrushID].Material;
	}
	const s32 triangleBrushID = readS32();
	const SB3dMaterial *brush = nullptr;
	if (triangleBrushID != -1) {
		if (triangleBrushID < 0 || static_cast<size_t>(triangleBrushID) >= Materials.size())
			fail("Illegal material index found");
		brush = &Materials[triangleBrushID];
		buffer->Material = brush->Material;
	}
	Builder.getMesh().Buffers[bufferIndex]->Indices->Data.reserve(static_cast<size_t>(Stack.back().length / 4 + 1));
	bool sharedWarning = false;
	const s32 thisBuffer = static_cast<s32>(bufferIndex);
	const s64 loaded = static_cast<s64>(BaseVertices.size());
	while (inChunk()) {
		s32 raw[3];
		readBytes(raw, sizeof(raw));
		u16 corners[3];
		for (int c = 0; c < 3; ++c) {
			const s64 v = static_cast<s64>(raw[c]) + VerticesStart;
			if (v < VerticesStart || v >= loaded)
				fail("Illegal vertex index found");
			auto &link = VerticesLinkIndex[v];
			if (link.second == thisBuffer) {
				corners[c] = static_cast<u16>(link.first);
				continue;
			}
			if (link.second != -1) {
				link = {-1, -1};
				sharedWarning = true;
			}
			SSkinMeshBuffer *b = Builder.getMesh().Buffers[bufferIndex];
			video::S3DVertex2TCoords vertex = BaseVertices[v];
			if (brush)
				applyBrush(vertex, *brush);
			if ((BaseVertices[v].TCoords2.X != 0 || BaseVertices[v].TCoords2.Y != 0) &&
					b->getVertexType() == video::EVT_STANDARD) {
				switchTo2TCoords(bufferIndex);
				b = Builder.getMesh().Buffers[bufferIndex];
			}
			u32 count;
			if (b->getVertexType() == video::EVT_2TCOORDS) {
				b->Vertices2TCoords->Data.push_back(vertex);
				count = static_cast<u32>(b->Vertices2TCoords->Data.size());
			} else {
				b->VerticesStandard->Data.push_back(vertex);
				count = static_cast<u32>(b->VerticesStandard->Data.size());
			}
			// 16-bit indices: a copy past them would be drawn as another
			// vertex.
			if (count > MAX_VERTICES_PER_MESH_BUFFER)
				fail("Too many vertices in one b3d mesh buffer");
			link = {static_cast<s32>(count - 1), static_cast<s32>(bufferIndex)};
			corners[c] = static_cast<u16>(count - 1);
		}
		auto &idx = Builder.getMesh().Buffers[bufferIndex]->Indices->Data;
		idx.insert(idx.end(), corners, corners + 3);
	}
	if (sharedWarning)
		os::Printer::log("B3dMeshReader: Warning, different meshbuffers linking to the same vertex, "
				 "this will cause problems with animated meshes",
				ELL_INFORMATION);
	if (NormalsInFile)
		return;
	SSkinMeshBuffer *b = Builder.getMesh().Buffers[bufferIndex];
	auto recompute = [&](auto &verts) {
		const auto &idx = b->Indices->Data;
		for (size_t i = 0; i + 2 < idx.size(); i += 3) {
			auto &p0 = verts[idx[i]], &p1 = verts[idx[i + 1]], &p2 = verts[idx[i + 2]];
			const core::vector3d<f32> n = b3dUnitOrZero((p1.Pos - p0.Pos).crossProduct(p2.Pos - p0.Pos));
			p0.Normal += n;
			p1.Normal += n;
			p2.Normal += n;
		}
		for (auto &v : verts)
			v.Normal = b3dUnitOrZero(v.Normal);
	};
	if (b->getVertexType() == video::EVT_2TCOORDS)
		recompute(b->Vertices2TCoords->Data);
	else
		recompute(b->VerticesStandard->Data);
}

void B3DMeshReader::readChunkBONE(SkinnedMesh::SJoint *joint)
{
	if (Stack.back().length < 9)
		return;
	while (inChunk()) {
		const s32 id = readS32();
		const f32 strength = readF32();
		const u32 v = static_cast<u32>(id) + VerticesStart;
		if (v >= BaseVertices.size())
			fail("Illegal vertex index found");
		const auto &link = VerticesLinkIndex[v];
		if (link.second == -1) {
			os::Printer::log("B3dMeshReader: Weight has bad vertex id (no link to meshbuffer index found)",
					ELL_INFORMATION);
			continue;
		}
		if (strength > 0)
			Builder.addWeight(joint, static_cast<u16>(link.second), static_cast<u32>(link.first), strength);
	}
}

void B3DMeshReader::readChunkKEYS(SkinnedMesh::SJoint *joint)
{
	const s32 flags = readS32();
	SkinnedMesh::Keys keys;
	while (inChunk()) {
		s32 frame = readS32();
		if (frame < 1) {
			os::Printer::log("Illegal frame number found", FileName.c_str(), ELL_ERROR);
			frame = 1;
		}
		const f32 time = static_cast<f32>(frame - 1);
		if (flags & 1)
			keys.position.pushBack(time, readVec3());
		if (flags & 2)
			keys.scale.pushBack(time, readVec3());
		if (flags & 4) {
			const f32 w = readF32(), x = readF32(), y = readF32(), z = readF32();
			keys.rotation.pushBack(time, core::quaternion(x, y, z, w));
		}
	}
	SkinnedMesh &mesh = Builder.getMesh();
	if (mesh.Animations.empty())
		mesh.Animations.emplace_back();
	// Exporters write a node's position, scale and rotation keys in one
	// chunk or in one chunk each; a track poses a joint from one entry, so
	// later chunks of the same node add to that entry's channels.
	auto &entries = mesh.Animations[0].keys;
	const auto [held, isNew] = JointKeysEntry.try_emplace(joint->index, entries.size());
	if (isNew) {
		entries.push_back({joint->index, std::move(keys)});
		return;
	}
	SkinnedMesh::Keys &into = entries[held->second].keys;
	appendB3dKeyFrames(into.position, keys.position);
	appendB3dKeyFrames(into.scale, keys.scale);
	appendB3dKeyFrames(into.rotation, keys.rotation);
}

void B3DMeshReader::readChunkANIM()
{
	readS32();
	readS32();
	const f32 fps = readF32();
	char text[64];
	std::snprintf(text, sizeof(text), "%0.6f", static_cast<double>(fps));
	os::Printer::log("FPS", text, ELL_DEBUG);
}

} // namespace

CB3DMeshFileLoader::CB3DMeshFileLoader(ISceneManager *) {}

bool CB3DMeshFileLoader::isALoadableFileExtension(const core::string<c8> &filename) const
{
	return core::isFileExtension(filename, "b3d", "", "") != 0;
}

IAnimatedMesh *CB3DMeshFileLoader::createMesh(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	try {
		B3DMeshReader reader(file);
		return reader.load();
	} catch (const B3dLoadFailed &) {
		return nullptr;
	} catch (const std::exception &e) {
		// A model a server sent must not end the client, out of memory
		// included.
		os::Printer::log("Could not load b3d model", e.what(), ELL_ERROR);
		return nullptr;
	}
}

} // namespace scene
} // namespace engine
