#pragma once
// A bound on the work litehtml's layout actually does.
//
// Tables lay their cells out several times (narrowest, widest, then for
// real) and boxes sized to their content lay out their content again, so
// nesting multiplies the work; an estimate from the markup's shape cannot
// tell a real newsletter (tables ten deep, a few hundred boxes) from a
// hostile page. Instead every block box litehtml lays out counts one step,
// each time it is laid out; a layout that passes the budget is stopped
// (LayoutBudgetExceeded is thrown through litehtml, and the page is dropped).

#include <litehtml.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace zarn_web {

struct LayoutBudget {
  std::uint64_t max_steps = 0;  // 0: no bound
  std::uint64_t steps = 0;      // of the layout in progress, or the last one
};

class LayoutBudgetExceeded : public std::runtime_error {
 public:
  LayoutBudgetExceeded() : std::runtime_error("the page needs too much layout work") {}
};

// The element litehtml would make for `tag_name`, made to count its layouts
// against `budget`; nullptr for the elements that are left to litehtml
// (inline and special ones, whose layout their block does).
[[nodiscard]] std::shared_ptr<litehtml::element> counted_element(
    const litehtml::tchar_t* tag_name, const std::shared_ptr<litehtml::document>& doc,
    LayoutBudget& budget);

}  // namespace zarn_web
