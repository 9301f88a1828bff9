#pragma once
// The store's schema, one migration per version: migrations()[n] takes a
// store of version n to version n + 1.

#include <span>
#include <string_view>

namespace mail::store {

[[nodiscard]] std::span<const std::string_view> migrations();

}  // namespace mail::store
