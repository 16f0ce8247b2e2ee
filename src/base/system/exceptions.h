// The system's exception family. Every class derives from BaseException,
// carries only a message and differs from its siblings by type alone, so
// handlers can tell failures apart without inspecting text.
#pragma once

#include <exception>
#include <string>

class BaseException : public std::exception
{
public:
	BaseException(const std::string &s) : m_s(s) {}

	const char *what() const noexcept override { return m_s.c_str(); }

	// Catchers may append context (e.g. packet details) before rethrowing.
	std::string &message() noexcept { return m_s; }

protected:
	std::string m_s;
};

#define VX_DECLARE_EXCEPTION(name, base)                                \
	class name : public base                                        \
	{                                                               \
	public:                                                         \
		name(const std::string &s) : base(s) {}                 \
	};

VX_DECLARE_EXCEPTION(SerializationError, BaseException)
// Well-formed input asking for more than its reader allows (an inflated
// size, a count of lists): refused whole, never partly taken.
VX_DECLARE_EXCEPTION(DataLimitError, SerializationError)
VX_DECLARE_EXCEPTION(SettingNotFoundException, BaseException)
VX_DECLARE_EXCEPTION(FileNotGoodException, BaseException)
VX_DECLARE_EXCEPTION(ItemNotFoundException, BaseException)
VX_DECLARE_EXCEPTION(AlreadyExistsException, BaseException)
VX_DECLARE_EXCEPTION(VersionMismatchException, BaseException)
VX_DECLARE_EXCEPTION(PrngException, BaseException)
VX_DECLARE_EXCEPTION(PacketError, BaseException)
VX_DECLARE_EXCEPTION(ModError, BaseException)
VX_DECLARE_EXCEPTION(LuaError, ModError)
VX_DECLARE_EXCEPTION(ClientStateError, BaseException)
VX_DECLARE_EXCEPTION(ServerError, BaseException)
VX_DECLARE_EXCEPTION(ShaderException, BaseException)
VX_DECLARE_EXCEPTION(ResolveError, BaseException)
VX_DECLARE_EXCEPTION(SocketException, BaseException)
VX_DECLARE_EXCEPTION(SendFailedException, BaseException)
VX_DECLARE_EXCEPTION(DatabaseException, BaseException)

#undef VX_DECLARE_EXCEPTION

class InvalidPositionException : public BaseException
{
public:
	InvalidPositionException() :
		BaseException("Somebody tried to get/set something in a nonexistent position.")
	{}
	InvalidPositionException(const std::string &s) : BaseException(s) {}
	InvalidPositionException(const InvalidPositionException &) = default;
};

class InvalidNoiseParamsException : public BaseException
{
public:
	InvalidNoiseParamsException() :
		BaseException("One or more noise parameters were invalid or require too much memory")
	{}
	InvalidNoiseParamsException(const std::string &s) : BaseException(s) {}
};

class ClientNotFoundException : public BaseException
{
public:
	ClientNotFoundException(const char *s) : BaseException(s ? s : "") {}
};
