// The OpenGL 3 driver's frames: clearing and presenting, the view port and
// window size, reading the frame back, and switching between the window and
// render targets.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/os/logger.h"
#include "engine/video/IImage.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl_core_render_target.h"
#include "engine/video/opengl_core_texture.h"

namespace engine
{
namespace video
{

using COpenGL3RenderTarget = COpenGLCoreRenderTarget<COpenGL3DriverBase, COpenGL3Texture>;

namespace
{
// GL view ports are signed; a window reported wider than that is clamped.
s32 clampedExtent(u32 extent)
{
	return static_cast<s32>(std::min<u32>(extent, 0x7FFFFFFF));
}
} // namespace

bool COpenGL3DriverBase::beginScene(u16 clearFlag, SColor clearColor, f32 clearDepth, u8 clearStencil,
		const SExposedVideoData &videoData, core::rect<s32> *sourceRect)
{
	CNullDriver::beginScene(clearFlag, clearColor, clearDepth, clearStencil, videoData, sourceRect);
	if (ContextManager)
		ContextManager->activateContext(videoData, true);
	clearBuffers(clearFlag, clearColor, clearDepth, clearStencil);
	return true;
}

bool COpenGL3DriverBase::endScene()
{
	CNullDriver::endScene();
	GL.glFlush();
	return ContextManager ? ContextManager->swapBuffers() : false;
}

void COpenGL3DriverBase::setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat)
{
	CNullDriver::setTransform(state, mat);
	Transformation3DChanged = true;
}

void COpenGL3DriverBase::clearBuffers(u16 flag, SColor color, f32 depth, u8 stencil)
{
	if (!CacheHandler)
		return;
	const u8 colorMask = CacheHandler->getColorMask();
	const bool depthMask = CacheHandler->getDepthMask();
	GLbitfield mask = 0;
	if (flag & ECBF_COLOR) {
		CacheHandler->setColorMask(ECP_ALL);
		GL.glClearColor(color.getRed() / 255.f, color.getGreen() / 255.f, color.getBlue() / 255.f,
				color.getAlpha() / 255.f);
		mask |= GL_COLOR_BUFFER_BIT;
	}
	if (flag & ECBF_DEPTH) {
		CacheHandler->setDepthMask(true);
		GL.glClearDepth(depth);
		mask |= GL_DEPTH_BUFFER_BIT;
	}
	if (flag & ECBF_STENCIL) {
		GL.glClearStencil(stencil);
		mask |= GL_STENCIL_BUFFER_BIT;
	}
	if (mask)
		GL.glClear(mask);
	CacheHandler->setColorMask(colorMask);
	CacheHandler->setDepthMask(depthMask);
}

void COpenGL3DriverBase::setViewPort(const core::rect<s32> &area)
{
	const core::dimension2d<u32> &target = getCurrentRenderTargetSize();
	const s32 width = clampedExtent(target.Width), height = clampedExtent(target.Height);
	core::rect<s32> clamped = area;
	clamped.UpperLeftCorner.X = std::clamp(clamped.UpperLeftCorner.X, 0, width);
	clamped.LowerRightCorner.X = std::clamp(clamped.LowerRightCorner.X, 0, width);
	clamped.UpperLeftCorner.Y = std::clamp(clamped.UpperLeftCorner.Y, 0, height);
	clamped.LowerRightCorner.Y = std::clamp(clamped.LowerRightCorner.Y, 0, height);
	if (clamped.getWidth() > 0 && clamped.getHeight() > 0 && CacheHandler)
		CacheHandler->setViewport(clamped.UpperLeftCorner.X, height - clamped.LowerRightCorner.Y,
				clamped.getWidth(), clamped.getHeight());
	ViewPort = clamped;
}

void COpenGL3DriverBase::setViewPortRaw(u32 width, u32 height)
{
	const s32 w = clampedExtent(width), h = clampedExtent(height);
	if (CacheHandler)
		CacheHandler->setViewport(0, 0, w, h);
	ViewPort = core::rect<s32>(0, 0, w, h);
}

void COpenGL3DriverBase::OnResize(const core::dimension2d<u32> &size)
{
	CNullDriver::OnResize(size);
	// GL refuses view ports beyond its limit with an error: the window's
	// size is kept, the view port clamped to what GL takes.
	GLint limits[2] = {0x7FFFFFFF, 0x7FFFFFFF};
	if (GL.glGetIntegerv)
		GL.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limits);
	if (CacheHandler)
		CacheHandler->setViewport(0, 0, std::min(clampedExtent(size.Width), limits[0]),
				std::min(clampedExtent(size.Height), limits[1]));
	Transformation3DChanged = true;
}

IImage *COpenGL3DriverBase::createScreenShot()
{
	const core::dimension2d<u32> size = getCurrentRenderTargetSize();
	IImage *image = createImage(ECF_A8R8G8B8, size);
	if (!image)
		return nullptr;
	auto *pixels = static_cast<u8 *>(image->getData());
	if (!pixels || !size.Width || !size.Height) {
		image->drop();
		return nullptr;
	}
	GL.glReadPixels(0, 0, static_cast<GLsizei>(size.Width), static_cast<GLsizei>(size.Height), GL_RGBA,
			GL_UNSIGNED_BYTE, pixels);
	if (testGLError(__FILE__, __LINE__)) {
		image->drop();
		return nullptr;
	}
	// GL reads the bottom row first; images keep the top row first.
	const u32 pitch = image->getPitch();
	std::vector<u8> row(pitch);
	for (u32 i = 0; i < size.Height / 2; ++i) {
		u8 *upper = pixels + size_t(i) * pitch;
		u8 *lower = pixels + size_t(size.Height - 1 - i) * pitch;
		std::memcpy(row.data(), upper, pitch);
		std::memcpy(upper, lower, pitch);
		std::memcpy(lower, row.data(), pitch);
	}
	// RGBA bytes into the ARGB words' blue, green, red, alpha byte order.
	for (u32 y = 0; y < size.Height; ++y) {
		u8 *p = pixels + size_t(y) * pitch;
		for (u32 x = 0; x < size.Width; ++x, p += 4)
			std::swap(p[0], p[2]);
	}
	return image;
}

IRenderTarget *COpenGL3DriverBase::addRenderTarget()
{
	auto *target = new COpenGL3RenderTarget(this);
	RenderTargets.push_back(target);
	return target;
}

bool COpenGL3DriverBase::setRenderTargetEx(IRenderTarget *target, u16 clearFlag, SColor clearColor, f32 clearDepth,
		u8 clearStencil)
{
	if (!CacheHandler)
		return false;
	if (target && target->getDriverType() != getDriverType()) {
		os::Printer::log("Fatal Error: Tried to set a render target not owned by OpenGL 3 driver.", ELL_ERROR);
		return false;
	}
	if (CurrentRenderTarget && CurrentRenderTarget != target) {
		const core::array<ITexture *> &left = CurrentRenderTarget->getTexture();
		for (u32 i = 0; i < left.size(); ++i)
			if (left[i])
				left[i]->regenerateMipMapLevels();
	}
	core::dimension2d<u32> newSize;
	if (target) {
		auto *glTarget = static_cast<COpenGL3RenderTarget *>(target);
		CacheHandler->setFBO(glTarget->getBufferID());
		glTarget->update();
		if (glTarget->getBufferID() && !glTarget->checkFBOStatus()) {
			// Drawing into an incomplete frame buffer only raises errors:
			// stay on the window instead.
			CacheHandler->setFBO(0);
			setViewPortRaw(ScreenSize.Width, ScreenSize.Height);
			if (CurrentRenderTargetSize.Width != 0)
				Transformation3DChanged = true;
			CurrentRenderTargetSize = core::dimension2d<u32>(0, 0);
			CurrentRenderTarget = nullptr;
			return false;
		}
		newSize = glTarget->getSize();
		setViewPortRaw(newSize.Width, newSize.Height);
	} else {
		CacheHandler->setFBO(0);
		setViewPortRaw(ScreenSize.Width, ScreenSize.Height);
	}
	if (newSize != CurrentRenderTargetSize) {
		CurrentRenderTargetSize = newSize;
		Transformation3DChanged = true;
	}
	CurrentRenderTarget = target;
	clearBuffers(clearFlag, clearColor, clearDepth, clearStencil);
	return true;
}

void COpenGL3DriverBase::blitRenderTarget(IRenderTarget *from, IRenderTarget *to)
{
	if (!CacheHandler || !from || !to || from->getDriverType() != getDriverType() ||
			to->getDriverType() != getDriverType())
		return;
	auto *source = static_cast<COpenGL3RenderTarget *>(from);
	auto *destination = static_cast<COpenGL3RenderTarget *>(to);
	const core::dimension2d<u32> &fromSize = source->getSize();
	const core::dimension2d<u32> &toSize = destination->getSize();
	GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, source->getBufferID());
	GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination->getBufferID());
	GL.glBlitFramebuffer(0, 0, static_cast<GLint>(fromSize.Width), static_cast<GLint>(fromSize.Height), 0, 0,
			static_cast<GLint>(toSize.Width), static_cast<GLint>(toSize.Height),
			GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
	testGLError(__FILE__, __LINE__);
	GL.glBindFramebuffer(GL_FRAMEBUFFER, CacheHandler->getFBO());
}

} // namespace video
} // namespace engine
