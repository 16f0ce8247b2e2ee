// The billboard node.
#include "engine/scene/CBillboardSceneNode.h"

#include <cmath>

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace scene
{

namespace
{
constexpr f32 k_billboard_zero_size = 0.000001f;
}

CBillboardSceneNode::CBillboardSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id,
		const core::vector3d<f32> &position, const core::dimension2d<f32> &size,
		video::SColor colorTop, video::SColor colorBottom) :
	ISceneNode(parent, mgr, id, position),
	IBillboardSceneNode(parent, mgr, id, position), Buffer(new CMeshBuffer<video::S3DVertex>())
{
	setSize(size);
	std::vector<video::S3DVertex> &v = Buffer->Vertices->Data;
	v.resize(4);
	Buffer->Indices->Data = {0, 2, 1, 0, 3, 2};
	v[0].TCoords.set(1.0f, 1.0f);
	v[0].Color = colorBottom;
	v[1].TCoords.set(1.0f, 0.0f);
	v[1].Color = colorTop;
	v[2].TCoords.set(0.0f, 0.0f);
	v[2].Color = colorTop;
	v[3].TCoords.set(0.0f, 1.0f);
	v[3].Color = colorBottom;
}

CBillboardSceneNode::~CBillboardSceneNode()
{
	Buffer->drop();
}

void CBillboardSceneNode::OnRegisterSceneNode()
{
	if (IsVisible && SceneManager)
		SceneManager->registerNodeForRendering(this, RENDER_PASS_AUTOMATIC);
	ISceneNode::OnRegisterSceneNode();
}

void CBillboardSceneNode::updateMesh(const ICameraSceneNode *camera)
{
	const core::vector3d<f32> pos = getAbsolutePosition();
	const core::vector3d<f32> campos = camera->getAbsolutePosition();
	const core::vector3d<f32> &target = camera->getTarget();
	const core::vector3d<f32> &up = camera->getUpVector();
	core::vector3d<f32> view = target - campos;
	view.normalize();

	core::vector3d<f32> horizontal = up.crossProduct(view);
	// Looking along the up vector: any axis across the view will do.
	if (horizontal.getLengthSQ() == 0)
		horizontal.set(up.Y, up.X, up.Z);
	horizontal.normalize();
	const core::vector3d<f32> topHorizontal = horizontal * 0.5f * TopEdgeWidth;
	horizontal *= 0.5f * Size.Width;

	core::vector3d<f32> vertical = horizontal.crossProduct(view);
	vertical.normalize();
	vertical *= 0.5f * Size.Height;

	std::vector<video::S3DVertex> &v = Buffer->Vertices->Data;
	for (video::S3DVertex &vertex : v)
		vertex.Normal = -view;
	v[0].Pos = pos + horizontal + vertical;
	v[1].Pos = pos + topHorizontal - vertical;
	v[2].Pos = pos - topHorizontal - vertical;
	v[3].Pos = pos - horizontal + vertical;
	Buffer->Vertices->setDirty();
	Buffer->recalculateBoundingBox();
}

void CBillboardSceneNode::render()
{
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	ICameraSceneNode *camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
	if (!driver || !camera)
		return;
	updateMesh(camera);
	driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	driver->setMaterial(Buffer->getMaterial());
	driver->drawMeshBuffer(Buffer);
	if (DebugDataVisible & DEBUG_BBOX) {
		driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
		driver->setMaterial(video::SMaterial());
		driver->draw3DBox(BBoxSafe, video::SColor(0x00D0C398));
	}
}

void CBillboardSceneNode::updateSafeBox()
{
	const f32 r = std::sqrt(Size.Width * Size.Width + Size.Height * Size.Height) * 0.5f;
	BBoxSafe.MinEdge.set(-r, -r, -r);
	BBoxSafe.MaxEdge.set(r, r, r);
}

void CBillboardSceneNode::setSize(const core::dimension2d<f32> &size)
{
	Size = size;
	if (std::fabs(Size.Width) <= k_billboard_zero_size)
		Size.Width = 1.0f;
	TopEdgeWidth = Size.Width;
	if (std::fabs(Size.Height) <= k_billboard_zero_size)
		Size.Height = 1.0f;
	updateSafeBox();
}

void CBillboardSceneNode::setSize(f32 height, f32 bottomEdgeWidth, f32 topEdgeWidth)
{
	Size.set(bottomEdgeWidth, height);
	TopEdgeWidth = topEdgeWidth;
	if (std::fabs(Size.Height) <= k_billboard_zero_size)
		Size.Height = 1.0f;
	if (std::fabs(Size.Width) <= k_billboard_zero_size && std::fabs(TopEdgeWidth) <= k_billboard_zero_size) {
		Size.Width = 1.0f;
		TopEdgeWidth = 1.0f;
	}
	updateSafeBox();
}

void CBillboardSceneNode::getSize(f32 &height, f32 &bottomEdgeWidth, f32 &topEdgeWidth) const
{
	height = Size.Height;
	bottomEdgeWidth = Size.Width;
	topEdgeWidth = TopEdgeWidth;
}

video::SMaterial &CBillboardSceneNode::getMaterial(u32)
{
	return Buffer->getMaterial();
}

void CBillboardSceneNode::setColor(const video::SColor &overallColor)
{
	for (video::S3DVertex &vertex : Buffer->Vertices->Data)
		vertex.Color = overallColor;
}

void CBillboardSceneNode::setColor(const video::SColor &topColor, const video::SColor &bottomColor)
{
	std::vector<video::S3DVertex> &v = Buffer->Vertices->Data;
	v[0].Color = bottomColor;
	v[1].Color = topColor;
	v[2].Color = topColor;
	v[3].Color = bottomColor;
}

void CBillboardSceneNode::getColor(video::SColor &topColor, video::SColor &bottomColor) const
{
	const std::vector<video::S3DVertex> &v = Buffer->Vertices->Data;
	topColor = v[1].Color;
	bottomColor = v[0].Color;
}

const core::aabbox3d<f32> &CBillboardSceneNode::getTransformedBillboardBoundingBox(
		const ICameraSceneNode *camera)
{
	updateMesh(camera);
	return Buffer->getBoundingBox();
}

ISceneNode *CBillboardSceneNode::clone(ISceneNode *newParent, ISceneManager *newManager)
{
	if (!newParent)
		newParent = Parent;
	if (!newManager)
		newManager = SceneManager;
	CBillboardSceneNode *copy = new CBillboardSceneNode(newParent, newManager, ID, RelativeTranslation,
			Size, video::SColor(0xFFFFFFFF), video::SColor(0xFFFFFFFF));
	copy->cloneMembers(this, newManager);
	copy->Buffer->getMaterial() = Buffer->getMaterial();
	copy->Size = Size;
	copy->TopEdgeWidth = TopEdgeWidth;
	video::SColor top, bottom;
	getColor(top, bottom);
	copy->setColor(top, bottom);
	if (copy->getParent())
		copy->drop();
	return copy;
}

} // namespace scene
} // namespace engine
