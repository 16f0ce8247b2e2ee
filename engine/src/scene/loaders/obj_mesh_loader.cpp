// The OBJ reader works on the whole file in one buffer with pointer
// helpers; every copy goes into a fixed-size word buffer, so a hostile
// line costs no allocation.
#include "engine/scene/COBJMeshFileLoader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/core/file_extension.h"
#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"
#include "engine/scene/IMeshManipulator.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"

namespace engine
{
namespace scene
{
namespace
{
// A table: the scans below test every byte of the file, several times.
constexpr std::array<bool, 256> k_obj_space_bytes = [] {
	std::array<bool, 256> table{};
	for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'})
		table[c] = true;
	return table;
}();

bool isObjSpace(c8 c)
{
	return k_obj_space_bytes[static_cast<unsigned char>(c)];
}

const c8 *goFirstWord(const c8 *buf, const c8 *bufEnd, bool acrossNewlines = true)
{
	if (acrossNewlines) {
		while (buf != bufEnd && isObjSpace(*buf))
			++buf;
	} else {
		while (buf != bufEnd && isObjSpace(*buf) && *buf != '\n')
			++buf;
	}
	return buf;
}

const c8 *goNextWord(const c8 *buf, const c8 *bufEnd, bool acrossNewlines = true)
{
	while (buf != bufEnd && !isObjSpace(*buf))
		++buf;
	return goFirstWord(buf, bufEnd, acrossNewlines);
}

// The first CR or LF at or after buf, else bufEnd: library scans, which
// go many bytes at a time, instead of a loop over every byte. They look
// a window ahead, never to the end of the file: a file whose lines end in
// CR alone would make that a scan of the whole rest per line.
const c8 *findObjLineEnd(const c8 *buf, const c8 *bufEnd)
{
	constexpr size_t window = 256;
	while (buf != bufEnd) {
		const size_t n = std::min(window, static_cast<size_t>(bufEnd - buf));
		const auto *lf = static_cast<const c8 *>(std::memchr(buf, '\n', n));
		const c8 *end = lf ? lf : buf + n;
		const auto *cr = static_cast<const c8 *>(std::memchr(buf, '\r', static_cast<size_t>(end - buf)));
		if (cr)
			return cr;
		if (lf)
			return lf;
		buf = end;
	}
	return bufEnd;
}

const c8 *goNextLine(const c8 *buf, const c8 *bufEnd)
{
	return goFirstWord(findObjLineEnd(buf, bufEnd), bufEnd, true);
}

u32 copyWord(c8 *outBuf, const c8 *inBuf, u32 outBufLength, const c8 *bufEnd)
{
	if (!outBufLength)
		return 0;
	if (!inBuf) {
		*outBuf = 0;
		return 0;
	}
	u32 i = 0;
	while (inBuf + i != bufEnd && inBuf[i] && !isObjSpace(inBuf[i]) && i < outBufLength - 1) {
		outBuf[i] = inBuf[i];
		++i;
	}
	outBuf[i] = 0;
	return i;
}

std::string copyLine(const c8 *inBuf, const c8 *bufEnd)
{
	if (!inBuf)
		return std::string();
	const c8 *ptr = inBuf;
	while (ptr < bufEnd) {
		if (*ptr == '\n' || *ptr == '\r')
			break;
		++ptr;
	}
	return std::string(inBuf, ptr + (ptr < bufEnd ? 1 : 0));
}

const c8 *goAndCopyNextWord(c8 *outBuf, const c8 *inBuf, u32 outBufLength, const c8 *bufEnd)
{
	inBuf = goNextWord(inBuf, bufEnd, false);
	copyWord(outBuf, inBuf, outBufLength, bufEnd);
	return inBuf;
}

// Powers of ten a float holds exactly.
constexpr std::array<f32, 8> k_exact_powers_of_ten = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};

// Plain decimals ("-12.5", "0.0625") are most of a model's text. With at
// most seven digits, digits and divisor are both exact floats, so their
// one rounded quotient is the correctly rounded value from_chars gives.
// Anything else (exponents, long digit runs, inf and nan) is left to
// from_chars: false then.
bool parsePlainObjDecimal(const c8 *word, const c8 *wordEnd, f32 &value)
{
	const c8 *p = word;
	const bool negative = p != wordEnd && *p == '-';
	if (negative)
		++p;
	u32 mantissa = 0;
	u32 digits = 0;
	u32 fractionDigits = 0;
	bool point = false;
	for (; p != wordEnd; ++p) {
		const c8 c = *p;
		if (c >= '0' && c <= '9') {
			if (++digits > 7)
				return false;
			mantissa = mantissa * 10 + static_cast<u32>(c - '0');
			fractionDigits += point ? 1 : 0;
		} else if (c == '.' && !point) {
			point = true;
		} else {
			break;
		}
	}
	if (digits == 0 || (p != wordEnd && (*p == 'e' || *p == 'E')))
		return false;
	value = static_cast<f32>(mantissa) / k_exact_powers_of_ten[fractionDigits];
	if (negative)
		value = -value;
	return true;
}

// The number at the start of [word, wordEnd); 0 when there is none.
f32 parseObjFloat(const c8 *word, const c8 *wordEnd)
{
	if (word != wordEnd && *word == '+')
		++word;
	f32 value = 0.0f;
	if (parsePlainObjDecimal(word, wordEnd, value))
		return value;
	const auto [end, ec] = std::from_chars(word, wordEnd, value);
	(void)end;
	if (ec != std::errc())
		return 0.0f;
	return value;
}

// The next word's number, read where it lies: the word ends as a copy
// into a 256-byte buffer would (at a space, a zero byte or 255 bytes).
f32 readNextObjFloat(const c8 *&bufPtr, const c8 *bufEnd)
{
	bufPtr = goNextWord(bufPtr, bufEnd, false);
	const c8 *limit = bufPtr + std::min<size_t>(static_cast<size_t>(bufEnd - bufPtr), 255);
	// A plain decimal stops at the first byte that is not part of it, so
	// it needs no word end.
	f32 value;
	if (parsePlainObjDecimal(bufPtr, limit, value))
		return value;
	const c8 *wordEnd = bufPtr;
	while (wordEnd != limit && *wordEnd && !isObjSpace(*wordEnd))
		++wordEnd;
	return parseObjFloat(bufPtr, wordEnd);
}

// "x y z" of a position or normal, x mirrored into the engine's axes.
core::vector3d<f32> readMirroredVector(const c8 *&bufPtr, const c8 *bufEnd)
{
	core::vector3d<f32> vec;
	vec.X = -readNextObjFloat(bufPtr, bufEnd);
	vec.Y = readNextObjFloat(bufPtr, bufEnd);
	vec.Z = readNextObjFloat(bufPtr, bufEnd);
	return vec;
}

struct ObjListCounts
{
	size_t Positions = 0;
	size_t TextureCoords = 0;
	size_t Normals = 0;
};

// Lines that start with "v ", "vt" or "vn" at once after a line feed or at
// the start: a capacity hint only, so indented or CR-only lines may go
// uncounted.
ObjListCounts countObjListLines(const c8 *text, const c8 *textEnd)
{
	ObjListCounts counts;
	const c8 *p = text;
	while (textEnd - p >= 2) {
		if (p[0] == 'v') {
			counts.Positions += p[1] == ' ';
			counts.TextureCoords += p[1] == 't';
			counts.Normals += p[1] == 'n';
		}
		const auto *lf = static_cast<const c8 *>(std::memchr(p, '\n', static_cast<size_t>(textEnd - p)));
		if (!lf)
			break;
		p = lf + 1;
	}
	return counts;
}

// A corner's "v/vt/vn" read where it lies in [word, wordEnd), into
// 0-based indices (-1: none). Only digits and '-' count, others are
// skipped (so "1.5" is 15 and "+3" is 3); a leading '-' negates and a
// later one ends the number; values saturate at 32 bits, negate with
// wrapping and are then read as signed, the forms files rely on. A number
// of more than fifteen such characters ends the read with the remaining
// indices unset; a fourth part starts again at the position.
void readCornerIndices(const c8 *word, const c8 *wordEnd, s32 *idx, u32 vbsize, u32 vtsize, u32 vnsize)
{
	constexpr u32 maxIndexChars = 15;
	auto countsAsDigit = [](c8 c) { return (c >= '0' && c <= '9') || c == '-'; };
	u32 chars = 0;
	bool negative = false;
	bool ended = false;
	u64 value = 0;
	u32 idxType = 0;
	for (const c8 *p = word;; ++p) {
		const c8 c = p != wordEnd ? *p : '\0';
		if (countsAsDigit(c)) {
			if (chars == 0 && c == '-')
				negative = true;
			else if (c == '-')
				ended = true;
			else if (!ended && value <= 0xFFFFFFFFull)
				value = value * 10 + static_cast<u32>(c - '0');
			++chars;
		} else if (c == '/' || c == '\0') {
			u32 number = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(value);
			if (negative)
				number = 0u - number;
			const s32 v = static_cast<s32>(number);
			const u32 listSize = idxType == 0 ? vbsize : idxType == 1 ? vtsize : vnsize;
			// Computed wide: -2^31 plus a list size must not wrap.
			const s64 index = v >= 0 ? static_cast<s64>(v) - 1 : static_cast<s64>(v) + listSize;
			idx[idxType] = index < -1 ? -1 : index > 0x7FFFFFFF ? -1 : static_cast<s32>(index);
			if (c == '\0') {
				while (++idxType < 3)
					idx[idxType] = -1;
				return;
			}
			if (++idxType > 2)
				idxType = 0;
			chars = 0;
			negative = ended = false;
			value = 0;
		}
		if (chars >= maxIndexChars && p + 1 < wordEnd && countsAsDigit(p[1]))
			return;
	}
}

// Which vertex a corner's (position, texture, normal) indices became in a
// record's buffer, chained per position index: a corner seen before costs
// no vertex built, hashed or compared. A hit is the vertex the value
// search would return, as the lists only grow and an index out of range
// is kept as -1 (what it read as then).
class CornerIndexCache
{
public:
	s32 find(s32 position, s32 tex, s32 normal, const void *record) const
	{
		if (static_cast<size_t>(position) >= Heads.size())
			return -1;
		for (s32 l = Heads[position]; l >= 0; l = Links[l].Next) {
			const Link &k = Links[l];
			if (k.Tex == tex && k.Normal == normal && k.Record == record)
				return k.Vertex;
		}
		return -1;
	}

	void reserve(size_t positions)
	{
		Heads.reserve(positions);
		Links.reserve(positions);
	}

	void remember(s32 position, s32 tex, s32 normal, const void *record, s32 vertex, size_t positions)
	{
		if (static_cast<size_t>(position) >= Heads.size())
			Heads.resize(positions, -1);
		Links.push_back({tex, normal, vertex, Heads[position], record});
		Heads[position] = static_cast<s32>(Links.size() - 1);
	}

private:
	struct Link
	{
		s32 Tex;
		s32 Normal;
		s32 Vertex;
		s32 Next;
		const void *Record;
	};
	std::vector<s32> Heads;
	std::vector<Link> Links;
};

} // namespace

size_t COBJMeshFileLoader::VertexHash::operator()(const video::S3DVertex &v) const
{
	// Equal floats may differ in bits only for 0 and -0: fold them so the
	// hash agrees with the field-wise comparison.
	auto bitsOf = [](f32 f) {
		if (f == 0.0f)
			f = 0.0f;
		u32 b;
		std::memcpy(&b, &f, 4);
		return static_cast<u64>(b);
	};
	u64 h = 1469598103934665603ull;
	for (u64 part : {bitsOf(v.Pos.X), bitsOf(v.Pos.Y), bitsOf(v.Pos.Z), bitsOf(v.Normal.X),
			     bitsOf(v.Normal.Y), bitsOf(v.Normal.Z), static_cast<u64>(v.Color.color),
			     bitsOf(v.TCoords.X), bitsOf(v.TCoords.Y), static_cast<u64>(v.Aux)})
		h = (h ^ part) * 1099511628211ull;
	return static_cast<size_t>(h ^ (h >> 29));
}

s32 COBJMeshFileLoader::CornerTable::find(const std::vector<video::S3DVertex> &vertices, const video::S3DVertex &v)
{
	if (Slots.empty())
		Slots.assign(64, -1);
	const size_t mask = Slots.size() - 1;
	size_t i = VertexHash()(v) & mask;
	while (Slots[i] != -1) {
		if (vertices[Slots[i]] == v)
			return Slots[i];
		i = (i + 1) & mask;
	}
	FreeSlot = i;
	return -1;
}

void COBJMeshFileLoader::CornerTable::reserve(size_t vertices)
{
	size_t size = 64;
	while (size < 2 * vertices + 2)
		size *= 2;
	Slots.assign(size, -1);
}

void COBJMeshFileLoader::CornerTable::add(const std::vector<video::S3DVertex> &vertices, s32 number)
{
	Slots[FreeSlot] = number;
	// At most half full: probes stay short.
	if (++Used * 2 > Slots.size())
		grow(vertices);
}

void COBJMeshFileLoader::CornerTable::grow(const std::vector<video::S3DVertex> &vertices)
{
	std::vector<s32> wider(Slots.size() * 2, -1);
	const size_t mask = wider.size() - 1;
	for (const s32 number : Slots) {
		if (number == -1)
			continue;
		size_t i = VertexHash()(vertices[number]) & mask;
		while (wider[i] != -1)
			i = (i + 1) & mask;
		wider[i] = number;
	}
	Slots.swap(wider);
}

COBJMeshFileLoader::SObjMtl::SObjMtl() : Meshbuffer(new CMeshBuffer<video::S3DVertex>()) {}

COBJMeshFileLoader::SObjMtl::SObjMtl(const SObjMtl &other) :
	Meshbuffer(new CMeshBuffer<video::S3DVertex>()), Name(other.Name), Group(other.Group),
	Bumpiness(other.Bumpiness), Illumination(other.Illumination)
{
	Meshbuffer->Material = other.Meshbuffer->Material;
}

COBJMeshFileLoader::SObjMtl::~SObjMtl()
{
	Meshbuffer->drop();
}

COBJMeshFileLoader::COBJMeshFileLoader(ISceneManager *smgr) : SceneManager(smgr) {}

COBJMeshFileLoader::~COBJMeshFileLoader()
{
	cleanUp();
}

bool COBJMeshFileLoader::isALoadableFileExtension(const core::string<c8> &filename) const
{
	return core::isFileExtension(filename, "obj", "", "") != 0;
}

IAnimatedMesh *COBJMeshFileLoader::createMesh(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	try {
		return readMesh(file);
	} catch (const std::exception &e) {
		// A model a server sent must not end the client, out of memory
		// included.
		cleanUp();
		os::Printer::log("Could not load OBJ model", e.what(), ELL_ERROR);
		return nullptr;
	}
}

IAnimatedMesh *COBJMeshFileLoader::readMesh(io::IReadFile *file)
{
	const long filesize = file->getSize();
	if (filesize <= 0)
		return nullptr;
	const long startPos = file->getPos();
	const size_t textSize = static_cast<size_t>(filesize - (startPos > 0 && startPos < filesize ? startPos : 0));

	std::vector<core::vector3d<f32>> vertexBuffer, normalsBuffer;
	std::vector<core::vector2d<f32>> textureCoordBuffer;

	SObjMtl *currMtl = new SObjMtl();
	Materials.push_back(currMtl);
	u32 smoothingGroup = 0;
	(void)smoothingGroup;

	const std::string fullName = file->getFileName().c_str();

	// A file in memory is parsed where it lies: copying a large model
	// cost a quarter of its load. Any other is read into one byte more
	// than its size, zero past what was read, so a short read ends in
	// zero bytes. Every scan below stops at bufEnd.
	std::unique_ptr<c8[]> text;
	const c8 *textStart = nullptr;
	const auto *memory = dynamic_cast<const io::IMemoryReadFile *>(file);
	if (memory && startPos == 0 && memory->getBuffer()) {
		textStart = static_cast<const c8 *>(memory->getBuffer());
	} else {
		text.reset(new c8[textSize + 1]);
		const size_t got = file->read(text.get(), textSize);
		std::memset(text.get() + got, 0, textSize + 1 - got);
		textStart = text.get();
	}
	const c8 *const bufEnd = textStart + textSize;

	// The lists sized once from a count of their lines: grown by doubling,
	// they touched twice their memory, and fresh pages were a large part of
	// a big model's load.
	{
		const ObjListCounts counts = countObjListLines(textStart, bufEnd);
		vertexBuffer.reserve(counts.Positions);
		textureCoordBuffer.reserve(counts.TextureCoords);
		normalsBuffer.reserve(counts.Normals);
	}

	std::string grpName, mtlName;
	bool mtlChanged = false;
	u32 degeneratedFaces = 0;
	std::vector<s32> faceCorners;
	faceCorners.reserve(32);
	CornerIndexCache cornerCache;
	u32 positionsBeforeFaces = 0;
	cornerCache.reserve(vertexBuffer.capacity());

	const c8 *bufPtr = textStart;
	while (bufPtr != bufEnd) {
		switch (bufPtr[0]) {
		case 'm': // material library: not read
			break;
		case 'v':
			switch (bufPtr + 1 != bufEnd ? bufPtr[1] : 0) {
			case ' ':
				vertexBuffer.push_back(readMirroredVector(bufPtr, bufEnd));
				break;
			case 'n':
				normalsBuffer.push_back(readMirroredVector(bufPtr, bufEnd));
				break;
			case 't': {
				core::vector2d<f32> vec;
				vec.X = readNextObjFloat(bufPtr, bufEnd);
				vec.Y = 1.0f - readNextObjFloat(bufPtr, bufEnd);
				textureCoordBuffer.push_back(vec);
			} break;
			}
			break;
		case 'g': {
			c8 word[512];
			bufPtr = goAndCopyNextWord(word, bufPtr, 512, bufEnd);
			grpName = word[0] ? word : "default";
			mtlChanged = true;
		} break;
		case 's': {
			c8 word[512];
			bufPtr = goAndCopyNextWord(word, bufPtr, 512, bufEnd);
		} break;
		case 'u': {
			c8 word[512];
			bufPtr = goAndCopyNextWord(word, bufPtr, 512, bufEnd);
			mtlName = word;
			mtlChanged = true;
		} break;
		case 'f': {
			video::S3DVertex v;
			v.Color = video::SColor(0xFFCCCCCC);
			if (mtlChanged) {
				if (SObjMtl *found = findMtl(mtlName, grpName))
					currMtl = found;
			}
			// The face works on its line in place; the copy is made only
			// for an error's hint.
			const c8 *lineEnd = findObjLineEnd(bufPtr, bufEnd);
			const c8 *endPtr = lineEnd < bufEnd ? lineEnd + 1 : lineEnd;
			const c8 *linePtr = bufPtr;
			const auto line = [&] { return copyLine(bufPtr, bufEnd); };
			faceCorners.clear();
			linePtr = goNextWord(linePtr, endPtr);
			const u32 positionCount = static_cast<u32>(vertexBuffer.size());
			const u32 texCount = static_cast<u32>(textureCoordBuffer.size());
			const u32 normalCount = static_cast<u32>(normalsBuffer.size());
			std::vector<video::S3DVertex> &verts = currMtl->Meshbuffer->Vertices->Data;
			// A buffer's first face usually follows the positions written
			// for it: sized for them, it is not copied as it grows.
			if (verts.capacity() == 0) {
				const size_t expected = std::min<size_t>(MAX_VERTICES_PER_MESH_BUFFER,
						std::max<size_t>(positionCount - positionsBeforeFaces, 16));
				verts.reserve(expected);
				currMtl->Corners.reserve(expected);
			}
			positionsBeforeFaces = positionCount;
			while (linePtr != endPtr && *linePtr) {
				// A corner's word ends where a 512-byte copy of it would.
				const c8 *wordLimit = linePtr + std::min<size_t>(static_cast<size_t>(endPtr - linePtr), 511);
				const c8 *wordEnd = linePtr;
				while (wordEnd != wordLimit && *wordEnd && !isObjSpace(*wordEnd))
					++wordEnd;
				s32 idx[3] = {-1, -1, -1};
				readCornerIndices(linePtr, wordEnd, idx, positionCount, texCount, normalCount);
				if (idx[0] < 0 || static_cast<u32>(idx[0]) >= positionCount) {
					os::Printer::log("Invalid vertex index in this line", line().c_str(), ELL_ERROR);
					cleanUp();
					return nullptr;
				}
				const s32 tex = idx[1] >= 0 && static_cast<u32>(idx[1]) < texCount ? idx[1] : -1;
				const s32 normal = idx[2] >= 0 && static_cast<u32>(idx[2]) < normalCount ? idx[2] : -1;
				if (normal < 0)
					currMtl->RecalculateNormals = true;

				s32 vertLocation = cornerCache.find(idx[0], tex, normal, currMtl);
				if (vertLocation < 0) {
					v.Pos = vertexBuffer[idx[0]];
					if (tex >= 0)
						v.TCoords = textureCoordBuffer[tex];
					else
						v.TCoords.set(0.0f, 0.0f);
					if (normal >= 0)
						v.Normal = normalsBuffer[normal];
					else
						v.Normal.set(0.0f, 0.0f, 0.0f);
					// Other indices may name equal values: those corners
					// share one vertex too.
					vertLocation = currMtl->Corners.find(verts, v);
					if (vertLocation < 0) {
						// Indices are 16-bit: a vertex past what they address
						// would come back as the wrong one.
						if (verts.size() >= MAX_VERTICES_PER_MESH_BUFFER) {
							os::Printer::log("Too many vertices in one OBJ mesh buffer", fullName.c_str(),
									ELL_ERROR);
							cleanUp();
							return nullptr;
						}
						verts.push_back(v);
						vertLocation = static_cast<s32>(verts.size()) - 1;
						currMtl->Corners.add(verts, vertLocation);
					}
					// A NaN never equals itself, so such a corner is a new
					// vertex every time: it must not be remembered.
					if (v == v)
						cornerCache.remember(idx[0], tex, normal, currMtl, vertLocation, positionCount);
				}
				faceCorners.push_back(vertLocation);
				linePtr = goNextWord(wordEnd, endPtr);
			}

			if (faceCorners.size() < 3) {
				os::Printer::log("Too few vertices in this line", line().c_str(), ELL_ERROR);
				cleanUp();
				return nullptr;
			}

			// Reverse winding: the mirrored x turned the faces inside out.
			std::vector<u16> &indices = currMtl->Meshbuffer->Indices->Data;
			for (size_t i = 1; i + 1 < faceCorners.size(); ++i) {
				const int a = faceCorners[i + 1];
				const int b = faceCorners[i];
				const int c = faceCorners[0];
				if (a != b && a != c && b != c) {
					indices.push_back(static_cast<u16>(a));
					indices.push_back(static_cast<u16>(b));
					indices.push_back(static_cast<u16>(c));
				} else {
					++degeneratedFaces;
				}
			}
			mtlChanged = false;
			// The next line starts past this one's end, found above.
			bufPtr = lineEnd;
		} break;
		default:
			break;
		}
		bufPtr = goNextLine(bufPtr, bufEnd);
	}

	if (degeneratedFaces > 0) {
		const std::string msg = std::to_string(degeneratedFaces) + " degenerated faces removed in " + fullName;
		os::Printer::log(msg.c_str(), ELL_INFORMATION);
	}

	SMesh *mesh = new SMesh();
	IMeshManipulator *manipulator = SceneManager ? SceneManager->getMeshManipulator() : nullptr;
	std::unique_ptr<IMeshManipulator, void (*)(IMeshManipulator *)> ownManipulator(
			nullptr, [](IMeshManipulator *m) { m->drop(); });
	try {
		for (SObjMtl *mtl : Materials) {
			if (mtl->Meshbuffer->Indices->Data.empty())
				continue;
			// A guess that proved far too large is not kept with the mesh.
			std::vector<video::S3DVertex> &verts = mtl->Meshbuffer->Vertices->Data;
			if (verts.capacity() > 2 * verts.size())
				verts.shrink_to_fit();
			mtl->Meshbuffer->recalculateBoundingBox();
			if (mtl->RecalculateNormals) {
				if (!manipulator) {
					ownManipulator.reset(createMeshManipulator());
					manipulator = ownManipulator.get();
				}
				manipulator->recalculateNormals(mtl->Meshbuffer, false, false);
			}
			mesh->addMeshBuffer(mtl->Meshbuffer);
		}
	} catch (...) {
		mesh->drop();
		throw;
	}
	text.reset();
	cleanUp();
	if (mesh->getMeshBufferCount() == 0) {
		mesh->drop();
		return nullptr;
	}
	mesh->recalculateBoundingBox();
	return mesh;
}

COBJMeshFileLoader::SObjMtl *COBJMeshFileLoader::findMtl(const std::string &mtlName, const std::string &grpName)
{
	SObjMtl *defMaterial = nullptr;
	for (SObjMtl *mtl : Materials) {
		if (mtl->Name == mtlName) {
			if (mtl->Group == grpName)
				return mtl;
			defMaterial = mtl;
		}
	}
	if (defMaterial) {
		std::unique_ptr<SObjMtl> copy(new SObjMtl(*defMaterial));
		copy->Group = grpName;
		Materials.push_back(copy.get());
		return copy.release();
	}
	if (!grpName.empty()) {
		std::unique_ptr<SObjMtl> copy(new SObjMtl(*Materials[0]));
		copy->Group = grpName;
		Materials.push_back(copy.get());
		return copy.release();
	}
	return nullptr;
}

void COBJMeshFileLoader::cleanUp()
{
	for (SObjMtl *mtl : Materials)
		delete mtl;
	Materials.clear();
}

} // namespace scene
} // namespace engine
