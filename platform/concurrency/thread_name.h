#pragma once
// Thread names, as tools like top and gdb show them.

#include <string_view>

namespace concurrency {

// Names the calling thread (Linux keeps its first 15 bytes).
void name_current_thread(std::string_view name);

}  // namespace concurrency
