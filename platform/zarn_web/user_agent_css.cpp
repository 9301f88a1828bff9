/*
 * Keeps the default style sheet in one constant string of CSS rules, defined here and declared
 * extern in the header so every user reads the same storage. The rules hide elements that carry no
 * visible content, set each element's display type, and give headings, lists, tables and links
 * their default margins, sizes, markers and cursor.
 */
#include "zarn_web/user_agent_css.h"

namespace zarn_web {

// The `css` delimiter lets the rules hold quotes and parentheses without escaping. Em values
// follow CSS: an h1 on a 16px parent is 2em = 32px, and its 0.67em margin is taken from that 32px,
// about 21px. Nested markers go by specificity: a third-level ul matches both `ul ul` (two type
// selectors) and `ul ul ul` (three), so square wins over circle. `table[border]` applies whenever
// the attribute is present, whatever its value.
const char* const user_agent_css = R"css(
html { display: block; }
head, style, script, title, meta, link, base, template, noscript, iframe, frame, frameset,
object, embed, applet, area, map, param, source, track, datalist { display: none; }
body { display: block; margin: 8px; }
address, article, aside, blockquote, center, dd, details, dialog, dir, div, dl, dt, fieldset,
figcaption, figure, footer, form, header, hgroup, hr, legend, main, menu, nav, ol, p, pre,
section, summary, ul { display: block; }
p, dl, multicol { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin: 1em 40px; }
h1 { display: block; font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { display: block; font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { display: block; font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { display: block; margin: 1.33em 0; font-weight: bold; }
h5 { display: block; font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { display: block; font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
strong, b, th { font-weight: bold; }
em, i, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
pre, tt, code, kbd, samp, listing, xmp, plaintext { font-family: monospace; }
pre, xmp, plaintext, listing, textarea { white-space: pre; }
pre { margin: 1em 0; }
center { text-align: center; }
hr { border: 1px inset; margin: 0.5em auto; color: gray; height: 0; }
ul, menu, dir { display: block; list-style-type: disc; margin: 1em 0; padding-left: 40px; }
ol { display: block; list-style-type: decimal; margin: 1em 0; padding-left: 40px; }
li { display: list-item; }
ul ul, ol ul { list-style-type: circle; }
ol ol ul, ol ul ul, ul ol ul, ul ul ul { list-style-type: square; }
ul ul, ul ol, ol ol, ol ul { margin-top: 0; margin-bottom: 0; }
dd { margin-left: 40px; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
table[border] { border-style: outset; border-color: gray; }
table[border] td, table[border] th { border: 1px inset gray; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
a:link, a:visited { text-decoration: underline; cursor: pointer; }
a[href] { cursor: pointer; }
img { display: inline-block; }
input, button, select, textarea { display: inline-block; }
br { display: block; }
)css";

}  // namespace zarn_web
