#include "client/objects/smoke_puff.h"

#include <algorithm>

#include "world/nodes/voxel_line_iterator.h"
#include "base/system/log.h"
#include "client/mesh/mesh_sources.h"
#include "engine/scene/IBillboardSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/SMaterial.h"
#include "world/common/gamedef.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr u8 k_puff_unlit_level = 64;

} // namespace

SmokePuffCSO::SmokePuffCSO(engine::scene::ISceneManager *smgr, ClientEnvironment *env,
		v3f position, v2f size, ITextureSource *tsrc)
{
	infostream << "SmokePuffCSO: constructing" << std::endl;
	if (!smgr)
		return;
	m_sprite_node = smgr->addBillboardSceneNode(smgr->getRootSceneNode(),
			core::dimension2d<f32>(1, 1), position, -1);
	video::ITexture *texture = tsrc ? tsrc->getTextureForMesh("smoke_puff.png") : nullptr;
	for (u32 i = 0; i < m_sprite_node->getMaterialCount(); i++) {
		video::SMaterial &material = m_sprite_node->getMaterial(i);
		material.setTexture(0, texture);
		material.Layers[0].MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
		material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
		material.FogEnable = true;
	}
	m_sprite_node->setColor(video::SColor(0xFF000000));
	m_sprite_node->setVisible(true);
	m_sprite_node->setSize(core::dimension2d<f32>(size.X, size.Y));
	m_sprite_node->setColor(lightAt(env, position));
}

SmokePuffCSO::~SmokePuffCSO()
{
	infostream << "SmokePuffCSO: destructing" << std::endl;
	if (m_sprite_node)
		m_sprite_node->remove();
}

void SmokePuffCSO::step(float dtime)
{
	m_age += dtime;
	if (m_age > LIFETIME)
		m_to_be_removed = true;
}

video::SColor SmokePuffCSO::lightAt(ClientEnvironment *env, v3f position)
{
	const video::SColor unlit(255, k_puff_unlit_level, k_puff_unlit_level, k_puff_unlit_level);
	if (!env)
		return unlit;
	const v3s16 p = voxalgo::world_to_node(position);
	bool valid = false;
	const MapNode n = env->getMap().getNode(p, &valid);
	if (!valid)
		return unlit;
	const u8 flags = env->getGameDef()->getNodeDefManager()->getLightingFlags(n);
	const u32 ratio = env->getDayNightRatio();
	const u32 level = (ratio * n.getLight(LIGHTBANK_DAY, flags) +
			(1000 - ratio) * n.getLight(LIGHTBANK_NIGHT, flags)) / 1000;
	const u8 v = light_LUT[std::min<u32>(level, 15)];
	return video::SColor(255, v, v, v);
}
