// The program's own screenshot of a scene a world mod set up, compared
// with a committed reference (compare -metric AE -fuzz 3%): once the scene
// is in place and the mesh queue has stayed empty for a while, the shot is
// taken, again every half second while it differs (a block or an object
// can still be on its way), for at most 20 s; then the game ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "tests/support/process.h"
#include "tests/support/window_game.h"

namespace vxtest
{

class SettledShots
{
public:
	// shots: the folder the program writes its screenshots to (its
	// "screenshot_path"); reference: the full path of the reference;
	// tolerated: how many pixels may differ beyond the fuzz (the drivers
	// may round an edge pixel apart).
	SettledShots(std::string shots, std::string reference, long tolerated = 0) :
			m_shots(std::move(shots)), m_reference(std::move(reference)), m_tolerated(tolerated)
	{
	}

	// Before the program's frame. placed: the scene is in place (read
	// until it first is). True on the frame the first shot is asked for.
	bool beforeFrame(Client &client, f32 dtime, bool placed)
	{
		const int frame = ++frames;
		if (placed_frame < 0 && placed)
			placed_frame = frame;
		if (placed_frame < 0 || matched)
			return false;
		m_quiet_frames = client.getMeshUpdateManager().queuedTasks() == 0 ? m_quiet_frames + 1 : 0;
		const bool settled = frame - placed_frame > 60 && m_quiet_frames > 30;
		m_waited += dtime;
		if (m_asked) {
			// The shot asked for is written at the end of a frame.
			const std::vector<std::filesystem::path> files = files_oldest_first(m_shots);
			if (files.size() > shots.size()) {
				m_asked = false;
				m_since_shot = 0;
				shots.push_back(files.back());
				last_difference = pixelsApart(files.back());
				char *end = nullptr;
				const long apart = std::strtol(last_difference.c_str(), &end, 10);
				matched = end != last_difference.c_str() && *end == 0 && apart <= m_tolerated;
			}
			return false;
		}
		if (!settled || (!shots.empty() && (m_since_shot += dtime) <= 0.5f) || m_waited >= 20.0f)
			return false;
		m_asked = true;
		client.makeScreenshot();
		return shots.empty();
	}

	// After the program's frame: ends the game a frame after the last shot.
	void afterFrame()
	{
		if (matched || (m_waited >= 20.0f && !m_asked))
			m_closing++;
		if (m_closing == 2 || frames > 6000)
			push_sdl_quit();
	}

	// VX_WRITE_REFERENCE_IMAGES=1 makes the last shot the reference.
	void writeReferenceIfAsked() const
	{
		if (!std::getenv("VX_WRITE_REFERENCE_IMAGES") || shots.empty())
			return;
		std::filesystem::create_directories(std::filesystem::path(m_reference).parent_path());
		std::filesystem::copy_file(shots.back(), m_reference, std::filesystem::copy_options::overwrite_existing);
	}

	int frames = 0, placed_frame = -1;
	// The shots taken, oldest first, and how many pixels of the last one
	// are apart from the reference.
	std::vector<std::filesystem::path> shots;
	std::string last_difference;
	bool matched = false;

private:
	// The count compare prints first on its standard error.
	std::string pixelsApart(const std::filesystem::path &shot) const
	{
		const ProcessResult compared =
				run_process("compare", {"-metric", "AE", "-fuzz", "3%", shot.string(), m_reference, "null:"});
		return compared.err.substr(0, compared.err.find_first_of(" \n"));
	}

	const std::string m_shots, m_reference;
	const long m_tolerated;
	int m_quiet_frames = 0, m_closing = 0;
	bool m_asked = false;
	f32 m_waited = 0, m_since_shot = 0;
};

} // namespace vxtest
