#include "world/common/activeobject.h"

#include "base/encoding/serialize.h"

void ActiveObjectMessage::appendTo(std::string &buffer) const
{
	// Encoded first so that data too long for the form throws before the
	// id lands in a buffer that may already hold other messages.
	const std::string body = serializeString16(data);
	char id_bytes[2];
	writeU16(reinterpret_cast<u8 *>(id_bytes), id);
	buffer.append(id_bytes, sizeof(id_bytes));
	buffer.append(body);
}
