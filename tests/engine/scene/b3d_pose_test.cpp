// A skinned, key-framed B3D model written by tests/tools/b3d_writer.py,
// played through the loaded mesh's track and processor skinning, against
// tests/tools/b3d_pose.py: the same nodes, keys and weights posed from the
// format's description in double precision.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/scene/CB3DMeshFileLoader.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/SkinnedMesh.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/scene/python_pose_reference.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;

std::vector<vxtest::PythonPosePoint> b3d_reference_pose(const std::string &path,
		const std::vector<std::string> &times)
{
	return vxtest::python_reference_pose("b3d_pose.py", {path}, times);
}

// Rest pose, between keys of every channel, on a key, past the last key
// (held), and the last key itself. The upper arm's position and rotation
// keys come in separate chunks: both must move it.
TEST(B3dPose, SkinnedModelFollowsItsKeys)
{
	vxtest::TempDir dir;
	const vxtest::ProcessResult written = vxtest::run_process(vxtest::python3_path(),
			{vxtest::source_dir() + "/tests/tools/b3d_writer.py", dir.path()});
	ASSERT_TRUE(written.exited && written.exit_status == 0) << written.err;
	const std::vector<std::string> times = {"0", "0.4", "1", "1.5", "2.75", "3", "7"};
	const std::string name = "posed_arm_b3d";
	const std::vector<vxtest::PythonPosePoint> expected = b3d_reference_pose(dir.path() + "/" + name, times);
	ASSERT_EQ(expected.size(), times.size() * 9);

	const std::string bytes = dir.read(name);
	EngineLogLines log;
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), "arm.b3d", false);
	auto *mesh = static_cast<scene::SkinnedMesh *>(scene::CB3DMeshFileLoader(nullptr).createMesh(file));
	file->drop();
	ASSERT_NE(mesh, nullptr) << log.joined();
	ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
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
		ASSERT_EQ(vertices->getCount(), 9u);
		for (u32 v = 0; v < vertices->getCount(); ++v, ++next) {
			const vxtest::PythonPosePoint &want = expected[next];
			ASSERT_EQ(want.time, t);
			const core::vector3d<f32> got = vertices->getPosition(v);
			SCOPED_TRACE("time " + time + ", vertex " + std::to_string(v));
			EXPECT_NEAR(got.X, want.position.X, 2e-5);
			EXPECT_NEAR(got.Y, want.position.Y, 2e-5);
			EXPECT_NEAR(got.Z, want.position.Z, 2e-5);
		}
	}
	mesh->drop();
}

} // namespace
