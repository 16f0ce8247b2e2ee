#include "net/protocol/enrich_exception.h"

#include <string>

#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"

void enrich_exception(BaseException &e, const NetworkPacket &pkt, const char *name,
		bool verbose)
{
	std::string &msg = e.message();
	msg += " @";
	if (name) {
		msg += " name=";
		msg += name;
	}
	if (verbose) {
		msg += " cmd=" + std::to_string(pkt.getCommand());
		msg += " offset=" + std::to_string(pkt.getSize() - pkt.getRemainingBytes());
		msg += " size=" + std::to_string(pkt.getSize());
	}
}
