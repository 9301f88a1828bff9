#pragma once
// Work that panes, keys and mail operations ask of MailApp, queued in the
// view state and carried out in arrival order by MailApp.

#include <cstddef>
#include <string>
#include <variant>

#include "engine/worker/request.h"
#include "model/record/uuid.h"

namespace mail {

struct ShellIntent {
  struct ShowReader {};   // the reader column shows (replaces the list when narrow)
  struct ShowList {};     // back to the list column
  struct CloseDrawer {};  // the sidebar drawer closes, if open
  struct ComposeNew {};
  struct Reply {
    Uuid id;
  };
  struct ReplyAll {
    Uuid id;
  };
  struct Forward {
    Uuid id;
  };
  struct EditDraft {
    Uuid id;
  };
  struct ContextMenu {
    Uuid id;
    float x = 0, y = 0;
  };
  struct OpenSetup {
    bool edit = false;
    std::size_t account = 0;
  };
  struct SaveAttachment {
    Uuid id;
    std::size_t index = 0;
  };
  struct OpenAttachment {  // with the desktop's application
    Uuid id;
    std::size_t index = 0;
  };
  struct Engine {
    EngineRequest request;
  };
  struct Status {
    std::string text;
  };
  struct PurgeMarked {};
  struct Refresh {};        // the selected folder of the selected account
  struct ShowShortcuts {};  // the keyboard shortcut reference opens

  using Variant =
      std::variant<ShowReader, ShowList, CloseDrawer, ComposeNew, Reply, ReplyAll, Forward,
                   EditDraft, ContextMenu, OpenSetup, SaveAttachment, OpenAttachment, Engine, Status,
                   PurgeMarked, Refresh, ShowShortcuts>;
  Variant value;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> ShellIntent(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT: implicit by design
};

}  // namespace mail
