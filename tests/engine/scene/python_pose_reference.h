// Vertex positions of a posed model as an independent Python evaluation
// gives them: the pose tests compare the engine's skinning with these.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vector3d.h"
#include "engine/types.h"
#include "tests/support/process.h"

namespace vxtest
{

struct PythonPosePoint
{
	engine::f32 time;
	engine::core::vector3d<engine::f32> position;
};

// Runs tests/tools/<script> with the arguments, then the times; the script
// prints one "time x y z" line per vertex and time.
inline std::vector<PythonPosePoint> python_reference_pose(const std::string &script,
		std::vector<std::string> args, const std::vector<std::string> &times)
{
	args.insert(args.begin(), source_dir() + "/tests/tools/" + script);
	args.insert(args.end(), times.begin(), times.end());
	const ProcessResult r = run_process(python3_path(), args);
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::vector<PythonPosePoint> points;
	std::istringstream lines(r.out);
	PythonPosePoint p;
	while (lines >> p.time >> p.position.X >> p.position.Y >> p.position.Z)
		points.push_back(p);
	return points;
}

} // namespace vxtest
