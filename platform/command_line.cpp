/*
 * Matches command-line arguments against a table of options and runs the handler of each option
 * found. The chained calls fill the table through Add, which gives the differing handlers one
 * common signature; Parse then looks up each option with Find and calls its handler at once.
 * Handlers before a failing argument have therefore already taken effect when Parse returns false.
 */
#include "platform/command_line.h"

#include <charconv>
#include <sstream>

namespace namelor {

std::optional<long> WholeNumber(std::string_view text, long lo, long hi, int base) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading '-' but no '+', blanks or base prefix; a sign
  // where no number below zero is taken ("-0") is refused as well.
  if (text.empty() || (lo >= 0 && text.front() == '-')) return std::nullopt;
  const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
  // Overflow of long shows up in ec, and a stop before the end means trailing characters, as in
  // "12x".
  if (ec != std::errc() || stop != end || value < lo || value > hi) return std::nullopt;
  return value;
}

OptionTable::OptionTable(UnknownText unknown) : unknown_(std::move(unknown)) {}

OptionTable& OptionTable::Add(const std::string& names, Takes takes, std::string error,
                              std::function<bool(const std::optional<std::string>&)> apply) {
  Option option{{}, takes, std::move(error), {}, std::move(apply)};
  std::istringstream in(names);
  for (std::string name; in >> name;) option.names.push_back(name);
  options_.push_back(std::move(option));
  return *this;
}

OptionTable& OptionTable::Flag(const std::string& names, bool& target) {
  // The assignment yields true, which also tells Parse that the switch was accepted.
  return Add(names, Takes::Nothing, {}, [&target](const std::optional<std::string>&) { return target = true; });
}

OptionTable& OptionTable::Flag(const std::string& names, std::string error, std::function<bool()> apply) {
  return Add(names, Takes::Nothing, std::move(error),
             [apply = std::move(apply)](const std::optional<std::string>&) { return apply(); });
}

OptionTable& OptionTable::Value(const std::string& names, std::string error,
                                std::function<bool(const std::string&)> apply) {
  // The dereference relies on Parse, which fills in a value or fails before it calls a handler of
  // this kind.
  return Add(names, Takes::Value, std::move(error),
             [apply = std::move(apply)](const std::optional<std::string>& value) { return apply(*value); });
}

OptionTable& OptionTable::OptionalValue(const std::string& names, std::string error,
                                        std::function<bool(const std::optional<std::string>&)> apply) {
  return Add(names, Takes::OptionalValue, std::move(error), std::move(apply));
}

OptionTable& OptionTable::Stop(const std::string& names, std::function<void()> apply) {
  return Add(names, Takes::Stop, {}, [apply = std::move(apply)](const std::optional<std::string>&) {
    apply();
    return true;
  });
}

OptionTable& OptionTable::Once(std::string error) {
  // Applies to the last option in the table, so it must directly follow the call that added it.
  if (!options_.empty()) options_.back().onceError = std::move(error);
  return *this;
}

const OptionTable::Option* OptionTable::Find(const std::string& name) const {
  for (const Option& option : options_)
    for (const std::string& n : option.names)
      if (n == name) return &option;
  return nullptr;
}

bool OptionTable::Parse(const std::vector<std::string>& args, std::vector<std::string>& positional,
                        std::string& error) const {
  // Holds options rather than spellings, so two names of one option count as a repeat.
  std::vector<const Option*> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return true;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first "=" splits, so "--a=b=c" carries "b=c"; "-o=x" is looked up whole as a name.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const Option* option = Find(name);
    if (!option || (value && (option->takes == Takes::Nothing || option->takes == Takes::Stop))) {
      error = unknown_(arg);
      return false;
    }
    if (option->takes == Takes::Value && !value) {
      if (i + 1 >= args.size()) {
        error = option->error;
        return false;
      }
      // The next argument is taken as it stands, even "--" or one starting with a dash, and the
      // increment keeps the loop from reading it again.
      value = args[++i];
    }
    if (!option->onceError.empty()) {
      for (const Option* s : seen)
        if (s == option) {
          error = option->onceError;
          return false;
        }
      seen.push_back(option);
    }
    if (!option->apply(value)) {
      error = option->error;
      return false;
    }
    if (option->takes == Takes::Stop) return true;
  }
  return true;
}

}  // namespace namelor
