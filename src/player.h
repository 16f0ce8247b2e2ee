// The base of the server's player record and the client's local player.
// Only what the stores need so far: the name.
#pragma once

#include <string>

class Player
{
public:
	explicit Player(const std::string &name) : m_name(name) {}
	virtual ~Player() = 0;

	const std::string &getName() const { return m_name; }

protected:
	std::string m_name;
};

inline Player::~Player() = default;
