/*
 * Reads one JSON object into an LJsonTree whose members keep their values as raw text, and looks
 * values up by path. LJsonTreeReader walks the text once with a single cursor: Object and Value
 * call each other for nested objects, while Array collects string and object elements and
 * otherwise passes over the whole array by bracket matching. Parse builds into a fresh tree and
 * takes it only when the reader reached the end of the text. Both Find overloads walk from the
 * top-level tree by member name and array index.
 */
#include "net/JsonTree.h"

#include "net/JsonValue.h"
#include "platform/Utf16.h"
#include "platform/Utf8.h"

namespace aurivo {

class LJsonTreeReader {
public:
  explicit LJsonTreeReader(std::string_view text) : text_(text) {}

  // Blanks may surround the object, but nothing else may follow it.
  bool Document(LJsonTree* tree) {
    SkipBlanks();
    if (!Object(tree, 0)) return false;
    SkipBlanks();
    return pos_ == text_.size();
  }

private:
  [[nodiscard]] bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }

  // At an opening quote: the raw characters up to the closing quote. A
  // backslash takes the next character with it, so "\\" before the closing
  // quote does not hide it.
  bool RawString(std::string* out) {
    const size_t start = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    if (pos_ >= text_.size()) return false;
    out->assign(text_.substr(start, pos_ - start));
    ++pos_;
    return true;
  }

  // From an opening bracket or brace to just past its match, skipping
  // strings; false when the text ends first.
  bool SkipBalanced() {
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        std::string ignored;
        if (!RawString(&ignored)) return false;
        continue;
      }
      ++pos_;
      if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && --depth == 0) {
        return true;  // the caller starts at an opening bracket, so depth is at least 1 here
      }
    }
    return false;
  }

  bool Object(LJsonTree* tree, size_t depth) {
    // depth counts object levels only: the top object is 0, and an array adds no level to the
    // objects inside it.
    if (depth >= kJsonTreeMaxDepth || !At('{')) return false;
    ++pos_;
    SkipBlanks();
    if (At('}')) return ++pos_, true;
    for (;;) {
      SkipBlanks();
      if (!At('"')) return false;
      LJsonTree::Member member;
      if (!RawString(&member.name)) return false;
      // Names longer than kJsonMaxNameBytes are cut with Utf8Prefix.
      member.name = std::string(Utf8Prefix(member.name, kJsonMaxNameBytes));
      SkipBlanks();
      if (!At(':')) return false;
      ++pos_;
      SkipBlanks();
      if (!Value(&member, depth)) return false;
      // Repeated names are all kept in document order; Find returns the first.
      tree->members_.push_back(std::move(member));
      SkipBlanks();
      if (At(',')) {
        ++pos_;
        continue;
      }
      if (At('}')) return ++pos_, true;
      return false;
    }
  }

  bool Value(LJsonTree::Member* member, size_t depth) {
    const size_t start = pos_;
    // A string's raw is set by RawString without its quotes; every other value's raw is its full
    // source text, set below.
    if (At('"')) return RawString(&member->raw);
    if (At('{')) {
      member->object = std::make_unique<LJsonTree>();
      if (!Object(member->object.get(), depth + 1)) return false;
    } else if (At('[')) {
      member->array = true;
      if (!Array(member, depth)) return false;
    } else {
      while (pos_ < text_.size() && !IsBareTokenEnd(text_[pos_])) ++pos_;
      if (pos_ == start) return false;
    }
    member->raw.assign(text_.substr(start, pos_ - start));
    return true;
  }

  static bool IsBareTokenEnd(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '}' || c == ']' || c == '\r' || c == '\n';
  }

  bool Array(LJsonTree::Member* member, size_t depth) {
    const size_t open = pos_;
    ++pos_;
    SkipBlanks();
    if (At('[')) {  // an array of arrays: raw text only
      pos_ = open;
      return SkipBalanced();
    }
    for (;;) {
      SkipBlanks();
      if (At(']')) return ++pos_, true;
      LJsonTree::Element element;
      const size_t start = pos_;
      if (At('"')) {
        if (!RawString(&element.raw)) return false;
      } else if (At('{')) {
        element.object = std::make_unique<LJsonTree>();
        if (!Object(element.object.get(), depth + 1)) return false;
        element.raw.assign(text_.substr(start, pos_ - start));
      } else {
        // Anything else ends the elements; the rest is passed over.
        pos_ = open;
        return SkipBalanced();
      }
      member->elements.push_back(std::move(element));
      SkipBlanks();
      // A comma before "]" is accepted, so ["a",] reads as one element.
      if (At(',')) ++pos_;
      else if (!At(']')) return false;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool LJsonTree::Parse(std::string_view text) {
  // Building into a local tree means a failed read never leaves a half-filled tree; on failure the
  // old members are dropped too.
  LJsonTree parsed;
  LJsonTreeReader reader(text);
  if (!reader.Document(&parsed)) {
    members_.clear();
    return false;
  }
  *this = std::move(parsed);
  return true;
}

bool LJsonTree::Find(std::string_view path, std::string* raw) const {
  const LJsonTree* tree = this;
  for (;;) {
    const size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    path = last ? std::string_view() : path.substr(slash + 1);

    bool indexed = false;
    size_t index = 0;
    if (!step.empty() && step.back() == ']') {
      const size_t open = step.rfind('[');
      // At least one digit must stand between the brackets: "a[]" fails, "a[3]" selects index 3.
      if (open == std::string_view::npos || open + 2 > step.size() - 1) return false;
      for (char c : step.substr(open + 1, step.size() - open - 2)) {
        // Checking before each multiplication keeps the index near 10^9 at most, far from size_t
        // overflow.
        if (c < '0' || c > '9' || index > 100000000) return false;
        index = index * 10 + static_cast<size_t>(c - '0');
      }
      indexed = true;
      step = step.substr(0, open);
    }

    const Member* found = nullptr;
    for (const Member& member : tree->members_) {
      // An empty step, as from "a//b" or a trailing "/", matches only a member with an empty name.
      if (member.name == step) {
        found = &member;
        break;
      }
    }
    if (!found) return false;
    const std::string* text = &found->raw;
    const LJsonTree* inner = found->object.get();
    if (indexed) {
      if (!found->array || index >= found->elements.size()) return false;
      text = &found->elements[index].raw;
      inner = found->elements[index].object.get();
    }
    if (last) {
      *raw = *text;
      return true;
    }
    // Going on past a value that is not an object, or past an array without an index, fails.
    if (!inner) return false;
    tree = inner;
  }
}

// Path and result pass through UTF-8; a missing path and an empty value both give an empty string.
std::u16string LJsonTree::Find(std::u16string_view path) const {
  std::string raw;
  if (!Find(std::string_view(Utf16ToUtf8(path)), &raw)) return {};
  const std::u16string wide = Utf8ToUtf16(raw);
  return std::u16string(Utf16Prefix(wide, kJsonTreeMaxWideResult));
}

}  // namespace aurivo
