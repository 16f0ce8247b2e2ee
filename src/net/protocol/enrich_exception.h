// The " @ name=… cmd=… offset=… size=…" tail both sides append to an
// exception that escaped the handler of a received message, so the log
// names the message that could not be read.
#pragma once

class BaseException;
class NetworkPacket;

// Writes each null byte of the text as a backslash and 0 (the rest of the
// text would be lost to every reader of what()), then appends " @", then
// " name=" + name when name is given, then, verbose,
// " cmd=" + command, " offset=" + read offset and " size=" + payload size.
// A PacketError's own text already names command, offset and size, so
// callers pass verbose only for other errors.
void enrich_exception(BaseException &e, const NetworkPacket &pkt, const char *name,
		bool verbose);
