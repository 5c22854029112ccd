#include "profile/ProfileText.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace profile {

namespace {

// A blank as the profile functions see one around a line, a name or a value.
bool IsLineBlank(wchar_t c) {
  WORD type = 0;
  return c == L'\x1A' || (GetStringTypeW(CT_CTYPE1, &c, 1, &type) != FALSE && (type & C1_SPACE) != 0);
}

// A character the profile functions take off the edge of a value unless it is
// quoted: any blank, control characters included, or a quote.
bool NeedsQuotes(wchar_t c) {
  WORD type = 0;
  return c == L'"' || c == L'\'' || c <= L' ' ||
         (GetStringTypeW(CT_CTYPE1, &c, 1, &type) != FALSE && (type & C1_SPACE) != 0);
}

bool IsLineBreak(wchar_t c) { return c == L'\r' || c == L'\n'; }

// The position of the first line break in `text` from `from` on; its size when
// there is none. Values run to millions of characters, so the common case, a
// character above both, is tested first.
std::size_t FindLineBreak(std::wstring_view text, std::size_t from) {
  const wchar_t* const begin = text.data();
  const wchar_t* const end = begin + text.size();
  const wchar_t* p = begin + from;
  while (p != end && (*p > L'\r' || !IsLineBreak(*p))) {
    ++p;
  }
  return static_cast<std::size_t>(p - begin);
}

std::wstring_view TrimLineBlanks(std::wstring_view text) {
  while (!text.empty() && IsLineBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsLineBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The profile functions keep names and values as C strings: a NUL ends them.
std::wstring_view UpToNul(std::wstring_view text) { return text.substr(0, text.find(L'\0')); }

// A value as the profile functions hand it out: one pair of matching quotes
// around it taken off.
std::wstring_view Unquoted(std::wstring_view value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

unsigned HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') {
    return static_cast<unsigned>(c - L'0');
  }
  return static_cast<unsigned>((c | 0x20) - L'a' + 10);
}

// Digits only, all of them, up to `limit`; nothing when empty, not all digits or
// above the limit.
std::optional<std::uint64_t> Magnitude(std::wstring_view digits, bool hex, std::uint64_t limit) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const wchar_t c : digits) {
    if (hex ? !IsHexDigit(c) : (c < L'0' || c > L'9')) {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + (hex ? HexValue(c) : static_cast<unsigned>(c - L'0'));
    if (value > limit) {
      return std::nullopt;
    }
  }
  return value;
}

std::int32_t FromBits(std::uint64_t bits) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

bool IsWholeName(std::wstring_view name) {
  return !name.empty() && !IsLineBlank(name.front()) && !IsLineBlank(name.back()) && name.front() != L'[' &&
         FindLineBreak(name, 0) == name.size() && name.find(L'\0') == std::wstring_view::npos;
}

constexpr std::wstring_view kEquals = L"=";
constexpr std::wstring_view kQuote = L"\"";
constexpr std::wstring_view kLineBreak = L"\r\n";
constexpr std::wstring_view kOpenBracket = L"[";
constexpr std::wstring_view kCloseBracket = L"]";

}  // namespace

bool SameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

TProfileText::TProfileText(std::wstring_view text) : text_(text) { Parse(); }

void TProfileText::Parse() {
  std::size_t pos = 0;
  while (pos < text_.size()) {
    Line line;
    line.begin = pos;
    pos = FindLineBreak(text_, pos);
    line.end = pos;
    while (pos < text_.size() && IsLineBreak(text_[pos])) {
      ++pos;
    }
    line.next = pos;
    const std::wstring_view content = TrimLineBlanks(text_.substr(line.begin, line.end - line.begin));
    if (content.empty()) {
      lines_.push_back(line);
      continue;
    }
    // The last "]" closes the name: "[a] ; [b]" names the section "a] ; [b".
    // Windows' own reader may take the first one; both agree on any header with
    // one "]".
    const std::size_t close = content.front() == L'[' ? content.rfind(L']') : std::wstring_view::npos;
    if (close != std::wstring_view::npos) {
      sections_.push_back({UpToNul(TrimLineBlanks(content.substr(1, close - 1))), lines_.size(), {}});
      lines_.push_back(line);
      continue;
    }
    const std::size_t equals = content.find(L'=');
    line.name = UpToNul(TrimLineBlanks(content.substr(0, equals)));
    if (equals != std::wstring_view::npos) {
      line.value = Unquoted(UpToNul(TrimLineBlanks(content.substr(equals + 1))));
    }
    // Keys before the first section belong to none that a name can find.
    if (!sections_.empty()) {
      Section& section = sections_.back();
      section.lastFilled = lines_.size();
      section.keys.push_back(lines_.size());
    }
    lines_.push_back(line);
  }
}

const TProfileText::Section* TProfileText::FindSection(std::wstring_view name) const {
  const auto section = std::find_if(sections_.begin(), sections_.end(),
                                    [&](const Section& s) { return SameName(s.name, name); });
  return section != sections_.end() ? &*section : nullptr;
}

const TProfileText::Line* TProfileText::FindKey(const Section& section, std::wstring_view ident) const {
  const auto key = std::find_if(section.keys.begin(), section.keys.end(),
                                [&](std::size_t line) { return SameName(lines_[line].name, ident); });
  return key != section.keys.end() ? &lines_[*key] : nullptr;
}

std::optional<std::wstring_view> TProfileText::Value(std::wstring_view section,
                                                     std::wstring_view ident) const {
  const Section* found = FindSection(section);
  const Line* key = found != nullptr ? FindKey(*found, ident) : nullptr;
  return key != nullptr ? key->value : std::nullopt;
}

void TProfileText::AppendWith(const std::vector<TProfileValue>& values,
                              std::vector<std::wstring_view>& pieces) const {
  // Where each value goes: into a line it replaces, after the last filled line
  // of its section, or into a section added at the end.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> replacing(lines_.size(), kNone);
  std::vector<std::vector<std::size_t>> addedAfter(lines_.size());
  std::vector<std::pair<std::wstring_view, std::vector<std::size_t>>> addedSections;
  for (std::size_t v = 0; v < values.size(); ++v) {
    const TProfileValue& value = values[v];
    const Section* section = FindSection(value.section);
    if (section == nullptr) {
      auto added = std::find_if(addedSections.begin(), addedSections.end(),
                                [&](const auto& s) { return SameName(s.first, value.section); });
      if (added == addedSections.end()) {
        added = addedSections.insert(addedSections.end(), {value.section, {}});
      }
      added->second.push_back(v);
      continue;
    }
    const Line* key = FindKey(*section, value.ident);
    if (key != nullptr) {
      replacing[static_cast<std::size_t>(key - lines_.data())] = v;
    } else {
      addedAfter[section->lastFilled].push_back(v);
    }
  }

  // As ProfileValueToWrite writes it, without a copy of the value.
  const auto addKey = [&](std::wstring_view name, std::wstring_view value) {
    pieces.insert(pieces.end(), {name, kEquals});
    if (ProfileValueNeedsQuotes(value)) {
      pieces.insert(pieces.end(), {kQuote, value, kQuote});
    } else {
      pieces.push_back(value);
    }
  };
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const std::wstring_view own = text_.substr(line.begin, line.end - line.begin);
    if (replacing[i] != kNone && line.value != values[replacing[i]].value) {
      addKey(line.name, values[replacing[i]].value);
    } else {
      pieces.push_back(own);
    }
    std::wstring_view lineBreaks = text_.substr(line.end, line.next - line.end);
    if (!addedAfter[i].empty()) {
      // Added keys follow the line's own break, before any blank lines.
      const std::size_t ownBreak =
          lineBreaks.starts_with(L"\r\n") ? 2 : std::min<std::size_t>(lineBreaks.size(), 1);
      pieces.push_back(ownBreak > 0 ? lineBreaks.substr(0, ownBreak) : kLineBreak);
      lineBreaks.remove_prefix(ownBreak);
      for (const std::size_t v : addedAfter[i]) {
        addKey(values[v].ident, values[v].value);
        pieces.push_back(kLineBreak);
      }
    }
    pieces.push_back(lineBreaks);
  }
  // An added section starts on a line of its own.
  if (!addedSections.empty() && !lines_.empty() && lines_.back().next == lines_.back().end &&
      addedAfter.back().empty()) {
    pieces.push_back(kLineBreak);
  }
  for (const auto& [name, added] : addedSections) {
    pieces.insert(pieces.end(), {kOpenBracket, name, kCloseBracket, kLineBreak});
    for (const std::size_t v : added) {
      addKey(values[v].ident, values[v].value);
      pieces.push_back(kLineBreak);
    }
  }
}

bool TProfileText::IsSectionName(std::wstring_view name) {
  return IsWholeName(name) && name.find(L']') == std::wstring_view::npos;
}

bool TProfileText::IsKeyName(std::wstring_view name) {
  return IsWholeName(name) && name.find(L'=') == std::wstring_view::npos;
}

bool TProfileText::IsWritableValue(std::wstring_view value) {
  return FindLineBreak(value, 0) == value.size() && value.find(L'\0') == std::wstring_view::npos;
}

bool ProfileValueNeedsQuotes(std::wstring_view value) {
  return !value.empty() && (NeedsQuotes(value.front()) || NeedsQuotes(value.back()));
}

std::wstring ProfileValueToWrite(std::wstring_view value) {
  if (ProfileValueNeedsQuotes(value)) {
    // The profile functions take off exactly one pair of surrounding quotes.
    return L"\"" + std::wstring(value) + L"\"";
  }
  return std::wstring(value);
}

std::optional<std::int32_t> ProfileInteger(std::wstring_view text) {
  constexpr std::uint64_t kHexLimit = 0xFFFFFFFFu;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    const auto value = Magnitude(text.substr(2), true, kHexLimit);
    return value ? std::optional(FromBits(*value)) : std::nullopt;
  }
  std::size_t i = 0;
  while (i < text.size() && text[i] == L' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
    negative = text[i] == L'-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    hex = true;
    i += 2;
  }
  const std::uint64_t limit = hex ? kHexLimit : (negative ? 0x80000000u : 0x7FFFFFFFu);
  const auto value = Magnitude(text.substr(i), hex, limit);
  if (!value) {
    return std::nullopt;
  }
  return FromBits(negative ? (0 - *value) : *value);
}

}  // namespace profile
