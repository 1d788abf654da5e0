/*
 * Checks the values of one call against the declared arguments and turns them into the types that
 * the function body takes. Surplus values are refused first; then the declarations are walked in
 * order, each paired with the value at the same index. The first mismatch throws CallError, so the
 * caller gets either the full list or nothing. The text helpers serve the refusal messages.
 */
#include "platform/modules/argument_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/modules/module_instance.h"

namespace platform::modules {

namespace {

// The smallest double above every std::int64_t: 2^63.
constexpr double int64Bound = 9223372036854775808.0;

std::string numberText(double number) {
  if (std::isnan(number)) {
    return "NaN";
  }
  if (std::isinf(number)) {
    return number > 0 ? "Infinity" : "-Infinity";
  }
  char buffer[32];
  // Writes the shortest form that reads back as the same double, at most 24 characters, so the
  // buffer cannot run out and the error code is not checked.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  return std::string(buffer, end);
}

// What a value that does not convert is, for the refusal message.
std::string describe(const BundleValue& value) {
  struct Describe {
    std::string operator()(std::monostate) const { return "undefined"; }
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool) const { return "a boolean"; }
    std::string operator()(double) const { return "a number"; }
    std::string operator()(std::int64_t) const { return "a number"; }
    std::string operator()(const std::string&) const { return "a text"; }
  };
  return std::visit(Describe{}, value);
}

// Accepts a double when it holds a whole number in range: 3.0 gives 3, while 3.5 and 2^63 give
// nullopt. The range test has to precede the cast, which is undefined for a double that does not
// fit.
std::optional<std::int64_t> toInt64(const BundleValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return *integer;
  }
  if (const auto* number = std::get_if<double>(&value)) {
    // NaN fails both comparisons; the infinities fail one of them.
    if (*number >= -int64Bound && *number < int64Bound && std::trunc(*number) == *number) {
      return static_cast<std::int64_t>(*number);
    }
  }
  return std::nullopt;
}

// The start of a refusal message: "Module.function: argument N (name)". Built
// only when a call is refused, so that accepted calls allocate no text.
struct ArgumentName {
  // Views and a reference into the caller's data, so an ArgumentName must not outlive the call it
  // describes.
  std::string_view module;
  std::string_view function;
  std::size_t index;
  const ArgumentSpec& spec;

  std::string text() const {
    return std::string(module) + "." + std::string(function) + ": argument " +
           std::to_string(index + 1) + " (" + spec.name + ")";
  }
};

ArgumentValue convert(const ArgumentName& argument, BundleValue& value) {
  switch (argument.spec.type) {
    case ArgumentType::text:
      if (auto* text = std::get_if<std::string>(&value)) {
        // Leaves the string in the caller's list moved-from, so each value can be converted only
        // once.
        return std::move(*text);
      }
      throw CallError(argument.text() + " must be a text, got " + describe(value));
    case ArgumentType::int64:
      if (const auto integer = toInt64(value)) {
        return *integer;
      }
      // Shows the number itself, such as 1.5, where describe would just say "a number".
      if (const auto* number = std::get_if<double>(&value)) {
        throw CallError(argument.text() + " must be a 64-bit integer, got " + numberText(*number));
      }
      throw CallError(argument.text() + " must be a 64-bit integer, got " + describe(value));
  }
  // Reached when the type matches no case; without the throw, control would run off the end of a
  // function that must return a value.
  throw CallError(argument.text() + " has an unknown type");
}

}  // namespace

std::vector<ArgumentValue> convertArguments(std::string_view module, std::string_view function,
                                            const std::vector<ArgumentSpec>& specs,
                                            std::vector<BundleValue> values) {
  if (values.size() > specs.size()) {
    throw CallError(std::string(module) + "." + std::string(function) + " expects " +
                    std::to_string(specs.size()) +
                    (specs.size() == 1 ? " argument, got " : " arguments, got ") +
                    std::to_string(values.size()));
  }
  std::vector<ArgumentValue> converted;
  converted.reserve(specs.size());
  for (std::size_t index = 0; index < specs.size(); ++index) {
    const ArgumentName argument{module, function, index, specs[index]};
    // A value passed explicitly as undefined is not missing: it gets past this test and convert
    // refuses it.
    if (index >= values.size()) {
      throw CallError(argument.text() + " is missing");
    }
    converted.push_back(convert(argument, values[index]));
  }
  return converted;
}

}  // namespace platform::modules
