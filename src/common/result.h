// The value every fallible operation returns: the result, or one error text.
#pragma once

#include <string>
#include <tl/expected.hpp>

namespace halvern {

template <class T>
using Result = tl::expected<T, std::string>;

// Builds the failure side of a Result: `return fail("Prefix: " + detail);`
inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

}  // namespace halvern
