// Exceptions of the reliable-UDP transport. The last three never leave the
// receive thread: they tell it how a packet was consumed.
#pragma once

#include "base/system/exceptions.h"

namespace con
{

#define VX_CON_EXCEPTION(name)                                  \
	class name : public BaseException                       \
	{                                                       \
	public:                                                 \
		name(const std::string &s) : BaseException(s) {} \
	};

VX_CON_EXCEPTION(NotFoundException)
VX_CON_EXCEPTION(PeerNotFoundException)
VX_CON_EXCEPTION(ConnectionException)
VX_CON_EXCEPTION(IncomingDataCorruption)
VX_CON_EXCEPTION(ProcessedSilentlyException)
VX_CON_EXCEPTION(InvalidIncomingDataException)

#undef VX_CON_EXCEPTION

class ProcessedQueued : public BaseException
{
public:
	ProcessedQueued() : BaseException("Buffered future reliable packet") {}
};

} // namespace con
