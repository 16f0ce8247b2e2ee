// Where a game's form submissions go: the player's inventory form and
// other server forms by name, a node's form with the node's position.
#pragma once

#include <string>
#include <unordered_map>

#include "base/system/types.h"
#include "gui/formspec/form_callbacks.h"

class Client;

// Sends to the server as an inventory fields message under the form name.
class TextDestPlayerInventory : public TextDest
{
public:
	TextDestPlayerInventory(Client *client, const std::string &formname = "");
	void gotText(const std::unordered_map<std::string, std::string> &fields) override;

private:
	Client *m_client;
};

// Sends to the server as a node fields message with the node's position;
// the form name goes empty.
class TextDestNodeMetadata : public TextDest
{
public:
	TextDestNodeMetadata(v3s16 p, Client *client);
	void gotText(const std::unordered_map<std::string, std::string> &fields) override;

private:
	v3s16 m_p;
	Client *m_client;
};

// Whether a submission fits the fields message; logs the refusal naming
// the form when it does not. what: "inventory" or "node metadata".
bool formFieldsFit(const std::unordered_map<std::string, std::string> &fields, const std::string &formname,
		const char *what);
