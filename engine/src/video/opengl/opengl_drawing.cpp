// The fixed-function driver's geometry: vertex lists from client memory
// through client arrays, and the 2D images, rectangles and lines drawn as
// one screen quad each.
#include "engine/video/opengl_driver.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/os/logger.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IVertexBuffer.h"

namespace engine
{
namespace video
{

namespace
{
// Where the derived vertex types keep their own fields: right after the
// standard vertex they extend.
constexpr size_t k_tcoords2_offset = sizeof(S3DVertex);
constexpr size_t k_tangent_offset = sizeof(S3DVertex);
constexpr size_t k_binormal_offset = sizeof(S3DVertex) + sizeof(core::vector3d<f32>);
static_assert(sizeof(S3DVertex2TCoords) == k_tcoords2_offset + sizeof(core::vector2d<f32>));
static_assert(sizeof(S3DVertexTangents) == k_binormal_offset + sizeof(core::vector3d<f32>));

// The screen quad as a fan, and its first two corners as a line.
const u16 k_quad_2d_indices[4] = {0, 1, 2, 3};

u32 vertexStrideOf(E_VERTEX_TYPE type)
{
	switch (type) {
	case EVT_STANDARD: return sizeof(S3DVertex);
	case EVT_2TCOORDS: return sizeof(S3DVertex2TCoords);
	case EVT_TANGENTS: return sizeof(S3DVertexTangents);
	default: return 0;
	}
}

// Indices a draw of this primitive type reads.
u64 indexCountOf(scene::E_PRIMITIVE_TYPE type, u32 primitives)
{
	switch (type) {
	case scene::EPT_LINE_STRIP: return u64(primitives) + 1;
	case scene::EPT_LINE_LOOP: return primitives;
	case scene::EPT_LINES: return u64(primitives) * 2;
	case scene::EPT_TRIANGLE_STRIP:
	case scene::EPT_TRIANGLE_FAN: return u64(primitives) + 2;
	case scene::EPT_TRIANGLES: return u64(primitives) * 3;
	default: return 0;
	}
}

const u8 *bytesOf(const void *vertices)
{
	return static_cast<const u8 *>(vertices);
}
} // namespace

bool COpenGLDriver::hasBGRAVertexArrays() const
{
	return BGRAVertexArrays;
}

bool COpenGLDriver::indicesWithin(const void *indexList, u32 indexCount, E_INDEX_TYPE iType, u32 vertexCount)
{
	if (iType == EIT_16BIT) {
		const u16 *indices = static_cast<const u16 *>(indexList);
		return std::all_of(indices, indices + indexCount, [vertexCount](u16 i) { return i < vertexCount; });
	}
	const u32 *indices = static_cast<const u32 *>(indexList);
	return std::all_of(indices, indices + indexCount, [vertexCount](u32 i) { return i < vertexCount; });
}

void COpenGLDriver::getColorBuffer(const void *vertices, u32 vertexCount, E_VERTEX_TYPE vType)
{
	ColorBuffer.resize(size_t(vertexCount) * 4);
	const u32 stride = vertexStrideOf(vType);
	if (!stride)
		return;
	for (u32 i = 0; i < vertexCount; ++i) {
		const u8 *colour = bytesOf(vertices) + size_t(i) * stride + offsetof(S3DVertex, Color);
		u8 *rgba = &ColorBuffer[size_t(i) * 4];
		rgba[0] = colour[2];
		rgba[1] = colour[1];
		rgba[2] = colour[0];
		rgba[3] = colour[3];
	}
}

void COpenGLDriver::setColorArray(const void *vertices, u32 stride)
{
	if (hasBGRAVertexArrays())
		GL11.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride),
				bytesOf(vertices) + offsetof(S3DVertex, Color));
	else
		GL11.glColorPointer(4, GL_UNSIGNED_BYTE, 0, ColorBuffer.data());
}

void COpenGLDriver::renderArray(const void *indexList, u32 vertexCount, u32 primitiveCount,
		scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	const GLenum indexFormat = iType == EIT_16BIT ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
	if (pType == scene::EPT_POINTS || pType == scene::EPT_POINT_SPRITES) {
		const bool sprites = pType == scene::EPT_POINT_SPRITES && hasKnownExtension("GL_ARB_point_sprite");
		if (sprites)
			GL11.glEnable(GL_POINT_SPRITE);
		const f32 size = std::min(std::max(std::isnan(Material.Thickness) ? AliasedPointSizeRange[0]
																		  : Material.Thickness,
										  AliasedPointSizeRange[0]),
				AliasedPointSizeRange[1]);
		if (glPointParameterfvARB) {
			const GLfloat attenuation[3] = {1.f, 1.f, 0.f};
			glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, attenuation);
		}
		if (glPointParameterfARB) {
			glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, size);
			glPointParameterfARB(GL_POINT_FADE_THRESHOLD_SIZE_ARB, 1.f);
		}
		GL11.glPointSize(size);
		if (sprites) {
			CacheHandler->setActiveTexture(GL_TEXTURE0);
			GL11.glTexEnvf(GL_POINT_SPRITE, GL_COORD_REPLACE, 1.f);
		}
		// Points read vertices, not indices: never more than there are.
		GL11.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(std::min(primitiveCount, vertexCount)));
		if (sprites) {
			GL11.glDisable(GL_POINT_SPRITE);
			CacheHandler->setActiveTexture(GL_TEXTURE0);
			GL11.glTexEnvf(GL_POINT_SPRITE, GL_COORD_REPLACE, 0.f);
		}
		return;
	}
	const u64 indexCount = indexCountOf(pType, primitiveCount);
	if (!indexCount)
		return;
	GL11.glDrawElements(primitiveTypeToGL(pType), static_cast<GLsizei>(indexCount), indexFormat, indexList);
}

void COpenGLDriver::drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
		u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	// Buffer objects are bound only inside drawBuffers: here both are
	// client memory, and GL would read past them otherwise.
	if (!vertices)
		return;
	drawVertices(vertices, vertexCount, indexList, indexList, primCount, vType, pType, iType, false);
}

void COpenGLDriver::drawVertices(const void *vertices, u32 vertexCount, const void *indexList,
		const void *indexScan, u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType,
		E_INDEX_TYPE iType, bool bufferObjects)
{
	if (!primCount || !vertexCount || !checkPrimitiveCount(primCount) || !CacheHandler)
		return;
	const u32 stride = vertexStrideOf(vType);
	const bool points = pType == scene::EPT_POINTS || pType == scene::EPT_POINT_SPRITES;
	if (!stride || (!points && pType <= scene::EPT_POINT_SPRITES && !indexScan))
		return;
	const u64 indexCount = points ? 0 : indexCountOf(pType, primCount);
	if (indexCount > 0xFFFFFFFFu || !indicesWithin(indexScan, static_cast<u32>(indexCount), iType, vertexCount)) {
		os::Printer::log("Refused a draw whose indices lie past its vertices", ELL_ERROR);
		return;
	}
	CNullDriver::drawVertexPrimitiveList(vertices, vertexCount, indexList, primCount, vType, pType, iType);
	const bool bgra = hasBGRAVertexArrays();
	if (!bufferObjects && !bgra)
		getColorBuffer(vertices, vertexCount, vType);
	setRenderStates3DMode();
	CacheHandler->setClientState(true, !points, true, !points);
	const u8 *base = bytesOf(vertices);
	const GLsizei glStride = static_cast<GLsizei>(stride);
	if (bufferObjects)
		// Colours were put in GL's order when uploaded.
		GL11.glColorPointer(bgra ? GL_BGRA : 4, GL_UNSIGNED_BYTE, glStride, base + offsetof(S3DVertex, Color));
	else
		setColorArray(vertices, stride);
	GL11.glNormalPointer(GL_FLOAT, glStride, base + offsetof(S3DVertex, Normal));
	GL11.glTexCoordPointer(2, GL_FLOAT, glStride, base + offsetof(S3DVertex, TCoords));
	GL11.glVertexPointer(3, GL_FLOAT, glStride, base + offsetof(S3DVertex, Pos));

	const bool secondUnit = Feature.TextureUnitCount > 1 &&
			(vType != EVT_STANDARD || CacheHandler->getTextureCache().get(1));
	if (secondUnit) {
		CacheHandler->setClientActiveTexture(GL_TEXTURE1);
		GL11.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		if (vType == EVT_STANDARD)
			GL11.glTexCoordPointer(2, GL_FLOAT, glStride, base + offsetof(S3DVertex, TCoords));
		else if (vType == EVT_2TCOORDS)
			GL11.glTexCoordPointer(2, GL_FLOAT, glStride, base + k_tcoords2_offset);
		else
			GL11.glTexCoordPointer(3, GL_FLOAT, glStride, base + k_tangent_offset);
		if (vType == EVT_TANGENTS && Feature.TextureUnitCount > 2) {
			CacheHandler->setClientActiveTexture(GL_TEXTURE2);
			GL11.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
			GL11.glTexCoordPointer(3, GL_FLOAT, glStride, base + k_binormal_offset);
		}
	}
	renderArray(indexList, vertexCount, primCount, pType, iType);
	if (secondUnit) {
		if (vType == EVT_TANGENTS && Feature.TextureUnitCount > 2) {
			CacheHandler->setClientActiveTexture(GL_TEXTURE2);
			GL11.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		}
		CacheHandler->setClientActiveTexture(GL_TEXTURE1);
		GL11.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		CacheHandler->setClientActiveTexture(GL_TEXTURE0);
	}
}

void COpenGLDriver::draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
		u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	if (!primCount || !vertexCount || !checkPrimitiveCount(primCount) || !CacheHandler)
		return;
	const u32 stride = vertexStrideOf(vType);
	const bool points = pType == scene::EPT_POINTS || pType == scene::EPT_POINT_SPRITES;
	if (!vertices || !stride || (!points && pType <= scene::EPT_POINT_SPRITES && !indexList))
		return;
	const u64 indexCount = points ? 0 : indexCountOf(pType, primCount);
	if (indexCount > 0xFFFFFFFFu || !indicesWithin(indexList, static_cast<u32>(indexCount), iType, vertexCount)) {
		os::Printer::log("Refused a draw whose indices lie past its vertices", ELL_ERROR);
		return;
	}
	CNullDriver::draw2DVertexPrimitiveList(vertices, vertexCount, indexList, primCount, vType, pType, iType);
	if (!hasBGRAVertexArrays())
		getColorBuffer(vertices, vertexCount, vType);
	CacheHandler->getTextureCache().set(0, Material.getTexture(0), EST_ACTIVE_ALWAYS);
	const bool textured = Material.getTexture(0) != nullptr;
	if (Material.MaterialType == EMT_ONETEXTURE_BLEND) {
		const BlendFunc packed = unpackBlendFunc(Material.TypeParam);
		setRenderStates2DMode((packed.alphaSource & EAS_VERTEX_COLOR) != 0, textured,
				(packed.alphaSource & EAS_TEXTURE) != 0);
	} else {
		setRenderStates2DMode(Material.MaterialType == EMT_TRANSPARENT_VERTEX_ALPHA, textured,
				Material.MaterialType == EMT_TRANSPARENT_ALPHA_CHANNEL);
	}
	CacheHandler->setClientState(true, false, true, !points);
	setColorArray(vertices, stride);
	const u8 *base = bytesOf(vertices);
	const GLsizei glStride = static_cast<GLsizei>(stride);
	GL11.glTexCoordPointer(2, GL_FLOAT, glStride, base + offsetof(S3DVertex, TCoords));
	GL11.glVertexPointer(2, GL_FLOAT, glStride, base + offsetof(S3DVertex, Pos));
	const bool secondUnit = Feature.TextureUnitCount > 1 &&
			((vType == EVT_STANDARD && CacheHandler->getTextureCache().get(1)) || vType == EVT_2TCOORDS);
	if (secondUnit) {
		CacheHandler->setClientActiveTexture(GL_TEXTURE1);
		GL11.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		GL11.glTexCoordPointer(2, GL_FLOAT, glStride,
				base + (vType == EVT_2TCOORDS ? k_tcoords2_offset : offsetof(S3DVertex, TCoords)));
	}
	renderArray(indexList, vertexCount, primCount, pType, iType);
	if (secondUnit) {
		GL11.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		CacheHandler->setClientActiveTexture(GL_TEXTURE0);
	}
}

void COpenGLDriver::drawQuad2D(bool textured)
{
	if (!hasBGRAVertexArrays())
		getColorBuffer(Quad2DVertices, 4, EVT_STANDARD);
	CacheHandler->setClientState(true, false, true, textured);
	if (textured)
		GL11.glTexCoordPointer(2, GL_FLOAT, sizeof(S3DVertex), &Quad2DVertices[0].TCoords);
	GL11.glVertexPointer(2, GL_FLOAT, sizeof(S3DVertex), &Quad2DVertices[0].Pos);
	setColorArray(Quad2DVertices, sizeof(S3DVertex));
	GL11.glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, k_quad_2d_indices);
}

void COpenGLDriver::draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
		const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, SColor color,
		bool useAlphaChannelOfTexture)
{
	if (!texture || !CacheHandler || sourceRect.LowerRightCorner.X < sourceRect.UpperLeftCorner.X ||
			sourceRect.LowerRightCorner.Y < sourceRect.UpperLeftCorner.Y)
		return;
	core::rect<s32> target(destPos, core::dimension2d<s32>(sourceRect.getWidth(), sourceRect.getHeight()));
	auto clipTo = [&target](const core::rect<s32> &clip) {
		target.UpperLeftCorner.X = std::max(target.UpperLeftCorner.X, clip.UpperLeftCorner.X);
		target.UpperLeftCorner.Y = std::max(target.UpperLeftCorner.Y, clip.UpperLeftCorner.Y);
		target.LowerRightCorner.X = std::min(target.LowerRightCorner.X, clip.LowerRightCorner.X);
		target.LowerRightCorner.Y = std::min(target.LowerRightCorner.Y, clip.LowerRightCorner.Y);
		return target.getWidth() >= 0 && target.getHeight() >= 0;
	};
	if (clipRect && !clipTo(*clipRect))
		return;
	const core::dimension2d<u32> &screen = getCurrentRenderTargetSize();
	if (!clipTo(core::rect<s32>(0, 0, static_cast<s32>(screen.Width), static_cast<s32>(screen.Height))))
		return;
	const core::dimension2d<u32> &source = texture->getOriginalSize();
	if (!source.Width || !source.Height)
		return;
	const f32 sx = 1.f / static_cast<f32>(source.Width);
	const f32 sy = 1.f / static_cast<f32>(source.Height);
	const core::vector2d<s32> sourcePos = sourceRect.UpperLeftCorner + (target.UpperLeftCorner - destPos);
	const f32 left = sourcePos.X * sx, top = sourcePos.Y * sy;
	const f32 right = (sourcePos.X + target.getWidth()) * sx, bottom = (sourcePos.Y + target.getHeight()) * sy;

	disableTextures(1);
	if (!CacheHandler->getTextureCache().set(0, texture, EST_ACTIVE_ALWAYS))
		return;
	setRenderStates2DMode(color.getAlpha() < 255, true, useAlphaChannelOfTexture);
	const core::vector2d<s32> &ul = target.UpperLeftCorner, &lr = target.LowerRightCorner;
	Quad2DVertices[0] = S3DVertex(static_cast<f32>(ul.X), static_cast<f32>(ul.Y), 0, 0, 0, 1, color, left, top);
	Quad2DVertices[1] = S3DVertex(static_cast<f32>(lr.X), static_cast<f32>(ul.Y), 0, 0, 0, 1, color, right, top);
	Quad2DVertices[2] = S3DVertex(static_cast<f32>(lr.X), static_cast<f32>(lr.Y), 0, 0, 0, 1, color, right, bottom);
	Quad2DVertices[3] = S3DVertex(static_cast<f32>(ul.X), static_cast<f32>(lr.Y), 0, 0, 0, 1, color, left, bottom);
	drawQuad2D(true);
}

void COpenGLDriver::draw2DImage(const ITexture *texture, const core::rect<s32> &destRect,
		const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, const SColor *const colors,
		bool useAlphaChannelOfTexture)
{
	if (!texture || !CacheHandler)
		return;
	const core::dimension2d<u32> &source = texture->getOriginalSize();
	if (!source.Width || !source.Height)
		return;
	if (clipRect && (clipRect->getWidth() < 0 || clipRect->getHeight() < 0))
		return;
	disableTextures(1);
	if (!CacheHandler->getTextureCache().set(0, texture, EST_ACTIVE_ALWAYS))
		return;
	const bool alpha = colors && (colors[0].getAlpha() < 255 || colors[1].getAlpha() < 255 ||
										 colors[2].getAlpha() < 255 || colors[3].getAlpha() < 255);
	setRenderStates2DMode(alpha, true, useAlphaChannelOfTexture);
	if (clipRect) {
		GL11.glEnable(GL_SCISSOR_TEST);
		const s32 height = static_cast<s32>(getCurrentRenderTargetSize().Height);
		GL.glScissor(clipRect->UpperLeftCorner.X, height - clipRect->LowerRightCorner.Y, clipRect->getWidth(),
				clipRect->getHeight());
	}
	const f32 sx = 1.f / static_cast<f32>(source.Width);
	const f32 sy = 1.f / static_cast<f32>(source.Height);
	const f32 left = sourceRect.UpperLeftCorner.X * sx, top = sourceRect.UpperLeftCorner.Y * sy;
	const f32 right = sourceRect.LowerRightCorner.X * sx, bottom = sourceRect.LowerRightCorner.Y * sy;
	const SColor white(0xFFFFFFFF);
	const SColor corner[4] = {colors ? colors[0] : white, colors ? colors[3] : white, colors ? colors[2] : white,
		colors ? colors[1] : white};
	const core::vector2d<s32> &ul = destRect.UpperLeftCorner, &lr = destRect.LowerRightCorner;
	Quad2DVertices[0] = S3DVertex(static_cast<f32>(ul.X), static_cast<f32>(ul.Y), 0, 0, 0, 1, corner[0], left, top);
	Quad2DVertices[1] = S3DVertex(static_cast<f32>(lr.X), static_cast<f32>(ul.Y), 0, 0, 0, 1, corner[1], right, top);
	Quad2DVertices[2] = S3DVertex(static_cast<f32>(lr.X), static_cast<f32>(lr.Y), 0, 0, 0, 1, corner[2], right, bottom);
	Quad2DVertices[3] = S3DVertex(static_cast<f32>(ul.X), static_cast<f32>(lr.Y), 0, 0, 0, 1, corner[3], left, bottom);
	drawQuad2D(true);
	if (clipRect)
		GL11.glDisable(GL_SCISSOR_TEST);
}

void COpenGLDriver::draw2DImage(const ITexture *texture, u32 layer, bool flip)
{
	if (!texture || !CacheHandler)
		return;
	const bool cube = texture->getType() == ETT_CUBEMAP;
	if (cube && layer > 5)
		return;
	if (!CacheHandler->getTextureCache().set(0, texture, EST_ACTIVE_ALWAYS))
		return;
	disableTextures(1);
	setRenderStates2DMode(false, true, true);
	CacheHandler->setMatrixMode(GL_PROJECTION);
	GL11.glLoadIdentity();
	CacheHandler->setMatrixMode(GL_MODELVIEW);
	GL11.glLoadIdentity();
	Transformation3DChanged = true;
	CacheHandler->setClientState(true, false, false, true);
	static const GLfloat k_full_target_corners[12] = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
	GL11.glVertexPointer(2, GL_FLOAT, 3 * sizeof(GLfloat), k_full_target_corners);
	// Per face, the direction each corner looks along.
	static const GLfloat k_cube_face_directions[6][4][3] = {
		{{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
		{{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
		{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
		{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
		{{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}},
		{{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
	};
	GLfloat coordinates[12];
	if (cube) {
		for (u32 corner = 0; corner < 4; ++corner)
			std::memcpy(&coordinates[corner * 3], k_cube_face_directions[layer][flip ? 3 - corner : corner],
					3 * sizeof(GLfloat));
		GL11.glTexCoordPointer(3, GL_FLOAT, 0, coordinates);
	} else {
		const GLfloat m = flip ? 1.f : 0.f;
		const GLfloat flat[8] = {0, m, 1, m, 1, 1 - m, 0, 1 - m};
		std::memcpy(coordinates, flat, sizeof(flat));
		GL11.glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
	}
	GL11.glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, k_quad_2d_indices);
}

void COpenGLDriver::draw2DImageBatch(const ITexture *texture, const core::array<core::vector2d<s32>> &positions,
		const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect, SColor color,
		bool useAlphaChannelOfTexture)
{
	if (!texture || !CacheHandler)
		return;
	const core::dimension2d<u32> &source = texture->getOriginalSize();
	if (!source.Width || !source.Height)
		return;
	const u32 count = std::min(positions.size(), sourceRects.size());
	disableTextures(1);
	if (!CacheHandler->getTextureCache().set(0, texture, EST_ACTIVE_ALWAYS))
		return;
	setRenderStates2DMode(color.getAlpha() < 255, true, useAlphaChannelOfTexture);
	for (S3DVertex &corner : Quad2DVertices)
		corner.Color = color;
	if (!hasBGRAVertexArrays())
		getColorBuffer(Quad2DVertices, 4, EVT_STANDARD);
	CacheHandler->setClientState(true, false, true, true);
	GL11.glTexCoordPointer(2, GL_FLOAT, sizeof(S3DVertex), &Quad2DVertices[0].TCoords);
	GL11.glVertexPointer(2, GL_FLOAT, sizeof(S3DVertex), &Quad2DVertices[0].Pos);
	setColorArray(Quad2DVertices, sizeof(S3DVertex));
	const core::dimension2d<u32> &screen = getCurrentRenderTargetSize();
	const core::rect<s32> whole(0, 0, static_cast<s32>(screen.Width), static_cast<s32>(screen.Height));
	const f32 sx = 1.f / static_cast<f32>(source.Width);
	const f32 sy = 1.f / static_cast<f32>(source.Height);
	for (u32 i = 0; i < count; ++i) {
		const core::rect<s32> &rect = sourceRects[i];
		if (rect.LowerRightCorner.X < rect.UpperLeftCorner.X || rect.LowerRightCorner.Y < rect.UpperLeftCorner.Y)
			continue;
		core::vector2d<s32> target = positions[i];
		core::vector2d<s32> from = rect.UpperLeftCorner;
		s32 width = rect.getWidth(), height = rect.getHeight();
		auto clipTo = [&](const core::rect<s32> &clip) {
			if (target.X < clip.UpperLeftCorner.X) {
				width -= clip.UpperLeftCorner.X - target.X;
				from.X += clip.UpperLeftCorner.X - target.X;
				target.X = clip.UpperLeftCorner.X;
			}
			if (target.X + width > clip.LowerRightCorner.X)
				width = clip.LowerRightCorner.X - target.X;
			if (target.Y < clip.UpperLeftCorner.Y) {
				height -= clip.UpperLeftCorner.Y - target.Y;
				from.Y += clip.UpperLeftCorner.Y - target.Y;
				target.Y = clip.UpperLeftCorner.Y;
			}
			if (target.Y + height > clip.LowerRightCorner.Y)
				height = clip.LowerRightCorner.Y - target.Y;
			return width > 0 && height > 0;
		};
		if ((clipRect && !clipTo(*clipRect)) || !clipTo(whole))
			continue;
		const f32 left = from.X * sx, top = from.Y * sy;
		const f32 right = (from.X + width) * sx, bottom = (from.Y + height) * sy;
		const f32 x0 = static_cast<f32>(target.X), y0 = static_cast<f32>(target.Y);
		const f32 x1 = static_cast<f32>(target.X + width), y1 = static_cast<f32>(target.Y + height);
		Quad2DVertices[0].Pos.set(x0, y0, 0);
		Quad2DVertices[1].Pos.set(x1, y0, 0);
		Quad2DVertices[2].Pos.set(x1, y1, 0);
		Quad2DVertices[3].Pos.set(x0, y1, 0);
		Quad2DVertices[0].TCoords.set(left, top);
		Quad2DVertices[1].TCoords.set(right, top);
		Quad2DVertices[2].TCoords.set(right, bottom);
		Quad2DVertices[3].TCoords.set(left, bottom);
		GL11.glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, k_quad_2d_indices);
	}
}

void COpenGLDriver::draw2DRectangle(SColor color, const core::rect<s32> &pos, const core::rect<s32> *clip)
{
	if (!CacheHandler)
		return;
	disableTextures(0);
	setRenderStates2DMode(color.getAlpha() < 255, false, false);
	draw2DRectangle(pos, color, color, color, color, clip);
}

void COpenGLDriver::draw2DRectangle(const core::rect<s32> &pos, SColor colorLeftUp, SColor colorRightUp,
		SColor colorLeftDown, SColor colorRightDown, const core::rect<s32> *clip)
{
	if (!CacheHandler)
		return;
	core::rect<s32> area = pos;
	if (clip) {
		area.UpperLeftCorner.X = std::max(area.UpperLeftCorner.X, clip->UpperLeftCorner.X);
		area.UpperLeftCorner.Y = std::max(area.UpperLeftCorner.Y, clip->UpperLeftCorner.Y);
		area.LowerRightCorner.X = std::min(area.LowerRightCorner.X, clip->LowerRightCorner.X);
		area.LowerRightCorner.Y = std::min(area.LowerRightCorner.Y, clip->LowerRightCorner.Y);
	}
	if (area.getWidth() < 0 || area.getHeight() < 0)
		return;
	disableTextures(0);
	setRenderStates2DMode(colorLeftUp.getAlpha() < 255 || colorRightUp.getAlpha() < 255 ||
					colorLeftDown.getAlpha() < 255 || colorRightDown.getAlpha() < 255,
			false, false);
	const core::vector2d<s32> &ul = area.UpperLeftCorner, &lr = area.LowerRightCorner;
	Quad2DVertices[0] = S3DVertex(static_cast<f32>(ul.X), static_cast<f32>(ul.Y), 0, 0, 0, 1, colorLeftUp, 0, 0);
	Quad2DVertices[1] = S3DVertex(static_cast<f32>(lr.X), static_cast<f32>(ul.Y), 0, 0, 0, 1, colorRightUp, 0, 0);
	Quad2DVertices[2] = S3DVertex(static_cast<f32>(lr.X), static_cast<f32>(lr.Y), 0, 0, 0, 1, colorRightDown, 0, 0);
	Quad2DVertices[3] = S3DVertex(static_cast<f32>(ul.X), static_cast<f32>(lr.Y), 0, 0, 0, 1, colorLeftDown, 0, 0);
	drawQuad2D(false);
}

void COpenGLDriver::draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end, SColor color)
{
	if (!CacheHandler)
		return;
	disableTextures(0);
	setRenderStates2DMode(color.getAlpha() < 255, false, false);
	Quad2DVertices[0] = S3DVertex(static_cast<f32>(start.X), static_cast<f32>(start.Y), 0, 0, 0, 1, color, 0, 0);
	Quad2DVertices[1] = S3DVertex(static_cast<f32>(end.X), static_cast<f32>(end.Y), 0, 0, 0, 1, color, 0, 0);
	if (!hasBGRAVertexArrays())
		getColorBuffer(Quad2DVertices, 4, EVT_STANDARD);
	CacheHandler->setClientState(true, false, true, false);
	GL11.glVertexPointer(2, GL_FLOAT, sizeof(S3DVertex), &Quad2DVertices[0].Pos);
	setColorArray(Quad2DVertices, sizeof(S3DVertex));
	GL11.glDrawElements(GL_LINES, 2, GL_UNSIGNED_SHORT, k_quad_2d_indices);
	// A line leaves out its last pixel: both ends are set as points.
	GL11.glDrawArrays(GL_POINTS, 0, 1);
	GL11.glDrawArrays(GL_POINTS, 1, 1);
}

void COpenGLDriver::draw3DLine(const core::vector3d<f32> &start, const core::vector3d<f32> &end, SColor color)
{
	if (!CacheHandler)
		return;
	setRenderStates3DMode();
	Quad2DVertices[0] = S3DVertex(start.X, start.Y, start.Z, 0, 0, 1, color, 0, 0);
	Quad2DVertices[1] = S3DVertex(end.X, end.Y, end.Z, 0, 0, 1, color, 0, 0);
	if (!hasBGRAVertexArrays())
		getColorBuffer(Quad2DVertices, 4, EVT_STANDARD);
	CacheHandler->setClientState(true, false, true, false);
	GL11.glVertexPointer(3, GL_FLOAT, sizeof(S3DVertex), &Quad2DVertices[0].Pos);
	setColorArray(Quad2DVertices, sizeof(S3DVertex));
	GL11.glDrawElements(GL_LINES, 2, GL_UNSIGNED_SHORT, k_quad_2d_indices);
}

bool COpenGLDriver::uploadBufferObject(SHWBufferLink_opengl *link, GLenum target)
{
	if (!hasKnownExtension("GL_ARB_vertex_buffer_object") || !glBindBufferARB || !glBufferDataARB ||
			!glBufferSubDataARB)
		return false;
	const scene::HWBuffer *buffer = link->Buffer;
	const u8 *data = static_cast<const u8 *>(buffer->getData());
	const size_t size = size_t(buffer->getElementSize()) * buffer->getCount();
	if (size > 0x7FFFFFFFu)
		return false;
	++FrameStats.HWBuffersUploaded;
	std::vector<u8> swapped;
	if (target == GL_ARRAY_BUFFER_ARB && !hasBGRAVertexArrays()) {
		// The vertices' colours in the order GL reads without BGRA arrays.
		const u32 stride = buffer->getElementSize();
		if (stride != sizeof(S3DVertex) && stride != sizeof(S3DVertex2TCoords) && stride != sizeof(S3DVertexTangents))
			return false;
		swapped.assign(data, data + size);
		for (size_t at = offsetof(S3DVertex, Color); at + 2 < size; at += stride)
			std::swap(swapped[at], swapped[at + 2]);
		data = swapped.data();
	}
	bool fresh = false;
	if (!link->BufferObject) {
		if (!glGenBuffersARB)
			return false;
		glGenBuffersARB(1, &link->BufferObject);
		if (!link->BufferObject)
			return false;
		fresh = true;
	} else {
		fresh = link->BufferObjectSize < size;
	}
	const GLenum usage = buffer->getHardwareMappingHint() == scene::EHM_STATIC ? GL_STATIC_DRAW_ARB
			: buffer->getHardwareMappingHint() == scene::EHM_DYNAMIC  ? GL_DYNAMIC_DRAW_ARB
																	   : GL_STREAM_DRAW_ARB;
	glBindBufferARB(target, link->BufferObject);
	if (fresh) {
		link->BufferObjectSize = static_cast<u32>(size);
		glBufferDataARB(target, static_cast<GLsizeiptrARB>(size), data, usage);
	} else {
		glBufferSubDataARB(target, 0, static_cast<GLsizeiptrARB>(size), data);
	}
	glBindBufferARB(target, 0);
	return !testGLError(__FILE__, __LINE__);
}

CNullDriver::SHWBufferLink *COpenGLDriver::createHardwareBuffer(const scene::HWBuffer *buffer)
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

bool COpenGLDriver::updateHardwareBuffer(SHWBufferLink *link)
{
	if (!link)
		return false;
	auto *glLink = static_cast<SHWBufferLink_opengl *>(link);
	link->LastUsed = 0;
	if (glLink->BufferObject && link->ChangedID == link->Buffer->getChangedID())
		return true;
	const GLenum target = link->Buffer->getBufferType() == scene::HWBuffer::Kind::Vertex
			? GL_ARRAY_BUFFER_ARB
			: GL_ELEMENT_ARRAY_BUFFER_ARB;
	if (!uploadBufferObject(glLink, target))
		return false;
	link->ChangedID = link->Buffer->getChangedID();
	return true;
}

void COpenGLDriver::deleteHardwareBuffer(SHWBufferLink *link)
{
	if (!link)
		return;
	auto *glLink = static_cast<SHWBufferLink_opengl *>(link);
	if (glLink->BufferObject && glDeleteBuffersARB)
		glDeleteBuffersARB(1, &glLink->BufferObject);
	glLink->BufferObject = 0;
	CNullDriver::deleteHardwareBuffer(link);
}

void COpenGLDriver::drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib, u32 primCount,
		scene::E_PRIMITIVE_TYPE pType)
{
	if (!vb || !ib)
		return;
	// Never more indices than the buffer holds.
	const bool points = pType == scene::EPT_POINTS || pType == scene::EPT_POINT_SPRITES;
	if (!points && indexCountOf(pType, primCount) > ib->getCount()) {
		os::Printer::log("Refused a draw of more indices than its buffer holds", ELL_ERROR);
		return;
	}
	auto *vertexLink = static_cast<SHWBufferLink_opengl *>(getBufferLink(vb));
	auto *indexLink = static_cast<SHWBufferLink_opengl *>(getBufferLink(ib));
	if (vertexLink)
		updateHardwareBuffer(vertexLink);
	if (indexLink)
		updateHardwareBuffer(indexLink);
	// Both from buffer objects, or both from memory: a draw never mixes.
	const bool bufferObjects = vertexLink && vertexLink->BufferObject && indexLink && indexLink->BufferObject;
	if (!bufferObjects) {
		drawVertices(vb->getData(), vb->getCount(), ib->getData(), ib->getData(), primCount, vb->getType(), pType,
				ib->getType(), false);
		return;
	}
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexLink->BufferObject);
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexLink->BufferObject);
	drawVertices(nullptr, vb->getCount(), nullptr, ib->getData(), primCount, vb->getType(), pType, ib->getType(),
			true);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

} // namespace video
} // namespace engine
