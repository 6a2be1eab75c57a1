#include "Charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

struct CharsetDecoder::Converter {
    UConverter* cnv = nullptr;
};

namespace {

// Length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The range the byte after a lead may take: a narrower one after E0, ED,
// F0 and F4, which would otherwise start an overlong form, a surrogate or a
// code point beyond U+10FFFF.
bool validSecond(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return (second & 0xC0) == 0x80;
    }
}

// How many bytes at the end form the beginning of a character that the next
// piece may complete. Bytes that no next piece can complete are not held
// back: they would spoil that piece.
std::size_t incompleteTail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;        // continuation: look further back
        std::size_t len = sequenceLength(c);
        if (len <= back) return 0;
        if (back >= 2 && !validSecond(c, static_cast<unsigned char>(bytes[n - back + 1]))) return 0;
        return back;
    }
    return 0;
}

}  // namespace

CharsetDecoder::CharsetDecoder(Charset charset) : charset_(charset) {
    if (charset == Charset::Windows1250 || charset == Charset::Windows1251) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(charset == Charset::Windows1250 ? "windows-1250" : "windows-1251", &status);
        if (U_FAILURE(status) || !cnv) throw Exception("NSInternalInconsistencyException", "no converter for the code page");
        // A byte that cannot be converted fails the piece instead of becoming U+FFFD (ICU maps
        // the code pages' unassigned bytes to C1 controls, as Windows does).
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        conv_ = new Converter{cnv};
    }
}

CharsetDecoder::~CharsetDecoder() {
    if (conv_) {
        ucnv_close(conv_->cnv);
        delete conv_;
    }
}

Text CharsetDecoder::feed(std::string_view bytes) {
    switch (charset_) {
    case Charset::Latin1:
        return Text::fromLatin1(bytes);
    case Charset::UTF8: {
        std::string data = std::move(held_);
        held_.clear();
        data.append(bytes);
        std::size_t tail = incompleteTail(data);
        held_.assign(data, data.size() - tail, tail);
        data.resize(data.size() - tail);
        Text t = Text::fromUTF8(data);
        return t.isAbsent() ? Text::empty() : t;
    }
    case Charset::Windows1250:
    case Charset::Windows1251: {
        if (bytes.empty()) return Text::empty();
        ucnv_reset(conv_->cnv);
        // Single-byte code pages: one unit per byte is enough.
        std::u16string out(bytes.size(), u'\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(conv_->cnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return Text::empty();
        out.resize(static_cast<std::size_t>(n));
        return Text(std::move(out));
    }
    }
    return Text::empty();
}

void CharsetDecoder::finish() { held_.clear(); }
