// The order people expect for file names: "track 2" before "track 10".
//
// Runs of ASCII digits compare by value (leading zeros ignored; equal values
// put the shorter run first), every other character by its case-folded code
// point. When that finds no difference, the plain byte order decides, so the
// order is total and a sort is the same on every run.
#pragma once

#include <string>
#include <string_view>

namespace aurivo {

// < 0, 0 or > 0 as `a` sorts before, with or after `b` (UTF-8 texts; an
// invalid byte compares as its own value).
[[nodiscard]] int CompareLogical(std::string_view a, std::string_view b);

// The simple case folding used above: upper-case letters of the Latin,
// Greek and Cyrillic blocks to their lower-case forms; others unchanged.
[[nodiscard]] char32_t FoldCase(char32_t c);
// The text with every character folded as above (invalid bytes kept).
[[nodiscard]] std::string FoldText(std::string_view text);

}  // namespace aurivo
