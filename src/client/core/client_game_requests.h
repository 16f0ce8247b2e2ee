// What a client mod or the pause menu may ask of the game around the
// client; the game's menu callback takes the requests and acts on them in
// its next pass.
#pragma once

class ClientGameRequests
{
public:
	virtual ~ClientGameRequests() = default;
	virtual void disconnect() = 0;
	virtual void touchscreenLayout() = 0;
};
