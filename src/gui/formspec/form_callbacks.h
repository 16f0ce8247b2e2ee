// The two ends of a form window: where its layout text comes from, and
// where the values of a submitted form go. The window owns both.
#pragma once

#include <string>
#include <unordered_map>

class IFormSource
{
public:
	virtual ~IFormSource() = default;
	// Asked for on every draw; the window rebuilds when the text changed.
	virtual const std::string &getForm() const = 0;
	// Expands text that only this source understands (node metadata
	// values, say); the plain source leaves it as it is.
	virtual std::string resolveText(const std::string &str) { return str; }
};

class TextDest
{
public:
	virtual ~TextDest() = default;
	virtual void gotText(const std::unordered_map<std::string, std::string> &fields) = 0;
	// The screenshot key pressed where there is no game to take one.
	virtual void requestScreenshot() {}

	// Which form the fields belong to; a window that sees this change
	// treats its next rebuild as a new form.
	std::string m_formname;
};
