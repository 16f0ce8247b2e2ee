// Key lookup and interpolation, posing joints for the playing tracks,
// joint and skinning matrices, skinning on the processor, posed boxes and
// tangent frames of the skinned mesh.
#include "engine/scene/SkinnedMesh.h"

#include <algorithm>
#include <cmath>

#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

namespace
{
using v3f = core::vector3d<f32>;

bool isFiniteValue(const v3f &v)
{
	return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}
bool isFiniteValue(const core::quaternion &q)
{
	return std::isfinite(q.X) && std::isfinite(q.Y) && std::isfinite(q.Z) &&
		std::isfinite(q.W);
}

// Each component in double precision, rounded back to float.
v3f lerpVector(const v3f &a, const v3f &b, f32 u)
{
	const f64 t = u;
	return v3f(static_cast<f32>(a.X * (1.0 - t) + b.X * t),
			static_cast<f32>(a.Y * (1.0 - t) + b.Y * t),
			static_cast<f32>(a.Z * (1.0 - t) + b.Z * t));
}

// The rotation arithmetic: spherical on the shorter arc, normalised
// linear where the two are too close for a stable sine.
core::quaternion slerpShorterArc(core::quaternion a, const core::quaternion &b, f32 u)
{
	f32 d = a.dotProduct(b);
	if (d < 0) {
		a = core::quaternion(-a.X, -a.Y, -a.Z, -a.W);
		d = -d;
	}
	if (d <= 0.999f) {
		const f32 theta = std::acos(d);
		const f32 s = std::sin(theta);
		const f32 ka = std::sin((1 - u) * theta) / s;
		const f32 kb = std::sin(u * theta) / s;
		return core::quaternion(a.X * ka + b.X * kb, a.Y * ka + b.Y * kb,
				a.Z * ka + b.Z * kb, a.W * ka + b.W * kb);
	}
	core::quaternion r(a.X * (1 - u) + b.X * u, a.Y * (1 - u) + b.Y * u,
			a.Z * (1 - u) + b.Z * u, a.W * (1 - u) + b.W * u);
	return r.normalize();
}

// Normalising by the engine's rule; a zero vector stays zero.
v3f normalized(v3f v)
{
	return v.normalize();
}
} // namespace

// ---- Key channels ----

template <>
v3f SkinnedMesh::Channel<v3f>::interpolateValue(const v3f &from, const v3f &to, f32 u)
{
	return lerpVector(from, to, u);
}

template <>
core::quaternion SkinnedMesh::Channel<core::quaternion>::interpolateValue(
		const core::quaternion &from, const core::quaternion &to, f32 u)
{
	return slerpShorterArc(from, to, u);
}

template <class T>
std::optional<T> SkinnedMesh::Channel<T>::get(f32 frame) const
{
	if (frames.empty())
		return std::nullopt;
	const auto next = std::lower_bound(frames.begin(), frames.end(), frame,
			[](const Frame &f, f32 t) { return f.time < t; });
	if (next == frames.begin())
		return frames.front().value;
	if (next == frames.end())
		return frames.back().value;
	const Frame &prev = *(next - 1);
	if (!interpolate)
		return prev.value;
	// Cleaned keys strictly increase; keys nobody cleaned may not.
	const f32 span = next->time - prev.time;
	if (!(span > 0))
		return next->value;
	const f32 u = (frame - prev.time) / span;
	return interpolateValue(prev.value, next->value, u);
}

template <class T>
void SkinnedMesh::Channel<T>::cleanup()
{
	// Times: keep the first usable key, then only keys later than the last
	// kept one. Non-finite times and values are what hostile files carry;
	// a NaN would otherwise poison every comparison after it.
	size_t kept = 0;
	for (size_t i = 0; i < frames.size(); ++i) {
		const Frame &f = frames[i];
		if (!std::isfinite(f.time) || !isFiniteValue(f.value))
			continue;
		if (kept > 0 && !(f.time > frames[kept - 1].time))
			continue;
		frames[kept++] = f;
	}
	frames.resize(kept);

	// Values: an inner key whose value equals both neighbours (as they
	// stood before this pass) says nothing.
	if (frames.size() > 2) {
		size_t out = 1;
		T before = frames[0].value;
		for (size_t i = 1; i + 1 < frames.size(); ++i) {
			const T current = frames[i].value;
			const bool redundant = current == before && current == frames[i + 1].value;
			before = current;
			if (!redundant)
				frames[out++] = frames[i];
		}
		frames[out++] = frames.back();
		frames.resize(out);
	}
	frames.shrink_to_fit();
}

template struct SkinnedMesh::Channel<v3f>;
template struct SkinnedMesh::Channel<core::quaternion>;

void SkinnedMesh::Keys::updateTransform(f32 frame, core::Transform &t) const
{
	if (const auto p = position.get(frame))
		t.translation = *p;
	if (const auto r = rotation.get(frame))
		t.rotation = *r;
	if (const auto s = scale.get(frame))
		t.scale = *s;
}

void SkinnedMesh::Keys::cleanup()
{
	position.cleanup();
	rotation.cleanup();
	scale.cleanup();
}

core::matrix4 SkinnedMesh::SJoint::getLocalMatrix() const
{
	if (const core::matrix4 *m = std::get_if<core::matrix4>(&localTransform))
		return *m;
	return std::get<core::Transform>(localTransform).buildMatrix();
}

// ---- The mesh ----

SkinnedMesh::~SkinnedMesh()
{
	for (SJoint *j : Joints)
		delete j;
	for (SSkinMeshBuffer *b : Buffers)
		if (b)
			b->drop();
}

IMeshBuffer *SkinnedMesh::getMeshBuffer(const video::SMaterial &material) const
{
	for (SSkinMeshBuffer *b : Buffers)
		if (b && !(b->getMaterial() != material))
			return b;
	return nullptr;
}

void SkinnedMesh::setHardwareMappingHint(E_HARDWARE_MAPPING hint, E_BUFFER_TYPE buffer)
{
	for (SSkinMeshBuffer *b : Buffers)
		if (b)
			b->setHardwareMappingHint(hint, buffer);
}

void SkinnedMesh::setDirty(E_BUFFER_TYPE buffer)
{
	for (SSkinMeshBuffer *b : Buffers)
		if (b)
			b->setDirty(buffer);
}

std::optional<u16> SkinnedMesh::getTrackNumber(const std::string &name) const
{
	const auto it = TrackNames.find(name);
	if (it == TrackNames.end())
		return std::nullopt;
	return it->second;
}

void SkinnedMesh::prepareForAnimation(u16 maxJoints)
{
	if (Joints.size() <= maxJoints)
		return;
	for (SSkinMeshBuffer *b : Buffers)
		if (b)
			b->getVertexBuffer()->useSwSkinning();
	SoftwareSkinning = true;
}

const std::optional<std::string> &SkinnedMesh::getJointName(u32 i) const
{
	static const std::optional<std::string> no_name;
	return i < Joints.size() ? Joints[i]->name : no_name;
}

std::optional<u32> SkinnedMesh::getJointNumber(const std::string &name) const
{
	for (u32 i = 0; i < Joints.size(); ++i)
		if (Joints[i]->name && *Joints[i]->name == name)
			return i;
	return std::nullopt;
}

std::vector<SkinnedMesh::JointTransform> SkinnedMesh::animateMesh(
		const std::vector<AnimationProgress> &progress,
		const std::vector<std::optional<core::Transform>> &previous) const
{
	const size_t count = Joints.size();
	std::vector<JointTransform> result(count, core::Transform());
	std::vector<bool> animated(count, false);

	for (const AnimationProgress &p : progress) {
		if (p.track >= Animations.size())
			continue;
		const Animation &anim = Animations[p.track];
		// Negative and NaN frames play the first frame.
		const f32 frame = p.frame >= 0 ? std::min(p.frame, anim.lastFrame) : 0.0f;
		for (const Animation::JointKeys &jk : anim.keys) {
			const u16 j = jk.joint;
			if (j >= count || animated[j])
				continue;
			const core::Transform *rest = std::get_if<core::Transform>(&Joints[j]->localTransform);
			core::Transform t = rest ? *rest : core::Transform();
			jk.keys.updateTransform(frame, t);
			if (p.blend < 1 && j < previous.size() && previous[j]) {
				const core::Transform &from = *previous[j];
				t.translation = lerpVector(from.translation, t.translation, p.blend);
				t.scale = lerpVector(from.scale, t.scale, p.blend);
				t.rotation = slerpShorterArc(from.rotation, t.rotation, p.blend);
			}
			result[j] = t;
			animated[j] = true;
		}
	}
	for (size_t j = 0; j < count; ++j)
		if (!animated[j])
			result[j] = Joints[j]->localTransform;
	return result;
}

void SkinnedMesh::calculateGlobalMatrices(std::vector<core::matrix4> &m) const
{
	const size_t n = std::min(m.size(), Joints.size());
	for (size_t j = 0; j < n; ++j) {
		const std::optional<u16> &parent = Joints[j]->parent;
		// Parents precede children, so the parent's entry is global already.
		if (parent && *parent < j)
			m[j] = m[*parent] * m[j];
	}
}

std::vector<core::matrix4> SkinnedMesh::calculateSkinMatrices(
		const std::vector<core::matrix4> &globals) const
{
	const size_t n = std::min(globals.size(), Joints.size());
	std::vector<core::matrix4> skin(n);
	for (size_t j = 0; j < n; ++j) {
		const std::optional<core::matrix4> &inv = Joints[j]->inverseBindMatrix;
		skin[j] = inv ? globals[j] * *inv : globals[j];
	}
	return skin;
}

void SkinnedMesh::rigidAnimation(const std::vector<core::matrix4> &globals)
{
	const size_t n = std::min(globals.size(), Joints.size());
	for (size_t j = 0; j < n; ++j)
		for (u32 b : Joints[j]->attachedBuffers)
			if (b < Buffers.size() && Buffers[b])
				Buffers[b]->Transformation = globals[j];
}

void SkinnedMesh::skinMesh(const std::vector<core::matrix4> &globals)
{
	if (!HasAnimation)
		return;
	const std::vector<core::matrix4> skin = calculateSkinMatrices(globals);
	for (SSkinMeshBuffer *b : Buffers) {
		if (!b)
			continue;
		if (WeightBuffer *w = b->getWeights())
			w->skin(b->getVertexBuffer(), skin);
	}
}

core::aabbox3d<f32> SkinnedMesh::calculateBoundingBox(
		const std::vector<core::matrix4> &globals) const
{
	core::aabbox3d<f32> box = StaticPartsBox;
	const size_t n = std::min(globals.size(), Joints.size());
	for (size_t j = 0; j < n; ++j) {
		core::aabbox3d<f32> moved = Joints[j]->jointBox;
		globals[j].transformBoxEx(moved);
		box.addInternalBox(moved);
	}
	for (size_t j = 0; j < n; ++j) {
		for (u32 b : Joints[j]->attachedBuffers) {
			if (b >= Buffers.size() || !Buffers[b])
				continue;
			core::aabbox3d<f32> moved = Buffers[b]->getBoundingBox();
			globals[j].transformBoxEx(moved);
			box.addInternalBox(moved);
		}
	}
	return box;
}

void SkinnedMesh::updateStaticPose()
{
	if (!SoftwareSkinning)
		return;
	for (SSkinMeshBuffer *b : Buffers)
		if (b && b->getWeights())
			b->getWeights()->updateStaticPose(b->getVertexBuffer());
}

void SkinnedMesh::resetAnimation()
{
	if (!SoftwareSkinning)
		return;
	for (SSkinMeshBuffer *b : Buffers)
		if (b && b->getWeights())
			b->getWeights()->resetToStaticPose(b->getVertexBuffer());
}

void calculateTangents(v3f &normal, v3f &tangent, v3f &binormal, const v3f &p1,
		const v3f &p2, const v3f &p3, const core::vector2d<f32> &t1,
		const core::vector2d<f32> &t2, const core::vector2d<f32> &t3)
{
	const v3f a = p1 - p2;
	const v3f b = p3 - p1;
	normal = normalized(b.crossProduct(a));
	binormal = normalized(a * (t3.X - t1.X) - b * (t1.X - t2.X));
	tangent = normalized(a * (t3.Y - t1.Y) - b * (t1.Y - t2.Y));
	if (tangent.crossProduct(binormal).dotProduct(normal) < 0) {
		tangent = -tangent;
		binormal = -binormal;
	}
}

void SkinnedMesh::convertMeshToTangents()
{
	for (SSkinMeshBuffer *b : Buffers) {
		if (!b)
			continue;
		b->convertToTangents();
		std::vector<video::S3DVertexTangents> &v = b->VerticesTangents->Data;
		const std::vector<u16> &idx = b->Indices->Data;
		auto frame = [&v](u16 a, u16 b1, u16 c) {
			video::S3DVertexTangents &first = v[a];
			calculateTangents(first.Normal, first.Tangent, first.Binormal, v[a].Pos,
					v[b1].Pos, v[c].Pos, v[a].TCoords, v[b1].TCoords, v[c].TCoords);
		};
		for (size_t i = 0; i + 2 < idx.size(); i += 3) {
			const u16 i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
			// Indices come from model files: a triangle naming a vertex
			// the buffer lacks is left out.
			if (i0 >= v.size() || i1 >= v.size() || i2 >= v.size())
				continue;
			frame(i0, i1, i2);
			frame(i1, i2, i0);
			frame(i2, i0, i1);
		}
	}
}

// ---- Building steps ----

bool SkinnedMesh::checkForWeights() const
{
	for (const SSkinMeshBuffer *b : Buffers)
		if (b && b->getWeights())
			return true;
	return false;
}

bool SkinnedMesh::checkForKeys() const
{
	for (const Animation &a : Animations)
		for (const Animation::JointKeys &jk : a.keys)
			if (!jk.keys.empty())
				return true;
	return false;
}

void SkinnedMesh::prepareForSkinning()
{
	// A preset length that is no length at all (a file's NaN, infinity or
	// negative number) counts as none: callers clamp frames to it.
	for (Animation &a : Animations)
		if (!(a.lastFrame >= 0) || !std::isfinite(a.lastFrame))
			a.lastFrame = 0;
	HasWeights = checkForWeights();
	HasAnimation = HasWeights || checkForKeys();
	if (!HasAnimation || PreparedForSkinning)
		return;
	PreparedForSkinning = true;
	for (Animation &a : Animations) {
		for (Animation::JointKeys &jk : a.keys) {
			jk.keys.cleanup();
			const auto last = [](const auto &channel) {
				return channel.empty() ? 0.0f : channel.frames.back().time;
			};
			a.lastFrame = std::max({a.lastFrame, last(jk.keys.position),
					last(jk.keys.rotation), last(jk.keys.scale)});
		}
	}
}

void SkinnedMesh::calculateStaticBoundingBox()
{
	bool first = true;
	std::vector<bool> moved;
	for (const SSkinMeshBuffer *b : Buffers) {
		if (!b)
			continue;
		const IVertexBuffer *vb = b->getVertexBuffer();
		const u32 n = vb->getCount();
		moved.assign(n, false);
		if (const WeightBuffer *w = b->getWeights())
			for (u32 v : w->getAnimatedVertices().value())
				if (v < n)
					moved[v] = true;
		for (u32 v = 0; v < n; ++v) {
			if (moved[v])
				continue;
			if (first)
				StaticPartsBox.reset(vb->getPosition(v));
			else
				StaticPartsBox.addInternalPoint(vb->getPosition(v));
			first = false;
		}
	}
}

void SkinnedMesh::calculateJointBoundingBoxes()
{
	std::vector<std::optional<core::aabbox3d<f32>>> boxes(Joints.size());
	for (const SSkinMeshBuffer *b : Buffers) {
		if (!b)
			continue;
		const WeightBuffer *w = b->getWeights();
		if (!w)
			continue;
		const IVertexBuffer *vb = b->getVertexBuffer();
		for (u32 v : w->getAnimatedVertices().value()) {
			if (v >= vb->getCount())
				continue;
			const v3f &p = vb->getPosition(v);
			const WeightBuffer::VertexWeights &vw = w->getWeights(v);
			for (u32 s = 0; s < WeightBuffer::MAX_WEIGHTS_PER_VERTEX; ++s) {
				const u16 j = vw.JointIds[s];
				if (!(std::fabs(vw.Weights[s]) > 1e-6f) || j >= Joints.size())
					continue;
				v3f inBind;
				Joints[j]->inverseBindMatrix.value().transformVect(inBind, p);
				if (boxes[j])
					boxes[j]->addInternalPoint(inBind);
				else
					boxes[j].emplace(inBind);
			}
		}
	}
	for (size_t j = 0; j < Joints.size(); ++j)
		Joints[j]->jointBox = boxes[j].value_or(core::aabbox3d<f32>());
}

void SkinnedMesh::calculateBufferBoundingBoxes()
{
	for (SSkinMeshBuffer *b : Buffers)
		if (b)
			b->recalculateBoundingBox();
}

void SkinnedMesh::recalculateBaseBoundingBoxes()
{
	calculateStaticBoundingBox();
	calculateJointBoundingBoxes();
	calculateBufferBoundingBoxes();
}

} // namespace scene
} // namespace engine
