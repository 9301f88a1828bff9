/*
 * Builds the hit regions of one pane column (sidebar, message list or reader toolbar) as
 * rectangles tagged with a RegionKind, plus the account index, folder, bulk index or message each
 * acts on. layout_regions picks a builder by mode, and each builder appends to one vector in
 * drawing order. region_at scans that vector from the end, so a region added later, such as a
 * settings button or a row's star, wins over the one beneath it. The sidebar painter draws from
 * the same vector, which keeps drawing and hit testing in step. The other functions share geometry
 * with the painters and give each region its hover help.
 */
#include "ui/panes/regions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/view/mail_view.h"
#include "zarn_ui/nav_shell.h"

namespace mail {

namespace {

using zarn_ui::Rect;

// One FolderRow is made per entry, in this order, under each expanded account.
constexpr std::array<FolderRole, 7> sidebar_folders{
    FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent,  FolderRole::Drafts,
    FolderRole::Archive, FolderRole::Junk,    FolderRole::Trash,
};

// Sidebar.
constexpr float side_inset = 12, sidebar_top_inset = 36, compose_height = 40;
constexpr float accounts_below_compose = 54, account_height = 44, chevron_width = 28;
constexpr float settings_width = 30, settings_centre = 22, folder_gap = 6;
constexpr float folder_height = 36, account_space = 16, add_height = 38;

// List header.
constexpr float refresh_inset = 16, header_top = 12, field_gap = 10, toggle_size = 32;
// The search field wants 46% of the pane width, clamped to 140–230. Its left edge may come no
// closer than 70 to the header content.
constexpr float field_share = 0.46f, field_min = 140, field_max = 230, field_min_left = 70;
constexpr float clear_width = 26, star_size = 24, star_inset = 18;
constexpr float bulk_inset = 14, bulk_first = 6, bulk_row = 38, bulk_gap = 7, bulk_column = 8;
// list_rows_top adds this (times scale) below the header while selecting. The three bulk rows need
// 6 + 3×38 + 2×7 = 134 of it before scaling.
constexpr float bulk_bar_height = 140;

// Reader toolbar.
constexpr float toolbar_left = 20, toolbar_left_narrow = 118, toolbar_height = 32;
// Under 480 wide, or in a narrow view, each toolbar button shrinks to 38.
constexpr float toolbar_gap = 8, toolbar_compact_width = 38, toolbar_compact_below = 480;
// Wide enough for each command's labels in either state.
constexpr std::array<float, 5> toolbar_widths{78, 88, 78, 78, 104};

// The shell's navigation control in the pane's top-left corner.
constexpr float nav_control_right = zarn_ui::NavShell::nav_control_reserve, nav_control_gap = 4;

// Lays out the sidebar top to bottom: Compose, then each account's header, then its folders, then
// Add account. For example, Compose spans b.top + 44 to b.top + 84, and the first header starts 54
// below Compose's top. An expanded account takes 44 + 6 + 7×36 + 16 = 318; a collapsed one takes
// 44 + 16 = 60.
void sidebar(const RegionInput& in, const MailView& view, std::vector<Region>& out) {
  const Rect& b = in.bounds;
  const float left = b.left + side_inset, right = b.right - side_inset;
  const Rect compose{left, b.top + 8 + sidebar_top_inset, right,
                     b.top + 8 + sidebar_top_inset + compose_height};
  out.push_back({compose, RegionKind::Compose});
  float y = compose.top + accounts_below_compose;
  for (std::size_t i = 0; i < view.accounts.entries.size(); ++i) {
    const Rect header{left, y, right, y + account_height};
    out.push_back({header, RegionKind::AccountHeader, i});
    // The chevron and settings regions overlap the header and are pushed after it, so region_at
    // returns them rather than the header over their areas.
    out.push_back(
        {Rect{left, y, left + chevron_width, y + account_height}, RegionKind::AccountChevron, i});
    // 22 below the header's top is the middle of the 44-tall header.
    const float c = y + settings_centre;
    out.push_back(
        {Rect{right - settings_width, c - settings_width / 2, right, c + settings_width / 2},
         RegionKind::AccountSettings, i});
    y = header.bottom;
    if (!view.accounts.entries[i].collapsed) {
      y += folder_gap;
      for (FolderRole role : sidebar_folders) {
        Region r{Rect{left, y, right, y + folder_height}, RegionKind::FolderRow, i};
        r.role = role;
        out.push_back(r);
        y += folder_height;
      }
    }
    y += account_space;
  }
  out.push_back({Rect{left, y, right, y + add_height}, RegionKind::AddAccount});
  // The offset moves every region in out, Compose included, so the whole sidebar scrolls as one. A
  // zero or negative scroll leaves the layout as built.
  if (in.sidebar_scroll > 0) {
    for (Region& r : out) r.rect = r.rect.translated(0, -in.sidebar_scroll);
  }
}

// Adds three scaled rows below the header. The row lambda puts a in the left half and c in the
// right half, or stretches c across the full width when a is absent.
void bulk_bar(const RegionInput& in, const MailView& view, std::vector<Region>& out) {
  const Rect& b = in.bounds;
  const float s = in.scale;
  const float left = b.left + bulk_inset * s, right = b.right - bulk_inset * s;
  // Each column's width after the 8-wide centre gap. For example, left 14 and right 386 at scale 1
  // give (372 − 8) / 2 = 182.
  const float half = (right - left - bulk_column * s) / 2;
  float y = b.top + in.metrics.header + bulk_first * s;
  auto row = [&](std::optional<Region> a, Region c) {
    if (a) {
      a->rect = Rect{left, y, left + half, y + bulk_row * s};
      c.rect = Rect{right - half, y, right, y + bulk_row * s};
      out.push_back(*a);
    } else {
      c.rect = Rect{left, y, right, y + bulk_row * s};
    }
    out.push_back(c);
    y += (bulk_row + bulk_gap) * s;
  };
  row(Region{{}, RegionKind::SelectAll}, Region{{}, RegionKind::BulkAction, 0});
  row(Region{{}, RegionKind::BulkAction, 3}, Region{{}, RegionKind::BulkAction, 4});
  // The last row is a single full-width button whose action index, 1 or 2, depends on what is
  // marked.
  row(std::nullopt, Region{{}, RegionKind::BulkAction, trash_bulk_index(view)});
}

void list(const RegionInput& in, const MailView& view, std::vector<Region>& out) {
  const Rect& b = in.bounds;
  const float s = in.scale;
  const float control = in.metrics.control;
  // Both the selection toggle and, in the reader, the toolbar's callers start header content from
  // this edge.
  const float content_left = header_content_left(b, view);
  const Rect refresh{b.right - refresh_inset - control, b.top + header_top, b.right - refresh_inset,
                     b.top + header_top + control};
  out.push_back({refresh, RegionKind::Refresh});
  out.push_back({Rect{content_left, b.top + header_top * s, content_left + toggle_size * s,
                      b.top + (header_top + toggle_size) * s},
                 RegionKind::SelectionToggle});
  if (view.bulk_mode) {
    bulk_bar(in, view, out);
  } else {
    const float field_right = refresh.left - field_gap;
    const float width = std::clamp(b.width() * field_share, field_min, field_max);
    // The field grows leftward from just before Refresh. If that would bring its left edge within
    // 70 of the header content, the field is shortened instead.
    const float field_left = std::max(field_right - width, content_left + field_min_left);
    const Rect field{field_left, b.top + header_top, field_right, b.top + header_top + control};
    out.push_back({field, RegionKind::SearchField});
    if (!view.query.empty()) {
      out.push_back({Rect{field.right - clear_width, field.top, field.right, field.bottom},
                     RegionKind::ClearSearch});
    }
  }

  const float top = list_rows_top(in, view);
  const float h = in.metrics.row_height;
  const auto& rows = view.visible_rows();
  const float scroll = std::max(in.list_scroll, 0.0f);
  // Rows above first are skipped without being visited; a zero row height is guarded. For example,
  // scroll 130 with h = 60 gives first = 2, whose top is top + 120 − 130 = top − 10.
  std::size_t first = h > 0 ? static_cast<std::size_t>(std::floor(scroll / h)) : 0;
  for (std::size_t i = first; i < rows.size(); ++i) {
    const float row_top = top + static_cast<float>(i) * h - scroll;
    // Rows go down in order, so the first one starting at or below the pane's bottom ends the
    // loop.
    if (row_top >= b.bottom) break;
    // A row only partly under the header keeps its full rectangle.
    if (row_top + h <= top) continue;  // scrolled under the header
    const Rect row{b.left, row_top, b.right, row_top + h};
    Region r{row, RegionKind::MessageRow};
    r.message = rows[i].message_id;
    out.push_back(r);
    // The star is centred on the row's third-line centre, 18 in from the right. It is pushed after
    // its row so it wins the hit.
    const float c = row_top + in.metrics.line3_centre;
    Region star{Rect{row.right - star_inset - star_size, c - star_size / 2, row.right - star_inset,
                     c + star_size / 2},
                RegionKind::RowStar};
    star.message = rows[i].message_id;
    out.push_back(star);
  }
}

void reader(const RegionInput& in, const MailView& view, std::vector<Region>& out) {
  // The toolbar exists only outside selection mode and while the selected message is found in the
  // document.
  if (view.bulk_mode || !view.selected || view.document.get(*view.selected) == nullptr) return;
  const Rect& b = in.bounds;
  const bool compact = toolbar_compact(b, view);
  float x = b.left + (view.narrow && view.reader_shown ? toolbar_left_narrow : toolbar_left);
  const float y = toolbar_top(b, in.scale);
  for (std::size_t i = 0; i < toolbar_widths.size(); ++i) {
    const float w = compact ? toolbar_compact_width : toolbar_widths[i];
    out.push_back({Rect{x, y, x + w, y + toolbar_height},
                   static_cast<RegionKind>(static_cast<int>(RegionKind::Reply) + i)});
    x += w + toolbar_gap;
  }
}

}  // namespace

float clamp_scale(float ui_scale) {
  return std::clamp(ui_scale, 0.5f, 4.0f);
}

float header_content_left(const Rect& bounds, const MailView& view) {
  // When the sidebar is not beside this pane, header content starts past the shell's navigation
  // control plus a 4 gap.
  if (view.narrow || !view.sidebar_shown) {
    return bounds.left + nav_control_right + nav_control_gap;
  }
  return bounds.left + 20;
}

float list_rows_top(const RegionInput& in, const MailView& view) {
  return in.bounds.top + in.metrics.header + (view.bulk_mode ? bulk_bar_height * in.scale : 0);
}

float toolbar_top(const Rect& bounds, float scale) {
  // Above scale 1.25 the toolbar moves down by 56.
  return bounds.top + header_top + (scale > 1.25f ? 56 : 0);
}

bool toolbar_compact(const Rect& bounds, const MailView& view) {
  return view.narrow || bounds.width() < toolbar_compact_below;
}

std::vector<Region> layout_regions(const RegionInput& in, const MailView& view) {
  std::vector<Region> out;
  switch (in.mode) {
    case PaneMode::Sidebar:
      sidebar(in, view, out);
      break;
    case PaneMode::List:
      list(in, view, out);
      break;
    case PaneMode::Reader:
      reader(in, view, out);
      break;
  }
  return out;
}

const Region* region_at(const std::vector<Region>& regions, zarn_ui::Point p) {
  // Scans newest first, so a later region overlapping an earlier one is the one returned.
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (it->rect.contains(p)) return &*it;
  }
  return nullptr;
}

std::size_t trash_bulk_index(const MailView& view) {
  const std::vector<Uuid> ids = view.marked_ids();
  // all_of is true on an empty range, so the empty check keeps zero marked messages at Move to
  // Trash (1).
  const bool all_trash = !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
    return view.document.get(id)->folder == FolderRole::Trash;
  });
  return all_trash ? 2 : 1;
}

std::string_view bulk_label(std::size_t index) {
  const auto commands = bulk_bar_commands();
  // An index outside the bulk commands yields an empty label.
  return index < commands.size() ? command_label(commands[index]) : std::string_view{};
}

std::optional<Command> toolbar_command(RegionKind kind) {
  const auto first = static_cast<std::size_t>(RegionKind::Reply);
  const auto at = static_cast<std::size_t>(kind);
  const auto commands = toolbar_commands();
  // Kinds before Reply return before the subtraction, so at − first cannot wrap around.
  if (at < first || at - first >= commands.size()) return std::nullopt;
  return commands[at - first];
}

std::string region_help(const Region& region, const MailView& view) {
  const auto message = [&](const std::optional<Uuid>& id) -> const MessageRecord* {
    return id ? view.document.get(*id) : nullptr;
  };
  // Toolbar kinds are handled first, and their help depends on the currently selected message.
  if (const auto command = toolbar_command(region.kind)) {
    return command_help(*command, message(view.selected));
  }
  switch (region.kind) {
    case RegionKind::Compose:
      return command_help(Command::Compose);
    case RegionKind::AccountHeader:
      return "Open account";
    case RegionKind::AccountChevron:
      return "Expand or collapse account";
    case RegionKind::AccountSettings:
      return "Account settings";
    case RegionKind::AddAccount:
      return "Add account";
    case RegionKind::FolderRow:
      return "Open folder";
    case RegionKind::MessageRow: {
      const MessageRecord* m = view.document.get(region.message);
      // A draft row offers editing. A message not found in the document gets "Open message".
      return m != nullptr && m->folder == FolderRole::Drafts ? "Edit draft" : "Open message";
    }
    case RegionKind::RowStar:
      return command_help(Command::ToggleStar, message(region.message));
    case RegionKind::SearchField:
      return command_help(Command::Search);
    case RegionKind::ClearSearch:
      return "Clear search";
    case RegionKind::Refresh:
      return command_help(Command::Refresh);
    case RegionKind::SelectionToggle:
      return view.bulk_mode ? command_help(Command::LeaveSelection)
                            : command_help(Command::ToggleSelection);
    case RegionKind::SelectAll:
      return std::string(command_description(Command::SelectAll));
    case RegionKind::BulkAction: {
      const auto commands = bulk_bar_commands();
      // An out-of-range bulk index gets empty help.
      return region.index < commands.size() ? command_help(commands[region.index]) : std::string();
    }
    default:
      return {};
  }
}

}  // namespace mail
