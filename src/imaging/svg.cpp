// SVG and AVIF sizes: neither format is decoded, but both say their size in their markup or
// boxes.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

// A lenient XML token reader that only goes as far as the first start element named "svg":
// prologue, comments, doctype and other elements are skipped; unknown entities, unquoted
// attribute values and unclosed elements are tolerated.
class SVGReader {
 public:
  explicit SVGReader(std::string_view data) : d_(data) {}

  struct Attribute {
    std::string name;  // lower-cased local name
    std::string value;
  };

  // The attributes of the first "svg" element; ErrNoSVGSize when the input ends first.
  Result<std::vector<Attribute>> FindSVG() {
    // Text between tags is passed over by looking for the next '<'. Nesting is not tracked, so an
    // "svg" inside other elements is found as well.
    for (;;) {
      size_t lt = d_.find('<', pos_);
      if (lt == std::string_view::npos) return Fail(ErrNoSVGSize);
      pos_ = lt + 1;
      if (pos_ >= d_.size()) return Fail(ErrNoSVGSize);
      char c = d_[pos_];
      if (c == '?') {
        if (!SkipPast("?>")) return Fail(ErrNoSVGSize);
      } else if (c == '!') {
        // Comments and CDATA sections may hold '<', '>' and quotes as plain text, so they are told
        // apart before SkipDeclaration, which gives those characters a meaning. An "<svg" inside a
        // comment is therefore not taken for the element.
        if (d_.substr(pos_).starts_with("!--")) {
          if (!SkipPast("-->")) return Fail(ErrNoSVGSize);
        } else if (d_.substr(pos_).starts_with("![CDATA[")) {
          if (!SkipPast("]]>")) return Fail(ErrNoSVGSize);
        } else if (!SkipDeclaration()) {
          return Fail(ErrNoSVGSize);
        }
      } else if (c == '/') {
        if (!SkipPast(">")) return Fail(ErrNoSVGSize);
      } else {
        auto element = StartElement();
        // A syntax error in an element before the "svg" one ends the search too.
        if (!element) return Fail(element.error());
        if (element->is_svg) return std::move(element->attributes);
      }
    }
  }

 private:
  struct Element {
    bool is_svg = false;
    std::vector<Attribute> attributes;
  };

  static bool NameStart(unsigned char c) {
    // Bytes from 0x80 up all count as name characters, so UTF-8 names pass without being decoded.
    // The parameter is unsigned because a plain char may be negative there.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
  }
  static bool NameChar(unsigned char c) {
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Leaves pos_ just after `end`, or where it was when `end` does not occur.
  bool SkipPast(std::string_view end) {
    size_t at = d_.find(end, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + end.size();
    return true;
  }

  // <!DOCTYPE ...> and other declarations, with quoted texts and an internal subset in [].
  bool SkipDeclaration() {
    // Counts open brackets, because a '>' inside the internal subset closes an inner declaration
    // and not this one. In <!DOCTYPE svg [<!ENTITY a "x>y">]> the first '>' is jumped over with
    // its quoted text, the second is met at depth 1, and the third ends the declaration.
    int depth = 0;
    while (pos_ < d_.size()) {
      char c = d_[pos_++];
      if (c == '"' || c == '\'') {
        size_t close = d_.find(c, pos_);
        if (close == std::string_view::npos) return false;
        pos_ = close + 1;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        return true;
      }
    }
    return false;
  }

  void SkipSpace() {
    while (pos_ < d_.size() && Space(d_[pos_])) ++pos_;
  }

  // Returns an empty view and stays in place when the next byte is no name character. The first
  // byte may be a digit, which lets StartElement read bare values such as 100 with it.
  std::string_view Name() {
    size_t start = pos_;
    while (pos_ < d_.size() && NameChar(static_cast<unsigned char>(d_[pos_]))) ++pos_;
    return d_.substr(start, pos_ - start);
  }

  static std::string LocalName(std::string_view name) {
    // Drops the namespace prefix: "svg:SVG" becomes "svg". Lower-casing is why SVGSize compares
    // with "viewbox".
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return ToLower(name);
  }

  Error SyntaxError(std::string_view what) const {
    return Errorf("reading svg: syntax error at byte {}: {}", pos_, what);
  }

  Result<Element> StartElement() {
    // Needs pos_ on the byte after '<' and inside the input, which FindSVG has checked. On success
    // pos_ ends up just after the closing '>'. Input that ends early gives ErrNoSVGSize, and an
    // unexpected byte gives a syntax error.
    if (!NameStart(static_cast<unsigned char>(d_[pos_]))) {
      return Fail(SyntaxError("expected element name after <"));
    }
    Element element;
    element.is_svg = LocalName(Name()) == "svg";
    for (;;) {
      SkipSpace();
      if (pos_ >= d_.size()) return Fail(ErrNoSVGSize);
      char c = d_[pos_];
      if (c == '>') {
        ++pos_;
        return element;
      }
      if (c == '/') {
        ++pos_;
        if (pos_ >= d_.size()) return Fail(ErrNoSVGSize);
        if (d_[pos_] != '>') return Fail(SyntaxError("expected /> in element"));
        ++pos_;
        return element;
      }
      if (!NameStart(static_cast<unsigned char>(c))) {
        return Fail(SyntaxError("expected attribute name in element"));
      }
      Attribute attribute;
      std::string_view name = Name();
      attribute.name = LocalName(name);
      SkipSpace();
      if (pos_ >= d_.size()) return Fail(ErrNoSVGSize);
      if (d_[pos_] != '=') {
        // An attribute without a value stands for itself.
        attribute.value = std::string(name);
      } else {
        ++pos_;
        SkipSpace();
        if (pos_ >= d_.size()) return Fail(ErrNoSVGSize);
        char quote = d_[pos_];
        if (quote == '"' || quote == '\'') {
          // Only the same quote closes the value, so the other kind may stand inside it.
          // References are resolved after the end is found; a &quot; therefore does not close the
          // value.
          size_t close = d_.find(quote, pos_ + 1);
          if (close == std::string_view::npos) return Fail(ErrNoSVGSize);
          attribute.value = Unescape(d_.substr(pos_ + 1, close - pos_ - 1));
          pos_ = close + 1;
        } else {
          std::string_view bare = Name();
          if (bare.empty()) {
            if (pos_ >= d_.size()) return Fail(ErrNoSVGSize);
            return Fail(SyntaxError("unquoted or missing attribute value in element"));
          }
          attribute.value = std::string(bare);
        }
      }
      // Attributes of other elements are parsed all the same, since a quoted value may contain
      // '>', but they are not kept.
      if (element.is_svg) element.attributes.push_back(std::move(attribute));
    }
  }

  // The predefined and numeric character references; unknown entities stay as written.
  static std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
      // A reference has its ';' at most 12 bytes after the '&'; the longest plain form,
      // &#x10ffff;, has it 9 bytes after. Otherwise the '&' is ordinary text.
      if (semi == std::string_view::npos || semi - i > 12) {
        out += text[i++];
        continue;
      }
      std::string_view ref = text.substr(i + 1, semi - i - 1);
      std::optional<char32_t> rune;
      if (ref == "lt") rune = '<';
      if (ref == "gt") rune = '>';
      if (ref == "amp") rune = '&';
      if (ref == "apos") rune = '\'';
      if (ref == "quot") rune = '"';
      if (ref.size() > 1 && ref[0] == '#') {
        bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        uint32_t n = 0;
        auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), n, hex ? 16 : 10);
        // The whole text must be digits: from_chars stops at the first other character, so &#12a;
        // fails on `end`. Too large a number fails on `ec` or on the limit, the last Unicode code
        // point. &#x41; gives 65, an 'A'.
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
            n <= 0x10ffff) {
          rune = n;
        }
      }
      // Only the '&' is copied and the scan goes on right after it, so in "&foo&lt;" the second
      // reference still becomes '<'.
      if (!rune) {
        out += text[i++];
        continue;
      }
      AppendRune(out, *rune);
      i = semi + 1;
    }
    return out;
  }

  std::string_view d_;
  size_t pos_ = 0;
};

// A decimal number in the usual floating-point syntax, limited to finite values that round into 32
// bits (larger ones are no usable size).
std::optional<double> ParseNumber(std::string_view text) {
  // from_chars takes no leading plus, so it is removed here. Without the second check "+-5" would
  // then be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan". The bound keeps the conversion to an integer in Round
  // within range.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483647.0) return std::nullopt;
  return v;
}

// A length attribute: blanks around it removed, one trailing "px" cut off; anything that does
// not parse (a percentage, "em", "auto") counts as 0.
double Length(std::string_view text) {
  // Trimming comes first so that "px" is at the very end. Blanks between number and unit remain
  // and fail the parse: " 100px " is 100, "100 px" is 0.
  text = TrimSpace(text);
  if (text.ends_with("px")) text.remove_suffix(2);
  return ParseNumber(text).value_or(0);
}

int64_t Round(double v) { return static_cast<int64_t>(std::round(v)); }

}  // namespace

Result<Dimensions> SVGSize(std::string_view data) {
  SVGReader reader(data);
  auto attributes = reader.FindSVG();
  if (!attributes) return Fail(attributes.error());
  double width = 0, height = 0;
  std::string view_box;
  for (const auto& a : *attributes) {
    if (a.name == "width") width = Length(a.value);
    if (a.name == "height") height = Length(a.value);
    if (a.name == "viewbox") view_box = a.value;
  }
  // The attributes count only as a pair. With width="100%" the width is 0, and a viewBox of "0 0
  // 24 24" gives 24 x 24 whatever the height says.
  if (width > 0 && height > 0) return Dimensions{Round(width), Round(height)};
  // The pieces point into view_box, which must stay unchanged while they are used. A run of
  // separators counts as one, so "0,0 , 24 24" makes four pieces.
  std::vector<std::string_view> pieces;
  std::string_view rest = view_box;
  while (!rest.empty()) {
    auto [rune, n] = DecodeRune(rest);
    if (rune == ',' || IsSpace(rune)) {
      rest.remove_prefix(n);
      continue;
    }
    size_t len = 0;
    while (len < rest.size()) {
      auto [r, w] = DecodeRune(rest.substr(len));
      if (r == ',' || IsSpace(r)) break;
      len += w;
    }
    pieces.push_back(rest.substr(0, len));
    rest.remove_prefix(len);
  }
  if (pieces.size() == 4) {
    // The third and fourth numbers are width and height; the origin before them is not parsed.
    auto w = ParseNumber(pieces[2]), h = ParseNumber(pieces[3]);
    if (w && h && *w > 0 && *h > 0) return Dimensions{Round(*w), Round(*h)};
  }
  return Fail(ErrNoSVGSize);
}

namespace {

// Walks the ISO base media boxes of `range`, handing each box's type and payload to `visit`
// until it returns false or the range ends.
template <typename Visit>
void WalkBoxes(std::string_view range, Visit visit) {
  while (range.size() >= 8) {
    uint64_t size = BE32(range, 0);
    std::string_view type = range.substr(4, 4);
    uint64_t header = 8;
    // A size of 0 means the box runs to the end of the range; 1 means a 64-bit size follows the
    // type, making the header 16 bytes.
    if (size == 0) {
      size = range.size();
    } else if (size == 1) {
      if (range.size() < 16) return;
      size = BE64(range, 8);
      header = 16;
    }
    // Keeps size - header from wrapping below zero, and makes each round consume at least a
    // header, so the walk ends.
    if (size < header) return;
    // A box that claims more than there is gets what is left, so a file cut off inside a box can
    // still give its size.
    if (size > range.size()) size = range.size();
    if (!visit(type, range.substr(header, size - header))) return;
    range.remove_prefix(size);
  }
}

}  // namespace

Result<Dimensions> AVIFSize(std::string_view data) {
  // The walk goes down meta, iprp and ipco to the ispe properties. A file may describe several
  // images, such as a thumbnail or the tiles of a grid, so the largest area wins.
  uint64_t best_width = 0, best_height = 0;
  auto ipco = [&](std::string_view type, std::string_view payload) {
    if (type == "ispe" && payload.size() >= 12) {
      // Four bytes of version and flags come before the two 32-bit sizes. Their product fits 64
      // bits, and one with a zero side never beats the initial 0.
      uint64_t width = BE32(payload, 4), height = BE32(payload, 8);
      if (width * height > best_width * best_height) {
        best_width = width;
        best_height = height;
      }
    }
    return true;
  };
  auto iprp = [&](std::string_view type, std::string_view payload) {
    if (type == "ipco") WalkBoxes(payload, ipco);
    return true;
  };
  auto meta = [&](std::string_view type, std::string_view payload) {
    if (type == "iprp") WalkBoxes(payload, iprp);
    return true;
  };
  WalkBoxes(data, [&](std::string_view type, std::string_view payload) {
    if (type != "meta") return true;
    // Unlike iprp and ipco, meta has version and flags before its child boxes.
    if (payload.size() >= 4) payload.remove_prefix(4);
    WalkBoxes(payload, meta);
    // Stops at the first top-level meta box, whether or not it held a size.
    return false;
  });
  if (best_width == 0 || best_height == 0) return Fail(ErrNoAVIFSize);
  return Dimensions{static_cast<int64_t>(best_width), static_cast<int64_t>(best_height)};
}

}  // namespace tovik::imaging::internal
