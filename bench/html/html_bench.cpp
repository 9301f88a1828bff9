// HTML to text on hostile shapes at the largest size a message may carry
// (4 MiB): deep or misnested markup, markup that never closes, stray end
// tags, text under many formatting elements. The worst of these bounds how
// long one message can hold the engine.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "message/reading/html_text.h"

namespace {

// The largest input built for a shape: 4u << 20 is 4,194,304 bytes, and build stops before passing
// it.
constexpr std::size_t allowed = 4u << 20;

// The head is written once after the opening paragraph; the unit is then repeated until the input
// reaches the limit.
struct Shape {
  const char* name;
  std::string head;
  std::string unit;
};

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Gives n distinct b elements whose attribute values run 0 to n - 1, so no two of them are alike.
std::string formatting_run(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<b a=" + std::to_string(i) + ">";
  return out;
}

// Built once, on first call; the registration below keeps references into this vector, which lives
// until the program ends.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"div_self_closing", "", "<div/>"},
      {"div_stray_end", "", "<div></x>"},
      {"span", "", "<span>"},
      {"b_i", "", "<b><i>"},
      {"b_attributes", "", "<b a=1>"},
      {"a_nesting", "", "<a>x"},
      {"table_in_table", "", "<table>"},
      {"table_cells", "", "<table><tr><td>"},
      {"p_p", "", "<p><p>"},
      {"font", "", "<font>"},
      {"font_div", "", "<font color=red><div>"},
      {"li", "", "<li>"},
      {"ul_li", "", "<ul><li>"},
      {"option", "", "<option>"},
      {"select", "", "<select>"},
      {"template", "", "<template>"},
      {"svg_g", "<svg>", "<g>"},
      {"svg_g_self_closing", "<svg>", "<g/>"},
      {"math_mi", "<math>", "<mi>"},
      {"svg_foreign_object", "<svg>", "<foreignObject><svg>"},
      {"br", "", "<br>"},
      {"text_b", "", "x<b>"},
      {"adoption_agency", "", "<a><b><div></a>"},
      {"formatting_reopened", "", "<div><b a=1><b a=2><b a=3></div>x"},
      {"stray_end_when_deep", repeat("<span>", 120), "</x>"},
      {"br_when_deep", repeat("<span>", 120), "<br>"},
      {"text_under_formatting", formatting_run(120), "x"},
      {"unclosed_comment", "<!--", "x"},
      {"rawtext", "<noembed>", "x"},
      {"ordinary_table_rows", "<table>", "<tr><td>r</td><td>1234</td></tr>"},
  };
  return all;
}

// A unit is appended only while all of it fits, so the result never exceeds the limit; for
// "<div/>" after the 12-byte opening paragraph that is 699,048 units and 4,194,300 bytes.
std::string build(const Shape& s) {
  std::string out = "<p>start</p>" + s.head;
  out.reserve(allowed);
  while (out.size() + s.unit.size() <= allowed) out += s.unit;
  return out;
}

void run(benchmark::State& state, const Shape& shape) {
  // The input is built once, outside the timed loop; only the conversion is measured.
  const std::string html = build(shape);
  std::size_t out = 0;
  for (auto _ : state) {
    std::string text = mail::html_to_text(html);
    out = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["text_bytes"] = static_cast<double>(out);
}

// Runs during static initialisation, so every shape has its benchmark before BENCHMARK_MAIN parses
// the command line; process CPU time counts every thread the conversion may use.
const bool registered = [] {
  for (const Shape& shape : shapes()) {
    benchmark::RegisterBenchmark((std::string("BM_HtmlToText/") + shape.name).c_str(),
                                 [&shape](benchmark::State& state) { run(state, shape); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
