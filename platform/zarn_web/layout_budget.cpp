/*
 * Replaces litehtml's block-level elements with subclasses whose render() counts against a shared
 * LayoutBudget and throws LayoutBudgetExceeded once it is passed. counted_element picks the
 * litehtml base class by tag name, the template Counted adds the count to any base, and make
 * builds it as the element pointer litehtml expects. Tags not listed get nullptr, leaving litehtml
 * to build them uncounted.
 */
#include "zarn_web/layout_budget.h"

#include <litehtml/el_body.h>
#include <litehtml/el_div.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_tr.h>

#include <string_view>

namespace zarn_web {

namespace {

// One of litehtml's elements, counting each layout of itself.
template <typename Base>
class Counted final : public Base {
 public:
  Counted(const std::shared_ptr<litehtml::document>& doc, LayoutBudget& budget)
      : Base(doc), budget_(budget) {}

  int render(int x, int y, int max_width, bool second_pass) override {
    // With max_steps 3, the first three renders pass and the fourth throws before doing any work;
    // with max_steps 0, steps is not counted at all.
    if (budget_.max_steps != 0 && ++budget_.steps > budget_.max_steps) throw LayoutBudgetExceeded();
    return Base::render(x, y, max_width, second_pass);
  }

 private:
  // Held by reference: the budget must outlive every element built with it.
  LayoutBudget& budget_;
};

template <typename Base>
std::shared_ptr<litehtml::element> make(const std::shared_ptr<litehtml::document>& doc,
                                        LayoutBudget& budget) {
  return std::make_shared<Counted<Base>>(doc, budget);
}

// Tags litehtml makes a plain html_tag of and that lay out as blocks in mail.
bool plain_block_tag(std::string_view t) {
  for (std::string_view b :
       {"center", "section",    "article", "header",  "footer", "main",  "nav",  "aside",
        "ul",     "ol",         "li",      "h1",      "h2",     "h3",    "h4",   "h5",
        "h6",     "blockquote", "pre",     "tbody",   "thead",  "tfoot", "span", "dl",
        "dt",     "dd",         "figure",  "address", "hr"}) {
    if (t == b) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<litehtml::element> counted_element(const litehtml::tchar_t* tag_name,
                                                   const std::shared_ptr<litehtml::document>& doc,
                                                   LayoutBudget& budget) {
  if (tag_name == nullptr) return nullptr;
  const std::string_view t(tag_name);
  if (t == "table") return make<litehtml::el_table>(doc, budget);
  // th uses the same cell class as td.
  if (t == "td" || t == "th") return make<litehtml::el_td>(doc, budget);
  if (t == "tr") return make<litehtml::el_tr>(doc, budget);
  if (t == "div") return make<litehtml::el_div>(doc, budget);
  if (t == "p") return make<litehtml::el_para>(doc, budget);
  if (t == "body") return make<litehtml::el_body>(doc, budget);
  if (plain_block_tag(t)) return make<litehtml::html_tag>(doc, budget);
  return nullptr;
}

}  // namespace zarn_web
