// The entry-point loader's rules against a context manager that answers from
// a table and records every name asked, and fake GL queries whose answers
// each case chooses.
#include "engine/video/gl_procedures.h"

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/video/IContextManager.h"

using engine::video::IContextManager;
using engine::video::OpenGLProcedures;

namespace
{

// What the fake context answers to the loader's four queries.
struct FakeGlAnswers
{
	GLint extensionCount = 0;
	std::vector<const char *> indexedNames; // what glGetStringi answers
	const char *extensionString = nullptr;
	std::vector<GLenum> pendingErrors;
	int stringiCalls = 0;
	int stringCalls = 0;
};
FakeGlAnswers g_fake_gl_answers;

void APIENTRY fakeGlGetIntegerv(GLenum pname, GLint *data)
{
	if (pname == GL_NUM_EXTENSIONS)
		*data = g_fake_gl_answers.extensionCount;
}
GLenum APIENTRY fakeGlGetError()
{
	auto &errors = g_fake_gl_answers.pendingErrors;
	if (errors.empty())
		return GL_NO_ERROR;
	GLenum first = errors.front();
	errors.erase(errors.begin());
	return first;
}
const GLubyte *APIENTRY fakeGlGetStringi(GLenum, GLuint index)
{
	++g_fake_gl_answers.stringiCalls;
	if (index >= g_fake_gl_answers.indexedNames.size())
		return nullptr;
	return reinterpret_cast<const GLubyte *>(g_fake_gl_answers.indexedNames[index]);
}
const GLubyte *APIENTRY fakeGlGetString(GLenum name)
{
	++g_fake_gl_answers.stringCalls;
	if (name != GL_EXTENSIONS)
		return nullptr;
	return reinterpret_cast<const GLubyte *>(g_fake_gl_answers.extensionString);
}
void APIENTRY fakeGlCoreEntry() {}
void APIENTRY fakeGlArbEntry() {}

} // namespace

class GlTableContextManager : public IContextManager
{
public:
	std::map<std::string, void *> table;
	std::vector<std::string> asked;

	GlTableContextManager()
	{
		table["glGetIntegerv"] = reinterpret_cast<void *>(&fakeGlGetIntegerv);
		table["glGetError"] = reinterpret_cast<void *>(&fakeGlGetError);
		table["glGetStringi"] = reinterpret_cast<void *>(&fakeGlGetStringi);
		table["glGetString"] = reinterpret_cast<void *>(&fakeGlGetString);
	}
	bool initialize(const engine::SEngineCreationParameters &, const engine::video::SExposedVideoData &) override { return true; }
	void terminate() override {}
	bool generateSurface() override { return true; }
	void destroySurface() override {}
	bool generateContext() override { return true; }
	void destroyContext() override {}
	const engine::video::SExposedVideoData &getContext() const override { return data; }
	bool activateContext(const engine::video::SExposedVideoData &, bool) override { return true; }
	void *getProcAddress(const std::string &name) override
	{
		asked.push_back(name);
		auto found = table.find(name);
		return found == table.end() ? nullptr : found->second;
	}
	bool swapBuffers() override { return true; }
	int timesAsked(const std::string &name) const
	{
		int n = 0;
		for (const auto &a : asked)
			n += a == name;
		return n;
	}

private:
	engine::video::SExposedVideoData data;
};

class GlProceduresLoader : public ::testing::Test
{
protected:
	void SetUp() override { g_fake_gl_answers = FakeGlAnswers(); }
	void TearDown() override { g_fake_gl_answers = FakeGlAnswers(); }
	GlTableContextManager manager;
	OpenGLProcedures table;
};

using GlExtensionNames = std::unordered_set<std::string>;

TEST_F(GlProceduresLoader, AsksEveryNameOnceInOrderWhenNothingResolves)
{
	GlTableContextManager empty;
	empty.table.clear();
	table.LoadAllProcedures(&empty);
	// Every first name, and every second name since no first one resolved.
	ASSERT_EQ(empty.asked.size(), 747u);
	EXPECT_EQ(empty.asked.front(), "glCullFace");
	EXPECT_EQ(empty.asked.back(), "glTexPageCommitmentARB");
	EXPECT_EQ(GlExtensionNames(empty.asked.begin(), empty.asked.end()).size(), 747u);
	EXPECT_EQ(table.glGetIntegerv, nullptr);
	// No null slot was called: the set stays empty.
	EXPECT_TRUE(table.extensions.empty());
}

TEST_F(GlProceduresLoader, PresetSlotIsKeptAndItsNamesNeverAsked)
{
	auto preset = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURELAYERPROC>(&fakeGlCoreEntry);
	table.glFramebufferTextureLayer = preset;
	manager.table["glFramebufferTextureLayer"] = reinterpret_cast<void *>(&fakeGlArbEntry);
	table.LoadAllProcedures(&manager);
	EXPECT_EQ(table.glFramebufferTextureLayer, preset);
	EXPECT_EQ(manager.timesAsked("glFramebufferTextureLayer"), 0);
	EXPECT_EQ(manager.timesAsked("glFramebufferTextureLayerARB"), 0);
}

TEST_F(GlProceduresLoader, SecondNameOnlyWhenFirstIsUnknown)
{
	struct SecondNameCase
	{
		bool coreKnown, arbKnown;
		void *expected;
		int arbAsked;
	};
	void *core = reinterpret_cast<void *>(&fakeGlCoreEntry);
	void *arb = reinterpret_cast<void *>(&fakeGlArbEntry);
	const SecondNameCase cases[] = {
		{true, true, core, 0},
		{true, false, core, 0},
		{false, true, arb, 1},
		{false, false, nullptr, 1},
	};
	for (const auto &c : cases) {
		GlTableContextManager m;
		OpenGLProcedures t;
		if (c.coreKnown)
			m.table["glFramebufferTextureLayer"] = core;
		if (c.arbKnown)
			m.table["glFramebufferTextureLayerARB"] = arb;
		t.LoadAllProcedures(&m);
		SCOPED_TRACE(testing::Message() << c.coreKnown << c.arbKnown);
		EXPECT_EQ(reinterpret_cast<void *>(t.glFramebufferTextureLayer), c.expected);
		EXPECT_EQ(m.timesAsked("glFramebufferTextureLayer"), 1);
		EXPECT_EQ(m.timesAsked("glFramebufferTextureLayerARB"), c.arbAsked);
	}
}

TEST_F(GlProceduresLoader, ExtensionStringSplitAtEverySpace)
{
	struct StringCase
	{
		const char *text;
		GlExtensionNames expected;
	};
	const StringCase cases[] = {
		{"GL_A GL_B ", {"GL_A", "GL_B"}},
		{"GL_A  GL_B", {"GL_A", "", "GL_B"}},
		{"GL_A GL_B GL_A", {"GL_A", "GL_B"}},
		{"", {}},
		{" ", {""}},
	};
	for (const auto &c : cases) {
		g_fake_gl_answers = FakeGlAnswers();
		g_fake_gl_answers.extensionString = c.text;
		OpenGLProcedures t;
		t.LoadAllProcedures(&manager);
		EXPECT_EQ(t.extensions, c.expected) << '"' << c.text << '"';
	}
}

TEST_F(GlProceduresLoader, IndexedContextsNeverReadTheSingleString)
{
	g_fake_gl_answers.extensionCount = 2;
	g_fake_gl_answers.indexedNames = {"GL_ARB_one", "GL_KHR_debug"};
	g_fake_gl_answers.extensionString = "GL_ARB_other ";
	g_fake_gl_answers.pendingErrors = {GL_INVALID_ENUM, GL_INVALID_OPERATION};
	table.LoadAllProcedures(&manager);
	EXPECT_EQ(table.extensions, (GlExtensionNames{"GL_ARB_one", "GL_KHR_debug"}));
	EXPECT_EQ(g_fake_gl_answers.stringCalls, 0);
	EXPECT_TRUE(g_fake_gl_answers.pendingErrors.empty()) << "older errors drained";
	EXPECT_TRUE(table.hasExtension("GL_KHR_debug"));
	EXPECT_FALSE(table.hasExtension("GL_KHR_DEBUG"));
	EXPECT_FALSE(table.hasExtension("GL_KHR"));
}

TEST_F(GlProceduresLoader, CountLargerThanTheListGivesAPartialSet)
{
	g_fake_gl_answers.extensionCount = 0x7fffffff;
	g_fake_gl_answers.indexedNames = {"GL_ARB_one"};
	table.LoadAllProcedures(&manager);
	EXPECT_EQ(table.extensions, (GlExtensionNames{"GL_ARB_one"}));
	EXPECT_EQ(g_fake_gl_answers.stringiCalls, 2);
}

TEST_F(GlProceduresLoader, SecondLoadAddsNamesAndKeepsTheOld)
{
	g_fake_gl_answers.extensionCount = 1;
	g_fake_gl_answers.indexedNames = {"GL_first"};
	table.LoadAllProcedures(&manager);
	g_fake_gl_answers.indexedNames = {"GL_second"};
	table.LoadAllProcedures(&manager);
	EXPECT_EQ(table.extensions, (GlExtensionNames{"GL_first", "GL_second"}));
	// The string is not consulted once the set holds names.
	g_fake_gl_answers.extensionCount = 0;
	g_fake_gl_answers.extensionString = "GL_third";
	table.LoadAllProcedures(&manager);
	EXPECT_EQ(table.extensions, (GlExtensionNames{"GL_first", "GL_second"}));
}

TEST_F(GlProceduresLoader, HugeExtensionStringIsReadToItsEnd)
{
	std::string text;
	while (text.size() < (1u << 20))
		text += "GL_name_" + std::to_string(text.size()) + " ";
	text += "\x01\x7f\xff";
	g_fake_gl_answers.extensionString = text.c_str();
	table.LoadAllProcedures(&manager);
	EXPECT_TRUE(table.hasExtension("GL_name_0"));
	EXPECT_TRUE(table.hasExtension("\x01\x7f\xff"));
}
