#include "client/textures/node_visuals_fill.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "client/mesh/mesh_utilities.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IMeshManipulator.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/video/ITexture.h"
#include "world/nodes/nodedef.h"

const char *const k_nodes_shader_name = "nodes_shader";

namespace
{

const char *const k_fill_mesh_filter_suffix = "^[applyfiltersformesh";

// The largest scale a model may get: far past any sensible node size, yet
// small enough that scaled positions stay finite floats.
constexpr f32 k_max_visual_scale = 1.0e6f;

bool is_colour_param2(ContentParamType2 p)
{
	return p == CPT2_COLOR || p == CPT2_COLORED_FACEDIR || p == CPT2_COLORED_WALLMOUNTED ||
			p == CPT2_COLORED_DEGROTATE || p == CPT2_COLORED_4DIR;
}

MaterialType liquid_material(AlphaMode alpha, u8 waving)
{
	if (waving == 3) {
		if (alpha == ALPHAMODE_OPAQUE)
			return TILE_MATERIAL_WAVING_LIQUID_OPAQUE;
		if (alpha == ALPHAMODE_CLIP)
			return TILE_MATERIAL_WAVING_LIQUID_BASIC;
		return TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT;
	}
	return alpha == ALPHAMODE_OPAQUE ? TILE_MATERIAL_LIQUID_OPAQUE
									 : TILE_MATERIAL_LIQUID_TRANSPARENT;
}

bool tile_is_world_aligned(AlignStyle style, NodeDrawType drawtype, WorldAlignMode mode)
{
	if (style == ALIGN_STYLE_WORLD)
		return true;
	if (mode == WORLDALIGN_DISABLE)
		return false;
	if (style == ALIGN_STYLE_USER_DEFINED)
		return true;
	if (drawtype == NDT_NORMAL)
		return mode == WORLDALIGN_FORCE || mode == WORLDALIGN_FORCE_NODEBOX;
	if (drawtype == NDT_NODEBOX)
		return mode == WORLDALIGN_FORCE_NODEBOX;
	return false;
}

TileShaderGetter node_shader_getter(INodeShaderSource *shdsrc, MaterialType material_type,
		NodeDrawType drawtype)
{
	if (!shdsrc)
		return {};
	return [=](bool array_texture) {
		return shdsrc->getNodeShader(k_nodes_shader_name, material_type, drawtype, array_texture);
	};
}

// How far the pass has come, as the client's load screen shows it.
void report_progress(INodeVisualsClient *client, void *progress_args, f32 fraction)
{
	if (client)
		client->showUpdateProgressTexture(progress_args, fraction);
}

} // namespace

void updateNodeVisualTextures(NodeVisuals &visuals, ContentFeatures &f, ITextureSource *tsrc,
		INodeShaderSource *shdsrc, PreLoadedTextures *preloaded,
		const TextureSettings &tsettings)
{
	TileDef tdef[6];
	TileDef tdef_overlay[6];
	TileDef tdef_spec[6];
	for (int j = 0; j < 6; j++) {
		tdef[j] = f.tiledef[j];
		if (tdef[j].name.empty()) {
			tdef[j].name = "no_texture.png";
			tdef[j].backface_culling = false;
		}
		tdef_overlay[j] = f.tiledef_overlay[j];
		tdef_spec[j] = f.tiledef_special[j];
	}

	// A definition from a newer or broken peer may name a draw type or
	// alpha mode this client does not know: draw it as the plainest kind
	// rather than reading past the rules below.
	if (f.drawtype > NDT_PLANTLIKE_ROOTED) {
		warningstream << "Node \"" << f.name << "\" has unknown draw type "
				<< (int)f.drawtype << "; drawn as a normal node" << std::endl;
		f.drawtype = NDT_NORMAL;
	}

	auto material_from_alpha = [&f]() {
		if (f.alpha == ALPHAMODE_BLEND)
			return TILE_MATERIAL_ALPHA;
		if (f.alpha == ALPHAMODE_OPAQUE)
			return TILE_MATERIAL_OPAQUE;
		return TILE_MATERIAL_BASIC;
	};

	MaterialType material_type = material_from_alpha();
	switch (f.drawtype) {
	case NDT_LIQUID:
	case NDT_FLOWINGLIQUID:
		if (!tsettings.translucent_liquids)
			f.alpha = ALPHAMODE_OPAQUE;
		material_type = liquid_material(f.alpha, f.waving);
		break;
	case NDT_ALLFACES_OPTIONAL:
		if (tsettings.leaves_style == LEAVES_FANCY) {
			f.drawtype = NDT_ALLFACES;
		} else if (tsettings.leaves_style == LEAVES_SIMPLE) {
			for (int j = 0; j < 6; j++) {
				if (!tdef_spec[j].name.empty())
					tdef[j].name = tdef_spec[j].name;
			}
			f.drawtype = NDT_GLASSLIKE;
		} else {
			f.drawtype = f.waving ? NDT_ALLFACES : NDT_NORMAL;
			for (TileDef &td : tdef)
				td.name += "^[noalpha";
		}
		if (f.waving != 0)
			material_type = TILE_MATERIAL_WAVING_LEAVES;
		break;
	case NDT_PLANTLIKE:
		if (f.waving != 0)
			material_type = TILE_MATERIAL_WAVING_PLANTS;
		break;
	case NDT_NODEBOX:
	case NDT_MESH:
		if (f.waving == 1)
			material_type = TILE_MATERIAL_WAVING_PLANTS;
		else if (f.waving == 2)
			material_type = TILE_MATERIAL_WAVING_LEAVES;
		else if (f.waving == 3)
			material_type = liquid_material(f.alpha, f.waving);
		break;
	case NDT_GLASSLIKE_FRAMED_OPTIONAL:
		f.drawtype = tsettings.connected_glass ? NDT_GLASSLIKE_FRAMED : NDT_GLASSLIKE;
		break;
	default:
		break;
	}

	MaterialType overlay_material = material_type;
	if (overlay_material == TILE_MATERIAL_OPAQUE)
		overlay_material = TILE_MATERIAL_BASIC;
	else if (overlay_material == TILE_MATERIAL_WAVING_LIQUID_OPAQUE)
		overlay_material = TILE_MATERIAL_WAVING_LIQUID_BASIC;

	if (tsettings.enable_minimap && f.drawtype != NDT_AIRLIKE) {
		std::string name = tdef[0].name;
		if (!tdef_overlay[0].name.empty())
			name += "^(" + tdef_overlay[0].name + ")";
		visuals.minimap_color = tsrc->getTextureAverageColor(name);
	}

	TileAttribContext context;
	context.tsrc = tsrc;
	context.preloaded = preloaded;
	context.base_color = f.color;
	context.tsettings = tsettings;

	const TileShaderGetter base_shader = node_shader_getter(shdsrc, material_type, f.drawtype);
	const TileShaderGetter overlay_shader =
			node_shader_getter(shdsrc, overlay_material, f.drawtype);

	bool any_overlay = false;
	for (int j = 0; j < 6; j++) {
		TileSpec &tile = visuals.tiles[j];
		tile.world_aligned = tile_is_world_aligned(
				tdef[j].align_style, f.drawtype, tsettings.world_aligned_mode);
		fillTileAttribs(&tile.layers[0], context, tile, tdef[j], material_type, base_shader);
		if (!tdef_overlay[j].name.empty()) {
			tdef_overlay[j].backface_culling = tdef[j].backface_culling;
			fillTileAttribs(&tile.layers[1], context, tile, tdef_overlay[j], overlay_material,
					overlay_shader);
		}
		tile.layers[0].need_polygon_offset = !tile.layers[1].empty();
		any_overlay = any_overlay || !tile.layers[1].empty();
	}
	// A model's faces do not line up with tiles: any overlay may lie over
	// any base face.
	if (f.drawtype == NDT_MESH && any_overlay) {
		for (TileSpec &tile : visuals.tiles)
			tile.layers[0].need_polygon_offset = true;
	}

	MaterialType special_material = material_type;
	if (f.drawtype == NDT_PLANTLIKE_ROOTED) {
		if (f.waving == 1)
			special_material = TILE_MATERIAL_WAVING_PLANTS;
		else if (f.waving == 2)
			special_material = TILE_MATERIAL_WAVING_LEAVES;
	}
	const TileShaderGetter special_shader =
			node_shader_getter(shdsrc, special_material, f.drawtype);
	for (int j = 0; j < 6; j++) {
		TileSpec &tile = visuals.special_tiles[j];
		fillTileAttribs(&tile.layers[0], context, tile, tdef_spec[j], special_material,
				special_shader);
	}

	if (is_colour_param2(f.paramtype2))
		visuals.palette = tsrc->getPalette(f.palette_name);

	// Fancy leaves are mostly faces between two leaves; when their tiles
	// cover every pixel those faces are hidden wherever the camera stands
	// outside the nodes, and drawing them costs the most of a forest.
	visuals.allfaces_hide_own_kind = false;
	if (f.drawtype == NDT_ALLFACES && f.waving == 0 && f.visual_scale == 1.0f &&
			(material_type == TILE_MATERIAL_OPAQUE || material_type == TILE_MATERIAL_BASIC)) {
		// The clip cuts alpha below a half.
		bool covered = true;
		for (int j = 0; j < 6 && covered && material_type == TILE_MATERIAL_BASIC; j++)
			covered = tsrc->getTextureMinAlpha(tdef[j].name) >= 128;
		visuals.allfaces_hide_own_kind = covered;
	}
}

void updateNodeVisualMesh(NodeVisuals &visuals, const ContentFeatures &f,
		INodeVisualsClient *client)
{
	if (f.mesh.empty() || !client)
		return;
	scene::IAnimatedMesh *loaded = client->getMesh(f.mesh);
	if (!loaded) {
		errorstream << "NodeVisuals::updateMesh(): Could not load mesh " << f.mesh << std::endl;
		return;
	}

	// glTF models and rigged or animated ones come in node units; every
	// other format is drawn at ten units per node.
	f32 factor = 10.0f;
	if (auto *skinned = dynamic_cast<scene::SkinnedMesh *>(loaded)) {
		if (skinned->getSourceFormat() == scene::SkinnedMesh::SourceFormat::GLTF ||
				skinned->hasWeights() || skinned->hasAnimation())
			factor = 1.0f;
	}

	if (visuals.mesh)
		visuals.mesh->drop();
	visuals.mesh = cloneStaticMesh(loaded);
	loaded->drop();

	f32 scale = f.visual_scale;
	if (!std::isfinite(scale) || std::fabs(scale) > k_max_visual_scale) {
		const f32 clamped = std::isnan(scale) ? 1.0f
				: std::clamp(scale, -k_max_visual_scale, k_max_visual_scale);
		warningstream << "Node \"" << f.name << "\": visual_scale " << scale
				<< " is out of range; using " << clamped << std::endl;
		scale = clamped;
	}
	scale *= factor;
	scaleMesh(visuals.mesh, v3f(scale, scale, scale));
	recalculateBoundingBox(visuals.mesh);

	if (!checkMeshNormals(visuals.mesh)) {
		infostream << "ContentFeatures: recalculating normals for mesh " << f.mesh << std::endl;
		if (scene::IMeshManipulator *manipulator = client->getMeshManipulator())
			manipulator->recalculateNormals(visuals.mesh, true, false);
		else
			warningstream << "NodeVisuals: no mesh manipulator to repair the normals of "
					<< f.mesh << std::endl;
	}
}

void preUpdateNodeTextures(const ContentFeatures &f, ITextureSource *tsrc,
		std::unordered_set<std::string> &names, const TextureSettings &tsettings)
{
	std::string suffix;
	if (tsrc->needFilterForMesh())
		suffix = k_fill_mesh_filter_suffix;
	const std::string overlay_suffix = suffix;
	const std::string special_suffix = suffix;

	bool with_tiles = true;
	bool with_special = true;
	if (f.drawtype == NDT_ALLFACES_OPTIONAL) {
		if (tsettings.leaves_style == LEAVES_SIMPLE) {
			with_tiles = false;
		} else {
			if (tsettings.leaves_style == LEAVES_OPAQUE)
				suffix = "^[noalpha" + suffix;
			with_special = false;
		}
	}

	auto add = [&names](const TileDef &td, const std::string &suffix_of_kind) {
		if (!td.name.empty() && td.animation.type == TAT_NONE)
			names.insert(td.name + suffix_of_kind);
	};
	if (with_tiles) {
		for (const TileDef &td : f.tiledef)
			add(td, suffix);
	}
	for (const TileDef &td : f.tiledef_overlay)
		add(td, overlay_suffix);
	if (with_special) {
		for (const TileDef &td : f.tiledef_special)
			add(td, special_suffix);
	}
}

void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
		const NodeVisualsSources &sources, const TextureSettings &tsettings,
		u32 array_texture_max, void *progress_args)
{
	infostream << "fillNodeVisuals: Updating textures in node definitions" << std::endl;
	ITextureSource *tsrc = sources.tsrc;
	INodeShaderSource *shdsrc = sources.shdsrc;
	tsrc->setImageCaching(true);

	PreLoadedTextures preloaded;
	std::unordered_set<std::string> names;
	// Ids nobody defined hold no record here and are not counted.
	size_t node_count = 0;
	ndef->applyFunction([&](ContentFeatures &f) {
		node_count++;
		f.visuals = std::make_unique<NodeVisuals>();
		preUpdateNodeTextures(f, tsrc, names, tsettings);
	});

	u32 layer_limit = 0;
	if (sources.driver_array_layers > 0 && shdsrc && shdsrc->supportsSampler2DArray()) {
		// Compared as unsigned: a negative setting does not lower the
		// driver's limit.
		layer_limit = std::min(sources.driver_array_layers, array_texture_max);
		layer_limit = std::min<u32>(layer_limit, UINT16_MAX);
	}

	if (layer_limit >= 2) {
		infostream << "Using array textures with " << layer_limit << " layers" << std::endl;
		// Ordered by size so that the batches, and the ids they get, do
		// not depend on hashing.
		std::map<std::pair<u32, u32>, std::vector<std::string>> groups;
		size_t i = 0;
		for (const std::string &name : names) {
			const core::dimension2d<u32> size = tsrc->getTextureDimensions(name);
			i++;
			report_progress(client, progress_args, i * 0.33333f / names.size());
			if (size.Width && size.Height)
				groups[{size.Width, size.Height}].push_back(name);
		}

		size_t total = 0;
		for (const auto &group : groups) {
			if (group.second.size() >= 2)
				total += group.second.size();
		}
		size_t done = 0;
		std::vector<std::string> batch;
		auto flush = [&]() {
			u32 id = 0;
			video::ITexture *array = tsrc->addArrayTexture(batch, &id);
			done += batch.size();
			report_progress(client, progress_args, done * 0.33333f / total + 0.33333f);
			if (array) {
				for (size_t k = 0; k < batch.size(); k++)
					preloaded.textures[batch[k]] = PreLoadedTexture{array, id, (u16)k, false};
			}
			batch.clear();
		};
		for (const auto &group : groups) {
			if (group.second.size() < 2)
				continue;
			for (const std::string &name : group.second) {
				batch.push_back(name);
				if (batch.size() == layer_limit)
					flush();
			}
			if (!batch.empty())
				flush();
		}
	}

	std::vector<u32> &leaves = ndef->getLeavesMaterials();
	size_t counter = 0;
	ndef->applyFunction([&](ContentFeatures &f) {
		updateNodeVisualTextures(*f.visuals, f, tsrc, shdsrc, &preloaded, tsettings);
		if (f.drawtype == NDT_MESH)
			updateNodeVisualMesh(*f.visuals, f, client);
		if (f.drawtype != NDT_AIRLIKE) {
			for (const TileSpec &tile : f.visuals->tiles) {
				for (const TileLayer &layer : tile.layers) {
					if (!layer.empty() && layer.material_type == TILE_MATERIAL_WAVING_LEAVES)
						leaves.push_back(layer.shader_id);
				}
			}
		}
		report_progress(client, progress_args,
				counter * 0.33333f / std::max<size_t>(node_count, 1) + 0.66666f);
		counter++;
	});

	std::sort(leaves.begin(), leaves.end());
	leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
	// Occluder bits that blocks made before these visuals are out of date.
	ndef->noteVisualsChanged();
	verbosestream << "m_leaves_materials.size() = " << leaves.size() << std::endl;

	size_t wasted = 0;
	for (const auto &entry : preloaded.textures) {
		if (!entry.second.used)
			wasted++;
	}
	infostream << "PreLoadedTextures: " << preloaded.textures.size() << "\n  wasted: " << wasted
			<< " missed: " << preloaded.missed.size() << std::endl;

	tsrc->setImageCaching(false);
}

void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
		const NodeVisualsSources &sources, void *progress_args)
{
	TextureSettings tsettings;
	tsettings.readSettings();
	fillNodeVisuals(ndef, client, sources, tsettings,
			(u32)g_settings->getS32("array_texture_max"), progress_args);
}
