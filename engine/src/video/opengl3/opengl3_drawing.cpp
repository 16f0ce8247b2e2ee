// How the OpenGL 3 driver feeds vertices to its programs: the fixed vertex
// layouts, copies of mesh buffers in GL memory, and every draw call of the
// driver, 3D and 2D.
#include <algorithm>
#include <vector>

#include "engine/os/logger.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/WeightBuffer.h"
#include "engine/scene/buffer_kinds.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl3_material_renderer.h"
#include "engine/video/opengl_core_texture.h"

namespace engine
{
namespace video
{

namespace
{
using DrawMode = COpenGL3DriverBase::AttributeMode;

constexpr u32 k_weight_record_bytes = 24;
constexpr u8 k_weights_attribute = 8;
constexpr u8 k_joint_ids_attribute = 9;
// The shared quad index buffer holds this many quads.
constexpr u32 k_batch_quads_per_draw = 16384;

GLenum usageOf(scene::E_HARDWARE_MAPPING hint)
{
	switch (hint) {
	case scene::EHM_DYNAMIC: return GL_DYNAMIC_DRAW;
	case scene::EHM_STREAM: return GL_STREAM_DRAW;
	default: return GL_STATIC_DRAW;
	}
}

// Indices a primitive count reads; 0 for the types drawn without indices.
u64 indicesNeededFor(scene::E_PRIMITIVE_TYPE type, u32 primitiveCount)
{
	const u64 n = primitiveCount;
	switch (type) {
	case scene::EPT_LINE_STRIP: return n + 1;
	case scene::EPT_LINE_LOOP: return n;
	case scene::EPT_LINES: return 2 * n;
	case scene::EPT_TRIANGLE_STRIP:
	case scene::EPT_TRIANGLE_FAN: return n + 2;
	case scene::EPT_TRIANGLES: return 3 * n;
	default: return 0;
	}
}

u32 largestIndexOf(const void *indices, u32 count, E_INDEX_TYPE type)
{
	u32 largest = 0;
	if (type == EIT_16BIT) {
		const auto *list = static_cast<const u16 *>(indices);
		for (u32 i = 0; i < count; ++i)
			largest = std::max<u32>(largest, list[i]);
	} else {
		const auto *list = static_cast<const u32 *>(indices);
		for (u32 i = 0; i < count; ++i)
			largest = std::max(largest, list[i]);
	}
	return largest;
}

bool isValidRect(const core::rect<s32> &r)
{
	return r.LowerRightCorner.X >= r.UpperLeftCorner.X && r.LowerRightCorner.Y >= r.UpperLeftCorner.Y;
}

S3DVertex vertex2D(f32 x, f32 y, f32 nz, SColor color, f32 u, f32 v)
{
	return S3DVertex(x, y, 0.f, 0.f, 0.f, nz, color, u, v);
}
} // namespace

const COpenGL3DriverBase::VertexType COpenGL3DriverBase::vtStandard{40,
		{{0, 3, GL_FLOAT, DrawMode::Regular, 0}, {1, 3, GL_FLOAT, DrawMode::Regular, 12},
				{2, 4, GL_UNSIGNED_BYTE, DrawMode::Normalized, 24}, {4, 2, GL_FLOAT, DrawMode::Regular, 28},
				{3, 1, GL_UNSIGNED_SHORT, DrawMode::Integral, 36}}};
const COpenGL3DriverBase::VertexType COpenGL3DriverBase::vt2TCoords{48,
		{{0, 3, GL_FLOAT, DrawMode::Regular, 0}, {1, 3, GL_FLOAT, DrawMode::Regular, 12},
				{2, 4, GL_UNSIGNED_BYTE, DrawMode::Normalized, 24}, {4, 2, GL_FLOAT, DrawMode::Regular, 28},
				{5, 2, GL_FLOAT, DrawMode::Regular, 40}}};
const COpenGL3DriverBase::VertexType COpenGL3DriverBase::vtTangents{64,
		{{0, 3, GL_FLOAT, DrawMode::Regular, 0}, {1, 3, GL_FLOAT, DrawMode::Regular, 12},
				{2, 4, GL_UNSIGNED_BYTE, DrawMode::Normalized, 24}, {4, 2, GL_FLOAT, DrawMode::Regular, 28},
				{6, 3, GL_FLOAT, DrawMode::Regular, 40}, {7, 3, GL_FLOAT, DrawMode::Regular, 52}}};
const COpenGL3DriverBase::VertexType COpenGL3DriverBase::vt2DImage{40,
		{{0, 3, GL_FLOAT, DrawMode::Regular, 0}, {2, 4, GL_UNSIGNED_BYTE, DrawMode::Normalized, 24},
				{4, 2, GL_FLOAT, DrawMode::Regular, 28}}};
const COpenGL3DriverBase::VertexType COpenGL3DriverBase::vtPrimitive{40,
		{{0, 3, GL_FLOAT, DrawMode::Regular, 0}, {2, 4, GL_UNSIGNED_BYTE, DrawMode::Normalized, 24}}};

const COpenGL3DriverBase::VertexType &COpenGL3DriverBase::vertexTypeOf(E_VERTEX_TYPE type)
{
	switch (type) {
	case EVT_2TCOORDS: return vt2TCoords;
	case EVT_TANGENTS: return vtTangents;
	default: return vtStandard;
	}
}

COpenGL3DriverBase::SHWBufferLink_opengl::SHWBufferLink_opengl(const scene::HWBuffer *buffer) :
	SHWBufferLink(buffer),
	Vbo(buffer->getBufferType() == scene::HWBuffer::Kind::Index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER)
{
}

CNullDriver::SHWBufferLink *COpenGL3DriverBase::createHardwareBuffer(const scene::HWBuffer *buffer)
{
	if (!buffer || buffer->getHardwareMappingHint() == scene::EHM_NEVER)
		return nullptr;
	auto *link = new SHWBufferLink_opengl(buffer);
	registerHardwareBuffer(link);
	if (!updateHardwareBuffer(link)) {
		deleteHardwareBuffer(link);
		return nullptr;
	}
	return link;
}

bool COpenGL3DriverBase::updateHardwareBuffer(SHWBufferLink *link)
{
	if (!link)
		return false;
	auto *glLink = static_cast<SHWBufferLink_opengl *>(link);
	link->LastUsed = 0;
	if (link->ChangedID == link->Buffer->getChangedID() && glLink->Vbo.Id)
		return true;
	const scene::HWBuffer *buffer = link->Buffer;
	glLink->Vbo.upload(buffer->getData(), size_t(buffer->getElementSize()) * buffer->getCount(), 0,
			usageOf(buffer->getHardwareMappingHint()), false);
	++FrameStats.HWBuffersUploaded;
	if (testGLError(__FILE__, __LINE__) || !glLink->Vbo.Id)
		return false;
	link->ChangedID = buffer->getChangedID();
	return true;
}

void COpenGL3DriverBase::deleteHardwareBuffer(SHWBufferLink *link)
{
	if (!link)
		return;
	static_cast<SHWBufferLink_opengl *>(link)->Vbo.destroy();
	CNullDriver::deleteHardwareBuffer(link);
}

void COpenGL3DriverBase::beginDraw(const VertexType &type, uintptr_t base)
{
	for (const VertexAttribute &attribute : type.Attributes) {
		const void *at = reinterpret_cast<const void *>(base + attribute.Offset);
		if (attribute.Mode == AttributeMode::Integral) {
			if (Version.Major <= 2)
				continue;
			GL.glEnableVertexAttribArray(attribute.Index);
			GL.glVertexAttribIPointer(attribute.Index, attribute.ComponentCount, attribute.ComponentType,
					type.VertexSize, at);
		} else {
			GL.glEnableVertexAttribArray(attribute.Index);
			GL.glVertexAttribPointer(attribute.Index, attribute.ComponentCount, attribute.ComponentType,
					attribute.Mode == AttributeMode::Normalized ? GL_TRUE : GL_FALSE, type.VertexSize, at);
		}
	}
}

void COpenGL3DriverBase::endDraw(const VertexType &type)
{
	for (const VertexAttribute &attribute : type.Attributes)
		GL.glDisableVertexAttribArray(attribute.Index);
}

void COpenGL3DriverBase::drawGeneric(const void *vertices, const void *indexList, u32 primitiveCount,
		E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	const VertexType &layout = vertexTypeOf(vType);
	beginDraw(layout, reinterpret_cast<uintptr_t>(vertices));
	const GLenum indexType = iType == EIT_32BIT ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
	const GLsizei count = static_cast<GLsizei>(indicesNeededFor(pType, primitiveCount));
	switch (pType) {
	case scene::EPT_POINTS:
	case scene::EPT_POINT_SPRITES:
		GL.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(primitiveCount));
		break;
	case scene::EPT_LINE_STRIP: GL.glDrawElements(GL_LINE_STRIP, count, indexType, indexList); break;
	case scene::EPT_LINE_LOOP: GL.glDrawElements(GL_LINE_LOOP, count, indexType, indexList); break;
	case scene::EPT_LINES: GL.glDrawElements(GL_LINES, count, indexType, indexList); break;
	case scene::EPT_TRIANGLE_STRIP: GL.glDrawElements(GL_TRIANGLE_STRIP, count, indexType, indexList); break;
	case scene::EPT_TRIANGLE_FAN: GL.glDrawElements(GL_TRIANGLE_FAN, count, indexType, indexList); break;
	case scene::EPT_TRIANGLES: GL.glDrawElements(GL_TRIANGLES, count, indexType, indexList); break;
	default: break;
	}
	endDraw(layout);
}

void COpenGL3DriverBase::drawArrays(GLenum mode, const VertexType &type, const void *vertices, int count)
{
	beginDraw(type, reinterpret_cast<uintptr_t>(vertices));
	GL.glDrawArrays(mode, 0, count);
	endDraw(type);
}

void COpenGL3DriverBase::drawElements(GLenum mode, const VertexType &type, const void *vertices, int vertexCount,
		const u16 *indices, int indexCount)
{
	beginDraw(type, reinterpret_cast<uintptr_t>(vertices));
	GL.glDrawRangeElements(mode, 0, static_cast<GLuint>(vertexCount - 1), indexCount, GL_UNSIGNED_SHORT, indices);
	endDraw(type);
}

void COpenGL3DriverBase::drawQuad(const VertexType &type, const S3DVertex (&vertices)[4])
{
	drawArrays(GL_TRIANGLE_FAN, type, vertices, 4);
}

void COpenGL3DriverBase::drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
		u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	if (!primCount || !vertexCount || !checkPrimitiveCount(primCount) || !CacheHandler)
		return;
	CNullDriver::drawVertexPrimitiveList(vertices, vertexCount, indexList, primCount, vType, pType, iType);
	setRenderStates3DMode();
	drawGeneric(vertices, indexList, primCount, vType, pType, iType);
}

void COpenGL3DriverBase::draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
		u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	if (!vertices || !primCount || !vertexCount || !checkPrimitiveCount(primCount) || !CacheHandler)
		return;
	CNullDriver::drawVertexPrimitiveList(vertices, vertexCount, indexList, primCount, vType, pType, iType);
	bool alpha = false;
	bool alphaChannel = false;
	if (Material.MaterialType == EMT_TRANSPARENT_VERTEX_ALPHA) {
		alpha = true;
	} else if (Material.MaterialType == EMT_TRANSPARENT_ALPHA_CHANNEL) {
		alphaChannel = true;
	} else if (Material.MaterialType == EMT_ONETEXTURE_BLEND) {
		const u8 source = unpackBlendFunc(Material.TypeParam).alphaSource;
		alpha = (source & EAS_VERTEX_COLOR) != 0;
		alphaChannel = (source & EAS_TEXTURE) != 0;
	}
	setRenderStates2DMode(alpha, Material.getTexture(0) != nullptr, alphaChannel);
	drawGeneric(vertices, indexList, primCount, vType, pType, iType);
}

void COpenGL3DriverBase::drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib, u32 primCount,
		scene::E_PRIMITIVE_TYPE pType)
{
	if (!vb || !ib || !CacheHandler || !primCount || !vb->getCount())
		return;
	// Indices past the buffers would make GL read outside them: such a
	// buffer is refused before anything is uploaded.
	const u64 needed = indicesNeededFor(pType, primCount);
	bool fits = needed <= ib->getCount() && (needed || primCount <= vb->getCount());
	if (fits && needed) {
		// A buffer kept in GL memory remembers its last scan, so that a
		// static mesh is not read through on every draw.
		auto *indexLink = static_cast<SHWBufferLink_opengl *>(ib->Link);
		u32 largest;
		if (indexLink && indexLink->ScannedChangedID == ib->getChangedID() && indexLink->ScannedCount == needed) {
			largest = indexLink->ScannedLargest;
		} else {
			largest = largestIndexOf(ib->getData(), static_cast<u32>(needed), ib->getType());
			if (indexLink) {
				indexLink->ScannedChangedID = ib->getChangedID();
				indexLink->ScannedCount = needed;
				indexLink->ScannedLargest = largest;
			}
		}
		fits = largest < vb->getCount();
	}
	if (!fits) {
		os::Printer::log("Could not draw mesh buffer: its primitives need indices or vertices it does not have.",
				ELL_ERROR);
		return;
	}
	SHWBufferLink_opengl *weightLink = nullptr;
	if (const scene::WeightBuffer *weights = vb->getWeightBuffer()) {
		weightLink = static_cast<SHWBufferLink_opengl *>(getBufferLink(weights));
		if (weightLink && !updateHardwareBuffer(weightLink))
			weightLink = nullptr;
	}
	auto *vertexLink = static_cast<SHWBufferLink_opengl *>(getBufferLink(vb));
	auto *indexLink = static_cast<SHWBufferLink_opengl *>(getBufferLink(ib));
	if (vertexLink && !updateHardwareBuffer(vertexLink))
		vertexLink = nullptr;
	if (indexLink && !updateHardwareBuffer(indexLink))
		indexLink = nullptr;
	if (weightLink) {
		GL.glBindBuffer(GL_ARRAY_BUFFER, weightLink->Vbo.Id);
		GL.glVertexAttribPointer(k_weights_attribute, 4, GL_FLOAT, GL_FALSE, k_weight_record_bytes,
				reinterpret_cast<const void *>(uintptr_t(8)));
		GL.glVertexAttribIPointer(k_joint_ids_attribute, 4, GL_UNSIGNED_SHORT, k_weight_record_bytes, nullptr);
		GL.glEnableVertexAttribArray(k_weights_attribute);
		GL.glEnableVertexAttribArray(k_joint_ids_attribute);
		GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
	}
	const void *vertices = vb->getData();
	const void *indices = ib->getData();
	if (vertexLink) {
		GL.glBindBuffer(GL_ARRAY_BUFFER, vertexLink->Vbo.Id);
		vertices = nullptr;
	}
	if (indexLink) {
		GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexLink->Vbo.Id);
		indices = nullptr;
	}
	// Offset 0 in a bound buffer is a null pointer, which the list draw
	// would take for "nothing to draw".
	if (primCount && checkPrimitiveCount(primCount)) {
		CNullDriver::drawVertexPrimitiveList(vertices, vb->getCount(), indices, primCount, vb->getType(), pType,
				ib->getType());
		setRenderStates3DMode();
		drawGeneric(vertices, indices, primCount, vb->getType(), pType, ib->getType());
	}
	if (weightLink)
		clearSkinningAttributes();
	if (vertexLink)
		GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
	if (indexLink)
		GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void COpenGL3DriverBase::clearSkinningAttributes()
{
	// GL's own constant for a disabled attribute is (0, 0, 0, 1): one
	// whole weight on joint 0, which would move every vertex of an
	// unweighted mesh by whatever that slot holds.
	if (!GL.glDisableVertexAttribArray || !GL.glVertexAttrib4f)
		return;
	GL.glDisableVertexAttribArray(k_weights_attribute);
	GL.glVertexAttrib4f(k_weights_attribute, 0.f, 0.f, 0.f, 0.f);
	GL.glDisableVertexAttribArray(k_joint_ids_attribute);
	if (GL.glVertexAttribI4ui)
		GL.glVertexAttribI4ui(k_joint_ids_attribute, 0, 0, 0, 0);
}

bool COpenGL3DriverBase::bindTexture2D(const ITexture *texture)
{
	// Another driver's texture has no GL name here: the image is skipped
	// quietly, as GUI code may hold textures across a driver change.
	if (texture && texture->getDriverType() != getDriverType())
		return false;
	chooseMaterial2D();
	Material.setTexture(0, const_cast<ITexture *>(texture));
	return CacheHandler->getTextureCache().set(0, texture);
}

void COpenGL3DriverBase::enableClip(const core::rect<s32> &clip)
{
	const s32 targetHeight = static_cast<s32>(getCurrentRenderTargetSize().Height);
	GL.glEnable(GL_SCISSOR_TEST);
	GL.glScissor(clip.UpperLeftCorner.X, targetHeight - clip.LowerRightCorner.Y, clip.getWidth(), clip.getHeight());
}

void COpenGL3DriverBase::disableClip()
{
	GL.glDisable(GL_SCISSOR_TEST);
}

void COpenGL3DriverBase::draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
		const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, SColor color,
		bool useAlphaChannelOfTexture)
{
	if (!texture || !isValidRect(sourceRect))
		return;
	const core::rect<s32> destRect(destPos.X, destPos.Y, destPos.X + sourceRect.getWidth(),
			destPos.Y + sourceRect.getHeight());
	const SColor colors[4] = {color, color, color, color};
	draw2DImage(texture, destRect, sourceRect, clipRect, colors, useAlphaChannelOfTexture);
}

void COpenGL3DriverBase::draw2DImage(const ITexture *texture, const core::rect<s32> &destRect,
		const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, const SColor *const colors,
		bool useAlphaChannelOfTexture)
{
	if (!texture || !CacheHandler || !bindTexture2D(texture))
		return;
	if (clipRect && !isValidRect(*clipRect))
		return;
	const bool alpha = colors && (colors[0].getAlpha() < 255 || colors[1].getAlpha() < 255 ||
										 colors[2].getAlpha() < 255 || colors[3].getAlpha() < 255);
	setRenderStates2DMode(alpha, true, useAlphaChannelOfTexture);
	const core::dimension2d<u32> &size = texture->getOriginalSize();
	const f32 invW = 1.f / static_cast<f32>(size.Width ? size.Width : 1);
	const f32 invH = 1.f / static_cast<f32>(size.Height ? size.Height : 1);
	const f32 left = sourceRect.UpperLeftCorner.X * invW;
	const f32 right = sourceRect.LowerRightCorner.X * invW;
	f32 top = sourceRect.UpperLeftCorner.Y * invH;
	f32 bottom = sourceRect.LowerRightCorner.Y * invH;
	if (texture->isRenderTarget())
		std::swap(top, bottom);
	const SColor white(0xffffffff);
	const auto corner = [&](int i) { return colors ? colors[i] : white; };
	const f32 x0 = static_cast<f32>(destRect.UpperLeftCorner.X), y0 = static_cast<f32>(destRect.UpperLeftCorner.Y);
	const f32 x1 = static_cast<f32>(destRect.LowerRightCorner.X), y1 = static_cast<f32>(destRect.LowerRightCorner.Y);
	const S3DVertex quad[4] = {vertex2D(x0, y0, 1.f, corner(0), left, top),
			vertex2D(x1, y0, 1.f, corner(3), right, top), vertex2D(x1, y1, 1.f, corner(2), right, bottom),
			vertex2D(x0, y1, 1.f, corner(1), left, bottom)};
	if (clipRect)
		enableClip(*clipRect);
	drawQuad(vt2DImage, quad);
	if (clipRect)
		disableClip();
	testGLError(__FILE__, __LINE__);
}

void COpenGL3DriverBase::draw2DImage(const ITexture *texture, u32, bool flip)
{
	if (!texture || !CacheHandler || !bindTexture2D(texture))
		return;
	setRenderStates2DMode(false, true, true);
	if (MaterialRenderer2DActive)
		MaterialRenderer2DActive->useClipSpacePositions();
	const f32 f = flip ? 1.f : 0.f;
	const SColor white(0xffffffff);
	const S3DVertex quad[4] = {vertex2D(-1.f, 1.f, 1.f, white, 0.f, f), vertex2D(1.f, 1.f, 1.f, white, 1.f, f),
			vertex2D(1.f, -1.f, 1.f, white, 1.f, 1.f - f), vertex2D(-1.f, -1.f, 1.f, white, 0.f, 1.f - f)};
	drawQuad(vt2DImage, quad);
}

void COpenGL3DriverBase::draw2DImageBatch(const ITexture *texture, const core::array<core::vector2d<s32>> &positions,
		const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect, SColor color,
		bool useAlphaChannelOfTexture)
{
	if (!texture || !CacheHandler || !bindTexture2D(texture))
		return;
	if (clipRect && !isValidRect(*clipRect))
		return;
	const u32 quads = std::min(positions.size(), sourceRects.size());
	if (!quads)
		return;
	setRenderStates2DMode(color.getAlpha() < 255, true, useAlphaChannelOfTexture);
	const core::dimension2d<u32> &size = texture->getOriginalSize();
	const f32 invW = 1.f / static_cast<f32>(size.Width ? size.Width : 1);
	const f32 invH = 1.f / static_cast<f32>(size.Height ? size.Height : 1);
	const bool flipV = texture->isRenderTarget();
	std::vector<S3DVertex> vertices;
	vertices.reserve(size_t(quads) * 4);
	for (u32 i = 0; i < quads; ++i) {
		const core::rect<s32> &source = sourceRects[i];
		const f32 left = source.UpperLeftCorner.X * invW, right = source.LowerRightCorner.X * invW;
		f32 top = source.UpperLeftCorner.Y * invH, bottom = source.LowerRightCorner.Y * invH;
		if (flipV)
			std::swap(top, bottom);
		const f32 x0 = static_cast<f32>(positions[i].X), y0 = static_cast<f32>(positions[i].Y);
		const f32 x1 = x0 + static_cast<f32>(source.getWidth()), y1 = y0 + static_cast<f32>(source.getHeight());
		vertices.push_back(vertex2D(x0, y0, 0.f, color, left, top));
		vertices.push_back(vertex2D(x1, y0, 0.f, color, right, top));
		vertices.push_back(vertex2D(x1, y1, 0.f, color, right, bottom));
		vertices.push_back(vertex2D(x0, y1, 0.f, color, left, bottom));
	}
	if (clipRect)
		enableClip(*clipRect);
	GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, QuadIndexBuffer.Id);
	// The index buffer addresses 16384 quads; longer batches go in parts.
	for (u32 first = 0; first < quads; first += k_batch_quads_per_draw) {
		const u32 count = std::min(quads - first, k_batch_quads_per_draw);
		drawElements(GL_TRIANGLES, vt2DImage, &vertices[size_t(first) * 4], static_cast<int>(count * 4), nullptr,
				static_cast<int>(count * 6));
	}
	GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
	if (clipRect)
		disableClip();
	testGLError(__FILE__, __LINE__);
}

void COpenGL3DriverBase::draw2DRectangle(const core::rect<s32> &position, SColor colorLeftUp, SColor colorRightUp,
		SColor colorLeftDown, SColor colorRightDown, const core::rect<s32> *clip)
{
	if (!CacheHandler)
		return;
	core::rect<s32> pos = position;
	if (clip) {
		pos.UpperLeftCorner.X = std::max(pos.UpperLeftCorner.X, clip->UpperLeftCorner.X);
		pos.UpperLeftCorner.Y = std::max(pos.UpperLeftCorner.Y, clip->UpperLeftCorner.Y);
		pos.LowerRightCorner.X = std::min(pos.LowerRightCorner.X, clip->LowerRightCorner.X);
		pos.LowerRightCorner.Y = std::min(pos.LowerRightCorner.Y, clip->LowerRightCorner.Y);
	}
	if (!isValidRect(pos) || !isValidRect(position))
		return;
	chooseMaterial2D();
	Material.setTexture(0, nullptr);
	CacheHandler->getTextureCache().set(0, nullptr);
	const bool alpha = colorLeftUp.getAlpha() < 255 || colorRightUp.getAlpha() < 255 ||
			colorLeftDown.getAlpha() < 255 || colorRightDown.getAlpha() < 255;
	setRenderStates2DMode(alpha, false, false);
	const f32 x0 = static_cast<f32>(pos.UpperLeftCorner.X), y0 = static_cast<f32>(pos.UpperLeftCorner.Y);
	const f32 x1 = static_cast<f32>(pos.LowerRightCorner.X), y1 = static_cast<f32>(pos.LowerRightCorner.Y);
	const S3DVertex quad[4] = {vertex2D(x0, y0, 0.f, colorLeftUp, 0.f, 0.f),
			vertex2D(x1, y0, 0.f, colorRightUp, 0.f, 0.f), vertex2D(x1, y1, 0.f, colorRightDown, 0.f, 0.f),
			vertex2D(x0, y1, 0.f, colorLeftDown, 0.f, 0.f)};
	drawQuad(vtPrimitive, quad);
}

void COpenGL3DriverBase::draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end, SColor color)
{
	if (!CacheHandler)
		return;
	chooseMaterial2D();
	Material.setTexture(0, nullptr);
	CacheHandler->getTextureCache().set(0, nullptr);
	setRenderStates2DMode(color.getAlpha() < 255, false, false);
	const S3DVertex line[2] = {vertex2D(static_cast<f32>(start.X), static_cast<f32>(start.Y), 0.f, color, 0.f, 0.f),
			vertex2D(static_cast<f32>(end.X), static_cast<f32>(end.Y), 0.f, color, 0.f, 0.f)};
	drawArrays(GL_LINES, vtPrimitive, line, 2);
}

void COpenGL3DriverBase::draw3DLine(const core::vector3d<f32> &start, const core::vector3d<f32> &end, SColor color)
{
	if (!CacheHandler)
		return;
	setRenderStates3DMode();
	const S3DVertex line[2] = {S3DVertex(start.X, start.Y, start.Z, 0.f, 0.f, 1.f, color, 0.f, 0.f),
			S3DVertex(end.X, end.Y, end.Z, 0.f, 0.f, 1.f, color, 0.f, 0.f)};
	drawArrays(GL_LINES, vtPrimitive, line, 2);
}

} // namespace video
} // namespace engine
