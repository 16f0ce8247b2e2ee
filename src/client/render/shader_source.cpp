#include "client/render/shader_source.h"

#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "client/render/rendering_engine.h"
#include "engine/video/IGPUProgrammingServices.h"
#include "engine/video/IVideoDriver.h"

video::E_MATERIAL_TYPE baseMaterialOf(u32 material_type)
{
	switch (material_type) {
	case TILE_MATERIAL_BASIC:
	case TILE_MATERIAL_WAVING_LEAVES:
	case TILE_MATERIAL_WAVING_PLANTS:
	case TILE_MATERIAL_WAVING_LIQUID_BASIC:
	case TILE_MATERIAL_PLAIN:
		return video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	case TILE_MATERIAL_ALPHA:
	case TILE_MATERIAL_LIQUID_TRANSPARENT:
	case TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT:
	case TILE_MATERIAL_PLAIN_ALPHA:
		return video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	default:
		return video::EMT_SOLID;
	}
}

void ShaderFeatures::setConstants(ShaderConstants &constants) const
{
	if (array_texture)
		constants["USE_ARRAY_TEXTURE"] = (s32)1;
	if (skinning) {
		// Without joint slots in the driver the shader is built unskinned.
		const u32 max_joints = RenderingEngine::get_video_driver()->getMaxJointTransforms();
		if (max_joints != 0) {
			constants["USE_SKINNING"] = (s32)1;
			constants["MAX_JOINTS"] = (s32)max_joints;
		}
	}
}

u32 IWritableShaderSource::getShader(const std::string &name, MaterialType material_type,
		int drawtype, const ShaderFeatures &features)
{
	ShaderConstants constants;
	constants["MATERIAL_TYPE"] = (s32)material_type;
	features.setConstants(constants);
	return getShader(name, constants, baseMaterialOf(material_type), nullptr);
}

ShaderSource::ShaderSource()
{
	m_main_thread = std::this_thread::get_id();
	m_shaderinfo_cache.emplace_back();

	addShaderConstantSetter(std::make_unique<MainShaderConstantSetter>());
	addShaderUniformSetterFactory(std::make_unique<MainShaderUniformSetterFactory>());

	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const video::E_DRIVER_TYPE type = driver->getDriverType();
	if (type != video::EDT_NULL) {
		if (!driver->getGPUProgrammingServices() || !driver->queryFeature(video::EVDF_GLSL_SHADERS))
			throw ShaderException(strgettext("GLSL is not supported by the driver"));
		const video::SDriverLimits limits = driver->getLimits();
		infostream << "ShaderSource: driver reports GL version " << limits.GLVersionMajor << "."
				<< limits.GLVersionMinor << std::endl;
		m_fully_programmable = type != video::EDT_OPENGL;
		if (type == video::EDT_OGLES2)
			m_gles3 = limits.GLVersionMajor >= 3;
	}
}

ShaderSource::~ShaderSource()
{
	size_t count = 0;
	{
		std::lock_guard<std::mutex> lock(m_shaderinfo_cache_mutex);
		video::IGPUProgrammingServices *gpu = RenderingEngine::exists() ?
				RenderingEngine::get_video_driver()->getGPUProgrammingServices() : nullptr;
		for (ShaderRecord &info : m_shaderinfo_cache) {
			if (info.name.empty())
				continue;
			if (gpu)
				gpu->deleteShaderMaterial(info.material);
			++count;
			if (info.setter_cb)
				info.setter_cb->drop();
		}
		m_shaderinfo_cache.clear();
		m_ids_by_name.clear();
	}
	infostream << "~ShaderSource() cleaned up " << count << " materials" << std::endl;
	m_uniform_factories.clear();
	m_constant_setters.clear();
}

ShaderDialect ShaderSource::dialect() const
{
	switch (RenderingEngine::get_video_driver()->getDriverType()) {
	case video::EDT_NULL:
		return ShaderDialect::None;
	case video::EDT_OPENGL:
		return ShaderDialect::Legacy;
	case video::EDT_OPENGL3:
		return ShaderDialect::GL3;
	case video::EDT_OGLES2:
		return m_gles3 ? ShaderDialect::GLES3 : ShaderDialect::GLES2;
	default:
		return ShaderDialect::OtherFully;
	}
}

size_t ShaderSource::shaderCount()
{
	std::lock_guard<std::mutex> lock(m_shaderinfo_cache_mutex);
	return m_shaderinfo_cache.size();
}

ShaderInfo ShaderSource::getShaderInfo(u32 id)
{
	ShaderInfo info;
	std::lock_guard<std::mutex> lock(m_shaderinfo_cache_mutex);
	if (id >= m_shaderinfo_cache.size()) {
		info.material = -1;
		return info;
	}
	const ShaderRecord &record = m_shaderinfo_cache[id];
	info.name = record.name;
	info.material = record.material;
	return info;
}

s32 ShaderSource::getMaterialWith(s32 material, const std::string &constant)
{
	if (material < 0 || dialect() == ShaderDialect::None ||
			std::this_thread::get_id() != m_main_thread)
		return material;
	const auto key = std::make_pair(material, constant);
	if (auto it = m_materials_with.find(key); it != m_materials_with.end())
		return it->second;
	s32 result = material;
	// Only this thread adds records, so the scan needs no lock.
	for (size_t id = 1; id < m_shaderinfo_cache.size(); id++) {
		const ShaderRecord &record = m_shaderinfo_cache[id];
		if (record.name.empty() || record.material != material)
			continue;
		ShaderConstants constants = record.input_constants;
		constants[constant] = (s32)1;
		try {
			const u32 variant = getShader(record.name, constants, record.base_material,
					record.setter_cb);
			if (variant != 0 && m_shaderinfo_cache[variant].material >= 0)
				result = m_shaderinfo_cache[variant].material;
		} catch (const ShaderException &e) {
			errorstream << "ShaderSource: no variant of \"" << record.name << "\" with "
					<< constant << ": " << e.what() << std::endl;
		}
		break;
	}
	m_materials_with.emplace(key, result);
	return result;
}

bool ShaderSource::supportsSampler2DArray() const
{
	if (RenderingEngine::get_video_driver()->getDriverType() == video::EDT_OGLES2)
		return m_gles3;
	return m_fully_programmable;
}

u32 ShaderSource::getShader(const std::string &name, const ShaderConstants &input_const,
		video::E_MATERIAL_TYPE base_material, IShaderUniformSetterRC *setter_cb)
{
	if (std::this_thread::get_id() != m_main_thread) {
		errorstream << "ShaderSource::getShader(): getting from other thread not implemented"
				<< std::endl;
		return 0;
	}
	if (name.empty()) {
		infostream << "getShaderIdDirect(): name is empty" << std::endl;
		return 0;
	}
	// The name becomes part of file paths: it may come from a server's
	// definitions.
	if (!isSafeShaderName(name)) {
		errorstream << "ShaderSource::getShader(): refusing the shader name \"" << name
				<< "\": it may not leave the shader folders" << std::endl;
		return 0;
	}

	// Only this thread adds records, so the scan needs no lock. The first
	// match in id order wins, as a scan of the whole cache would find.
	if (auto it = m_ids_by_name.find(name); it != m_ids_by_name.end()) {
		for (u32 id : it->second) {
			const ShaderRecord &info = m_shaderinfo_cache[id];
			if (info.base_material == base_material && info.input_constants == input_const &&
					info.setter_cb == setter_cb)
				return id;
		}
	}

	ShaderRecord info;
	info.name = name;
	info.base_material = base_material;
	info.input_constants = input_const;
	info.setter_cb = setter_cb;
	generateShader(info);
	// The record's own reference, taken once nothing can throw.
	if (setter_cb)
		setter_cb->grab();

	std::lock_guard<std::mutex> lock(m_shaderinfo_cache_mutex);
	const u32 id = (u32)m_shaderinfo_cache.size();
	m_shaderinfo_cache.push_back(std::move(info));
	m_ids_by_name[name].push_back(id);
	return id;
}

void ShaderSource::insertSourceShader(const std::string &name_of_shader,
		const std::string &filename, const std::string &program)
{
	sanity_check(std::this_thread::get_id() == m_main_thread);
	// Offered by a server: its names become probe paths.
	if (!isSafeShaderName(name_of_shader) || !isSafeShaderName(filename)) {
		errorstream << "ShaderSource::insertSourceShader(): refusing the shader file \""
				<< name_of_shader << "/" << filename << "\"" << std::endl;
		return;
	}
	if (getShaderPath(name_of_shader, filename).empty())
		m_sourcecache.insert(name_of_shader, filename, program);
}

void ShaderSource::rebuildShaders()
{
	std::lock_guard<std::mutex> lock(m_shaderinfo_cache_mutex);
	video::IGPUProgrammingServices *gpu =
			RenderingEngine::get_video_driver()->getGPUProgrammingServices();
	size_t count = 0;
	for (ShaderRecord &info : m_shaderinfo_cache) {
		if (info.name.empty())
			continue;
		if (gpu)
			gpu->deleteShaderMaterial(info.material);
		info.material = -1;
		++count;
	}
	infostream << "ShaderSource: recreating " << count << " shaders" << std::endl;
	m_materials_with.clear();
	for (ShaderRecord &info : m_shaderinfo_cache) {
		if (!info.name.empty())
			generateShader(info);
	}
}

void ShaderSource::generateShader(ShaderRecord &info)
{
	const ShaderDialect which = dialect();
	if (which == ShaderDialect::None) {
		info.material = info.base_material;
		return;
	}
	const GeneratedShaderTexts texts = generateShaderTexts(which, info.name,
			info.input_constants, info.base_material, m_constant_setters, m_sourcecache);

	std::vector<std::unique_ptr<IShaderUniformSetter>> setters;
	for (const auto &factory : m_uniform_factories) {
		if (IShaderUniformSetter *setter = factory->create(info.name))
			setters.emplace_back(setter);
	}
	auto *callback = new ShaderCallback(std::move(setters), info.setter_cb);

	infostream << "Compiling shaders for " << texts.display_name << std::endl;
	video::IGPUProgrammingServices *gpu =
			RenderingEngine::get_video_driver()->getGPUProgrammingServices();
	const s32 material = gpu->addHighLevelShaderMaterial(texts.vertex.c_str(),
			texts.fragment.c_str(), texts.geometry.empty() ? nullptr : texts.geometry.c_str(),
			texts.display_name.c_str(), scene::EPT_TRIANGLES, scene::EPT_TRIANGLES, 0, callback,
			info.base_material, 0);
	callback->drop();
	if (material == -1) {
		errorstream << "generateShader(): failed to generate shaders for " << texts.display_name
				<< std::endl;
		dumpShaderProgram(warningstream, "vertex", texts.vertex);
		dumpShaderProgram(warningstream, "fragment", texts.fragment);
		if (!texts.geometry.empty())
			dumpShaderProgram(warningstream, "geometry", texts.geometry);
		throw ShaderException(fmtgettext("Failed to compile the \"%s\" shader.",
									  texts.display_name.c_str()) +
				strgettext("\nCheck debug.txt for details."));
	}
	info.material = material;
}

IWritableShaderSource *createShaderSource()
{
	return new ShaderSource();
}
