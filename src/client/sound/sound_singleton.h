// The process's one OpenAL output device and context. The client opens it
// once, after its window exists, and keeps it in g_sound_manager_singleton
// until it ends; every sound manager is built over it and must be gone
// before it is. An empty global means there is no audio.
#pragma once

#include <memory>

#include <AL/al.h>
#include <AL/alc.h>

namespace sound
{

class SoundManagerSingleton
{
public:
	SoundManagerSingleton() = default;
	// Logs "Audio: Global Deinitialized." and releases the context (made
	// current no more, then destroyed) before closing the device.
	~SoundManagerSingleton();
	SoundManagerSingleton(const SoundManagerSingleton &) = delete;
	SoundManagerSingleton &operator=(const SoundManagerSingleton &) = delete;

	// Opens the default device, makes a context current for the process
	// and sets the listener model. False, with one error line, at the
	// first step that fails; what was made so far is kept for the
	// destructor to release.
	bool init();

	ALCdevice *getDevice() const { return m_device.get(); }
	ALCcontext *getContext() const { return m_context.get(); }

private:
	struct DeviceCloser
	{
		void operator()(ALCdevice *device) const;
	};
	struct ContextReleaser
	{
		void operator()(ALCcontext *context) const;
	};

	// Declared in this order so that the context goes first.
	std::unique_ptr<ALCdevice, DeviceCloser> m_device;
	std::unique_ptr<ALCcontext, ContextReleaser> m_context;
};

} // namespace sound

// The device and context, or empty when opening audio failed.
std::shared_ptr<sound::SoundManagerSingleton> createSoundManagerSingleton();

extern std::shared_ptr<sound::SoundManagerSingleton> g_sound_manager_singleton;
