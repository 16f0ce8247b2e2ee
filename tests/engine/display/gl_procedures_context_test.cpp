// The entry-point table filled from a real Mesa context, checked against
// glxinfo's view of the same display: the extension names it lists and the
// core version whose entry points must all resolve.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/video/gl_procedures.h"
#include "engine/video/sdl_manager.h"
#include "tests/engine/display/bare_sdl_context.h"

namespace engine
{
namespace
{

std::string glxinfoOutput(const char *arguments)
{
	std::string command = std::string("glxinfo ") + arguments + " 2>/dev/null";
	std::string text;
	if (FILE *pipe = popen(command.c_str(), "r")) {
		char buffer[4096];
		size_t got;
		while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
			text.append(buffer, got);
		pclose(pipe);
	}
	return text;
}

// The names of one indented block that follows a heading line of glxinfo.
std::unordered_set<std::string> glxinfoExtensionBlock(const std::string &text, const std::string &heading)
{
	std::unordered_set<std::string> names;
	std::istringstream lines(text);
	std::string line;
	bool inside = false;
	while (std::getline(lines, line)) {
		if (line == heading) {
			inside = true;
			continue;
		}
		if (!inside)
			continue;
		if (line.empty() || line[0] != ' ')
			break;
		std::string name;
		for (char c : line + ",") {
			if (c == ',' || c == ' ') {
				if (!name.empty())
					names.insert(name);
				name.clear();
			} else {
				name += c;
			}
		}
	}
	return names;
}

// "OpenGL version string: 4.5 (Compatibility Profile) Mesa 22.3.6" -> 45.
int glxinfoVersion(const std::string &text, const std::string &heading)
{
	size_t at = text.find(heading);
	if (at == std::string::npos)
		return 0;
	int major = 0, minor = 0;
	std::sscanf(text.c_str() + at + heading.size(), "%d.%d", &major, &minor);
	return major * 10 + minor;
}

// Where each core version's entry points begin in the table, and where the
// extension-only ones begin.
struct GlVersionGroupStart
{
	int version;
	unsigned firstSlot;
};
constexpr GlVersionGroupStart k_gl_group_starts[] = {
	{10, 0}, {11, 48}, {12, 62}, {13, 66}, {14, 75}, {15, 84}, {20, 103}, {21, 196},
	{30, 202}, {31, 284}, {32, 296}, {33, 314}, {40, 342}, {41, 388}, {42, 474},
	{43, 486}, {44, 529}, {45, 538}, {46, 646}, {99, 650}};

struct GlSlotView
{
	const char *name;
	void *pointer;
};

std::vector<GlSlotView> glSlotViews(const video::OpenGLProcedures &table)
{
	std::vector<GlSlotView> slots;
#define VX_GL_SLOT(name, type) slots.push_back({#name, reinterpret_cast<void *>(table.name)});
#define VX_GL_SLOT_OR(name, type, other) VX_GL_SLOT(name, type)
#include "engine/video/gl_procedure_list.h"
#undef VX_GL_SLOT
#undef VX_GL_SLOT_OR
	return slots;
}

} // namespace

class GlProceduresContext : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
	}
	void TearDown() override { bare.reset(); }
	void makeContext(bool core)
	{
		bare = std::make_unique<BareSdlContext>("entry point test", core
				? BareSdlContext::GlAttributes{{SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE},
						{SDL_GL_CONTEXT_MAJOR_VERSION, 3}, {SDL_GL_CONTEXT_MINOR_VERSION, 3}}
				: BareSdlContext::GlAttributes{});
		ASSERT_NE(bare->Manager, nullptr) << bare->Error;
		manager = bare->Manager;
	}

	std::unique_ptr<BareSdlContext> bare;
	video::CSDLManager *manager = nullptr;
	// A table of the test's own: the process-wide one stays untouched.
	video::OpenGLProcedures table;
};

TEST_F(GlProceduresContext, CompatibilityContextMatchesGlxinfo)
{
	makeContext(false);
	table.LoadAllProcedures(manager);
	const std::string info = glxinfoOutput("");
	ASSERT_FALSE(info.empty()) << "glxinfo (mesa-utils) gave nothing";
	auto expected = glxinfoExtensionBlock(info, "OpenGL extensions:");
	ASSERT_GT(expected.size(), 50u);
	EXPECT_EQ(table.extensions, expected);

	const int version = glxinfoVersion(info, "OpenGL version string: ");
	ASSERT_GE(version, 32);
	auto slots = glSlotViews(table);
	ASSERT_EQ(slots.size(), video::OpenGLProcedures::k_slot_count);
	int checked = 0;
	for (size_t group = 0; k_gl_group_starts[group].version != 99; ++group) {
		if (k_gl_group_starts[group].version > version)
			break;
		for (unsigned slot = k_gl_group_starts[group].firstSlot; slot < k_gl_group_starts[group + 1].firstSlot; ++slot) {
			EXPECT_NE(slots[slot].pointer, nullptr) << slots[slot].name << " of OpenGL "
					<< k_gl_group_starts[group].version / 10 << '.' << k_gl_group_starts[group].version % 10;
			++checked;
		}
	}
	EXPECT_GE(checked, 296);
}

TEST_F(GlProceduresContext, CoreContextIsReadByIndex)
{
	makeContext(true);
	table.LoadAllProcedures(manager);
	ASSERT_NE(table.glGetString, nullptr);
	// A core context has no single extension string: every name came by index.
	EXPECT_EQ(table.glGetString(GL_EXTENSIONS), nullptr);
	while (table.glGetError() != GL_NO_ERROR) {
	}
	const auto expected = glxinfoExtensionBlock(glxinfoOutput(""), "OpenGL core profile extensions:");
	ASSERT_GT(expected.size(), 50u);
	EXPECT_EQ(table.extensions, expected);
	EXPECT_FALSE(table.hasExtension(""));
}

} // namespace engine
