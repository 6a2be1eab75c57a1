// Streaming decoding of page bytes in one of the character sets pages use.
#pragma once

#include "Text.h"

#include <string>
#include <string_view>

enum class Charset { UTF8, Latin1, Windows1250, Windows1251 };

// Decodes a byte stream piece by piece. For UTF-8, the bytes of a character
// cut off at the end of a piece are held back and decoded at the front of the
// next piece. A piece whose bytes do not decode gives the empty text and is
// dropped (the cut-off tail of it stays held). Not shared between threads.
class CharsetDecoder {
public:
    explicit CharsetDecoder(Charset charset);
    ~CharsetDecoder();
    CharsetDecoder(const CharsetDecoder&) = delete;
    CharsetDecoder& operator=(const CharsetDecoder&) = delete;

    Charset charset() const { return charset_; }
    // Appends the units of the complete characters to `out`; how many.
    std::size_t feed(std::string_view bytes, std::u16string& out);
    // The text of the complete characters; never absent.
    Text feed(std::string_view bytes);
    // The stream ended: bytes still held back are dropped.
    void finish();

private:
    Charset charset_;
    std::string held_;
    struct Converter;
    Converter* conv_ = nullptr;   // ICU converter for the Windows code pages
};
