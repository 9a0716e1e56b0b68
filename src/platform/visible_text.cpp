/*
 * Walks the text a character at a time: ASCII is judged by its value alone, bytes from 0x80 up go
 * through NextUtf8, and each is copied or spelled as an escape.
 */
#include "platform/visible_text.h"

#include "platform/cp437.h"

namespace nimbrel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void AppendControl(std::string& out, unsigned char byte) {
  switch (byte) {
    case 0x1B: out += "\\e"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: AppendHexByte(out, byte); return;
  }
}

}  // namespace

std::string VisibleText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Where char is signed, 0x9B would be negative and pass the ASCII test below.
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      ++pos;
      if (byte < 0x20 || byte == 0x7F) {
        AppendControl(out, byte);
      } else {
        // A backslash followed by n comes out as \\n, a real newline as \n.
        if (byte == '\\') out += '\\';
        out += static_cast<char>(byte);
      }
      continue;
    }
    const std::size_t start = pos;
    char32_t codePoint = 0;
    // No branch here moves pos, so the loop relies on NextUtf8 to advance it, on failure too.
    if (!NextUtf8(bytes, pos, codePoint)) {
      AppendHexByte(out, byte);
    } else if (codePoint >= 0x80 && codePoint <= 0x9F) {
      out += "\\u00";
      out += kHex[codePoint >> 4];
      out += kHex[codePoint & 0xF];
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace nimbrel
