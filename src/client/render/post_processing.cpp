#include "client/render/post_processing.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "client/render/plain_pipeline.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/S3DVertex.h"

namespace
{

std::string post_processing_setting(const char *name, const char *fallback)
{
	return g_settings->exists(name) ? g_settings->get(name) : std::string(fallback);
}

bool post_processing_flag(const char *name)
{
	return is_yes(post_processing_setting(name, "false"));
}

// fsaa as a sample count: at least 2, at most 65535; text counts as 0.
u32 post_processing_aa_scale()
{
	const std::string text = post_processing_setting("fsaa", "2");
	s64 value = 0;
	const char *begin = text.data();
	while (begin != text.data() + text.size() && *begin == ' ')
		++begin;
	auto [rest, error] = std::from_chars(begin, text.data() + text.size(), value);
	if (error == std::errc::result_out_of_range)
		value = begin != text.data() + text.size() && *begin == '-' ? 0 : 65535;
	else if (error != std::errc())
		value = 0;
	return static_cast<u32>(std::clamp<s64>(value, 2, 65535));
}

const char *post_processing_format_name(video::ECOLOR_FORMAT format)
{
	return video::ColorFormatNames[std::min<u32>(format, video::ECF_UNKNOWN)];
}

} // namespace

PostProcessingStep::PostProcessingStep(IWritableShaderSource *shaders, u32 shader_id,
		const std::vector<u8> &texture_map) :
	m_shaders(shaders), m_shader_id(shader_id), m_texture_map(texture_map)
{
	// The quad covers the target whatever was drawn before it.
	m_material.DepthFunc = video::ECFN_DISABLED;
	m_material.DepthWrite = video::EZW_OFF;
	m_material.BackfaceCulling = false;
	m_material.UseMipMaps = false;
	for (u32 k = 0; k < m_texture_map.size() && k < video::MATERIAL_MAX_TEXTURES; ++k) {
		video::SMaterialLayer &layer = m_material.Layers[k];
		layer.WrapU = video::ETC_CLAMP_TO_EDGE;
		layer.WrapV = video::ETC_CLAMP_TO_EDGE;
		layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
		layer.MagFilter = video::ETMAGF_NEAREST;
		layer.Anisotropy = 0;
	}
}

void PostProcessingStep::setBilinearFilter(u8 layer, bool on)
{
	video::SMaterialLayer &texture_layer = m_material.Layers[layer];
	texture_layer.MinFilter = on ? video::ETMINF_LINEAR_MIPMAP_NEAREST
				     : video::ETMINF_NEAREST_MIPMAP_NEAREST;
	texture_layer.MagFilter = on ? video::ETMAGF_LINEAR : video::ETMAGF_NEAREST;
}

void PostProcessingStep::run(PipelineContext &context)
{
	if (m_target)
		m_target->activate(context);
	m_material.MaterialType =
			static_cast<video::E_MATERIAL_TYPE>(m_shaders->getShaderInfo(m_shader_id).material);
	for (u32 k = 0; k < m_texture_map.size() && k < video::MATERIAL_MAX_TEXTURES; ++k)
		m_material.Layers[k].Texture = m_source->getTexture(m_texture_map[k]);

	static const video::S3DVertex k_post_quad[4] = {
			video::S3DVertex(1, -1, 0, 0, 0, -1, video::SColor(0x000000FF), 1, 0),
			video::S3DVertex(-1, -1, 0, 0, 0, -1, video::SColor(0x000000FF), 0, 0),
			video::S3DVertex(-1, 1, 0, 0, 0, -1, video::SColor(0x000000FF), 0, 1),
			video::S3DVertex(1, 1, 0, 0, 0, -1, video::SColor(0x000000FF), 1, 1),
	};
	static const u16 k_post_quad_indices[6] = {0, 1, 2, 2, 3, 0};
	video::IVideoDriver *driver = context.device->getVideoDriver();
	driver->setMaterial(m_material);
	driver->drawVertexPrimitiveList(k_post_quad, 4, k_post_quad_indices, 2, video::EVT_STANDARD,
			scene::EPT_TRIANGLES, video::EIT_16BIT);
}

void ResolveMSAAStep::run(PipelineContext &context)
{
	video::IRenderTarget *msaa = m_msaa_target->getEngineRenderTarget(context);
	video::IRenderTarget *resolved = m_resolved_target->getEngineRenderTarget(context);
	context.device->getVideoDriver()->blitRenderTarget(msaa, resolved);
}

bool postProcessingChangesImage(video::IVideoDriver *driver, v2f scale)
{
	if (scale != v2f(1.0f, 1.0f))
		return true;
	const bool float_ok = driver->queryFeature(video::EVDF_FLOAT_COLOR_BUFFERS);
	// Volumetric light comes only with bloom.
	if (float_ok && (post_processing_flag("enable_bloom") ||
				post_processing_flag("enable_auto_exposure")))
		return true;
	const std::string antialiasing = post_processing_setting("antialiasing", "none");
	if (antialiasing == "ssaa" ||
			(antialiasing == "fsaa" && driver->queryFeature(video::EVDF_MULTISAMPLE_TEXTURES)))
		return true;
	return post_processing_flag("fxaa") || post_processing_flag("tone_mapping");
}

RenderStep *addPostProcessing(RenderPipeline *pipeline, RenderStep *step3D, v2f scale,
		Client *client, IWritableShaderSource *shaders)
{
	TextureBuffer *buffer = pipeline->createOwned<TextureBuffer>();
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const video::ECOLOR_FORMAT color_format = selectColorFormat(driver);
	const video::ECOLOR_FORMAT depth_format = selectDepthFormat(driver);
	verbosestream << "addPostProcessing(): color = " << post_processing_format_name(color_format)
			<< ", depth = " << post_processing_format_name(depth_format) << std::endl;

	const bool float_ok = driver->queryFeature(video::EVDF_FLOAT_COLOR_BUFFERS);
	bool bloom = post_processing_flag("enable_bloom");
	bool volumetric = post_processing_flag("enable_volumetric_lighting");
	bool exposure = post_processing_flag("enable_auto_exposure");
	if (bloom && !float_ok)
		warningstream << "Ignoring configured bloom since it's not supported by the current video driver." << std::endl;
	if (exposure && !float_ok)
		warningstream << "Ignoring configured auto exposure since it's not supported by the current video driver." << std::endl;
	bloom = bloom && float_ok;
	volumetric = volumetric && bloom;
	exposure = exposure && float_ok;
	verbosestream << "addPostProcessing(): bloom = " << bloom
			<< (volumetric ? " + volumetric" : "") << ", exposure = " << exposure << std::endl;

	const std::string antialiasing = post_processing_setting("antialiasing", "none");
	const u32 aa_scale = post_processing_aa_scale();
	const bool msaa_ok = driver->queryFeature(video::EVDF_MULTISAMPLE_TEXTURES);
	const bool msaa = antialiasing == "fsaa" && msaa_ok;
	if (antialiasing == "fsaa" && !msaa_ok)
		warningstream << "Ignoring configured FSAA since it's not supported in combination with post-processing by the current video driver." << std::endl;
	const bool ssaa = antialiasing == "ssaa";
	const bool fxaa = post_processing_flag("fxaa");
	verbosestream << "addPostProcessing(): AA = " << (msaa ? "msaa" : ssaa ? "ssaa" : "none")
			<< " " << aa_scale << "x" << (fxaa ? " + fxaa" : "") << std::endl;

	if (ssaa)
		scale *= static_cast<f32>(aa_scale);

	enum : u8
	{
		TEXTURE_COLOR = 0,
		TEXTURE_DEPTH = 1,
		TEXTURE_BLOOM = 2,
		TEXTURE_EXPOSURE_1 = 3,
		TEXTURE_EXPOSURE_2 = 4,
		TEXTURE_FXAA = 5,
		TEXTURE_VOLUME = 6,
		TEXTURE_MSAA_COLOR = 7,
		TEXTURE_MSAA_DEPTH = 8,
		TEXTURE_BLOOM_DOWN = 10,
		TEXTURE_BLOOM_UP = 20,
	};

	const u8 samples = static_cast<u8>(aa_scale & 0xFF);
	if (msaa) {
		buffer->setTexture(TEXTURE_MSAA_COLOR, scale, "3d_render_msaa", color_format, false, samples);
		buffer->setTexture(TEXTURE_MSAA_DEPTH, scale, "3d_depthmap_msaa", depth_format, false, samples);
	}
	buffer->setTexture(TEXTURE_COLOR, scale, "3d_render", color_format);
	buffer->setTexture(TEXTURE_EXPOSURE_1, v2u32(1, 1), "exposure_1", color_format, true);
	buffer->setTexture(TEXTURE_EXPOSURE_2, v2u32(1, 1), "exposure_2", color_format, true);
	buffer->setTexture(TEXTURE_DEPTH, scale, "3d_depthmap", depth_format);

	if (msaa) {
		auto *msaa_output = pipeline->createOwned<TextureBufferOutput>(
				buffer, std::vector<u8>{TEXTURE_MSAA_COLOR}, TEXTURE_MSAA_DEPTH);
		step3D->setRenderTarget(msaa_output);
		auto *resolved = pipeline->createOwned<TextureBufferOutput>(
				buffer, std::vector<u8>{TEXTURE_COLOR}, TEXTURE_DEPTH);
		pipeline->addStep<ResolveMSAAStep>(msaa_output, resolved);
	} else {
		step3D->setRenderTarget(pipeline->createOwned<TextureBufferOutput>(
				buffer, std::vector<u8>{TEXTURE_COLOR}, TEXTURE_DEPTH));
	}

	ShaderConstants constants;
	ShaderFeatures().setConstants(constants);
	auto shader = [&](const char *name) {
		return shaders->getShader(name, constants, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
	};
	auto add_pass = [&](const char *name, std::vector<u8> texture_map) {
		PostProcessingStep *step =
				pipeline->addStep<PostProcessingStep>(shaders, shader(name), texture_map);
		step->setRenderSource(buffer);
		return step;
	};

	if (bloom || exposure) {
		v2f level_scale = scale;
		for (u8 i = 0; i < 4; ++i) {
			level_scale *= 0.5f;
			buffer->setTexture(TEXTURE_BLOOM_DOWN + i, level_scale, "downsample" + std::to_string(i),
					video::ECF_A16B16G16R16F);
			if (bloom)
				buffer->setTexture(TEXTURE_BLOOM_UP + i, level_scale, "upsample" + std::to_string(i),
						video::ECF_A16B16G16R16F);
		}
		u8 source = TEXTURE_COLOR;
		u8 first_level = 0;
		if (bloom) {
			buffer->setTexture(TEXTURE_BLOOM, scale, "bloom", video::ECF_A16B16G16R16F);
			PostProcessingStep *extract =
					add_pass("extract_bloom", {TEXTURE_COLOR, TEXTURE_EXPOSURE_1});
			extract->setRenderTarget(
					pipeline->createOwned<TextureBufferOutput>(buffer, TEXTURE_BLOOM));
			source = TEXTURE_BLOOM;
		}
		if (volumetric) {
			const bool tradeoffs = post_processing_flag("performance_tradeoffs");
			PostProcessingStep *volume =
					add_pass("volumetric_light", {TEXTURE_BLOOM, TEXTURE_DEPTH});
			if (tradeoffs) {
				volume->setBilinearFilter(0, true);
				volume->setRenderTarget(
						pipeline->createOwned<TextureBufferOutput>(buffer, TEXTURE_BLOOM_DOWN));
				source = TEXTURE_BLOOM_DOWN;
				first_level = 1;
			} else {
				buffer->setTexture(TEXTURE_VOLUME, scale, "volume", video::ECF_A16B16G16R16F);
				volume->setRenderTarget(
						pipeline->createOwned<TextureBufferOutput>(buffer, TEXTURE_VOLUME));
				source = TEXTURE_VOLUME;
			}
		}
		for (u8 i = first_level; i < 4; ++i) {
			PostProcessingStep *down = add_pass("bloom_downsample", {source});
			down->setBilinearFilter(0, true);
			down->setRenderTarget(pipeline->createOwned<TextureBufferOutput>(
					buffer, static_cast<u8>(TEXTURE_BLOOM_DOWN + i)));
			source = TEXTURE_BLOOM_DOWN + i;
		}
		if (bloom) {
			const u8 upsample_inputs[3][3] = {
					{TEXTURE_BLOOM_DOWN + 2, TEXTURE_BLOOM_DOWN + 3, TEXTURE_BLOOM_UP + 2},
					{TEXTURE_BLOOM_DOWN + 1, TEXTURE_BLOOM_UP + 2, TEXTURE_BLOOM_UP + 1},
					{TEXTURE_BLOOM_DOWN + 0, TEXTURE_BLOOM_UP + 1, TEXTURE_BLOOM_UP + 0}};
			for (const auto &inputs : upsample_inputs) {
				PostProcessingStep *up = add_pass("bloom_upsample", {inputs[0], inputs[1]});
				up->setBilinearFilter(0, true);
				up->setBilinearFilter(1, true);
				up->setRenderTarget(pipeline->createOwned<TextureBufferOutput>(buffer, inputs[2]));
			}
		}
		if (exposure) {
			PostProcessingStep *update = add_pass("update_exposure",
					{TEXTURE_EXPOSURE_1, TEXTURE_BLOOM_DOWN + 3});
			update->setBilinearFilter(1, true);
			update->setRenderTarget(
					pipeline->createOwned<TextureBufferOutput>(buffer, TEXTURE_EXPOSURE_2));
		}
	}

	u8 final_source = TEXTURE_COLOR;
	if (fxaa) {
		buffer->setTexture(TEXTURE_FXAA, scale, "fxaa", color_format);
		PostProcessingStep *pass = add_pass("fxaa", {TEXTURE_COLOR});
		pass->setBilinearFilter(0, true);
		pass->setRenderTarget(pipeline->createOwned<TextureBufferOutput>(buffer, TEXTURE_FXAA));
		final_source = TEXTURE_FXAA;
	}

	PostProcessingStep *effect =
			add_pass("second_stage", {final_source, TEXTURE_BLOOM_UP, TEXTURE_EXPOSURE_2});
	if (ssaa)
		effect->setBilinearFilter(0, true);
	effect->setBilinearFilter(1, true);

	if (exposure)
		pipeline->addStep<SwapTexturesStep>(buffer, TEXTURE_EXPOSURE_1, TEXTURE_EXPOSURE_2);
	return effect;
}
