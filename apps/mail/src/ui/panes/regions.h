#pragma once
// The pane's hit regions: what each one is, what it carries, its hover help,
// and where the regions of each column go. Rebuilt at the start of every draw
// and before every pointer event, from the view state and the row metrics.
//
//   kinds ........ RegionKind (sidebar 0–5, list 6–13, reader toolbar 14–18)
//   layout ....... layout_regions (one column), list_rows_top, toolbar_top
//   help ......... region_help, bulk_label, toolbar_command

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/commands/command_table.h"
#include "model/record/folder.h"
#include "model/record/uuid.h"
#include "ui/panes/metrics.h"
#include "zarn_ui/geometry.h"

namespace mail {

struct MailView;

enum class PaneMode : std::uint8_t { Sidebar = 0, List = 1, Reader = 2 };

enum class RegionKind : std::uint8_t {
  Compose = 0,
  AccountHeader = 1,
  AccountChevron = 2,
  AccountSettings = 3,
  AddAccount = 4,
  FolderRow = 5,
  MessageRow = 6,
  RowStar = 7,
  SearchField = 8,
  ClearSearch = 9,
  Refresh = 10,
  SelectionToggle = 11,
  SelectAll = 12,
  BulkAction = 13,
  Reply = 14,
  Archive = 15,
  Delete = 16,
  Star = 17,
  MarkUnread = 18,
};

struct Region {
  zarn_ui::Rect rect;
  RegionKind kind = RegionKind::Compose;
  std::size_t index = 0;                // account index, or bulk action index
  FolderRole role = FolderRole::Inbox;  // folder rows
  Uuid message;                         // message rows and their stars
};

// What the layout needs besides the view state.
struct RegionInput {
  PaneMode mode = PaneMode::Sidebar;
  zarn_ui::Rect bounds;
  float scale = 1;  // already clamped to [0.5, 4]
  RowMetrics metrics;
  float list_scroll = 0;     // how far the rows are scrolled up
  float sidebar_scroll = 0;  // how far the accounts are scrolled up
};

// The interface scale clamped to [0.5, 4].
[[nodiscard]] float clamp_scale(float ui_scale);

// The regions of one column, in drawing order (the last one added wins a hit).
[[nodiscard]] std::vector<Region> layout_regions(const RegionInput& in, const MailView& view);

// The left edge of the list's and the reader's header content.
[[nodiscard]] float header_content_left(const zarn_ui::Rect& bounds, const MailView& view);
// Where the message rows start (below the header and, while selecting, the bulk bar).
[[nodiscard]] float list_rows_top(const RegionInput& in, const MailView& view);
// The top of the reader's toolbar.
[[nodiscard]] float toolbar_top(const zarn_ui::Rect& bounds, float scale);
// Whether the reader's toolbar shows icons only.
[[nodiscard]] bool toolbar_compact(const zarn_ui::Rect& bounds, const MailView& view);

// The topmost region under `p` (the last added that contains it).
[[nodiscard]] const Region* region_at(const std::vector<Region>& regions, zarn_ui::Point p);

// The button label of bulk action `index` (0–4).
[[nodiscard]] std::string_view bulk_label(std::size_t index);
// The command of a reader toolbar region (kinds 14–18), none for the rest.
[[nodiscard]] std::optional<Command> toolbar_command(RegionKind kind);
// The hover help of a region (a row's and a star's depend on their message,
// the toolbar's on the open message, the toggle on selection mode).
[[nodiscard]] std::string region_help(const Region& region, const MailView& view);

// The third bulk row's action: Delete permanently (2) when every marked
// message is in Trash and at least one is marked, else Move to Trash (1).
[[nodiscard]] std::size_t trash_bulk_index(const MailView& view);

}  // namespace mail
