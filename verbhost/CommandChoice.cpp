#include "verbhost/CommandChoice.h"

#include <charconv>
#include <climits>

#include "platform/Utf8.h"
#include "verbhost/SuiteKeys.h"

namespace aurivo {

namespace {

struct Ranked {
  const LRegistrySubkey* candidate = nullptr;
  double value = 0.0;
};

// The two best of one kind; a candidate must beat a slot strictly.
struct TopTwo {
  Ranked best;
  Ranked second;

  void Offer(const LRegistrySubkey& candidate, double value) {
    if (value > best.value) {
      second = best;
      best = {&candidate, value};
    } else if (value > second.value) {
      second = {&candidate, value};
    }
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Text values end at an embedded NUL, as a zero-terminated read does.
std::string_view TextOf(const LRegistryValue& value) {
  const std::string_view text = value.data;
  return text.substr(0, text.find('\0'));
}

// An integer the way a C runtime's atoi reads it: blanks, a sign, digits,
// anything after ignored; 0 when there are none. Clamped to the int range.
int64_t LeadingInteger(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) value = int64_t{INT_MAX} + 1;  // keeps growing bounded
  }
  value = negative ? -value : value;
  return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : value);
}

// A decimal fraction, leading part only; written with "%.8f", read without
// regard to the locale (a file manager's locale may use a decimal comma).
double LeadingFraction(std::string_view text) {
  text = SkipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? value : 0.0;
}

// The number `name` holds, when the candidate has it as text.
bool NumberValue(const LRegistrySubkey& candidate, std::string_view name, bool fraction, double* value) {
  if (!candidate.key) return false;
  const LRegistryValue* stored = FindRegistryValue(*candidate.key, name);
  if (!stored || stored->type != LRegistryValueType::kText) return false;
  const std::string_view text = TextOf(*stored);
  *value = fraction ? LeadingFraction(text) : static_cast<double>(LeadingInteger(text));
  return true;
}

// Reads a text field of a command: false when it is missing, binary or too
// long for the field (or, when `required`, empty).
bool ReadField(const LRegistryKeyRecord& key, std::string_view name, bool required, std::string* field) {
  field->clear();
  const LRegistryValue* stored = FindRegistryValue(key, name);
  if (!stored) return !required;
  if (stored->type != LRegistryValueType::kText) return false;
  const std::string_view text = TextOf(*stored);
  if (Utf16Length(text) > kCommandFieldUnits) return false;
  field->assign(text);
  return !required || !field->empty();
}

// A key exists when it, or a key below it, was written.
bool KeyExists(const LRegistryDocument& document, std::string_view path) {
  for (const LRegistryKeyRecord& record : document)
    if (IsRegistryPathAtOrBelow(record.path, path)) return true;
  return false;
}

bool ReadCandidate(const LRegistrySubkey& candidate, bool installed, LVerbCommand* command) {
  *command = {};
  if (!candidate.key) return false;
  const LRegistryKeyRecord& key = *candidate.key;
  command->verb = candidate.name;
  const bool read = installed ? ReadField(key, kSuiteTextValue, true, &command->text) &&
                                    ReadField(key, kSuitePathValue, true, &command->path) &&
                                    ReadField(key, kSuiteParamValue, false, &command->parameters)
                              : ReadField(key, kSuiteTextValue, true, &command->text) &&
                                    ReadField(key, kSuiteExtAppValue, true, &command->parameters);
  if (!read) *command = {};
  return read;
}

}  // namespace

std::string ExtensionOfPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);  // a folder's name
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string ExtensionKeyPath(std::string_view extension) {
  if (extension.empty() || extension.find('\\') != std::string_view::npos) return {};
  std::string key(kSuiteExtensionsKey);
  key += '\\';
  key += extension;
  return IsValidRegistryKeyPath(key) ? key : std::string();
}

bool ChooseCommand(const LRegistryDocument& document, std::string_view extensionKey, LCommandRank rank,
                   LVerbCommand* command) {
  *command = {};
  const std::vector<LRegistrySubkey> candidates = RegistrySubkeys(document, extensionKey);
  TopTwo installed;
  for (const LRegistrySubkey& candidate : candidates) {
    double value;
    if (NumberValue(candidate, kSuiteInstallValue, false, &value)) installed.Offer(candidate, value);
  }
  // Suggestions only count when the installed programs leave room for one.
  const bool needSuggestion = rank == LCommandRank::kFirst ? !installed.best.candidate : !installed.second.candidate;
  if (!needSuggestion) {
    const Ranked& wanted = rank == LCommandRank::kFirst ? installed.best : installed.second;
    return ReadCandidate(*wanted.candidate, true, command);
  }
  TopTwo suggested;
  for (const LRegistrySubkey& candidate : candidates) {
    double value;
    // A candidate with "Install" is of the installed kind, whatever else it holds.
    if (NumberValue(candidate, kSuiteInstallValue, false, &value)) continue;
    if (NumberValue(candidate, kSuitePriorityValue, true, &value)) suggested.Offer(candidate, value);
  }
  // The first command and a second command beside one installed program
  // take the best suggestion; a second command without any the runner-up.
  const bool runnerUp = rank == LCommandRank::kSecond && !installed.best.candidate;
  const Ranked& wanted = runnerUp ? suggested.second : suggested.best;
  return wanted.candidate && ReadCandidate(*wanted.candidate, false, command);
}

LVerbCommand FindCommand(const LRegistryDocument& document, const std::vector<std::string>& paths,
                         LCommandRank rank) {
  LVerbCommand command;
  for (const std::string& path : paths) {
    const std::string key = ExtensionKeyPath(ExtensionOfPath(path));
    if (key.empty() || !KeyExists(document, key)) continue;
    (void)ChooseCommand(document, key, rank, &command);
    return command;  // the first item with a key decides, even when it offers nothing
  }
  return command;
}

std::string SuiteProgramPath(const LRegistryDocument& document) {
  std::string path;
  for (const LRegistrySubkey& program : RegistrySubkeys(document, kSuiteProgramsKey)) {
    double built;
    if (!NumberValue(program, kSuiteBuiltValue, false, &built) || built <= 0) continue;
    std::string candidate;
    if (ReadField(*program.key, kSuitePathValue, true, &candidate)) path = std::move(candidate);
  }
  return path;
}

bool SplitParameters(std::string_view text, std::vector<std::string>* arguments) {
  arguments->clear();
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && IsBlank(c)) {
      if (inArgument) arguments->push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current.push_back(c);
      inArgument = true;
    }
  }
  if (quoted) {
    arguments->clear();
    return false;
  }
  if (inArgument) arguments->push_back(std::move(current));
  return true;
}

std::vector<std::vector<std::string>> CommandStarts(const LRegistryDocument& document, const LVerbCommand& command,
                                                    const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> starts;
  if (!command.Shown()) return starts;
  std::string program = command.path;
  std::string parameters = command.parameters;
  if (program.empty()) {
    parameters = std::string(kExtFindOption) + " " + command.parameters;
    program = SuiteProgramPath(document);
    if (program.empty()) return starts;
  }
  std::vector<std::string> split;
  if (!SplitParameters(parameters, &split)) return starts;
  for (const std::string& path : paths) {
    const std::string key = ExtensionKeyPath(ExtensionOfPath(path));
    if (key.empty()) continue;
    if (!KeyExists(document, key + "\\" + command.verb)) continue;
    std::vector<std::string> arguments;
    arguments.reserve(split.size() + 2);
    arguments.push_back(program);
    arguments.insert(arguments.end(), split.begin(), split.end());
    arguments.push_back(path);
    starts.push_back(std::move(arguments));
  }
  return starts;
}

}  // namespace aurivo
