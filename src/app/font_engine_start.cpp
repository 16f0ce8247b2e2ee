#include "app/font_engine_start.h"

#include "base/system/exceptions.h"
#include "gui/fonts/font_engine.h"

namespace
{

class ProgramFontEngine : public FontEngineHandle
{
public:
	ProgramFontEngine(engine::gui::IGUIEnvironment *env, std::function<float()> display_density) :
			m_engine(env, std::move(display_density))
	{
		// One font engine at a time: a second would leave the first's
		// users with a pointer that is about to go.
		if (g_fontengine)
			throw BaseException("A font engine is already running.");
		g_fontengine = &m_engine;
	}
	~ProgramFontEngine() override
	{
		if (g_fontengine == &m_engine)
			g_fontengine = nullptr;
	}

private:
	FontEngine m_engine;
};

} // namespace

std::unique_ptr<FontEngineHandle> start_program_font_engine(engine::gui::IGUIEnvironment *env,
		std::function<float()> display_density)
{
	return std::make_unique<ProgramFontEngine>(env, std::move(display_density));
}
