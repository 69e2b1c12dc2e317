// The machine's two code pages: the ANSI page the program's text is in and
// the OEM page the command processor reads batch files in (1252 and 850
// after a reset; a test selects others). Conversions go through glibc's
// iconv, a character at a time, cached per page; a character that the
// target page lacks becomes '?', as the system's conversion makes it (no
// best fit). Names compare as Windows compares them: each character taken
// to Unicode and upper-cased there, a double-byte character whole.
#include <iconv.h>
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/sim.h"

namespace {

const char32_t kUndefined = 0xFFFFFFFF;

// One code page: each byte's (or double-byte character's) Unicode, and the
// way back, filled as characters are asked for.
struct CodePage {
  unsigned number = 0;
  bool lead[256] = {};
  char32_t single[256];
  std::vector<char32_t> pairs;  // lead * 256 + trail, for a double-byte page
  std::unordered_map<char32_t, std::string> encoded;
  iconv_t toPage = (iconv_t)-1;
  ~CodePage() {
    if (toPage != (iconv_t)-1) iconv_close(toPage);
  }
};

// The lead-byte ranges Windows reports for its double-byte pages
// (GetCPInfo's LeadByte); iconv alone does not tell a lead byte from an
// undefined one.
struct LeadRanges {
  unsigned page;
  unsigned char ranges[4];  // first, last; first, last (0, 0: none)
};
const LeadRanges kLeadRanges[] = {
    {932, {0x81, 0x9F, 0xE0, 0xFC}},
    {936, {0x81, 0xFE, 0, 0}},
    {949, {0x81, 0xFE, 0, 0}},
    {950, {0x81, 0xFE, 0, 0}},
};

char32_t DecodeWith(iconv_t converter, const char *bytes, size_t size) {
  char32_t out[2] = {0, 0};
  char *in = const_cast<char *>(bytes);
  size_t inLeft = size;
  char *outNext = (char *)out;
  size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &inLeft, &outNext, &outLeft) == (size_t)-1 || inLeft != 0 ||
      outLeft != sizeof out - sizeof(char32_t))
    return kUndefined;
  return out[0];
}

std::unique_ptr<CodePage> BuildPage(unsigned number) {
  std::string name = "CP" + std::to_string(number);
  iconv_t fromPage = iconv_open("UTF-32LE", name.c_str());
  iconv_t toPage = iconv_open(name.c_str(), "UTF-32LE");
  if (fromPage == (iconv_t)-1 || toPage == (iconv_t)-1) {
    if (fromPage != (iconv_t)-1) iconv_close(fromPage);
    if (toPage != (iconv_t)-1) iconv_close(toPage);
    throw std::runtime_error("iconv knows no code page " + std::to_string(number));
  }
  auto page = std::make_unique<CodePage>();
  page->number = number;
  page->toPage = toPage;
  for (const LeadRanges &leads : kLeadRanges)
    if (leads.page == number)
      for (int r = 0; r < 4 && leads.ranges[r]; r += 2)
        for (unsigned b = leads.ranges[r]; b <= leads.ranges[r + 1]; b++) page->lead[b] = true;
  bool doubleByte = false;
  for (unsigned b = 0; b < 256; b++) {
    char byte = (char)b;
    page->single[b] = page->lead[b] ? kUndefined : DecodeWith(fromPage, &byte, 1);
    doubleByte = doubleByte || page->lead[b];
  }
  if (doubleByte) {
    page->pairs.assign(256 * 256, kUndefined);
    for (unsigned lead = 0; lead < 256; lead++) {
      if (!page->lead[lead]) continue;
      for (unsigned trail = 0x21; trail < 256; trail++) {
        char bytes[2] = {(char)lead, (char)trail};
        page->pairs[lead * 256 + trail] = DecodeWith(fromPage, bytes, 2);
      }
    }
  }
  iconv_close(fromPage);
  return page;
}

CodePage &Page(unsigned number) {
  // Built once per process: a fuzz target changes pages with every input.
  static std::map<unsigned, std::unique_ptr<CodePage>> pages;
  auto &slot = pages[number];
  if (!slot) slot = BuildPage(number);
  return *slot;
}

CodePage *ansiPage;
CodePage *oemPage;

void EnsurePages() {
  if (!ansiPage) ansiPage = &Page(1252);
  if (!oemPage) oemPage = &Page(850);
}

size_t CharLength(const CodePage &page, const char *text, size_t left) {
  return left >= 2 && page.lead[(unsigned char)text[0]] && text[1] ? 2 : 1;
}

// The character at text, and its length in bytes.
char32_t Decode(const CodePage &page, const char *text, size_t left, size_t *length) {
  *length = CharLength(page, text, left);
  unsigned char first = (unsigned char)text[0];
  if (*length == 2) return page.pairs[first * 256 + (unsigned char)text[1]];
  return page.single[first];
}

const std::string &Encode(CodePage &page, char32_t code) {
  auto found = page.encoded.find(code);
  if (found != page.encoded.end()) return found->second;
  std::string bytes = "?";
  if (code != kUndefined) {
    char out[8];
    char *in = (char *)&code;
    size_t inLeft = sizeof code;
    char *outNext = out;
    size_t outLeft = sizeof out;
    iconv(page.toPage, nullptr, nullptr, nullptr, nullptr);
    if (iconv(page.toPage, &in, &inLeft, &outNext, &outLeft) != (size_t)-1 && inLeft == 0 &&
        outNext > out)
      bytes.assign(out, (size_t)(outNext - out));
  }
  return page.encoded.emplace(code, bytes).first->second;
}

// Upper case as the file system compares names: one Unicode character to
// one, full-width Latin, Greek and Cyrillic letters included.
char32_t UpperCase(char32_t code) {
  static locale_t unicode = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!made) made = newlocale(LC_CTYPE_MASK, "C.utf8", (locale_t)0);
    if (!made) throw std::runtime_error("no C.UTF-8 locale for case folding");
    return made;
  }();
  if (code < 0x80) return code >= 'a' && code <= 'z' ? code - 0x20 : code;
  if (code == kUndefined || code > 0xFFFF) return code;
  return (char32_t)towupper_l((wint_t)code, unicode);
}

void AppendUtf8(std::string &out, char32_t code) {
  if (code < 0x80) {
    out += (char)code;
  } else if (code < 0x800) {
    out += (char)(0xC0 | (code >> 6));
    out += (char)(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += (char)(0xE0 | (code >> 12));
    out += (char)(0x80 | ((code >> 6) & 0x3F));
    out += (char)(0x80 | (code & 0x3F));
  } else {
    out += (char)(0xF0 | ((code >> 18) & 0x07));
    out += (char)(0x80 | ((code >> 12) & 0x3F));
    out += (char)(0x80 | ((code >> 6) & 0x3F));
    out += (char)(0x80 | (code & 0x3F));
  }
}

std::string ConvertText(CodePage &from, CodePage &to, const char *text, size_t size) {
  std::string out;
  for (size_t at = 0; at < size;) {
    size_t length;
    char32_t code = Decode(from, text + at, size - at, &length);
    out += (unsigned char)text[at] < 0x80 ? std::string(1, text[at]) : Encode(to, code);
    at += length;
  }
  return out;
}

// The system converts through Unicode into the caller's buffer of the same
// length; a text that comes out shorter leaves the rest of the buffer as
// it was. Source and destination may be the same buffer.
BOOL ConvertBuffer(const char *function, CodePage &from, CodePage &to, LPCSTR src, LPSTR dest,
                   DWORD length) {
  if (SimEnterCall(function) || !src || !dest) {
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string out = ConvertText(from, to, src, length);
  memcpy(dest, out.data(), out.size() < length ? out.size() : length);
  return TRUE;
}

}  // namespace

void SimSetCodePages(unsigned ansi, unsigned oem) {
  CodePage &newAnsi = Page(ansi);
  CodePage &newOem = Page(oem);
  ansiPage = &newAnsi;
  oemPage = &newOem;
  SimRefoldNames();
}

void SimResetCodePages() {
  ansiPage = &Page(1252);
  oemPage = &Page(850);
}

unsigned SimAnsiCodePage() {
  EnsurePages();
  return ansiPage->number;
}

unsigned SimOemCodePage() {
  EnsurePages();
  return oemPage->number;
}

bool SimIsLeadByte(unsigned char byte) {
  EnsurePages();
  return ansiPage->lead[byte];
}

size_t SimCharLength(const char *text, size_t left) {
  EnsurePages();
  return CharLength(*ansiPage, text, left);
}

std::string SimFoldName(const char *text, size_t size) {
  EnsurePages();
  std::string out;
  out.reserve(size);
  bool ascii = true;
  for (size_t i = 0; i < size && ascii; i++) ascii = (unsigned char)text[i] < 0x80;
  if (ascii) {
    for (size_t i = 0; i < size; i++)
      out += text[i] >= 'a' && text[i] <= 'z' ? (char)(text[i] - 0x20) : text[i];
    return out;
  }
  for (size_t at = 0; at < size;) {
    size_t length;
    char32_t code = Decode(*ansiPage, text + at, size - at, &length);
    // An undefined byte stays apart from every character and from others.
    if (code == kUndefined) code = 0x110000 + (unsigned char)text[at] * 256u +
                                   (length == 2 ? (unsigned char)text[at + 1] : 0u);
    AppendUtf8(out, UpperCase(code));
    at += length;
  }
  return out;
}

std::string SimUpperCase(const std::string &ansi) {
  EnsurePages();
  std::string out;
  for (size_t at = 0; at < ansi.size();) {
    size_t length;
    char32_t code = Decode(*ansiPage, ansi.data() + at, ansi.size() - at, &length);
    if (code == kUndefined)
      out.append(ansi, at, length);
    else if (code < 0x80)
      out += (char)UpperCase(code);
    else {
      // An upper case the page lacks leaves the character as it is.
      const std::string &upper = Encode(*ansiPage, UpperCase(code));
      out += upper == "?" ? ansi.substr(at, length) : upper;
    }
    at += length;
  }
  return out;
}

std::string SimAnsiToOem(const std::string &ansi) {
  EnsurePages();
  return ConvertText(*ansiPage, *oemPage, ansi.data(), ansi.size());
}

std::string SimOemToAnsi(const std::string &oem) {
  EnsurePages();
  return ConvertText(*oemPage, *ansiPage, oem.data(), oem.size());
}

bool SimOemCarries(const std::string &ansiCharacter) {
  return ansiCharacter == "?" || SimOemToAnsi(SimAnsiToOem(ansiCharacter)) == ansiCharacter;
}

std::u16string SimAnsiToUtf16(const std::string &ansi) {
  EnsurePages();
  std::u16string out;
  for (size_t at = 0; at < ansi.size();) {
    size_t length;
    char32_t code = Decode(*ansiPage, ansi.data() + at, ansi.size() - at, &length);
    if (code == kUndefined) code = 0xFFFD;
    if (code >= 0x10000) {
      out += (char16_t)(0xD800 + ((code - 0x10000) >> 10));
      out += (char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += (char16_t)code;
    }
    at += length;
  }
  return out;
}

std::string SimUtf16ToAnsi(const std::u16string &wide) {
  EnsurePages();
  std::string out;
  for (size_t at = 0; at < wide.size(); at++) {
    char32_t code = wide[at];
    if (code >= 0xD800 && code < 0xDC00 && at + 1 < wide.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (wide[at + 1] - 0xDC00);
      at++;
    }
    out += code < 0x80 ? std::string(1, (char)code) : Encode(*ansiPage, code);
  }
  return out;
}

BOOL CharToOemBuffA(LPCSTR src, LPSTR dest, DWORD length) {
  EnsurePages();
  return ConvertBuffer("CharToOemBuffA", *ansiPage, *oemPage, src, dest, length);
}

BOOL OemToCharBuffA(LPCSTR src, LPSTR dest, DWORD length) {
  EnsurePages();
  return ConvertBuffer("OemToCharBuffA", *oemPage, *ansiPage, src, dest, length);
}

// A question about the page, not a call that can fail: not logged.
BOOL IsDBCSLeadByte(BYTE byte) { return SimIsLeadByte(byte) ? TRUE : FALSE; }
