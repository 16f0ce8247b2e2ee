// The token layer of the DirectX .x model reader: the 16-byte header, then
// one token stream over the text and the uncompressed binary encodings,
// with the number, string, matrix and colour readers the object readers
// use. Every read stops at the end of the data: a short file yields empty
// tokens and zeros, never a read past the buffer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/matrix4.h"
#include "engine/types.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace io
{
class IReadFile;
}

namespace scene
{

class XFileReader
{
public:
	// Reads the whole file and checks its header; logs and returns false
	// on a file that is too small, unreadable, not .x, compressed or of
	// an unknown float width.
	bool readFileIntoMemory(io::IReadFile *file);
	// The same over bytes already in memory.
	bool readBytes(const void *bytes, size_t size);
	void reset();

	// The next token; empty at the end of the data and, in the binary
	// encoding, for a token code this reader does not know.
	std::string getNextToken();
	u32 readInt();
	f32 readFloat();
	// Appends a double-quoted string followed directly by ';' to out.
	bool getNextTokenAsString(std::string &out);
	bool readMatrix(core::matrix4 &m);
	bool readRGBA(video::SColor &c);

	bool checkForOneFollowingSemicolons();
	bool checkForTwoFollowingSemicolons();
	bool checkForClosingBrace();
	// A head "[name] {"; the name is stored when name is given.
	bool readHeadOfDataObject(std::string *name = nullptr);
	// Passes over an object whose contents this reader does not read,
	// nested objects included; false when the data ends first or the
	// nesting goes past MAX_NESTING.
	bool parseUnknownDataObject();
	bool parseDataObjectTemplate();

	// Whether count items of numbersPerItem numbers each can still come
	// from the data left: a file of a few hundred bytes never makes the
	// reader reserve room for billions of entries.
	bool countFits(u64 count, u64 numbersPerItem) const;
	// The "Line" entry that follows most error messages.
	void logLine() const;
	// Consumes the byte at the read position when it is c.
	bool consumeByteIf(char c)
	{
		if (ReadPos < DataEnd && Bytes[ReadPos] == static_cast<u8>(c)) {
			++ReadPos;
			return true;
		}
		return false;
	}
	void moveBack()
	{
		if (ReadPos > 0)
			--ReadPos;
	}

	bool isBinary() const { return IsBinary; }
	u8 floatWidth() const { return FloatWidth; }
	u32 lineNumber() const { return LineNumber; }
	u32 numbersLeft() const { return NumbersLeft; }
	size_t readPos() const { return ReadPos; }
	size_t dataEnd() const { return DataEnd; }
	bool atEnd() const { return ReadPos >= DataEnd; }

	// Objects, skipped or read, nest no deeper than this.
	static constexpr u32 MAX_NESTING = 256;

	bool LoadFailed = false;

private:
	bool checkHeader();
	void findNextNoneWhiteSpace();
	void findNextNoneWhiteSpaceNumber();
	void readUntilEndOfLine();
	bool skipComment();
	std::string readBinString();
	u16 readBinU16();
	u32 readBinU32();
	void skipBytes(u64 n);

	// The file's bytes: a memory file's own, or a copy in FileBytes with
	// one added zero byte. Every read stops at DataEnd.
	const u8 *Bytes = nullptr;
	std::unique_ptr<u8[]> FileBytes;
	size_t ReadPos = 0;
	size_t DataEnd = 0;
	bool IsBinary = false;
	u8 FloatWidth = 4;
	u32 NumbersLeft = 0;
	u32 LineNumber = 1;
};

} // namespace scene
} // namespace engine
