// Reading a program's command line against a table of its options, for
// namelor-cli and lorim-sim alike. Each option is one line of the table: its
// names, the text shown when its value is missing or cannot be used, and what
// it does with the value:
//
//   table.Value("--model", "--model: ожидается 0..3", NumberInto(o.model, 0, 3))
//        .Flag("-q --quiet", o.quiet);
//
// A value follows its option as the next argument or as "--name=VALUE".
// Arguments that are not options, and every argument after "--", are
// positional. A lone "-" is positional too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace namelor {

// A whole number in [lo, hi] written in `base`: the whole text and nothing
// else (no blanks, no "+", no "0x").
std::optional<long> WholeNumber(std::string_view text, long lo, long hi, int base = 10);

class OptionTable {
 public:
  // The error text for an argument that looks like an option but is none of
  // the table (or a switch given "=VALUE").
  using UnknownText = std::function<std::string(const std::string& argument)>;
  explicit OptionTable(UnknownText unknown);

  // `names` are separated by blanks: "-o --output". A handler returns false
  // when the value cannot be used; the option's `error` is then the message.

  // A switch that sets `target`.
  OptionTable& Flag(const std::string& names, bool& target);
  // A switch that may refuse (e.g. one that excludes another).
  OptionTable& Flag(const std::string& names, std::string error, std::function<bool()> apply);
  // An option that needs a value; a missing value shows `error`.
  OptionTable& Value(const std::string& names, std::string error, std::function<bool(const std::string&)> apply);
  // A switch that may carry a value, as "--name=VALUE" only.
  OptionTable& OptionalValue(const std::string& names, std::string error,
                             std::function<bool(const std::optional<std::string>&)> apply);
  // An option that ends the reading at once (--help): what follows is not looked at.
  OptionTable& Stop(const std::string& names, std::function<void()> apply);
  // The option added last may be given once only; a second one shows `error`.
  OptionTable& Once(std::string error);

  // Reads `args` (without the program name) in order, calling the handlers.
  // On failure: false, `error` says why, and reading stopped at the argument
  // that failed.
  bool Parse(const std::vector<std::string>& args, std::vector<std::string>& positional, std::string& error) const;

 private:
  enum class Takes { Nothing, Value, OptionalValue, Stop };
  struct Option {
    std::vector<std::string> names;
    Takes takes;
    std::string error;
    std::string onceError;  // empty: may repeat
    std::function<bool(const std::optional<std::string>&)> apply;
  };
  OptionTable& Add(const std::string& names, Takes takes, std::string error,
                   std::function<bool(const std::optional<std::string>&)> apply);
  const Option* Find(const std::string& name) const;

  UnknownText unknown_;
  std::vector<Option> options_;
};

// Handlers for the usual values.

// A whole number in [lo, hi] stored into `target` (an integer, an enum or an optional of one).
template <typename T>
std::function<bool(const std::string&)> NumberInto(T& target, long lo, long hi, int base = 10) {
  return [&target, lo, hi, base](const std::string& text) {
    const auto n = WholeNumber(text, lo, hi, base);
    if (n) target = static_cast<T>(*n);
    return n.has_value();
  };
}

// A text that must not be empty (a file, a device), stored into `target`.
template <typename T>
std::function<bool(const std::string&)> TextInto(T& target) {
  return [&target](const std::string& text) {
    if (text.empty()) return false;
    target = text;
    return true;
  };
}

// One of the given words, stored as the value beside it:
//   ChoiceInto<int>(o.protocol, {{"trad", 0}, {"ft12", 1}})
template <typename V, typename T>
std::function<bool(const std::string&)> ChoiceInto(T& target, std::vector<std::pair<std::string, V>> choices) {
  return [&target, choices = std::move(choices)](const std::string& text) {
    for (const auto& [word, value] : choices)
      if (word == text) {
        target = value;
        return true;
      }
    return false;
  };
}

}  // namespace namelor
