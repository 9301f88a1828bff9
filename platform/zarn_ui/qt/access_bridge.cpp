/*
 * Bridges a tree of AccessNode descriptions to Qt accessibility. A factory, installed once, gives
 * each registered window a WindowInterface, and each node below it becomes a NodeInterface stored
 * under a string key in Impl::nodes. Impl::refresh rebuilds the keyed tree from Source::tree. It
 * keeps interfaces whose key survives and sends Qt events for what was created, destroyed or
 * changed. Queries refresh lazily once frame_done marks the tree stale. Actions and text edits go
 * back through Source::act by node id.
 */
#include "zarn_ui/qt/access_bridge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zarn_ui::qt {
namespace {

// The length is passed explicitly, so the view needs no terminating NUL.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The return after the switch covers values outside the listed enumerators.
QAccessible::Role qt_role(AccessRole r) {
  switch (r) {
    case AccessRole::Window:
      return QAccessible::Window;
    case AccessRole::Dialog:
      return QAccessible::Dialog;
    case AccessRole::Group:
      return QAccessible::Grouping;
    case AccessRole::List:
      return QAccessible::List;
    case AccessRole::ListItem:
      return QAccessible::ListItem;
    case AccessRole::Button:
      return QAccessible::Button;
    case AccessRole::Toggle:
      return QAccessible::CheckBox;
    case AccessRole::TextField:
      return QAccessible::EditableText;
    case AccessRole::Text:
      return QAccessible::StaticText;
    case AccessRole::Status:
      return QAccessible::StatusBar;
    case AccessRole::Menu:
      return QAccessible::PopupMenu;
    case AccessRole::MenuItem:
      return QAccessible::MenuItem;
    case AccessRole::RadioGroup:
      return QAccessible::Grouping;
    case AccessRole::RadioButton:
      return QAccessible::RadioButton;
  }
  return QAccessible::Grouping;
}

bool focusable(AccessRole r) {
  switch (r) {
    case AccessRole::ListItem:
    case AccessRole::Button:
    case AccessRole::Toggle:
    case AccessRole::TextField:
    case AccessRole::MenuItem:
    case AccessRole::RadioButton:
      return true;
    default:
      return false;
  }
}

QAccessible::State qt_state(const AccessNode& n) {
  QAccessible::State s;
  // A node without an id cannot be acted on, since act needs one, so it is never reported
  // focusable.
  s.focusable = n.id.has_value() && focusable(n.role) && !n.disabled;
  s.disabled = n.disabled;
  s.focused = n.focused;
  s.selectable = n.role == AccessRole::ListItem || n.role == AccessRole::MenuItem;
  s.selected = n.selected;
  s.busy = n.busy;
  // Checkable and expandable are only reported when the node carries those optionals. Collapsed is
  // always the opposite of expanded.
  if (n.checked) {
    s.checkable = true;
    s.checked = *n.checked;
  }
  if (n.role == AccessRole::TextField) {
    s.editable = !n.read_only;
    s.readOnly = n.read_only;
    s.passwordEdit = n.secret;
  }
  if (n.role == AccessRole::Dialog) s.modal = true;
  if (n.expanded) {
    s.expandable = true;
    s.expanded = *n.expanded;
    s.collapsed = !*n.expanded;
  }
  return s;
}

// Whether a node's value is read through the text interface: a text field's
// always (empty while secret), any other node's while it has a value.
bool has_text(const AccessNode& n) {
  return n.role == AccessRole::TextField || (n.value.has_value() && !n.secret);
}

// Expand and collapse are no standard action of Qt's; these are the names
// AT-SPI clients look for.
const QString& expand_action() {
  // A function-local static, so the returned reference stays valid for the whole program.
  static const QString name = QStringLiteral("expand");
  return name;
}
const QString& collapse_action() {
  static const QString name = QStringLiteral("collapse");
  return name;
}

// A node's data without its children, which the bridge keeps as keys.
AccessNode shallow(const AccessNode& n) {
  AccessNode out = n;
  out.children.clear();
  return out;
}

}  // namespace

class NodeInterface;

// State shared by the window interface and every node interface of one window.
struct AccessBridge::Impl {
  QWidget& window;
  Source source;
  bool stale = true;
  // Set for the length of refresh. A query made by a client while refresh sends events then reads
  // the data as it stands instead of starting another refresh.
  bool refreshing = false;
  AccessNode root;               // the root node, without children
  std::vector<std::string> top;  // keys of the root's children
  // Interfaces are registered with Qt when created and released through deleteAccessibleInterface,
  // in refresh or in the destructor.
  std::unordered_map<std::string, NodeInterface*> nodes;
  QAccessibleInterface* window_interface = nullptr;  // made by the factory, owned by Qt
  // Key of the node that claimed focus in the last refresh. It is empty when none did, and node()
  // maps an empty key to null.
  std::string focused;

  Impl(QWidget& w, Source s) : window(w), source(std::move(s)) {}
  ~Impl();

  void ensure_fresh() {
    if (stale && !refreshing) refresh();
  }
  void refresh();
  QAccessibleInterface* root_interface() const;
  QAccessibleInterface* node(const std::string& key) const;
  QRect to_screen(const std::optional<Rect>& r) const {
    if (!r) return {};
    // Only the top-left corner is mapped to screen coordinates. The size is truncated to whole
    // pixels.
    const QPoint at =
        window.mapToGlobal(QPoint(static_cast<int>(r->left), static_cast<int>(r->top)));
    return {at, QSize(static_cast<int>(r->width()), static_cast<int>(r->height()))};
  }
  void act(const std::optional<std::string>& id, SemanticAction action, std::string_view value) {
    if (id && source.act) source.act(*id, action, value);
  }
  QAccessibleInterface* child_at(const std::vector<std::string>& keys, int x, int y) const;
};

namespace {
// Registry of live bridges, searched by the factory. A function-local static, so it exists before
// the first bridge registers.
std::vector<AccessBridge::Impl*>& bridges() {
  static std::vector<AccessBridge::Impl*> all;
  return all;
}
}  // namespace

// One node below the window.
class NodeInterface : public QAccessibleInterface,
                      public QAccessibleActionInterface,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface {
 public:
  // Top-level nodes get an empty parent key. parent() then falls back to the window interface.
  NodeInterface(AccessBridge::Impl& bridge, std::string parent)
      : bridge_(bridge), parent_(std::move(parent)) {}

  AccessNode data;
  std::vector<std::string> children;
  std::string parent_key() const { return parent_; }
  void set_parent(std::string p) { parent_ = std::move(p); }

  // Validity is not tracked here. refresh removes a node from the map and deletes it as soon as
  // its key disappears.
  bool isValid() const override { return true; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bridge_.window.window()->windowHandle(); }
  QAccessibleInterface* childAt(int x, int y) const override {
    return bridge_.child_at(children, x, y);
  }
  QAccessibleInterface* parent() const override {
    if (QAccessibleInterface* p = bridge_.node(parent_)) return p;
    return bridge_.root_interface();
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    // Child keys are looked up on every call, so a child replaced by a refresh resolves to its new
    // interface.
    return bridge_.node(children[static_cast<std::size_t>(index)]);
  }
  int childCount() const override { return static_cast<int>(children.size()); }
  int indexOfChild(const QAccessibleInterface* c) const override {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (bridge_.node(children[i]) == c) return static_cast<int>(i);
    }
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return qs(data.name);
      case QAccessible::Description:
        return data.description ? qs(*data.description) : QString();
      case QAccessible::Value:
        return value();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value) set_value(text);
  }
  QRect rect() const override { return bridge_.to_screen(data.bounds); }
  QAccessible::Role role() const override { return qt_role(data.role); }
  QAccessible::State state() const override { return qt_state(data); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Each extra interface is offered only when it can work: actions need an id, and editing needs
    // a writable text field.
    if (type == QAccessible::ActionInterface && data.id) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    if (type == QAccessible::TextInterface && has_text(data)) {
      return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface && data.role == AccessRole::TextField &&
        !data.read_only) {
      return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return nullptr;
  }

  // Actions: the default one first (AT-SPI clients call action 0).
  QStringList actionNames() const override {
    // A disabled node or one without an id offers nothing. Otherwise the order is the default
    // action, then expand or collapse, then focus. An expanded focusable button, for example,
    // lists press, collapse and set-focus.
    if (!data.id) return {};
    QStringList names;
    if (data.disabled) return {};
    if (data.role == AccessRole::Toggle || data.role == AccessRole::RadioButton) {
      names << toggleAction();
    } else if (data.role != AccessRole::TextField) {
      names << pressAction();
    }
    // Only the way that changes something is offered.
    if (data.expanded) names << (*data.expanded ? collapse_action() : expand_action());
    if (focusable(data.role)) names << setFocusAction();
    return names;
  }
  void doAction(const QString& name) override {
    // Checked against the names offered right now, so an action that no longer applies is ignored.
    if (!actionNames().contains(name)) return;
    if (name == pressAction() || name == toggleAction()) {
      bridge_.act(data.id, SemanticAction::Activate, {});
    } else if (name == setFocusAction()) {
      bridge_.act(data.id, SemanticAction::Focus, {});
    } else if (name == expand_action()) {
      bridge_.act(data.id, SemanticAction::Expand, {});
    } else if (name == collapse_action()) {
      bridge_.act(data.id, SemanticAction::Collapse, {});
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Text: the node's value (a field's text, a row's preview line); a secret
  // field's reads as empty.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return characterCount(); }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString v = value();
    start = std::clamp(start, 0, static_cast<int>(v.size()));
    // A negative end means the end of the text. Example: for value "hello", text(2, −1) gives
    // "llo", and text(3, 1) clamps end to 3 and gives "".
    end = end < 0 ? static_cast<int>(v.size()) : std::clamp(end, start, static_cast<int>(v.size()));
    return v.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(value().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

  // Editing asks the widget to take the whole new value.
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  // Example: value "abc" with insertText(1, "X") becomes "aXbc", sent whole as SetValue. The
  // node's own value only changes when a later refresh reads the tree again.
  void replaceText(int start, int end, const QString& text) override {
    QString v = value();
    start = std::clamp(start, 0, static_cast<int>(v.size()));
    end = std::clamp(end, start, static_cast<int>(v.size()));
    v.replace(start, end - start, text);
    set_value(v);
  }

 private:
  QString value() const {
    if (data.secret || !data.value) return {};
    return qs(*data.value);
  }
  void set_value(const QString& v) {
    const QByteArray utf8 = v.toUtf8();
    // The view points into utf8, which lives only until set_value returns.
    bridge_.act(data.id, SemanticAction::SetValue, std::string_view(utf8.constData(), utf8.size()));
  }

  AccessBridge::Impl& bridge_;
  std::string parent_;
};

// The window: the tree's root node, with the tree's nodes as its children.
class WindowInterface : public QAccessibleWidget {
 public:
  // The window's own interface, with the window role, built on the widget so the widget's defaults
  // stay available. bridge_ is cleared by detach when the Impl goes first. The destructor clears
  // the Impl's pointer when Qt deletes this interface first.
  explicit WindowInterface(AccessBridge::Impl& bridge)
      : QAccessibleWidget(&bridge.window, QAccessible::Window), bridge_(&bridge) {}
  ~WindowInterface() override {
    if (bridge_ && bridge_->window_interface == this) bridge_->window_interface = nullptr;
  }
  void detach() { bridge_ = nullptr; }

  // Asking for children brings the tree up to date first, so clients see the last frame.
  int childCount() const override {
    if (!bridge_) return 0;
    bridge_->ensure_fresh();
    return static_cast<int>(bridge_->top.size());
  }
  QAccessibleInterface* child(int index) const override {
    if (!bridge_) return nullptr;
    bridge_->ensure_fresh();
    if (index < 0 || index >= static_cast<int>(bridge_->top.size())) return nullptr;
    return bridge_->node(bridge_->top[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!bridge_) return -1;
    for (std::size_t i = 0; i < bridge_->top.size(); ++i) {
      if (bridge_->node(bridge_->top[i]) == c) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Only the top-level nodes are tested, and the first whose screen rectangle holds the point
    // wins.
    return bridge_ ? bridge_->child_at(bridge_->top, x, y) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    if (!bridge_) return nullptr;
    bridge_->ensure_fresh();
    return bridge_->node(bridge_->focused);
  }
  QString text(QAccessible::Text t) const override {
    if (!bridge_) return QAccessibleWidget::text(t);
    bridge_->ensure_fresh();
    // The root node's name and description replace the widget's own when the source provides them.
    if (t == QAccessible::Name && !bridge_->root.name.empty()) return qs(bridge_->root.name);
    if (t == QAccessible::Description && bridge_->root.description) {
      return qs(*bridge_->root.description);
    }
    return QAccessibleWidget::text(t);
  }

 private:
  AccessBridge::Impl* bridge_;
};

QAccessibleInterface* AccessBridge::Impl::root_interface() const {
  return QAccessible::queryAccessibleInterface(&window);
}

QAccessibleInterface* AccessBridge::Impl::node(const std::string& key) const {
  if (key.empty()) return nullptr;
  auto it = nodes.find(key);
  return it == nodes.end() ? nullptr : it->second;
}

// Keys are tried in order, so where rectangles overlap the earlier child wins. Children whose key
// no longer resolves are skipped.
QAccessibleInterface* AccessBridge::Impl::child_at(const std::vector<std::string>& keys, int x,
                                                   int y) const {
  for (const std::string& k : keys) {
    QAccessibleInterface* c = node(k);
    if (c && c->rect().contains(x, y)) return c;
  }
  return nullptr;
}

void AccessBridge::Impl::refresh() {
  refreshing = true;
  // Cleared before the source is called, so a frame_done during the call marks the tree stale
  // again.
  stale = false;
  // Without a tree callback the window is exposed with no children.
  AccessNode tree = source.tree ? source.tree() : AccessNode(AccessRole::Window, "");

  // Keys: a node's id, else its place under its parent with its role and name.
  struct Fresh {
    AccessNode data;
    std::string parent;
    std::vector<std::string> children;
  };
  std::unordered_map<std::string, Fresh> fresh;
  std::vector<std::string> order;
  std::unordered_map<std::string, int> seen_ids;
  std::string now_focused;
  // Keys keep interfaces stable across refreshes. Duplicate ids get a count, so a second "send"
  // becomes "id:send#1". A node without an id is keyed by its parent key, its role's number, its
  // name and its index, for example "/5:Inbox#0" for the first top-level node with a role value of
  // 5 and the name "Inbox".
  auto walk = [&](auto& self, const AccessNode& n, const std::string& parent,
                  std::size_t index) -> std::string {
    std::string key;
    if (n.id) {
      key = "id:" + *n.id;
      if (int dup = seen_ids[*n.id]++; dup > 0) key += "#" + std::to_string(dup);
    } else {
      key = parent + "/" + std::to_string(static_cast<int>(n.role)) + ":" + n.name + "#" +
            std::to_string(index);
    }
    // Set before the children are walked, so a focused descendant visited later replaces its
    // ancestor. The last claim in walk order wins.
    if (n.focused) now_focused = key;
    Fresh f{shallow(n), parent, {}};
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      f.children.push_back(self(self, n.children[i], key, i));
    }
    // Pushed after the children, so order lists children before parents. The loop below reverses
    // it.
    order.push_back(key);
    fresh[key] = std::move(f);
    return key;
  };
  std::vector<std::string> new_top;
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    new_top.push_back(walk(walk, tree.children[i], "", i));
  }
  root = shallow(tree);
  top = std::move(new_top);

  // Without an active client or window interface, nodes are still rebuilt but no events are sent.
  const bool announce = QAccessible::isActive() && window_interface != nullptr;

  // Nodes that are gone: announced, then dropped.
  std::vector<NodeInterface*> gone;
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (!fresh.contains(it->first)) {
      gone.push_back(it->second);
      it = nodes.erase(it);
    } else {
      ++it;
    }
  }
  for (NodeInterface* g : gone) {
    // Child keys are dropped first, so a client handling the destroy event sees no children on the
    // dying node.
    g->children.clear();
    if (announce) {
      QAccessibleEvent e(g, QAccessible::ObjectDestroyed);
      QAccessible::updateAccessibility(&e);
    }
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(g));
  }

  // New and changed nodes, parents before children.
  std::vector<NodeInterface*> created;
  struct Change {
    NodeInterface* node;
    AccessNode before;
  };
  std::vector<Change> changed;
  // A key that already exists keeps its interface, and its old data is saved for the comparisons
  // below. New keys get a new interface, registered so Qt assigns it an id.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Fresh& f = fresh[*it];
    auto existing = nodes.find(*it);
    if (existing == nodes.end()) {
      auto* n = new NodeInterface(*this, f.parent);
      n->data = std::move(f.data);
      n->children = std::move(f.children);
      QAccessible::registerAccessibleInterface(n);
      nodes.emplace(*it, n);
      created.push_back(n);
    } else {
      NodeInterface* n = existing->second;
      changed.push_back({n, n->data});
      n->data = std::move(f.data);
      n->children = std::move(f.children);
      n->set_parent(f.parent);
    }
  }
  refreshing = false;
  if (!announce) {
    focused = now_focused;
    return;
  }
  for (NodeInterface* n : created) {
    QAccessibleEvent e(n, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&e);
  }
  for (const Change& c : changed) {
    const AccessNode& now = c.node->data;
    if (now.name != c.before.name) {
      QAccessibleEvent e(c.node, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&e);
    }
    if (now.description != c.before.description) {
      QAccessibleEvent e(c.node, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&e);
    }
    // Secret values are never announced. The text update is only sent when both the old and the
    // new value were exposed as text.
    if (now.value != c.before.value && !now.secret) {
      QAccessibleValueChangeEvent e(c.node, qs(now.value.value_or("")));
      QAccessible::updateAccessibility(&e);
      if (has_text(now) && has_text(c.before) && !c.before.secret) {
        QAccessibleTextUpdateEvent t(c.node, 0, qs(c.before.value.value_or("")),
                                     qs(now.value.value_or("")));
        QAccessible::updateAccessibility(&t);
      }
    }
    // Only the flags listed here are compared. A change in any other state flag sends no event.
    QAccessible::State before = qt_state(c.before), after = qt_state(now);
    QAccessible::State diff;
    diff.focused = before.focused != after.focused;
    diff.selected = before.selected != after.selected;
    diff.checked = before.checked != after.checked;
    diff.busy = before.busy != after.busy;
    diff.editable = before.editable != after.editable;
    diff.disabled = before.disabled != after.disabled;
    diff.expandable = before.expandable != after.expandable;
    diff.expanded = before.expanded != after.expanded;
    diff.collapsed = before.collapsed != after.collapsed;
    if (diff.focused || diff.selected || diff.checked || diff.busy || diff.editable ||
        diff.disabled || diff.expandable || diff.expanded || diff.collapsed) {
      QAccessibleStateChangeEvent e(c.node, diff);
      QAccessible::updateAccessibility(&e);
    }
  }
  // Focus is announced only when the focused key changes and a node exists for it.
  if (now_focused != focused) {
    focused = now_focused;
    if (QAccessibleInterface* f = node(focused)) {
      QAccessibleEvent e(f, QAccessible::Focus);
      QAccessible::updateAccessibility(&e);
    }
  }
}

AccessBridge::Impl::~Impl() {
  for (auto& [key, n] : nodes) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(n));
  nodes.clear();
  if (window_interface) {
    // Detached before deletion, so the window interface's destructor does not reach back into this
    // Impl.
    static_cast<WindowInterface*>(window_interface)->detach();
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(window_interface));
  }
}

namespace {
// Qt asks the factory for each object it needs an interface for. Only registered windows are
// answered; null leaves every other object to Qt's other factories.
QAccessibleInterface* bridge_factory(const QString&, QObject* object) {
  for (AccessBridge::Impl* b : bridges()) {
    if (object == &b->window) {
      auto* w = new WindowInterface(*b);
      b->window_interface = w;
      return w;
    }
  }
  return nullptr;
}
}  // namespace

AccessBridge::AccessBridge(QWidget& window, Source source)
    : impl_(std::make_unique<Impl>(window, std::move(source))) {
  // The static initializer runs once per process, so later bridges share the one factory.
  static const bool installed = [] {
    QAccessible::installFactory(&bridge_factory);
    return true;
  }();
  (void)installed;
  bridges().push_back(impl_.get());
}

AccessBridge::~AccessBridge() {
  auto& all = bridges();
  // Removed here, before impl_ is destroyed after this body, so the factory can no longer reach
  // it.
  all.erase(std::remove(all.begin(), all.end(), impl_.get()), all.end());
}

void AccessBridge::frame_done() {
  impl_->stale = true;
  // With a listening client the refresh runs now, so events follow the frame. Otherwise the next
  // query refreshes lazily.
  if (QAccessible::isActive() && impl_->window_interface) impl_->refresh();
}

}  // namespace zarn_ui::qt
