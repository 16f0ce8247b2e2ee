#include "client/sound/sound_singleton.h"

#include "base/system/log.h"

std::shared_ptr<sound::SoundManagerSingleton> g_sound_manager_singleton;

namespace sound
{

namespace
{

const char *text_or_null(const ALchar *text)
{
	return text ? text : "(null)";
}

} // namespace

void SoundManagerSingleton::DeviceCloser::operator()(ALCdevice *device) const
{
	alcCloseDevice(device);
}

void SoundManagerSingleton::ContextReleaser::operator()(ALCcontext *context) const
{
	alcMakeContextCurrent(nullptr);
	alcDestroyContext(context);
}

bool SoundManagerSingleton::init()
{
	m_device.reset(alcOpenDevice(nullptr));
	if (!m_device) {
		errorstream << "Audio: Global Initialization: Failed to open device" << std::endl;
		return false;
	}

	m_context.reset(alcCreateContext(m_device.get(), nullptr));
	if (!m_context) {
		errorstream << "Audio: Global Initialization: Failed to create context" << std::endl;
		return false;
	}

	if (!alcMakeContextCurrent(m_context.get())) {
		errorstream << "Audio: Global Initialization: Failed to make current context" << std::endl;
		return false;
	}

	alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
	alSpeedOfSound(343.3f);
	// Velocities still reach OpenAL, but nothing shifts in pitch.
	alDopplerFactor(0.0f);

	const ALenum error = alGetError();
	if (error != AL_NO_ERROR) {
		errorstream << "Audio: Global Initialization: OpenAL Error " << (int)error << std::endl;
		return false;
	}

	infostream << "Audio: Global Initialized: OpenAL " << text_or_null(alGetString(AL_VERSION))
			<< ", using " << text_or_null(alcGetString(m_device.get(), ALC_DEVICE_SPECIFIER))
			<< std::endl;
	return true;
}

SoundManagerSingleton::~SoundManagerSingleton()
{
	infostream << "Audio: Global Deinitialized." << std::endl;
	m_context.reset();
	m_device.reset();
}

} // namespace sound

std::shared_ptr<sound::SoundManagerSingleton> createSoundManagerSingleton()
{
	auto singleton = std::make_shared<sound::SoundManagerSingleton>();
	if (!singleton->init())
		return nullptr;
	return singleton;
}
