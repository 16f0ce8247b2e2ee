// The built-in layer's vector type and the converter functions it hands to
// every state at start-up.
#include <gtest/gtest.h>

#include "script/convert/value_converters.h"
#include "tests/script/lua/converter_harness.h"

using namespace vxtest;

// Every kind of state gets its four vector functions from the built-in
// layer, so the start-up check passes where those are all it asks for.
TEST(BuiltinVectors, EveryStateGetsTheVectorHelpers)
{
	for (ScriptingType type : {ScriptingType::AsyncWorker, ScriptingType::Client,
				 ScriptingType::MainMenu, ScriptingType::Server, ScriptingType::Emerge,
				 ScriptingType::PauseMenu, ScriptingType::SSCSM}) {
		SCOPED_TRACE(static_cast<int>(type));
		BuiltinScript script(type);
		lua_State *L = script.getStack();
		for (int slot = REGISTRY_READ_VECTOR; slot <= REGISTRY_PUSH_VECTOR2; slot++) {
			lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
			EXPECT_TRUE(lua_isfunction(L, -1)) << slot;
			lua_pop(L, 1);
		}
		if (type == ScriptingType::MainMenu || type == ScriptingType::PauseMenu ||
				type == ScriptingType::AsyncWorker)
			script.checkSetByBuiltin();

		push_v3f(L, v3f(1, 2, 3));
		EXPECT_EQ(vec3(check_v3f(L, -1)), "(1, 2, 3)");
		lua_pop(L, 1);
	}
}

TEST(BuiltinVectors, VectorsShareOneMetatable)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	push_v3s16(L, v3s16(1, 2, 3));
	lua_setglobal(L, "a");
	push_v3f(L, v3f(0.5f, 0, 0));
	lua_setglobal(L, "b");
	EXPECT_EQ(script.eval("getmetatable(a) == getmetatable(b) and "
						  "getmetatable(vector.new(1, 2, 3)) == vector.metatable"),
			"true");
	// 2D vectors have a type of their own.
	push_v2f(L, v2f(1, 2));
	lua_setglobal(L, "c");
	EXPECT_EQ(script.eval("getmetatable(c) == vector2.metatable and tostring(c)"), "(1, 2)");
}

// The value packer between states finds vectors by their metatable when
// the state keeps a table of known metatables.
TEST(BuiltinVectors, RegisteredWithTheKnownMetatables)
{
	TestScript script;
	script.run("core.known_metatables = {}");
	script.loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
	EXPECT_EQ(script.eval("core.known_metatables.vector == vector.metatable"), "true");

	// The layer makes the table itself when the state has none.
	BuiltinScript fresh;
	EXPECT_EQ(fresh.eval("core.known_metatables.vector == vector.metatable"), "true");
}
