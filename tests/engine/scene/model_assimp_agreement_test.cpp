// Our B3D, OBJ and glTF loaders beside Assimp's importer, a reader written
// apart from ours: for every committed model and every Debian sample model
// both accept, vertex counts, triangle counts and positions agree within
// 1e-5. For B3D and OBJ Assimp is asked to join identical vertices, which
// is what our loaders do per buffer; for B3D also to bake node transforms
// into positions as our loader does, and to keep the file's left-handed
// axes. Our OBJ loader mirrors x and our glTF loader z, undone here. Where
// the two differ by design the table below says so per file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/io/read_files.h"
#include "engine/scene/CB3DMeshFileLoader.h"
#include "engine/scene/COBJMeshFileLoader.h"
#include "engine/scene/gltf_mesh_loader.h"
#include "tests/engine/scene/assimp_referee.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"

namespace
{

using namespace engine;

constexpr double k_model_position_tolerance = 1e-5;
const char *const k_debian_model_dir = "/usr/share/assimp/models";

enum class ModelFormat { B3d, Obj, Gltf };

// Where our loader and Assimp part ways on purpose: vertices as ours minus
// theirs, and files that only one of the two reads. Triangles need no row:
// ours are Assimp's less the degenerated ones our loader counts in its log.
enum class OneSidedRefusal { None, Ours, Assimps };

struct ModelDifference
{
	long vertices = 0;
	OneSidedRefusal refusal = OneSidedRefusal::None;
	const char *why = "";
};

const std::map<std::string, ModelDifference> &known_model_differences()
{
	using enum OneSidedRefusal;
	static const std::map<std::string, ModelDifference> table = {
		{"b3d_model/header_only_b3d", {0, Assimps, "no node: we load an empty mesh, Assimp wants a node"}},
		{"gltf_mesh_loader/skin_animation_glb", {0, Assimps, "no scene: Assimp wants one"}},
		{"gltf_mesh_loader/skin_animation_gltf", {0, Assimps, "no scene: Assimp wants one"}},
		{"gltf_mesh_loader/triangle_matrix_gltf", {0, Assimps, "no scene: Assimp wants one"}},
		{"OBJ/box_UTF16BE.obj", {0, Ours, "UTF-16 text: our reader sees no statement"}},
		{"OBJ/point_cloud.obj", {0, Ours, "points only: no triangle, no buffer, no mesh"}},
		{"OBJ/testpoints.obj", {0, Ours, "points only"}},
		{"OBJ/testline.obj", {0, Ours, "lines only"}},
		// Material libraries are not read: every material line followed by
		// a face starts a buffer of its own, which copies the vertices it
		// uses; Assimp keeps one mesh per material.
		{"OBJ/cube_usemtl.obj", {8, None, "a buffer per material line"}},
		// Two corners 1e-5 apart: Assimp joins vertices within its
		// tolerance, we only equal ones.
		{"OBJ/regr01.obj", {1, None, "nearly equal vertices kept apart"}},
		{"TestNoRootNode/SceneWithoutNodes.gltf", {0, Ours, "no node list: a required list is missing"}},
		{"issue_3269/texcoord_crash.gltf", {0, Assimps, "Assimp refuses its texture coordinates"}},
	};
	return table;
}

// "<count> degenerated faces removed in <file>", or 0.
long logged_degenerated_triangles(const EngineLogLines &log)
{
	for (const std::string &line : log.Lines)
		if (line.find(" degenerated faces removed in ") != std::string::npos)
			return std::stol(line);
	return 0;
}

std::string read_model_bytes(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream buffer;
	buffer << in.rdbuf();
	return buffer.str();
}

vxtest::ModelSummary load_with_engine(const std::string &bytes, ModelFormat format)
{
	// The glTF loader tells its two encodings apart by the name.
	const char *name = format == ModelFormat::B3d ? "model.b3d"
			: format == ModelFormat::Obj          ? "model.obj"
			: bytes.rfind("glTF", 0) == 0         ? "model.glb"
												  : "model.gltf";
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name, false);
	scene::IAnimatedMesh *mesh = nullptr;
	if (format == ModelFormat::B3d)
		mesh = scene::CB3DMeshFileLoader(nullptr).createMesh(file);
	else if (format == ModelFormat::Obj)
		mesh = scene::COBJMeshFileLoader(nullptr).createMesh(file);
	else
		mesh = scene::CGLTFMeshFileLoader().createMesh(file);
	file->drop();
	vxtest::ModelSummary summary = vxtest::engine_summary(mesh);
	if (mesh)
		mesh->drop();
	for (auto &p : summary.positions) {
		if (format == ModelFormat::Obj)
			p.X = -p.X;
		else if (format == ModelFormat::Gltf)
			p.Z = -p.Z;
	}
	return summary;
}

vxtest::ModelSummary load_with_assimp(const std::string &bytes, ModelFormat format)
{
	if (format == ModelFormat::Obj)
		return vxtest::assimp_summary(bytes, "obj", aiProcess_JoinIdenticalVertices);
	// Both keep a glTF primitive's vertices as its accessors give them; we
	// make buffers for every node using a mesh, Assimp shares the mesh.
	if (format == ModelFormat::Gltf)
		return vxtest::assimp_summary(bytes, bytes.rfind("glTF", 0) == 0 ? "glb" : "gltf", 0, true);
	return vxtest::assimp_summary(bytes, "b3d",
			aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices | aiProcess_MakeLeftHanded);
}

// Compares one model; returns whether both readers accepted it.
bool compare_model_with_assimp(const std::filesystem::path &path, ModelFormat format, size_t selectorBytes)
{
	// Sample names repeat across folders: a file is known by its folder too.
	const std::string name = (path.parent_path().filename() / path.filename()).generic_string();
	SCOPED_TRACE(path.string());
	EngineLogLines log;
	const std::string bytes = read_model_bytes(path).substr(selectorBytes);
	const vxtest::ModelSummary ours = load_with_engine(bytes, format);
	const vxtest::ModelSummary theirs = load_with_assimp(bytes, format);

	const auto known = known_model_differences().find(name);
	const ModelDifference expected = known == known_model_differences().end() ? ModelDifference() : known->second;
	// Files both refuse have nothing to compare.
	if (ours.loaded != theirs.loaded) {
		EXPECT_EQ(expected.refusal, ours.loaded ? OneSidedRefusal::Assimps : OneSidedRefusal::Ours)
				<< "ours: " << log.joined() << "Assimp's: " << theirs.error;
		return false;
	}
	EXPECT_EQ(expected.refusal, OneSidedRefusal::None) << expected.why;
	if (!ours.loaded)
		return false;

	EXPECT_EQ(static_cast<long>(ours.vertices) - static_cast<long>(theirs.vertices), expected.vertices)
			<< ours.vertices << " vertices of ours, " << theirs.vertices << " of Assimp's";
	EXPECT_EQ(static_cast<long>(ours.triangles) + logged_degenerated_triangles(log),
			static_cast<long>(theirs.triangles))
			<< ours.triangles << " triangles of ours, " << theirs.triangles << " of Assimp's";
	const auto onlyOurs = vxtest::positions_missing(ours.positions, theirs.positions, k_model_position_tolerance);
	const auto onlyTheirs = vxtest::positions_missing(theirs.positions, ours.positions, k_model_position_tolerance);
	EXPECT_TRUE(onlyOurs.empty()) << onlyOurs.size() << " positions only ours, first "
			<< vxtest::describe_position(onlyOurs.empty() ? core::vector3d<f32>() : onlyOurs[0]);
	EXPECT_TRUE(onlyTheirs.empty()) << onlyTheirs.size() << " positions only Assimp's, first "
			<< vxtest::describe_position(onlyTheirs.empty() ? core::vector3d<f32>() : onlyTheirs[0]);
	return true;
}

struct ModelFolderCase
{
	const char *label;
	std::filesystem::path folder;
	const char *extension; // "" for every file in the folder and below
	ModelFormat format;
	size_t atLeastCompared;
	// Bytes before the model: the glTF fuzz seeds start with one that
	// picks the file name.
	size_t selectorBytes = 0;
};

size_t compare_model_folder(const ModelFolderCase &c)
{
	size_t compared = 0;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(c.folder)) {
		if (!entry.is_regular_file() || (*c.extension && entry.path().extension() != c.extension))
			continue;
		compared += compare_model_with_assimp(entry.path(), c.format, c.selectorBytes);
	}
	return compared;
}

TEST(ModelAssimpAgreement, CommittedModels)
{
	const std::filesystem::path corpus = std::filesystem::path(vxtest::source_dir()) / "tests/data/fuzz";
	const ModelFolderCase cases[] = {
		{"b3d corpus", corpus / "b3d_model", "", ModelFormat::B3d, 8},
		{"obj corpus", corpus / "obj_model", "", ModelFormat::Obj, 8},
		// Assimp wants a scene, which none of these seeds has.
		{"gltf corpus", corpus / "gltf_mesh_loader", "", ModelFormat::Gltf, 0, 1},
	};
	for (const ModelFolderCase &c : cases)
		EXPECT_GE(compare_model_folder(c), c.atLeastCompared) << c.label;
}

// Debian's Assimp sample models (BSD licence; Debian ships none of the
// other folder).
TEST(ModelAssimpAgreement, DebianSampleModels)
{
	const std::filesystem::path dir = k_debian_model_dir;
	if (!std::filesystem::is_directory(dir))
		GTEST_SKIP() << "assimp-testmodels is not installed";
	const ModelFolderCase cases[] = {
		{"b3d samples", dir / "B3D", ".b3d", ModelFormat::B3d, 1},
		{"obj samples", dir / "OBJ", ".obj", ModelFormat::Obj, 15},
		{"gltf binary samples", dir / "glTF2", ".glb", ModelFormat::Gltf, 1},
		{"gltf text samples", dir / "glTF2", ".gltf", ModelFormat::Gltf, 1},
	};
	for (const ModelFolderCase &c : cases)
		EXPECT_GE(compare_model_folder(c), c.atLeastCompared) << c.label;
}

} // namespace
