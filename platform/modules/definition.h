#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/modules/promise.h"
#include "platform/modules/values.h"

namespace platform::modules {

struct ArgumentSpec {
  std::string name;
  ArgumentType type;
};

// The elements a module definition is made of.
struct ModuleName {
  std::string name;
};

struct Events {
  std::vector<std::string> names;
};

// A function that receives a promise as its last argument and settles it.
struct AsyncFunction {
  std::string name;
  std::vector<ArgumentSpec> arguments;
  std::function<void(std::vector<ArgumentValue>&&, Promise)> body;
};

// A function whose result is returned to the bundle directly.
struct SyncFunction {
  std::string name;
  std::vector<ArgumentSpec> arguments;
  std::function<OptionalEmpty(std::vector<ArgumentValue>&&)> body;
};

// Called once when the runtime destroys the module.
struct OnDestroy {
  std::function<void()> body;
};

using DefinitionElement = std::variant<ModuleName, Events, AsyncFunction, SyncFunction, OnDestroy>;
using ModuleDefinition = std::vector<DefinitionElement>;

namespace detail {

template <class T>
constexpr ArgumentType argumentTypeOf() {
  if constexpr (std::is_same_v<T, std::string>) {
    return ArgumentType::text;
  } else {
    static_assert(std::is_same_v<T, std::int64_t>, "arguments are std::string or std::int64_t");
    return ArgumentType::int64;
  }
}

template <class F>
struct CallSignature : CallSignature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallSignature<R (C::*)(A...) const> {
  using Result = R;
  using Arguments = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct CallSignature<R (C::*)(A...)> : CallSignature<R (C::*)(A...) const> {};

template <class Tuple, std::size_t... I>
std::vector<ArgumentSpec> argumentSpecs(const std::vector<std::string>& names,
                                        std::index_sequence<I...>) {
  return {ArgumentSpec{names.at(I), argumentTypeOf<std::tuple_element_t<I, Tuple>>()}...};
}

template <class Tuple, class F, class... Extra, std::size_t... I>
decltype(auto) applyConverted(F& body, std::vector<ArgumentValue>& values,
                              std::index_sequence<I...>, Extra&&... extra) {
  return body(std::get<std::tuple_element_t<I, Tuple>>(std::move(values[I]))...,
              std::forward<Extra>(extra)...);
}

}  // namespace detail

// An asynchronous function from a callable taking the typed arguments and then
// a Promise; `argumentNames` name the typed arguments, in order, for errors.
template <class F>
AsyncFunction makeAsyncFunction(std::string name, std::vector<std::string> argumentNames, F body) {
  using All = typename detail::CallSignature<F>::Arguments;
  constexpr std::size_t count = std::tuple_size_v<All> - 1;
  static_assert(std::is_same_v<std::tuple_element_t<count, All>, Promise>,
                "the last argument of an asynchronous function is its Promise");
  using Typed = decltype([]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<std::tuple_element_t<I, All>...>{};
  }(std::make_index_sequence<count>{}));
  auto specs = detail::argumentSpecs<Typed>(argumentNames, std::make_index_sequence<count>{});
  return AsyncFunction{
      std::move(name), std::move(specs),
      [body = std::move(body)](std::vector<ArgumentValue>&& values, Promise promise) mutable {
        detail::applyConverted<Typed>(body, values, std::make_index_sequence<count>{},
                                      std::move(promise));
      }};
}

// A synchronous function from a callable taking the typed arguments and
// returning an OptionalEmpty.
template <class F>
SyncFunction makeSyncFunction(std::string name, std::vector<std::string> argumentNames, F body) {
  using Typed = typename detail::CallSignature<F>::Arguments;
  constexpr std::size_t count = std::tuple_size_v<Typed>;
  auto specs = detail::argumentSpecs<Typed>(argumentNames, std::make_index_sequence<count>{});
  return SyncFunction{std::move(name), std::move(specs),
                      [body = std::move(body)](std::vector<ArgumentValue>&& values) mutable {
                        return OptionalEmpty(detail::applyConverted<Typed>(
                            body, values, std::make_index_sequence<count>{}));
                      }};
}

}  // namespace platform::modules
