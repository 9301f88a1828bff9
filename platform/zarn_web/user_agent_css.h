#pragma once
// The engine's default style sheet: how elements look before the page's own
// styles (display types, margins, headings, lists, tables, links).

namespace zarn_web {

extern const char* const user_agent_css;

}  // namespace zarn_web
