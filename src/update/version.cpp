/*
 * Decides whether one version ranks above another by semver precedence. Newer reads both texts
 * into a Version and compares the parts: the three core numbers first, then the pre-release
 * identifiers. Numbers stay as digit text throughout, so their length has no limit.
 */
#include "update/version.hpp"

#include <vector>

#include "base/unicode.hpp"
#include "update/types.hpp"

namespace tovik::update {
namespace {

// The views point into the text given to Read, so a Version mustn't outlive it.
struct Version {
  std::string_view core[3];
  bool has_pre = false;
  std::vector<std::string_view> pre;
};

std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional sign and decimal digits.
bool Numeric(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return AllDigits(text);
}

// Compares two unsigned digit runs by value, whatever their length.
int CompareDigits(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // With leading zeros gone, the longer run is the larger number, and runs of equal length sort as
  // text the way they sort as numbers.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares two Numeric() texts by value.
int CompareNumbers(std::string_view a, std::string_view b) {
  bool neg_a = a.starts_with('-'), neg_b = b.starts_with('-');
  if (a.starts_with('+') || neg_a) a.remove_prefix(1);
  if (b.starts_with('+') || neg_b) b.remove_prefix(1);
  bool zero_a = a.find_first_not_of('0') == std::string_view::npos;
  bool zero_b = b.find_first_not_of('0') == std::string_view::npos;
  // A minus on zero is dropped, so "-0" equals "0".
  neg_a = neg_a && !zero_a;
  neg_b = neg_b && !zero_b;
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  int c = CompareDigits(a, b);
  return neg_a ? -c : c;
}

Result<Version> Read(std::string_view text) {
  text = TrimSpace(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata goes before the search for "-", since it may hold a dash itself: "2.0.1+a-b"
  // has no pre-release.
  text = text.substr(0, text.find('+'));
  auto bad = [text] { return Fail(Errorf("{}: {}", ErrNotSemver, Quote(text))); };

  Version v;
  auto dash = text.find('-');
  std::string_view core = text.substr(0, dash);
  if (dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    // "2.0.1-" is refused, but an empty identifier after a dot, as in "beta.", is kept.
    if (pre.empty()) return bad();
    v.has_pre = true;
    v.pre = SplitDots(pre);
  }
  auto parts = SplitDots(core);
  if (parts.size() != 3) return bad();
  for (size_t i = 0; i < 3; ++i) {
    if (!AllDigits(parts[i])) return bad();
    v.core[i] = parts[i];
  }
  return v;
}

int Compare(const Version& a, const Version& b) {
  for (size_t i = 0; i < 3; ++i) {
    if (int c = CompareDigits(a.core[i], b.core[i]); c != 0) return c;
  }
  // A version without a pre-release ranks above the same core with one: 2.0.2 is newer than
  // 2.0.2-beta.1.
  if (!a.has_pre) return b.has_pre ? 1 : 0;
  if (!b.has_pre) return -1;
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    std::string_view x = a.pre[i], y = b.pre[i];
    bool nx = Numeric(x), ny = Numeric(y);
    int c = 0;
    if (nx && ny) {
      c = CompareNumbers(x, y);
    } else if (nx != ny) {
      // A numeric identifier ranks below a textual one.
      c = nx ? -1 : 1;
    } else {
      c = x.compare(y);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // All shared identifiers are equal here, so the longer list wins: beta.1 is above beta.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() > b.pre.size() ? 1 : -1;
}

}  // namespace

Result<bool> Newer(std::string_view a, std::string_view b) {
  auto va = Read(a);
  if (!va) return Fail(va.error());
  auto vb = Read(b);
  if (!vb) return Fail(vb.error());
  return Compare(*va, *vb) > 0;
}

}  // namespace tovik::update
