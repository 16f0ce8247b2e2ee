// The GL state cache's calls recorded by an entry-point table of stand-ins,
// and the table of call sequences every cache derived from the core one
// must send: shared by the core cache's tests and the fixed-function
// driver's.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/video/gl_procedures.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace gl_cache_recording
{

inline std::vector<std::string> g_cache_gl_calls;

inline void recordCacheCall(const char *name, std::initializer_list<long long> arguments)
{
	std::string call = name;
	call += "(";
	for (long long argument : arguments)
		call += (call.back() == '(' ? "" : ",") + std::to_string(argument);
	g_cache_gl_calls.push_back(call + ")");
}

inline void APIENTRY countBlendEquation(GLenum m) { recordCacheCall("BlendEquation", {m}); }
inline void APIENTRY countBlendFunc(GLenum s, GLenum d) { recordCacheCall("BlendFunc", {s, d}); }
inline void APIENTRY countBlendFuncSeparate(GLenum a, GLenum b, GLenum c, GLenum d) { recordCacheCall("BlendFuncSeparate", {a, b, c, d}); }
inline void APIENTRY countEnable(GLenum c) { recordCacheCall("Enable", {c}); }
inline void APIENTRY countDisable(GLenum c) { recordCacheCall("Disable", {c}); }
inline void APIENTRY countColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { recordCacheCall("ColorMask", {r, g, b, a}); }
inline void APIENTRY countCullFace(GLenum m) { recordCacheCall("CullFace", {m}); }
inline void APIENTRY countDepthFunc(GLenum f) { recordCacheCall("DepthFunc", {f}); }
inline void APIENTRY countDepthMask(GLboolean f) { recordCacheCall("DepthMask", {f}); }
inline void APIENTRY countActiveTexture(GLenum t) { recordCacheCall("ActiveTexture", {t}); }
inline void APIENTRY countViewport(GLint x, GLint y, GLsizei w, GLsizei h) { recordCacheCall("Viewport", {x, y, w, h}); }
inline void APIENTRY countBindFramebuffer(GLenum t, GLuint f) { recordCacheCall("BindFramebuffer", {t, f}); }
inline void APIENTRY countUseProgram(GLuint p) { recordCacheCall("UseProgram", {p}); }
inline void APIENTRY countBindTexture(GLenum t, GLuint n) { recordCacheCall("BindTexture", {t, n}); }
inline void APIENTRY countBlendEquationi(GLuint i, GLenum m) { recordCacheCall("BlendEquationi", {i, m}); }
inline void APIENTRY countBlendFunci(GLuint i, GLenum s, GLenum d) { recordCacheCall("BlendFunci", {i, s, d}); }
inline void APIENTRY countBlendFuncSeparatei(GLuint i, GLenum a, GLenum b, GLenum c, GLenum d) { recordCacheCall("BlendFuncSeparatei", {i, a, b, c, d}); }
inline void APIENTRY countEnablei(GLenum c, GLuint i) { recordCacheCall("Enablei", {c, i}); }
inline void APIENTRY countDisablei(GLenum c, GLuint i) { recordCacheCall("Disablei", {c, i}); }
inline void APIENTRY countColorMaski(GLuint i, GLboolean r, GLboolean g, GLboolean b, GLboolean a) { recordCacheCall("ColorMaski", {i, r, g, b, a}); }

inline std::string expectedGlCall(const char *name, std::initializer_list<long long> arguments)
{
	recordCacheCall(name, arguments);
	std::string text = g_cache_gl_calls.back();
	g_cache_gl_calls.pop_back();
	return text;
}

// The recorders in place of the slots the core cache calls.
inline void installCacheRecorders(video::OpenGLProcedures &table)
{
	table.glBlendEquation = &countBlendEquation;
	table.glBlendFunc = &countBlendFunc;
	table.glBlendFuncSeparate = &countBlendFuncSeparate;
	table.glEnable = &countEnable;
	table.glDisable = &countDisable;
	table.glColorMask = &countColorMask;
	table.glCullFace = &countCullFace;
	table.glDepthFunc = &countDepthFunc;
	table.glDepthMask = &countDepthMask;
	table.glActiveTexture = &countActiveTexture;
	table.glViewport = &countViewport;
	table.glBindFramebuffer = &countBindFramebuffer;
	table.glUseProgram = &countUseProgram;
	table.glBindTexture = &countBindTexture;
}

template <class Cache>
struct CacheSequenceCase
{
	const char *label;
	std::function<void(Cache &)> steps;
	std::vector<std::string> calls;
};

// Every state reaching GL once per change, whichever cache derives from
// the core one; the cache starts with the view port of a screenWidth x
// screenHeight window.
template <class Cache>
std::vector<CacheSequenceCase<Cache>> cacheSequenceCases(s32 screenWidth, s32 screenHeight)
{
	return {
		{"blend function twice",
			[=](Cache &c) {
				c.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
				c.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
			},
			{expectedGlCall("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})}},
		{"separate with equal pairs is the plain call",
			[=](Cache &c) {
				c.setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
				c.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
			},
			{expectedGlCall("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})}},
		{"separate with different pairs",
			[=](Cache &c) {
				c.setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
				c.setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
				c.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
			},
			{expectedGlCall("BlendFuncSeparate", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE}),
				expectedGlCall("BlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})}},
		{"the starting state is already sent",
			[=](Cache &c) {
				c.setBlendFunc(GL_ONE, GL_ZERO);
				c.setBlend(false);
				c.setDepthMask(true);
				c.setViewport(0, 0, screenWidth, screenHeight);
				c.setActiveTexture(GL_TEXTURE0);
				c.setColorMask(video::ECP_ALL);
			},
			{}},
		{"view port, program, frame buffer and depth mask",
			[=](Cache &c) {
				for (int round = 0; round < 2; ++round) {
					c.setViewport(1, 2, 30, 40);
					c.setProgram(7);
					c.setFBO(3);
					c.setDepthMask(false);
				}
				c.setViewport(1, 2, 30, 41);
				c.setProgram(0);
				c.setFBO(0);
				c.setDepthMask(true);
			},
			{expectedGlCall("Viewport", {1, 2, 30, 40}), expectedGlCall("UseProgram", {7}), expectedGlCall("BindFramebuffer", {GL_FRAMEBUFFER, 3}),
				expectedGlCall("DepthMask", {0}), expectedGlCall("Viewport", {1, 2, 30, 41}), expectedGlCall("UseProgram", {0}),
				expectedGlCall("BindFramebuffer", {GL_FRAMEBUFFER, 0}), expectedGlCall("DepthMask", {1})}},
		{"colour mask bits",
			[=](Cache &c) {
				c.setColorMask(video::ECP_RED | video::ECP_ALPHA);
				c.setColorMask(video::ECP_RED | video::ECP_ALPHA);
			},
			{expectedGlCall("ColorMask", {1, 0, 0, 1})}},
		{"switches and functions",
			[=](Cache &c) {
				c.setBlend(true);
				c.setBlend(true);
				c.setCullFace(true);
				c.setCullFaceFunc(GL_FRONT);
				c.setCullFaceFunc(GL_FRONT);
				c.setDepthTest(true);
				c.setDepthFunc(GL_LEQUAL);
				c.setDepthFunc(GL_LEQUAL);
				c.setBlendEquation(GL_MAX);
				c.setBlendEquation(GL_MAX);
			},
			{expectedGlCall("Enable", {GL_BLEND}), expectedGlCall("Enable", {GL_CULL_FACE}), expectedGlCall("CullFace", {GL_FRONT}),
				expectedGlCall("Enable", {GL_DEPTH_TEST}), expectedGlCall("DepthFunc", {GL_LEQUAL}), expectedGlCall("BlendEquation", {GL_MAX})}},
		{"invalidated states are sent again",
			[=](Cache &c) {
				c.invalidateBlend();
				c.invalidateColorMask();
				c.setBlendFunc(GL_ONE, GL_ZERO);
				c.setBlend(false);
				c.setColorMask(video::ECP_ALL);
				c.setBlendFunc(GL_ONE, GL_ZERO);
			},
			{expectedGlCall("BlendFunc", {GL_ONE, GL_ZERO}), expectedGlCall("Disable", {GL_BLEND}), expectedGlCall("ColorMask", {1, 1, 1, 1})}},
	};
}

} // namespace gl_cache_recording
} // namespace engine
