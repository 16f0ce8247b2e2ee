// A mirror of the GL state the drivers change most often, so that each state
// reaches GL only when it changes: blending, colour mask, culling, depth,
// frame buffer, program, active texture unit, view port and the texture on
// each unit. Shared by both OpenGL drivers over their own driver and texture
// classes.
//
// The driver class offers getFeature() (a COpenGLCoreFeature),
// getScreenSize() and getDriverType(); the texture class derives from
// ITexture and offers getOpenGLTextureName() and getOpenGLTextureType().
#pragma once

#include <algorithm>
#include <vector>

#include "engine/os/logger.h"
#include "engine/video/ITexture.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/material_enums.h"
#include "engine/video/opengl_core_feature.h"

namespace engine
{
namespace video
{

// Whether the driver draws through the fixed-function pipeline, where a
// texture unit samples only the targets switched on with glEnable: the
// driver class says so with a static k_fixed_function_pipeline member.
template <class TOpenGLDriver>
constexpr bool usesFixedFunctionTextureTargets()
{
	if constexpr (requires { TOpenGLDriver::k_fixed_function_pipeline; })
		return TOpenGLDriver::k_fixed_function_pipeline;
	else
		return false;
}

// The targets a fixed-function unit switches on: multisampled and array
// textures are for shaders only, and glEnable refuses them.
inline bool isFixedFunctionTextureTarget(GLenum target)
{
	return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP;
}

enum ESetTextureActive : u32
{
	EST_ACTIVE_ALWAYS = 0,
	EST_ACTIVE_ON_CHANGE = 1,
	EST_ACTIVE_NEVER = 2,
};

template <class TOpenGLDriver, class TOpenGLTexture>
class COpenGLCoreCacheHandler
{
public:
	static constexpr bool k_fixed_function = usesFixedFunctionTextureTargets<TOpenGLDriver>();

	class STextureCache
	{
	public:
		STextureCache(COpenGLCoreCacheHandler &cacheHandler, E_DRIVER_TYPE driverType, u32 textureCount) :
			CacheHandler(cacheHandler), DriverType(driverType), TextureCount(textureCount)
		{
		}
		~STextureCache() { clear(); }
		STextureCache(const STextureCache &) = delete;
		STextureCache &operator=(const STextureCache &) = delete;

		const TOpenGLTexture *get(u32 index) const
		{
			return index < MATERIAL_MAX_TEXTURES ? static_cast<const TOpenGLTexture *>(Texture[index]) : nullptr;
		}

		bool set(u32 index, const ITexture *texture, ESetTextureActive esa = EST_ACTIVE_ALWAYS)
		{
			if (index >= MATERIAL_MAX_TEXTURES || index >= TextureCount)
				return false;
			if (esa == EST_ACTIVE_ALWAYS)
				CacheHandler.setActiveTexture(GL_TEXTURE0 + index);
			const auto *previous = static_cast<const TOpenGLTexture *>(Texture[index]);
			if (texture == Texture[index])
				return true;
			if (esa == EST_ACTIVE_ON_CHANGE)
				CacheHandler.setActiveTexture(GL_TEXTURE0 + index);
			if (!texture) {
				unbindAndRelease(index);
				return true;
			}
			if (texture->getDriverType() != DriverType) {
				os::Printer::log("Fatal Error: Tried to set a texture not owned by this driver.", ELL_ERROR);
				os::Printer::log("Texture type", core::string<c8>(static_cast<unsigned>(texture->getDriverType())), ELL_ERROR);
				os::Printer::log("Driver (or cache handler) type", core::string<c8>(static_cast<unsigned>(DriverType)), ELL_ERROR);
				unbindAndRelease(index);
				return false;
			}
			const auto *next = static_cast<const TOpenGLTexture *>(texture);
			next->grab();
			const GLenum nextTarget = next->getOpenGLTextureType();
			if (previous && previous->getOpenGLTextureType() != nextTarget) {
				const GLenum previousTarget = previous->getOpenGLTextureType();
				GL.glBindTexture(previousTarget, 0);
				if constexpr (k_fixed_function) {
					if (isFixedFunctionTextureTarget(previousTarget))
						GL.glDisable(previousTarget);
					if (isFixedFunctionTextureTarget(nextTarget))
						GL.glEnable(nextTarget);
				}
			} else if (!previous) {
				if constexpr (k_fixed_function) {
					if (isFixedFunctionTextureTarget(nextTarget))
						GL.glEnable(nextTarget);
				}
			}
			GL.glBindTexture(next->getOpenGLTextureType(), next->getOpenGLTextureName());
			if (previous)
				previous->drop();
			Texture[index] = next;
			return true;
		}

		// Forgets the texture on every unit it is on, without a GL call:
		// called when the texture is deleted, so that a new texture under
		// the same GL name is bound again.
		void remove(const ITexture *texture)
		{
			for (const ITexture *&slot : Texture) {
				if (slot && slot == texture) {
					slot->drop();
					slot = nullptr;
				}
			}
		}

		void clear()
		{
			for (const ITexture *&slot : Texture) {
				if (slot) {
					slot->drop();
					slot = nullptr;
				}
			}
		}

	private:
		void unbindAndRelease(u32 index)
		{
			if (const auto *previous = static_cast<const TOpenGLTexture *>(Texture[index])) {
				GL.glBindTexture(previous->getOpenGLTextureType(), 0);
				if constexpr (k_fixed_function) {
					if (isFixedFunctionTextureTarget(previous->getOpenGLTextureType()))
						GL.glDisable(previous->getOpenGLTextureType());
				}
				previous->drop();
				Texture[index] = nullptr;
			}
		}

		COpenGLCoreCacheHandler &CacheHandler;
		E_DRIVER_TYPE DriverType;
		// Held as ITexture so that code which only creates and ends a cache
		// does not need the driver's texture class complete.
		const ITexture *Texture[MATERIAL_MAX_TEXTURES] = {};
		u32 TextureCount;
	};

	explicit COpenGLCoreCacheHandler(TOpenGLDriver *driver) :
		Driver(driver),
		TextureCache(*this, driver->getDriverType(), driver->getFeature().TextureUnitCount),
		FrameBufferCount(driver->getFeature().RenderTargetCount > 0 ? driver->getFeature().RenderTargetCount : 1),
		BlendEquation(FrameBufferCount, GL_FUNC_ADD), BlendSourceRGB(FrameBufferCount, GL_ONE),
		BlendDestinationRGB(FrameBufferCount, GL_ZERO), BlendSourceAlpha(FrameBufferCount, GL_ONE),
		BlendDestinationAlpha(FrameBufferCount, GL_ZERO), Blend(FrameBufferCount, false),
		ColorMask(FrameBufferCount, ECP_ALL),
		ViewportWidth(static_cast<s32>(driver->getScreenSize().Width)),
		ViewportHeight(static_cast<s32>(driver->getScreenSize().Height))
	{
		// Put GL into the state the mirror starts from.
		if (Driver->getFeature().BlendOperations)
			GL.glBlendEquation(GL_FUNC_ADD);
		GL.glBlendFunc(GL_ONE, GL_ZERO);
		GL.glDisable(GL_BLEND);
		GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		GL.glCullFace(CullFaceMode);
		GL.glDisable(GL_CULL_FACE);
		GL.glDepthFunc(DepthFunc);
		GL.glDepthMask(GL_TRUE);
		GL.glDisable(GL_DEPTH_TEST);
		GL.glActiveTexture(ActiveTexture);
		if constexpr (k_fixed_function)
			GL.glDisable(GL_TEXTURE_2D);
		GL.glViewport(ViewportX, ViewportY, ViewportWidth, ViewportHeight);
	}
	virtual ~COpenGLCoreCacheHandler() = default;
	COpenGLCoreCacheHandler(const COpenGLCoreCacheHandler &) = delete;
	COpenGLCoreCacheHandler &operator=(const COpenGLCoreCacheHandler &) = delete;

	STextureCache &getTextureCache() { return TextureCache; }

	void setBlendEquation(GLenum mode)
	{
		if (BlendEquation[0] == mode && !BlendEquationInvalid && !BlendEquationDiverged)
			return;
		GL.glBlendEquation(mode);
		fill(BlendEquation, mode);
		BlendEquationInvalid = BlendEquationDiverged = false;
	}

	void setBlendFunc(GLenum source, GLenum destination)
	{
		if (!BlendFuncInvalid && !BlendFuncDiverged && BlendSourceRGB[0] == source &&
				BlendDestinationRGB[0] == destination && BlendSourceAlpha[0] == source &&
				BlendDestinationAlpha[0] == destination)
			return;
		GL.glBlendFunc(source, destination);
		storeBlendFactors(source, destination, source, destination);
	}

	void setBlendFuncSeparate(GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha, GLenum destinationAlpha)
	{
		if (sourceRGB == sourceAlpha && destinationRGB == destinationAlpha) {
			setBlendFunc(sourceRGB, destinationRGB);
			return;
		}
		if (!BlendFuncInvalid && !BlendFuncDiverged && BlendSourceRGB[0] == sourceRGB &&
				BlendDestinationRGB[0] == destinationRGB && BlendSourceAlpha[0] == sourceAlpha &&
				BlendDestinationAlpha[0] == destinationAlpha)
			return;
		GL.glBlendFuncSeparate(sourceRGB, destinationRGB, sourceAlpha, destinationAlpha);
		storeBlendFactors(sourceRGB, destinationRGB, sourceAlpha, destinationAlpha);
	}

	void setBlend(bool enable)
	{
		if (Blend[0] == enable && !BlendInvalid && !BlendDiverged)
			return;
		enable ? GL.glEnable(GL_BLEND) : GL.glDisable(GL_BLEND);
		fill(Blend, enable);
		BlendInvalid = BlendDiverged = false;
	}

	// Bits of E_COLOR_PLANE: alpha 1, red 2, green 4, blue 8.
	void setColorMask(u8 mask)
	{
		if (ColorMask[0] == mask && !ColorMaskInvalid && !ColorMaskDiverged)
			return;
		GL.glColorMask((mask & ECP_RED) ? GL_TRUE : GL_FALSE, (mask & ECP_GREEN) ? GL_TRUE : GL_FALSE,
				(mask & ECP_BLUE) ? GL_TRUE : GL_FALSE, (mask & ECP_ALPHA) ? GL_TRUE : GL_FALSE);
		fill(ColorMask, mask);
		ColorMaskInvalid = ColorMaskDiverged = false;
	}
	u8 getColorMask() const { return ColorMask[0]; }

	// One draw buffer's blending and colour mask alone, where the context
	// offers the per-buffer calls; false, with nothing sent, past the draw
	// buffers or without those calls. Once one buffer differs, the next
	// setter for all buffers reaches GL whatever buffer 0 holds.
	bool setBlendEquationIndexed(u32 index, GLenum mode)
	{
		if (index >= FrameBufferCount || !GL.glBlendEquationi)
			return false;
		if (BlendEquation[index] != mode || BlendEquationInvalid) {
			GL.glBlendEquationi(index, mode);
			BlendEquation[index] = mode;
			BlendEquationDiverged = true;
		}
		return true;
	}

	bool setBlendFuncSeparateIndexed(u32 index, GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha,
			GLenum destinationAlpha)
	{
		if (index >= FrameBufferCount || !GL.glBlendFuncSeparatei || !GL.glBlendFunci)
			return false;
		if (!BlendFuncInvalid && BlendSourceRGB[index] == sourceRGB && BlendDestinationRGB[index] == destinationRGB &&
				BlendSourceAlpha[index] == sourceAlpha && BlendDestinationAlpha[index] == destinationAlpha)
			return true;
		if (sourceRGB == sourceAlpha && destinationRGB == destinationAlpha)
			GL.glBlendFunci(index, sourceRGB, destinationRGB);
		else
			GL.glBlendFuncSeparatei(index, sourceRGB, destinationRGB, sourceAlpha, destinationAlpha);
		BlendSourceRGB[index] = sourceRGB;
		BlendDestinationRGB[index] = destinationRGB;
		BlendSourceAlpha[index] = sourceAlpha;
		BlendDestinationAlpha[index] = destinationAlpha;
		BlendFuncDiverged = true;
		return true;
	}

	bool setBlendIndexed(u32 index, bool enable)
	{
		if (index >= FrameBufferCount || !GL.glEnablei || !GL.glDisablei)
			return false;
		if (Blend[index] != enable || BlendInvalid) {
			enable ? GL.glEnablei(GL_BLEND, index) : GL.glDisablei(GL_BLEND, index);
			Blend[index] = enable;
			BlendDiverged = true;
		}
		return true;
	}

	bool setColorMaskIndexed(u32 index, u8 mask)
	{
		if (index >= FrameBufferCount || !GL.glColorMaski)
			return false;
		if (ColorMask[index] != mask || ColorMaskInvalid) {
			GL.glColorMaski(index, (mask & ECP_RED) ? GL_TRUE : GL_FALSE, (mask & ECP_GREEN) ? GL_TRUE : GL_FALSE,
					(mask & ECP_BLUE) ? GL_TRUE : GL_FALSE, (mask & ECP_ALPHA) ? GL_TRUE : GL_FALSE);
			ColorMask[index] = mask;
			ColorMaskDiverged = true;
		}
		return true;
	}
	u8 getColorMask(u32 index) const { return index < FrameBufferCount ? ColorMask[index] : ColorMask[0]; }
	bool getBlend(u32 index) const { return index < FrameBufferCount ? Blend[index] : Blend[0]; }

	void setCullFaceFunc(GLenum mode)
	{
		if (CullFaceMode == mode)
			return;
		GL.glCullFace(mode);
		CullFaceMode = mode;
	}

	void setCullFace(bool enable)
	{
		if (CullFace == enable)
			return;
		enable ? GL.glEnable(GL_CULL_FACE) : GL.glDisable(GL_CULL_FACE);
		CullFace = enable;
	}

	void setDepthFunc(GLenum mode)
	{
		if (DepthFunc == mode)
			return;
		GL.glDepthFunc(mode);
		DepthFunc = mode;
	}

	void setDepthMask(bool enable)
	{
		if (DepthMask == enable)
			return;
		GL.glDepthMask(enable ? GL_TRUE : GL_FALSE);
		DepthMask = enable;
	}
	bool getDepthMask() const { return DepthMask; }

	void setDepthTest(bool enable)
	{
		if (DepthTest == enable)
			return;
		enable ? GL.glEnable(GL_DEPTH_TEST) : GL.glDisable(GL_DEPTH_TEST);
		DepthTest = enable;
	}

	void setFBO(GLuint id)
	{
		if (FrameBufferID == id)
			return;
		GL.glBindFramebuffer(GL_FRAMEBUFFER, id);
		FrameBufferID = id;
	}
	GLuint getFBO() const { return FrameBufferID; }

	void setProgram(GLuint id)
	{
		if (ProgramID == id)
			return;
		GL.glUseProgram(id);
		ProgramID = id;
	}
	GLuint getProgram() const { return ProgramID; }

	void setActiveTexture(GLenum unit)
	{
		if (ActiveTexture == unit)
			return;
		GL.glActiveTexture(unit);
		ActiveTexture = unit;
	}
	GLenum getActiveTexture() const { return ActiveTexture; }

	void setViewport(s32 x, s32 y, s32 width, s32 height)
	{
		if (x == ViewportX && y == ViewportY && width == ViewportWidth && height == ViewportHeight)
			return;
		GL.glViewport(x, y, width, height);
		ViewportX = x;
		ViewportY = y;
		ViewportWidth = width;
		ViewportHeight = height;
	}
	void getViewport(s32 &x, s32 &y, s32 &width, s32 &height) const
	{
		x = ViewportX;
		y = ViewportY;
		width = ViewportWidth;
		height = ViewportHeight;
	}

	// The next set of these states reaches GL whatever the mirror holds
	// (after code outside the cache changed them).
	void invalidateBlend()
	{
		BlendEquationInvalid = BlendFuncInvalid = BlendInvalid = true;
	}
	void invalidateColorMask() { ColorMaskInvalid = true; }

protected:
	template <typename T>
	static void fill(std::vector<T> &perBuffer, T value)
	{
		std::fill(perBuffer.begin(), perBuffer.end(), value);
	}
	void storeBlendFactors(GLenum sourceRGB, GLenum destinationRGB, GLenum sourceAlpha, GLenum destinationAlpha)
	{
		fill(BlendSourceRGB, sourceRGB);
		fill(BlendDestinationRGB, destinationRGB);
		fill(BlendSourceAlpha, sourceAlpha);
		fill(BlendDestinationAlpha, destinationAlpha);
		BlendFuncInvalid = BlendFuncDiverged = false;
	}

	TOpenGLDriver *Driver;
	STextureCache TextureCache;
	u32 FrameBufferCount;
	std::vector<GLenum> BlendEquation;
	std::vector<GLenum> BlendSourceRGB;
	std::vector<GLenum> BlendDestinationRGB;
	std::vector<GLenum> BlendSourceAlpha;
	std::vector<GLenum> BlendDestinationAlpha;
	std::vector<bool> Blend;
	bool BlendEquationInvalid = false;
	bool BlendFuncInvalid = false;
	bool BlendInvalid = false;
	std::vector<u8> ColorMask;
	bool ColorMaskInvalid = false;
	// A per-buffer setter left the buffers unlike one another.
	bool BlendEquationDiverged = false;
	bool BlendFuncDiverged = false;
	bool BlendDiverged = false;
	bool ColorMaskDiverged = false;
	GLenum CullFaceMode = GL_BACK;
	bool CullFace = false;
	GLenum DepthFunc = GL_LESS;
	bool DepthMask = true;
	bool DepthTest = false;
	GLuint FrameBufferID = 0;
	GLuint ProgramID = 0;
	GLenum ActiveTexture = GL_TEXTURE0;
	s32 ViewportX = 0;
	s32 ViewportY = 0;
	s32 ViewportWidth;
	s32 ViewportHeight;
};

} // namespace video
} // namespace engine
