// A light JSON reader for small replies (token responses and the like): the
// members of the top-level object, their values kept as raw text, and lookup
// by path.
//
// Raw texts stand as they are in the document: string values without their
// quotes and with escapes not decoded; numbers, booleans and null as their
// literal; objects and arrays as their whole text, brackets included.
// Arrays hold objects and strings; an array of arrays is kept only as its
// raw text. Nesting deeper than kJsonTreeMaxDepth is refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

inline constexpr size_t kJsonTreeMaxDepth = 200;
// Wide lookups return at most this many UTF-16 units.
inline constexpr size_t kJsonTreeMaxWideResult = 259;

class LJsonTree {
public:
  struct Element {
    std::string raw;
    std::unique_ptr<LJsonTree> object;  // set when the element is an object
  };
  struct Member {
    std::string name;  // raw, at most kJsonMaxNameBytes bytes
    std::string raw;
    std::unique_ptr<LJsonTree> object;    // set for an object value
    std::vector<Element> elements;        // an array's objects and strings
    bool array = false;
  };

  // Reads a document whose top level is one object. False (and an empty
  // tree) for anything it cannot read.
  [[nodiscard]] bool Parse(std::string_view text);

  // Member names separated by "/"; "name[i]" selects element i (from 0) of
  // the array member `name`, and the path goes on inside that element.
  // Names compare byte for byte. False when the path does not exist.
  [[nodiscard]] bool Find(std::string_view path, std::string* raw) const;
  // The raw text cut to kJsonTreeMaxWideResult units; empty when missing.
  [[nodiscard]] std::u16string Find(std::u16string_view path) const;

  [[nodiscard]] const std::vector<Member>& Members() const { return members_; }

private:
  friend class LJsonTreeReader;
  std::vector<Member> members_;
};

}  // namespace aurivo
