// A three-joint arm (root, upper, lower) with known rest transforms, two
// tracks (one swaying the root, one bending the elbow) and six vertices
// weighted to one, two, three or no joints; built through the builder in
// any order of joint creation, and written out for the independent model
// in tests/tools/skinning_model.py.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/SkinnedMeshBuilder.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace armfixture
{
using namespace engine;
using namespace engine::scene;
using v3 = core::vector3d<f32>;

inline core::quaternion axisAngle(v3 axis, f32 degrees)
{
	axis.normalize();
	const f64 half = degrees * M_PI / 360.0;
	const f32 s = static_cast<f32>(std::sin(half));
	return core::quaternion(axis.X * s, axis.Y * s, axis.Z * s, static_cast<f32>(std::cos(half)));
}

struct ArmJoint
{
	const char *name;
	int parent;
	core::Transform rest;
};

struct ArmKey
{
	char kind; // 'p', 'r' or 's'
	int joint;
	f32 time;
	core::quaternion value; // x, y, z (and w for rotations)
};

struct ArmVertex
{
	v3 pos, normal;
	std::vector<std::pair<int, f32>> weights;
};

struct ArmFixture
{
	std::vector<ArmJoint> joints;
	std::vector<std::vector<ArmKey>> tracks;
	std::vector<std::string> trackNames;
	std::vector<ArmVertex> vertices;

	ArmFixture()
	{
		core::Transform root, upper, lower;
		upper.translation = v3(0, 1, 0);
		upper.rotation = axisAngle(v3(1, 0, 0), 30);
		lower.translation = v3(0, 2, 0);
		lower.rotation = axisAngle(v3(0, 0, 1), 20);
		lower.scale = v3(1, 1.5f, 1);
		joints = {{"root", -1, root}, {"upper", 0, upper}, {"lower", 1, lower}};

		const core::quaternion sway = axisAngle(v3(0, 1, 0), 40);
		const core::quaternion bent = axisAngle(v3(0, 0, 1), 110);
		tracks = {
				{{'r', 0, 0, core::quaternion()}, {'r', 0, 10, sway},
						{'p', 0, 0, core::quaternion(0, 0, 0, 0)},
						{'p', 0, 10, core::quaternion(1, 0, 0, 0)}},
				{{'r', 2, 0, lower.rotation}, {'r', 2, 10, bent},
						{'s', 2, 0, core::quaternion(1, 1.5f, 1, 0)},
						{'s', 2, 10, core::quaternion(1, 1, 1, 0)}},
		};
		trackNames = {"sway", "bend"};
		vertices = {
				{v3(0, 0.5f, 0), v3(1, 0, 0), {{0, 1}}},
				{v3(0, 1.5f, 0.2f), v3(0, 0, 1), {{1, 1}}},
				{v3(0.1f, 3, 0), v3(1, 1, 0), {{1, 0.5f}, {2, 0.5f}}},
				{v3(0, 4, 0), v3(0, 1, 0), {{2, 1}}},
				{v3(0.3f, 2.5f, -0.2f), v3(0, 0, -1), {{0, 0.2f}, {1, 0.3f}, {2, 0.5f}}},
				{v3(2, 2, 2), v3(0, 1, 0), {}},
		};
	}

	// Joints are created in the given order of fixture indices, all as
	// roots, and get their parents by direct edits afterwards, as a loader
	// that meets children first does. Keys and weights name joints as they
	// were created.
	SkinnedMesh *build(const std::vector<int> &creationOrder = {0, 1, 2}) const
	{
		SkinnedMeshBuilder builder;
		SSkinMeshBuffer *buf = builder.addMeshBuffer();
		for (const ArmVertex &v : vertices)
			buf->VerticesStandard->Data.emplace_back(v.pos, v.normal,
					video::SColor(0xffffffff), core::vector2d<f32>(0, 0));
		buf->Indices->Data = {0, 1, 2, 2, 3, 4};

		std::map<int, SkinnedMesh::SJoint *> byFixture;
		for (int f : creationOrder) {
			SkinnedMesh::SJoint *j = builder.addJoint(nullptr);
			j->name = joints[f].name;
			j->localTransform = joints[f].rest;
			byFixture[f] = j;
		}
		for (size_t f = 0; f < joints.size(); ++f)
			if (joints[f].parent >= 0)
				byFixture[f]->parent = byFixture[joints[f].parent]->index;

		for (size_t t = 0; t < tracks.size(); ++t) {
			SkinnedMesh::Animation anim;
			anim.name = trackNames[t];
			std::map<int, SkinnedMesh::Keys> keys;
			for (const ArmKey &k : tracks[t]) {
				SkinnedMesh::Keys &jk = keys[k.joint];
				const v3 vec(k.value.X, k.value.Y, k.value.Z);
				if (k.kind == 'p')
					jk.position.pushBack(k.time, vec);
				else if (k.kind == 's')
					jk.scale.pushBack(k.time, vec);
				else
					jk.rotation.pushBack(k.time, k.value);
			}
			for (auto &[f, k] : keys)
				anim.keys.push_back({byFixture[f]->index, k});
			builder.getMesh().Animations.push_back(anim);
		}
		for (size_t v = 0; v < vertices.size(); ++v)
			for (auto [f, w] : vertices[v].weights)
				builder.addWeight(byFixture[f], 0, static_cast<u32>(v), w);
		return std::move(builder).finalize();
	}

	std::string modelInput(const std::vector<std::pair<int, f32>> &requests) const
	{
		std::ostringstream os;
		os.precision(9);
		for (const ArmJoint &j : joints) {
			const core::Transform &t = j.rest;
			os << "joint " << j.parent << ' ' << t.translation.X << ' ' << t.translation.Y << ' '
			   << t.translation.Z << ' ' << t.rotation.X << ' ' << t.rotation.Y << ' '
			   << t.rotation.Z << ' ' << t.rotation.W << ' ' << t.scale.X << ' ' << t.scale.Y
			   << ' ' << t.scale.Z << '\n';
		}
		for (const auto &track : tracks) {
			os << "track\n";
			for (const ArmKey &k : track) {
				os << (k.kind == 'p' ? "pos " : k.kind == 's' ? "scl " : "rot ") << k.joint
				   << ' ' << k.time << ' ' << k.value.X << ' ' << k.value.Y << ' ' << k.value.Z;
				if (k.kind == 'r')
					os << ' ' << k.value.W;
				os << '\n';
			}
		}
		for (const ArmVertex &v : vertices) {
			os << "vertex " << v.pos.X << ' ' << v.pos.Y << ' ' << v.pos.Z << ' ' << v.normal.X
			   << ' ' << v.normal.Y << ' ' << v.normal.Z;
			for (auto [j, w] : v.weights)
				os << ' ' << j << ' ' << w;
			os << '\n';
		}
		for (auto [track, frame] : requests)
			os << "request " << track << ' ' << frame << '\n';
		return os.str();
	}
};

// What the model printed for one request: per kind ("local", "global",
// "skin", "vertex"), per index, the numbers.
using ModelRequest = std::map<std::string, std::map<int, std::vector<double>>>;

inline std::vector<ModelRequest> runModel(const std::string &command, const std::string &input)
{
	vxtest::TempDir dir;
	dir.write("fixture.txt", input);
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{vxtest::source_dir() + "/tests/tools/skinning_model.py", command,
					dir.file("fixture.txt")});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::vector<ModelRequest> out;
	std::istringstream lines(r.out);
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream w(line);
		std::string kind;
		w >> kind;
		if (kind == "request") {
			out.emplace_back();
			continue;
		}
		int index;
		w >> index;
		std::vector<double> values;
		double x;
		while (w >> x)
			values.push_back(x);
		if (!out.empty())
			out.back()[kind][index] = values;
	}
	return out;
}

inline core::matrix4 localMatrix(const SkinnedMesh::JointTransform &t)
{
	if (const core::matrix4 *m = std::get_if<core::matrix4>(&t))
		return *m;
	return std::get<core::Transform>(t).buildMatrix();
}

// The local, global and skin matrices of one playing track.
struct PosedArm
{
	std::vector<core::matrix4> locals, globals, skins;
};

inline PosedArm poseTrack(const SkinnedMesh &mesh, u16 track, f32 frame)
{
	PosedArm p;
	for (const auto &t : mesh.animateMesh({{track, frame, 1.0f}}, {}))
		p.locals.push_back(localMatrix(t));
	p.globals = p.locals;
	mesh.calculateGlobalMatrices(p.globals);
	p.skins = mesh.calculateSkinMatrices(p.globals);
	return p;
}

} // namespace armfixture
