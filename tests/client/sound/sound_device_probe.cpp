// A process of its own for the sound tests that choose OpenAL Soft's
// backend: the backend and its configuration are read once per process, so
// each case runs here with the environment the test gives it. Log lines of
// level info and above go to standard output.
//
//   sound_device_probe raw-open           alcOpenDevice(NULL) alone
//   sound_device_probe open               the process's device and context
//   sound_device_probe tone FILE GAIN START LOOP SECONDS
//                                         one sound played for SECONDS
//   sound_device_probe proxy-fade FILE SECONDS
//                                         FILE through a proxy sound manager,
//                                         faded in at 2.0 per second to 0.8
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <AL/al.h>
#include <AL/alc.h>

#include "base/system/log.h"
#include "client/sound/playing_sound.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/support/global_settings.h"

namespace
{

int open_raw()
{
	ALCdevice *device = alcOpenDevice(nullptr);
	std::cout << (device ? "device: opened" : "device: none") << std::endl;
	if (device)
		alcCloseDevice(device);
	return 0;
}

int open_singleton()
{
	g_sound_manager_singleton = createSoundManagerSingleton();
	std::cout << (g_sound_manager_singleton ? "singleton: yes" : "singleton: none") << std::endl;
	g_sound_manager_singleton.reset();
	return 0;
}

int play_tone(const std::string &file, float gain, float start_time, bool loop, float seconds)
{
	g_sound_manager_singleton = createSoundManagerSingleton();
	if (!g_sound_manager_singleton)
		return 2;
	{
		auto data = sound::SoundDataUnopenFile(file).open("probe_tone");
		if (!data)
			return 3;
		ALuint source = 0;
		alGenSources(1, &source);
		sound::PlayingSound sound(source, data, loop, gain, 1.0f, start_time, std::nullopt,
				sound::ALExtensions(nullptr));
		sound.play();
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<float>(seconds);
		while (std::chrono::steady_clock::now() < end) {
			sound.stepStream(false);
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		std::cout << (sound.isDead() ? "sound: dead" : "sound: alive") << std::endl;
	}
	g_sound_manager_singleton.reset();
	return 0;
}

int play_through_proxy_faded(const std::string &file, float seconds)
{
	g_sound_manager_singleton = createSoundManagerSingleton();
	if (!g_sound_manager_singleton)
		return 2;
	{
		auto proxy = createOpenALSoundManager(g_sound_manager_singleton.get(),
				std::make_unique<SoundFallbackPathProvider>());
		if (!proxy->loadSoundFile("probe_tone", file))
			return 3;
		proxy->addSoundToGroup("probe_tone", "probe_tone");
		SoundSpec spec("probe_tone", 0.8f, false, 2.0f);
		proxy->playSound(0, spec);
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<float>(seconds);
		while (std::chrono::steady_clock::now() < end) {
			proxy->step(0.01f);
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}
	g_sound_manager_singleton.reset();
	return 0;
}

} // namespace

int main(int argc, char *argv[])
{
	vxtest::GlobalSettings settings;
	StreamLogOutput to_stdout(std::cout);
	g_logger.addOutputMaxLevel(&to_stdout, LL_INFO);
	const std::string mode = argc > 1 ? argv[1] : "";
	int status = 1;
	if (mode == "raw-open")
		status = open_raw();
	else if (mode == "open")
		status = open_singleton();
	else if (mode == "proxy-fade" && argc == 4)
		status = play_through_proxy_faded(argv[2], std::stof(argv[3]));
	else if (mode == "tone" && argc == 7)
		status = play_tone(argv[2], std::stof(argv[3]), std::stof(argv[4]), std::string(argv[5]) == "1",
				std::stof(argv[6]));
	else
		std::cerr << "usage: sound_device_probe raw-open | open | tone FILE GAIN START LOOP SECONDS"
				<< std::endl;
	std::cout.flush();
	g_logger.removeOutput(&to_stdout);
	return status;
}
