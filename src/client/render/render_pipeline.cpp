#include "client/render/render_pipeline.h"

#include <algorithm>
#include <stdexcept>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IImage.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace
{

v2u32 pipeline_scaled_size(v2u32 size, v2f scale)
{
	// Single precision on purpose: sizes must agree with what the steps
	// compute from the same scale.
	return v2u32(static_cast<u32>(static_cast<f32>(size.X) * scale.X),
			static_cast<u32>(static_cast<f32>(size.Y) * scale.Y));
}

const char *pipeline_color_format_name(video::ECOLOR_FORMAT format)
{
	const u32 index = std::min<u32>(static_cast<u32>(format), video::ECF_UNKNOWN);
	return video::ColorFormatNames[index];
}

} // namespace

u8 DynamicSource::getTextureCount()
{
	return m_upstream ? m_upstream->getTextureCount() : 0;
}

video::ITexture *DynamicSource::getTexture(u8 index)
{
	return m_upstream ? m_upstream->getTexture(index) : nullptr;
}

void DynamicTarget::activate(PipelineContext &context)
{
	if (!m_upstream)
		throw std::logic_error("Dynamic render target is not configured before activation.");
	m_upstream->activate(context);
}

RenderPipeline::~RenderPipeline()
{
	while (!m_objects.empty())
		m_objects.pop_back();
}

void RenderPipeline::run(PipelineContext &context)
{
	const v2u32 original_size = context.target_size;
	context.target_size = pipeline_scaled_size(original_size, m_scale);
	// The size comes back however a step leaves, a thrown texture failure
	// included, so the caller's context stays whole.
	struct RestoreTargetSize
	{
		PipelineContext &context;
		v2u32 size;
		~RestoreTargetSize() { context.target_size = size; }
	} restore{context, original_size};

	for (auto &object : m_objects)
		object->reset(context);
	for (RenderStep *step : m_steps)
		step->run(context);
}

void RenderPipeline::setRenderSource(RenderSource *source)
{
	m_input.setRenderSource(source);
}

void RenderPipeline::setRenderTarget(RenderTarget *target)
{
	m_output.setRenderTarget(target);
}

TextureBuffer::~TextureBuffer()
{
	if (!m_driver)
		return;
	for (video::ITexture *texture : m_textures)
		if (texture)
			m_driver->removeTexture(texture);
}

TextureBuffer::TextureDefinition &TextureBuffer::definitionAt(u8 index)
{
	if (m_definitions.size() <= index)
		m_definitions.resize(index + 1);
	return m_definitions[index];
}

void TextureBuffer::setTexture(u8 index, v2u32 size, const std::string &name,
		video::ECOLOR_FORMAT format, bool clear, u8 msaa)
{
	TextureDefinition &definition = definitionAt(index);
	definition.valid = true;
	definition.fixed_size = true;
	definition.dirty = true;
	definition.size = size;
	definition.name = name;
	definition.format = format;
	definition.clear = clear;
	definition.msaa = msaa;
}

void TextureBuffer::setTexture(u8 index, v2f scale_factor, const std::string &name,
		video::ECOLOR_FORMAT format, bool clear, u8 msaa)
{
	TextureDefinition &definition = definitionAt(index);
	definition.valid = true;
	definition.fixed_size = false;
	definition.dirty = true;
	definition.scale_factor = scale_factor;
	definition.name = name;
	definition.format = format;
	definition.clear = clear;
	definition.msaa = msaa;
}

video::ITexture *TextureBuffer::getTexture(u8 index)
{
	return index < m_textures.size() ? m_textures[index] : nullptr;
}

void TextureBuffer::swapTextures(u8 texture_a, u8 texture_b)
{
	std::swap(m_textures[texture_a], m_textures[texture_b]);
}

video::ITexture *TextureBuffer::createTexture(const TextureDefinition &definition, v2u32 size)
{
	if (!m_driver->queryTextureFormat(definition.format)) {
		errorstream << "Failed to create texture \"" << definition.name
				<< "\": unsupported format " << pipeline_color_format_name(definition.format)
				<< std::endl;
		return nullptr;
	}
	const u32 limit = m_driver->getLimits().MaxTextureSize;
	if (size.X > limit || size.Y > limit) {
		errorstream << "Failed to create texture \"" << definition.name << "\": exceeds limit "
				<< size.X << "x" << size.Y << std::endl;
		return nullptr;
	}
	const core::dimension2d<u32> dimension(size.X, size.Y);
	video::ITexture *texture;
	if (definition.clear) {
		FATAL_ERROR_IF(definition.msaa >= 1, "definition.msaa < 1");
		texture = m_driver->addTexture(dimension, definition.name.c_str(), definition.format);
	} else if (definition.msaa > 0) {
		texture = m_driver->addRenderTargetTextureMs(dimension, definition.msaa,
				definition.name.c_str(), definition.format);
	} else {
		texture = m_driver->addRenderTargetTexture(dimension, definition.name.c_str(),
				definition.format);
	}
	if (!texture)
		errorstream << "Failed to create texture \"" << definition.name << "\"" << std::endl;
	return texture;
}

void TextureBuffer::reset(PipelineContext &context)
{
	if (!m_driver)
		m_driver = context.device->getVideoDriver();

	while (m_textures.size() > m_definitions.size()) {
		if (m_textures.back())
			m_driver->removeTexture(m_textures.back());
		m_textures.pop_back();
	}
	m_textures.resize(m_definitions.size(), nullptr);

	for (size_t index = 0; index < m_definitions.size(); ++index) {
		TextureDefinition &definition = m_definitions[index];
		video::ITexture *&texture = m_textures[index];

		v2u32 wanted;
		bool remake;
		if (definition.valid) {
			wanted = definition.fixed_size
					? definition.size
					: pipeline_scaled_size(context.target_size, definition.scale_factor);
			remake = definition.dirty || !texture ||
					texture->getSize() != core::dimension2d<u32>(wanted.X, wanted.Y);
		} else {
			remake = texture != nullptr;
		}

		if (remake) {
			if (texture)
				m_driver->removeTexture(texture);
			texture = nullptr;
			if (definition.valid)
				texture = createTexture(definition, wanted);
		}

		if (definition.valid && !texture) {
			throw ShaderException(fmtgettext("Failed to create the texture \"%s\" for the rendering pipeline.",
					definition.name.c_str()) + strgettext("\n") + strgettext("Check debug.txt for details."));
		}
		definition.dirty = false;
	}
}

TextureBufferOutput::TextureBufferOutput(TextureBuffer *buffer, u8 texture_index) :
	m_buffer(buffer), m_texture_map{texture_index}, m_depth_stencil(k_no_depth_texture)
{
}

TextureBufferOutput::TextureBufferOutput(TextureBuffer *buffer, const std::vector<u8> &texture_map,
		u8 depth_stencil) :
	m_buffer(buffer), m_texture_map(texture_map), m_depth_stencil(depth_stencil)
{
}

TextureBufferOutput::~TextureBufferOutput()
{
	if (m_driver && m_render_target)
		m_driver->removeRenderTarget(m_render_target);
}

void TextureBufferOutput::activate(PipelineContext &context)
{
	if (!m_driver)
		m_driver = context.device->getVideoDriver();
	if (!m_render_target)
		m_render_target = m_driver->addRenderTarget();

	// Kept between activations: a frame binds its targets without touching
	// the heap.
	std::vector<video::ITexture *> &textures = m_attachments;
	textures.clear();
	core::dimension2d<u32> attachment_size(0, 0);
	for (u8 index : m_texture_map) {
		video::ITexture *texture = m_buffer->getTexture(index);
		textures.push_back(texture);
		if (texture && attachment_size == core::dimension2d<u32>(0, 0))
			attachment_size = texture->getSize();
	}
	video::ITexture *depth = m_depth_stencil == k_no_depth_texture
			? nullptr
			: m_buffer->getTexture(m_depth_stencil);

	if (m_render_target) {
		m_render_target->setTextures(textures.empty() ? nullptr : textures.data(),
				static_cast<u32>(textures.size()), depth);
		m_driver->setRenderTargetEx(m_render_target,
				m_clear ? video::ECBF_COLOR | video::ECBF_DEPTH | video::ECBF_STENCIL
						: video::ECBF_NONE,
				context.clear_color, 1.0f, 0);
		m_driver->OnResize(attachment_size);
	}
	RenderTarget::activate(context);
}

video::IRenderTarget *TextureBufferOutput::getEngineRenderTarget(PipelineContext &context)
{
	activate(context);
	return m_render_target;
}

void ScreenTarget::reset(PipelineContext &context)
{
	RenderTarget::reset(context);
	const core::dimension2d<u32> &size = context.device->getVideoDriver()->getScreenSize();
	m_size = v2u32(size.Width, size.Height);
}

void ScreenTarget::activate(PipelineContext &context)
{
	video::IVideoDriver *driver = context.device->getVideoDriver();
	driver->setRenderTargetEx(nullptr,
			m_clear ? video::ECBF_COLOR | video::ECBF_DEPTH | video::ECBF_STENCIL
					: video::ECBF_NONE,
			context.clear_color, 1.0f, 0);
	driver->OnResize(core::dimension2d<u32>(m_size.X, m_size.Y));
	RenderTarget::activate(context);
}

void SetRenderTargetStep::run(PipelineContext &context)
{
	m_step->setRenderTarget(m_target);
}

void SwapTexturesStep::run(PipelineContext &context)
{
	m_buffer->swapTextures(m_texture_a, m_texture_b);
}
