// A render target drawn through one GL frame buffer, shared by the OpenGL
// drivers. Attaching is deferred: setTextures records what changed and
// update, run while the driver has the frame buffer bound, attaches it.
//
// The driver class offers getDriverType(), getScreenSize(), getFeature()
// and testGLError(); the texture class offers getOpenGLTextureName().
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/os/logger.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/ITexture.h"
#include "engine/video/gl_procedures.h"

namespace engine
{
namespace video
{

template <class TOpenGLDriver, class TOpenGLTexture>
class COpenGLCoreRenderTarget : public IRenderTarget
{
public:
	explicit COpenGLCoreRenderTarget(TOpenGLDriver *driver) :
		Size(driver->getScreenSize()), ColorAttachment(driver->getFeature().ColorAttachmentCount),
		MultipleRenderTarget(driver->getFeature().RenderTargetCount), Driver(driver)
	{
		DriverType = driver->getDriverType();
		if (ColorAttachment == 0)
			return;
		Driver->testGLError(__FILE__, __LINE__);
		GL.glGenFramebuffers(1, &BufferID);
		if (!BufferID) {
			os::Printer::log("COpenGLCoreRenderTarget: framebuffer not created", ELL_ERROR);
			return;
		}
		AssignedTextures.assign(ColorAttachment, 0);
	}

	~COpenGLCoreRenderTarget() override
	{
		if (ColorAttachment > 0 && BufferID)
			GL.glDeleteFramebuffers(1, &BufferID);
		for (u32 i = 0; i < Textures.size(); ++i)
			if (Textures[i])
				Textures[i]->drop();
		if (DepthStencil)
			DepthStencil->drop();
	}

	void setTextures(ITexture *const *textures, u32 numTextures, ITexture *depthStencil,
			const E_CUBE_SURFACE *cubeSurfaces = nullptr, u32 numCubeSurfaces = 0) override
	{
		bool sizeUpdate = false;
		if (!textures)
			numTextures = 0;
		if (!cubeSurfaces)
			numCubeSurfaces = 0;
		bool sameTextures = Textures.size() == numTextures;
		for (u32 i = 0; sameTextures && i < numTextures; ++i)
			sameTextures = Textures[i] == textures[i];
		bool sameSurfaces = CubeSurfaces.size() == numCubeSurfaces;
		for (u32 i = 0; sameSurfaces && i < numCubeSurfaces; ++i)
			sameSurfaces = CubeSurfaces[i] == cubeSurfaces[i];

		if (!sameTextures || !sameSurfaces) {
			// Without frame buffers the driver draws on the window and
			// copies it into the first texture: that one is kept.
			const u32 slotCount = ColorAttachment ? ColorAttachment : 1;
			if (ColorAttachment && numTextures > ColorAttachment) {
				const std::string text = "This GPU supports up to " + std::to_string(ColorAttachment) +
						" textures per render target.";
				os::Printer::log(text.c_str(), ELL_WARNING);
			}
			const core::array<ITexture *> previous = Textures;
			const u32 kept = std::min(numTextures, slotCount);
			Textures.clear();
			for (u32 i = 0; i < kept; ++i) {
				ITexture *texture = textures[i];
				if (texture && !isUsable(texture))
					texture = nullptr;
				// A 2D array has no single layer to draw into here: refused
				// now rather than failing when the target is made current.
				if (texture && texture->getType() == ETT_2D_ARRAY) {
					os::Printer::log("Ignoring 2D array texture as a render target colour texture.",
							ELL_WARNING);
					texture = nullptr;
				}
				if (texture)
					texture->grab();
				Textures.push_back(texture);
			}
			for (u32 i = 0; i < previous.size(); ++i)
				if (previous[i])
					previous[i]->drop();
			RequestTextureUpdate = true;
			sizeUpdate = true;
		}
		if (!sameSurfaces) {
			CubeSurfaces.clear();
			for (u32 i = 0; i < numCubeSurfaces; ++i)
				CubeSurfaces.push_back(cubeSurfaces[i]);
			RequestTextureUpdate = true;
		}

		if (depthStencil != DepthStencil) {
			if (DepthStencil)
				DepthStencil->drop();
			DepthStencil = nullptr;
			if (depthStencil && isUsable(depthStencil)) {
				const E_TEXTURE_TYPE type = depthStencil->getType();
				const ECOLOR_FORMAT format = depthStencil->getColorFormat();
				if (type != ETT_2D && type != ETT_2D_MS)
					os::Printer::log("This driver doesn't support depth/stencil to cubemaps.", ELL_WARNING);
				else if (!isDepthFormat(format))
					os::Printer::log("Ignoring depth/stencil texture without depth color format.", ELL_WARNING);
				else {
					DepthStencil = depthStencil;
					DepthStencil->grab();
				}
			}
			RequestDepthStencilUpdate = true;
			sizeUpdate = true;
		}
		if (!sizeUpdate)
			return;
		Size = Driver->getScreenSize();
		for (u32 i = 0; i < Textures.size(); ++i) {
			if (Textures[i]) {
				Size = Textures[i]->getSize();
				return;
			}
		}
		if (DepthStencil)
			Size = DepthStencil->getSize();
	}

	// Attaches what changed; the driver has bound the frame buffer.
	void update()
	{
		if (!RequestTextureUpdate && !RequestDepthStencilUpdate)
			return;
		if (RequestTextureUpdate) {
			const u32 slots = std::min(Textures.size(), ColorAttachment);
			for (u32 i = 0; i < slots && i < AssignedTextures.size(); ++i) {
				const GLenum point = GL_COLOR_ATTACHMENT0 + i;
				const auto *texture = static_cast<const TOpenGLTexture *>(Textures[i]);
				const GLuint name = texture ? texture->getOpenGLTextureName() : 0;
				if (name) {
					AssignedTextures[i] = point;
					GL.glFramebufferTexture2D(GL_FRAMEBUFFER, point, attachTargetOf(texture, i), name, 0);
					Driver->testGLError(__FILE__, __LINE__);
				} else if (AssignedTextures[i]) {
					GL.glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
					AssignedTextures[i] = 0;
					os::Printer::log("Error: Could not set render target.", ELL_ERROR);
				}
			}
			for (u32 i = slots; i < AssignedTextures.size(); ++i) {
				if (!AssignedTextures[i])
					continue;
				GL.glFramebufferTexture2D(GL_FRAMEBUFFER, AssignedTextures[i], GL_TEXTURE_2D, 0, 0);
				AssignedTextures[i] = 0;
			}
			RequestTextureUpdate = false;
		}
		if (RequestDepthStencilUpdate) {
			const auto *depth = static_cast<const TOpenGLTexture *>(DepthStencil);
			if (depth && isDepthFormat(depth->getColorFormat())) {
				const GLenum target = depth->getType() == ETT_2D_MS ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
				GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depth->getOpenGLTextureName(), 0);
				if (depth->getColorFormat() == ECF_D24S8) {
					GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, target,
							depth->getOpenGLTextureName(), 0);
					AssignedStencil = true;
				} else {
					if (AssignedStencil)
						GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
					AssignedStencil = false;
				}
				AssignedDepth = true;
			} else {
				if (AssignedDepth)
					GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
				if (AssignedStencil)
					GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
				AssignedDepth = AssignedStencil = false;
			}
			Driver->testGLError(__FILE__, __LINE__);
			RequestDepthStencilUpdate = false;
		}
		if (ColorAttachment > 0 && BufferID) {
			const u32 textureCount = Textures.size();
			if (textureCount == 1) {
				const GLenum buffer = GL_COLOR_ATTACHMENT0;
				GL.glDrawBuffers(1, &buffer);
			} else if (textureCount > 1) {
				if (MultipleRenderTarget > 0) {
					const u32 count = std::min({MultipleRenderTarget, textureCount, ColorAttachment});
					GL.glDrawBuffers(static_cast<GLsizei>(count), AssignedTextures.data());
				} else {
					const GLenum buffer = GL_COLOR_ATTACHMENT0;
					GL.glDrawBuffers(1, &buffer);
				}
			} else {
				const GLenum none = GL_NONE;
				GL.glDrawBuffers(1, &none);
			}
			Driver->testGLError(__FILE__, __LINE__);
		}
	}

	// Whether GL takes the frame buffer as it stands (after update);
	// logs the reason when not.
	bool checkFBOStatus() const
	{
		if (!BufferID)
			return false;
		const GLenum status = GL.glCheckFramebufferStatus(GL_FRAMEBUFFER);
		if (status == GL_FRAMEBUFFER_COMPLETE)
			return true;
		char text[96];
		std::snprintf(text, sizeof(text), "FBO incomplete: status %#06x", static_cast<unsigned>(status));
		os::Printer::log(text, ELL_ERROR);
		return false;
	}

	GLuint getBufferID() const { return BufferID; }
	const core::dimension2d<u32> &getSize() const { return Size; }
	bool isTextureUpdateRequested() const { return RequestTextureUpdate; }
	bool isDepthStencilUpdateRequested() const { return RequestDepthStencilUpdate; }

private:
	bool isUsable(const ITexture *texture) const
	{
		return texture->getDriverType() == DriverType &&
				static_cast<const TOpenGLTexture *>(texture)->getOpenGLTextureName() != 0;
	}
	static bool isDepthFormat(ECOLOR_FORMAT format)
	{
		return format == ECF_D16 || format == ECF_D24 || format == ECF_D32 || format == ECF_D24S8;
	}
	GLenum attachTargetOf(const TOpenGLTexture *texture, u32 slot) const
	{
		switch (texture->getType()) {
		case ETT_2D_MS: return GL_TEXTURE_2D_MULTISAMPLE;
		case ETT_CUBEMAP:
			return GL_TEXTURE_CUBE_MAP_POSITIVE_X + std::min<u32>(slot < CubeSurfaces.size() ? static_cast<u32>(CubeSurfaces[slot]) : 0u, 5u);
		default: return GL_TEXTURE_2D;
		}
	}

	std::vector<GLenum> AssignedTextures;
	bool AssignedDepth = false;
	bool AssignedStencil = false;
	bool RequestTextureUpdate = false;
	bool RequestDepthStencilUpdate = false;
	GLuint BufferID = 0;
	core::dimension2d<u32> Size;
	u32 ColorAttachment = 0;
	u32 MultipleRenderTarget = 0;
	TOpenGLDriver *Driver;
};

} // namespace video
} // namespace engine
