// libFuzzer harness for both JSON readers. Any input either fails with a
// place inside the text, or parses to a tree that, written out again, parses
// to the same tree. The light tree reader must not crash on any input and
// must find what it lists.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "net/JsonTree.h"
#include "net/JsonValue.h"
#include "net/JsonWriter.h"
#include "FuzzTemplate.h"

namespace {

using aurivo::LJsonNumberKind;
using aurivo::LJsonType;
using aurivo::LJsonValue;

// Turns a parsed tree back into JSON text by recursing on each value's type. Integers and reals
// are written differently so the reparse keeps the same number kind, and object members carry
// their names, which Same compares too.
void Write(const LJsonValue& value, std::string* out) {
  switch (value.Type()) {
    case LJsonType::kNull: out->append("null"); break;
    case LJsonType::kBoolean: out->append(value.Boolean() ? "true" : "false"); break;
    case LJsonType::kString:
      out->push_back('"');
      aurivo::AppendJsonEscaped(out, value.Text());
      out->push_back('"');
      break;
    case LJsonType::kNumber:
      if (value.NumberKind() == LJsonNumberKind::kInteger) {
        out->append(std::to_string(value.Integer()));
      } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value.Real());
        std::string_view written(text);
        out->append(written);
        // %.17g prints a whole real without a fraction, so 3.0 comes out as "3". When the text is
        // all digits, ".0" is appended to give "3.0". Text such as "1e+20" or "0.5" already holds
        // another character and is left as written.
        if (written.find_first_not_of("0123456789") == std::string_view::npos) out->append(".0");
      }
      break;
    case LJsonType::kArray:
    case LJsonType::kObject: {
      const bool object = value.Type() == LJsonType::kObject;
      out->push_back(object ? '{' : '[');
      bool first = true;
      // Objects list their children through Members and arrays through Elements. Every child after
      // the first is preceded by a comma.
      for (const LJsonValue& child : object ? value.Members() : value.Elements()) {
        if (!first) out->push_back(',');
        first = false;
        if (object) {
          out->push_back('"');
          aurivo::AppendJsonEscaped(out, child.Name());
          out->append("\":");
        }
        Write(child, out);
      }
      out->push_back(object ? '}' : ']');
      break;
    }
    // A successful parse is expected never to yield kUnset. The negated string literal is always
    // false, so reaching this case fails the check and prints the quoted text.
    case LJsonType::kUnset: AURIVO_FUZZ_CHECK(!"an unset value in a parsed tree"); break;
  }
}

// Structural equality of two trees. Type, number kind and name are compared at every node, then
// the content that the type carries, recursing through children in order.
bool Same(const LJsonValue& a, const LJsonValue& b) {
  if (a.Type() != b.Type() || a.NumberKind() != b.NumberKind() || a.Name() != b.Name()) return false;
  switch (a.Type()) {
    case LJsonType::kBoolean: return a.Boolean() == b.Boolean();
    case LJsonType::kString: return a.Text() == b.Text();
    case LJsonType::kNumber:
      if (a.NumberKind() == LJsonNumberKind::kInteger) return a.Integer() == b.Integer();
      // NaN never compares equal to itself, so two NaNs count as the same. Otherwise plain ==,
      // under which 0.0 and -0.0 also match.
      return (std::isnan(a.Real()) && std::isnan(b.Real())) || a.Real() == b.Real();
    case LJsonType::kArray:
    case LJsonType::kObject: {
      const auto x = a.Type() == LJsonType::kArray ? a.Elements() : a.Members();
      const auto y = b.Type() == LJsonType::kArray ? b.Elements() : b.Members();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!Same(x[i], y[i])) return false;
      return true;
    }
    // Null and unset values carry nothing beyond the fields already compared.
    default: return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  LJsonValue value;
  std::string error;
  if (value.Parse(text, nullptr, &error) == aurivo::kJsonOk) {
    std::string written;
    Write(value, &written);
    LJsonValue again;
    std::string againError;
    // On a failed reparse or a changed tree, both the written text and the second parse's error go
    // to stderr before aborting, so the finding shows what was produced.
    if (again.Parse(std::string_view(written), nullptr, &againError) != aurivo::kJsonOk || !Same(value, again)) {
      std::fprintf(stderr, "written: %s\n%s\n", written.c_str(), againError.c_str());
      std::abort();
    }
  } else {
    // A failed parse must put a message starting with "Error near(" into `error`. rfind at
    // position 0 is a prefix test.
    AURIVO_FUZZ_CHECK(error.rfind("Error near(", 0) == 0);
  }

  aurivo::LJsonTree tree;
  if (tree.Parse(text)) {
    for (const aurivo::LJsonTree::Member& member : tree.Members()) {
      std::string raw;
      // Each listed member must be found again by its own name. Names holding '/', '[' or ']' are
      // exempt, because Find reads those characters as path steps, as the "[0]/a" probe below uses
      // them.
      AURIVO_FUZZ_CHECK(tree.Find(member.name, &raw) || member.name.find_first_of("/[]") != std::string::npos);
      // Probes a nested path into the first element. The result is ignored; the lookup only has to
      // return without crashing.
      if (!member.elements.empty()) (void)tree.Find(member.name + "[0]/a", &raw);
    }
  }
  return 0;
}
