#include "Charset.h"

#include <algorithm>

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

std::size_t CharsetDecoder::feed(std::string_view bytes, std::u16string& out) {
    const std::size_t before = out.size();
    switch (charset_) {
    case Charset::Latin1:
        for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
        break;
    case Charset::UTF8: {
        // The held-back bytes go in front; mostly there are none.
        std::string joined;
        std::string_view data = bytes;
        if (!held_.empty()) {
            joined = held_;
            joined.append(bytes);
            data = joined;
        }
        const std::size_t tail = incompleteTail(data);
        held_.assign(data.substr(data.size() - tail));
        Text::appendUTF8(data.substr(0, data.size() - tail), out);
        break;
    }
    case Charset::Windows1250:
    case Charset::Windows1251: {
        if (bytes.empty()) break;
        ucnv_reset(conv_->cnv);
        // Single-byte code pages: one unit per byte is enough.
        if (before + bytes.size() > out.capacity()) out.reserve(std::max(before + bytes.size(), 2 * out.capacity()));
        out.resize(before + bytes.size());
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(conv_->cnv, out.data() + before, static_cast<int32_t>(bytes.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) n = 0;
        out.resize(before + static_cast<std::size_t>(n));
        break;
    }
    }
    return out.size() - before;
}

Text CharsetDecoder::feed(std::string_view bytes) {
    std::u16string units;
    feed(bytes, units);
    return Text(std::move(units));
}

void CharsetDecoder::finish() { held_.clear(); }
