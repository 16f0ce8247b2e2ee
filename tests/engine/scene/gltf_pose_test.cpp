// A skinned, animated glTF model written by tests/tools/gltf_fixtures.py,
// played through the loaded mesh's animation and processor skinning, against
// tests/tools/gltf_pose.py: the same keys and inverse bind matrices posed by
// the glTF rules in double precision, in glTF's right-handed axes (our z is
// mirrored).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/gltf_mesh_loader.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/scene/python_pose_reference.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;

std::vector<vxtest::PythonPosePoint> gltf_reference_pose(const std::string &path,
		const std::vector<std::string> &times)
{
	return vxtest::python_reference_pose("gltf_pose.py", {path, "0"}, times);
}

TEST(GltfPose, SkinnedModelFollowsTheGltfRules)
{
	vxtest::TempDir dir;
	const vxtest::ProcessResult written = vxtest::run_process(vxtest::python3_path(),
			{vxtest::source_dir() + "/tests/tools/gltf_fixtures.py", dir.path()});
	ASSERT_TRUE(written.exited && written.exit_status == 0) << written.err;
	const std::vector<std::string> times = {"0", "0.3", "0.75", "1"};

	for (const char *name : {"skinned_and_animated.gltf", "skinned_and_animated.glb"}) {
		SCOPED_TRACE(name);
		const std::string path = dir.path() + "/" + name;
		const std::string bytes = dir.read(name);
		const std::vector<vxtest::PythonPosePoint> expected = gltf_reference_pose(path, times);
		ASSERT_FALSE(expected.empty());

		EngineLogLines log;
		io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name, false);
		auto *mesh = static_cast<scene::SkinnedMesh *>(scene::CGLTFMeshFileLoader().createMesh(file));
		file->drop();
		ASSERT_NE(mesh, nullptr) << log.joined();
		mesh->prepareForAnimation(0);
		std::vector<core::matrix4> matrices(mesh->getJointCount());
		size_t next = 0;
		for (const std::string &time : times) {
			const f32 t = std::stof(time);
			const auto pose = mesh->animateMesh({{0, t, 1}}, {});
			for (size_t j = 0; j < pose.size(); ++j)
				matrices[j] = std::holds_alternative<core::Transform>(pose[j])
						? std::get<core::Transform>(pose[j]).buildMatrix()
						: std::get<core::matrix4>(pose[j]);
			mesh->calculateGlobalMatrices(matrices);
			mesh->skinMesh(matrices);
			const scene::IVertexBuffer *vertices = mesh->getMeshBuffer(0)->getVertexBuffer();
			for (u32 v = 0; v < vertices->getCount(); ++v, ++next) {
				ASSERT_LT(next, expected.size());
				const vxtest::PythonPosePoint &want = expected[next];
				ASSERT_EQ(want.time, t);
				const core::vector3d<f32> got = vertices->getPosition(v);
				SCOPED_TRACE("time " + time + ", vertex " + std::to_string(v));
				EXPECT_NEAR(got.X, want.position.X, 1e-5);
				EXPECT_NEAR(got.Y, want.position.Y, 1e-5);
				EXPECT_NEAR(got.Z, -want.position.Z, 1e-5);
			}
		}
		EXPECT_EQ(next, expected.size());
		mesh->drop();
	}
}

} // namespace
