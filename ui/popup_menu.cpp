// SPDX-License-Identifier: MIT
// The kit's popup menu: items with mnemonics, separators, radio marks and submenus, shown modally.
#include "ui/popup_menu.h"

#include <algorithm>
#include <thread>

#include <X11/Xlib.h>

#include "base/utf.h"
#include "ui/connection.h"
#include "ui/painter.h"
#include "ui/surface.h"
#include "ui/text_renderer.h"
#include "ui/window.h"

namespace kelvo::ui {

namespace {

// Layout in pixels: item rows are kItemHeight tall and separators kSeparatorHeight, stacked from
// kFrame downward, so a menu of two items and one separator is 3 + 24 + 9 + 24 + 3 = 63 pixels
// tall.
constexpr int kItemHeight = 24;
constexpr int kSeparatorHeight = 9;
constexpr int kFrame = 3;         // border and padding around the items
constexpr int kMarkGutter = 26;   // left of the text: the radio mark
constexpr int kArrowGutter = 24;  // right of the text: the submenu arrow
constexpr int kMinWidth = 120;
// kHot fills the highlighted row and its text turns kHotText; the disabled colour takes precedence
// over the highlight colour in paint.
constexpr Color kBackground{242, 242, 242};
constexpr Color kBorder{150, 150, 150};
constexpr Color kHot{0, 120, 215};
constexpr Color kText{0, 0, 0};
constexpr Color kHotText{255, 255, 255};
constexpr Color kDisabledText{150, 150, 150};

// Built anew on each call; open measures and paint draws with the same face, size and weight, so
// measured widths match drawn text.
KelvoFont menuFont() { return makeFont(u"微软雅黑", 17, 0, 400); }

// Searches this menu only, without descending into submenus; separators and submenu entries are
// skipped even when their id matches. Returns the first match, or null.
MenuItem* findItem(std::vector<MenuItem>& items, int id) {
  for (MenuItem& item : items) {
    if (!item.separator && !item.submenu && item.id == id) return &item;
  }
  return nullptr;
}

// Separators and disabled items can never be highlighted or chosen; submenu entries are
// selectable.
bool selectable(const MenuItem& item) { return !item.separator && !item.disabled; }

// Folds only ASCII A-Z, which is enough because key matches only typed keys between 0x21 and 0x7e.
char16_t lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// One open level of the menu: its window, where its items lie, the highlighted item.
struct Level {
  // Not owned: points to the menu passed to track or to one of its submenus.
  const PopupMenu* menu = nullptr;
  std::unique_ptr<Window> window;
  // The window's rectangle in root coordinates; levelAt hit-tests the pointer against it across
  // all levels.
  KelvoRect screen{0, 0, 0, 0};
  // One rectangle per item, index-aligned with menu->items(); each runs from kFrame to width -
  // kFrame horizontally.
  std::vector<KelvoRect> rects;  // in the level's window
  // Index of the highlighted item, -1 for none.
  int hot = -1;
  // Painted by paint and presented again on Paint events, so an expose needs no redraw.
  Surface buffer;
};

// State of one track call: a stack of open levels where index 0 is the root menu and each deeper
// index is a submenu opened from an item of the level above. One session is created per call and
// run once.
class MenuSession {
 public:
  int run(const PopupMenu& menu, int x, int y);

 private:
  bool open(const PopupMenu* menu, int x, int y, const KelvoRect* beside);
  void closeFrom(size_t depth);
  void paint(Level& level);
  void setHot(size_t depth, int index);
  void onEvent(size_t depth, const Event& event);
  void pointerMoved(int rootX, int rootY);
  bool levelAt(int rootX, int rootY, size_t* depth, int* item) const;
  void activate(size_t depth, int index);
  void key(const Event& event);
  // Ends the modal loop in run, whose exit condition is done_; onEvent ignores every event once it
  // is set.
  void finish(int result) {
    result_ = result;
    done_ = true;
  }

  std::shared_ptr<Connection> connection_;
  // unique_ptr keeps each Level at a fixed address while the vector grows; popping a level
  // destroys its window.
  std::vector<std::unique_ptr<Level>> levels_;
  bool done_ = false;
  int result_ = 0;
  // pressed_ and moved_ separate a release meant for the menu from one left over from the press
  // that opened it; start_ holds the point passed to run, compared against each move.
  bool pressed_ = false;
  bool moved_ = false;
  KelvoPoint start_{0, 0};
};

// Builds a level for menu, sizes it from its item texts, places it on the screen and pushes it
// onto levels_. With beside set, x and y are ignored and the level goes next to that
// root-coordinate rectangle. Returns false, leaving levels_ unchanged, when the window cannot be
// created.
bool MenuSession::open(const PopupMenu* menu, int x, int y, const KelvoRect* beside) {
  auto level = std::make_unique<Level>();
  level->menu = menu;
  // Measure the items.
  Surface probe(1, 1);
  Painter painter(probe);
  int textWidth = 0;
  int top = kFrame;
  for (const MenuItem& item : menu->items()) {
    int height = item.separator ? kSeparatorHeight : kItemHeight;
    // Right edges are set below once the width is known.
    level->rects.push_back({kFrame, top, 0, top + height});
    top += height;
    if (!item.separator) {
      // Measured without the mnemonic marks, since paint draws displayText's output.
      TextRenderer text(painter.context(), menuFont(), PopupMenu::displayText(item.text, nullptr));
      textWidth = std::max(textWidth, text.width());
    }
  }
  // Example: a widest text of 100 gives 26 + 100 + 24 + 6 = 156; a widest text of 50 gives 106,
  // raised to kMinWidth 120.
  int width = std::max(kMinWidth, kMarkGutter + textWidth + kArrowGutter + 2 * kFrame);
  int height = top + kFrame;
  for (KelvoRect& r : level->rects) r.right = width - kFrame;

  Display* display = connection_->display();
  int screenWidth = DisplayWidth(display, connection_->screen());
  int screenHeight = DisplayHeight(display, connection_->screen());
  if (beside) {
    // A submenu opens to the right of its item, or to the left when the screen ends.
    x = beside->right - 2;
    // The 2-pixel overlap makes the submenu touch its parent. With beside->right 400, width 150
    // and a 500-pixel screen, x is 398, and 398 + 150 > 500 flips it to beside->left - 148.
    if (x + width > screenWidth) x = beside->left - width + 2;
    // Subtracting kFrame lines the submenu's first item up with the parent's item.
    y = beside->top - kFrame;
  } else if (x + width > screenWidth) {
    // A root menu that would overrun the right edge opens to the left of the point instead.
    x -= width;
  }
  // A submenu is pushed up to end at the screen bottom, while a root menu flips above the point;
  // e.g. y 700, height 120, screen 768: a root menu moves to 580, a submenu to 648.
  if (y + height > screenHeight) y = beside ? screenHeight - height : y - height;
  // A menu larger than the screen is pinned to the top-left and still overruns the right or
  // bottom.
  x = std::max(0, x);
  y = std::max(0, y);
  level->screen = {x, y, x + width, y + height};

  WindowOptions options;
  options.kind = WindowKind::Popup;
  options.rect = level->screen;
  // The index this level will have after the push at the end.
  size_t depth = levels_.size();
  // The depth check drops events arriving while this level is not in levels_, that is before the
  // push below or after the level is popped.
  level->window = Window::create(0, options, [this, depth](Window&, const Event& e) {
    if (depth < levels_.size()) onEvent(depth, e);
  });
  if (!level->window) return false;
  // Sized to the window so paint can fill it and present it whole.
  level->buffer = Surface(width, height);
  paint(*level);
  // Only submenu windows are added here; the root window is passed to pushModal in run once the
  // grabs succeed.
  if (depth > 0) connection_->addModalWindow(level->window->id());
  levels_.push_back(std::move(level));
  return true;
}

// Pops every level at index depth and above but never the root: closeFrom(0) acts as closeFrom(1).
void MenuSession::closeFrom(size_t depth) {
  while (levels_.size() > std::max<size_t>(depth, 1)) levels_.pop_back();
}

// Redraws the whole level into its buffer: background, one-pixel border, then per item its
// highlight, text with the mnemonic underlined, radio dot and submenu arrow; finally presents it
// when the level has a window.
void MenuSession::paint(Level& level) {
  Painter p(level.buffer);
  int width = level.buffer.width();
  int height = level.buffer.height();
  p.fillRect({0, 0, width, height}, kBackground);
  // Closed outline whose last point repeats the first; coordinates stop at width - 1 and height -
  // 1 so the one-pixel pen stays inside the buffer.
  KelvoPoint border[] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}, {0, 0}};
  p.polyline(border, 5, 1, kBorder);
  const auto& items = level.menu->items();
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    const KelvoRect& r = level.rects[i];
    if (item.separator) {
      // A separator is a one-pixel grey line at its vertical middle, inset 4 pixels on each side.
      int middle = (r.top + r.bottom) / 2;
      p.fillRect({r.left + 4, middle, r.right - 4, middle + 1}, Color{200, 200, 200});
      continue;
    }
    bool hot = static_cast<int>(i) == level.hot;
    if (hot) p.fillRect(r, kHot);
    Color color = item.disabled ? kDisabledText : hot ? kHotText : kText;
    int mnemonic = -1;
    std::u16string shown = PopupMenu::displayText(item.text, &mnemonic);
    TextRenderer text(p.context(), menuFont(), shown);
    if (mnemonic >= 0) {
      // The mnemonic letter is underlined.
      int start = static_cast<int>(toUtf8(std::u16string_view(shown).substr(0, mnemonic)).size());
      int end = static_cast<int>(toUtf8(std::u16string_view(shown).substr(0, mnemonic + 1)).size());
      PangoAttrList* attributes = pango_attr_list_new();
      PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      underline->start_index = static_cast<guint>(start);
      underline->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attributes, underline);
      pango_layout_set_attributes(text.layout(), attributes);
      // The layout holds its own reference to the list, so the local one is released at once.
      pango_attr_list_unref(attributes);
    }
    // Text starts after the mark gutter and is centred vertically in the row.
    text.draw(r.left + kMarkGutter, (r.top + r.bottom - text.height()) / 2, color);
    cairo_t* cr = p.context();
    // Save and restore confine the anti-aliasing change to the mark and arrow, so the next item's
    // fills use the Painter's non-anti-aliased setting again.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
    double middle = (r.top + r.bottom) / 2.0;
    if (item.checked) {
      // Radio mark: a dot of radius 3.5 centred in the mark gutter.
      cairo_arc(cr, r.left + kMarkGutter / 2.0, middle, 3.5, 0, 2 * G_PI);
      cairo_fill(cr);
    }
    if (item.submenu) {
      // Submenu arrow: a filled right-pointing triangle 4 wide and 8 tall, centred in the arrow
      // gutter.
      double ax = r.right - kArrowGutter / 2.0;
      cairo_move_to(cr, ax - 2, middle - 4);
      cairo_line_to(cr, ax + 2, middle);
      cairo_line_to(cr, ax - 2, middle + 4);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
  if (level.window) level.window->present(level.buffer);
}

// Repaints only when the highlight changes, so repeated moves over one item redraw nothing.
void MenuSession::setHot(size_t depth, int index) {
  Level& level = *levels_[depth];
  if (level.hot == index) return;
  level.hot = index;
  paint(level);
}

// Tests the deepest level first, since a submenu may overlap its parent and lies on top. Returns
// true with *item -1 on a level's frame; leaves *depth and *item untouched when false.
bool MenuSession::levelAt(int rootX, int rootY, size_t* depth, int* item) const {
  for (size_t d = levels_.size(); d-- > 0;) {
    const Level& level = *levels_[d];
    if (rootX < level.screen.left || rootX >= level.screen.right || rootY < level.screen.top ||
        rootY >= level.screen.bottom)
      continue;
    *depth = d;
    *item = -1;
    int x = rootX - level.screen.left;
    int y = rootY - level.screen.top;
    for (size_t i = 0; i < level.rects.size(); ++i) {
      const KelvoRect& r = level.rects[i];
      // Rows do not overlap, so at most one matches.
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) *item = static_cast<int>(i);
    }
    return true;
  }
  return false;
}

// Acts on an item chosen by key or press. A submenu item replaces deeper levels with its submenu
// and highlights that submenu's first selectable item; a command ends the session with its id;
// separators and disabled items do nothing.
void MenuSession::activate(size_t depth, int index) {
  const MenuItem& item = levels_[depth]->menu->items()[static_cast<size_t>(index)];
  if (!selectable(item)) return;
  if (item.submenu) {
    // Deeper levels go first so the new submenu lands at depth + 1.
    closeFrom(depth + 1);
    setHot(depth, index);
    KelvoRect r = levels_[depth]->rects[static_cast<size_t>(index)];
    const KelvoRect& s = levels_[depth]->screen;
    // The item's row in root coordinates across the full level width, for open to place the
    // submenu beside.
    KelvoRect beside{s.left, s.top + r.top, s.right, s.top + r.bottom};
    if (!open(item.submenu.get(), 0, 0, &beside)) return;
    const auto& sub = item.submenu->items();
    for (size_t i = 0; i < sub.size(); ++i) {
      if (selectable(sub[i])) {
        setHot(depth + 1, static_cast<int>(i));
        break;
      }
    }
    return;
  }
  finish(item.id);
}

// Highlights the item under the pointer, opens its submenu unless already open, and closes deeper
// levels over a plain command. Outside every level nothing changes, so an open submenu stays up
// when the pointer leaves.
void MenuSession::pointerMoved(int rootX, int rootY) {
  size_t depth = 0;
  int index = -1;
  if (!levelAt(rootX, rootY, &depth, &index)) return;
  const auto& items = levels_[depth]->menu->items();
  if (index < 0 || !selectable(items[static_cast<size_t>(index)])) {
    // On a frame, separator or disabled item only the deepest level loses its highlight; a parent
    // keeps highlighting the entry whose submenu is open.
    if (depth + 1 == levels_.size()) setHot(depth, -1);
    return;
  }
  setHot(depth, index);
  const MenuItem& item = items[static_cast<size_t>(index)];
  if (item.submenu) {
    // Compared by menu pointer, so moving within the same submenu entry does not close and reopen
    // its submenu.
    bool openAlready = depth + 1 < levels_.size() && levels_[depth + 1]->menu == item.submenu.get();
    if (!openAlready) {
      closeFrom(depth + 1);
      KelvoRect r = levels_[depth]->rects[static_cast<size_t>(index)];
      const KelvoRect& s = levels_[depth]->screen;
      KelvoRect beside{s.left, s.top + r.top, s.right, s.top + r.bottom};
      open(item.submenu.get(), 0, 0, &beside);
    }
  } else {
    closeFrom(depth + 1);
  }
}

void MenuSession::key(const Event& event) {
  // Keys act only on the deepest open level.
  size_t depth = levels_.size() - 1;
  Level& level = *levels_[depth];
  const auto& items = level.menu->items();
  int count = static_cast<int>(items.size());
  // Moves the highlight to the next selectable item, wrapping; with none highlighted it starts at
  // the first or last item. At most count tries, so a level with nothing selectable keeps its
  // highlight.
  auto step = [&](int direction) {
    int index = level.hot;
    for (int n = 0; n < count; ++n) {
      // Adding count keeps the remainder non-negative: count 5, index 0, direction -1 gives (0 - 1
      // + 5) % 5 = 4.
      index = index < 0 ? (direction > 0 ? 0 : count - 1) : (index + direction + count) % count;
      if (selectable(items[static_cast<size_t>(index)])) {
        setHot(depth, index);
        return;
      }
    }
  };
  switch (event.key) {
    case key::kDown:
      step(1);
      return;
    case key::kUp:
      step(-1);
      return;
    case key::kRight:
      // Right only enters a submenu; on a command it does nothing.
      if (level.hot >= 0 && items[static_cast<size_t>(level.hot)].submenu)
        activate(depth, level.hot);
      return;
    case key::kLeft:
      // Left closes the deepest submenu; the root stays open.
      if (depth > 0) closeFrom(depth);
      return;
    case key::kEscape:
      // Escape backs out one level at a time and cancels with 0 only from the root.
      if (depth > 0)
        closeFrom(depth);
      else
        finish(0);
      return;
    case key::kReturn:
    case key::kKeypadEnter:
    case key::kSpace:
      // With no highlight these keys do nothing.
      if (level.hot >= 0) activate(depth, level.hot);
      return;
    default:
      break;
  }
  // Only printable ASCII keys are matched against mnemonics; space was handled above.
  if (event.key > 0x7e || event.key < 0x21) return;
  char16_t typed = lower(static_cast<char16_t>(event.key));
  // Filled in ascending index order, which upper_bound below requires.
  std::vector<int> matches;
  for (int i = 0; i < count; ++i) {
    int mnemonic = -1;
    std::u16string shown = PopupMenu::displayText(items[static_cast<size_t>(i)].text, &mnemonic);
    if (mnemonic >= 0 && selectable(items[static_cast<size_t>(i)]) &&
        lower(shown[static_cast<size_t>(mnemonic)]) == typed)
      matches.push_back(i);
  }
  // A unique mnemonic activates at once: it opens its submenu or chooses its command.
  if (matches.size() == 1) {
    activate(depth, matches[0]);
  } else if (matches.size() > 1) {
    // Several items share the letter: each press moves to the next of them.
    auto next = std::upper_bound(matches.begin(), matches.end(), level.hot);
    setHot(depth, next == matches.end() ? matches[0] : *next);
  }
}

// Receives events of every level's window. Paint is answered from the buffer for any level;
// pointer and key input is taken from the root window alone and converted to root coordinates
// through the root level's screen rectangle.
void MenuSession::onEvent(size_t depth, const Event& event) {
  if (done_) return;
  if (event.type == EventType::Paint) {
    levels_[depth]->window->present(levels_[depth]->buffer);
    return;
  }
  if (depth != 0) return;  // input comes to the first level, which holds the grabs
  const KelvoRect& origin = levels_[0]->screen;
  int rootX = origin.left + event.x;
  int rootY = origin.top + event.y;
  switch (event.type) {
    case EventType::MouseMove:
      // Any position other than the one passed to run counts as movement.
      if (rootX != start_.x || rootY != start_.y) moved_ = true;
      pointerMoved(rootX, rootY);
      break;
    case EventType::LeftDown:
    case EventType::RightDown: {
      // A press during the session marks the next release as belonging to the menu.
      pressed_ = true;
      size_t d = 0;
      int index = -1;
      // A press outside every level cancels with 0; on a submenu entry it opens the submenu; on a
      // command it waits for the release.
      if (!levelAt(rootX, rootY, &d, &index)) {
        finish(0);  // a click outside the menu
      } else if (index >= 0 && levels_[d]->menu->items()[static_cast<size_t>(index)].submenu) {
        activate(d, index);
      }
      break;
    }
    case EventType::LeftUp:
    case EventType::RightUp: {
      // A release still from the press that opened the menu chooses nothing.
      if (!pressed_ && !moved_) break;
      size_t d = 0;
      int index = -1;
      // The release chooses a selectable command under the pointer in whichever level; on a
      // submenu entry, a frame or outside it does nothing.
      if (levelAt(rootX, rootY, &d, &index) && index >= 0) {
        const MenuItem& item = levels_[d]->menu->items()[static_cast<size_t>(index)];
        if (selectable(item) && !item.submenu) finish(item.id);
      }
      break;
    }
    case EventType::KeyDown:
      key(event);
      break;
    default:
      break;
  }
}

// Opens the root level, grabs pointer and keyboard, runs the modal loop until finish or until the
// root window is gone, then ungrabs in reverse order and destroys every level. Returns 0 without a
// connection for this thread, with no items, or when the window or the pointer grab fails.
int MenuSession::run(const PopupMenu& menu, int x, int y) {
  connection_ = Connection::forThisThread();
  if (!connection_ || menu.items().empty()) return 0;
  // The pointer is taken to be at the menu's corner when it opens, so moved_ turns true on the
  // first move elsewhere.
  start_ = {x, y};
  if (!open(&menu, x, y, nullptr)) return 0;
  Window& first = *levels_[0]->window;
  connection_->sync();
  // Another client may still hold the pointer for a moment (a button being released).
  bool grabbed = false;
  // Up to 50 tries 10 ms apart, about half a second in all.
  for (int attempt = 0; attempt < 50 && !grabbed; ++attempt) {
    grabbed = first.setCapture();
    if (!grabbed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!grabbed) {
    // Clearing levels_ destroys the root window.
    levels_.clear();
    return 0;
  }
  first.grabKeyboard();
  connection_->pushModal({first.id()});
  // The second condition ends the loop if the root window disappears without finish being called.
  connection_->runModalLoop([this] { return done_ || !levels_[0]->window->exists(); });
  connection_->popModal();
  first.ungrabKeyboard();
  first.releaseCapture();
  // Levels are destroyed before the flush, so whatever requests their destruction queues go out
  // before track returns.
  levels_.clear();
  XFlush(connection_->display());
  return result_;
}

}  // namespace

// Ids are not checked for uniqueness; an item with id 0 cannot be told apart from a cancelled
// track.
PopupMenu& PopupMenu::add(int id, std::u16string text) {
  MenuItem item;
  item.id = id;
  item.text = std::move(text);
  items_.push_back(std::move(item));
  return *this;
}

PopupMenu& PopupMenu::addSeparator() {
  MenuItem item;
  item.separator = true;
  items_.push_back(std::move(item));
  return *this;
}

// The submenu is shared, so one PopupMenu can hang under several entries; the entry keeps id 0.
PopupMenu& PopupMenu::addSubmenu(std::u16string text, std::shared_ptr<PopupMenu> submenu) {
  MenuItem item;
  item.text = std::move(text);
  item.submenu = std::move(submenu);
  items_.push_back(std::move(item));
  return *this;
}

// Recurses into every submenu and touches only items with ids in [first, last]; an id outside that
// range unchecks all of them and returns false.
bool PopupMenu::checkRadio(int first, int last, int id) {
  bool found = false;
  for (MenuItem& item : items_) {
    if (item.submenu) {
      // The recursive call comes first so short-circuiting never skips a submenu.
      found = item.submenu->checkRadio(first, last, id) || found;
    } else if (!item.separator && item.id >= first && item.id <= last) {
      item.checked = item.id == id;
      found = found || item.id == id;
    }
  }
  return found;
}

// Depth-first in item order; the first matching command decides, whether in a submenu or here.
// Unknown ids give false.
bool PopupMenu::isChecked(int id) const {
  for (const MenuItem& item : items_) {
    if (item.submenu && item.submenu->isChecked(id)) return true;
    if (!item.submenu && !item.separator && item.id == id) return item.checked;
  }
  return false;
}

// Applies to the first matching command here and, recursively, in every submenu; submenu entries
// themselves are never reached by it.
void PopupMenu::setDisabled(int id, bool disabled) {
  if (MenuItem* item = findItem(items_, id)) item->disabled = disabled;
  for (MenuItem& item : items_)
    if (item.submenu) item.submenu->setDisabled(id, disabled);
}

// One pass: an '&' is dropped and the character after it kept; the first kept character that is
// not '&' becomes the mnemonic. Example: "Save &As && &Close" shows as "Save As & Close" with
// mnemonic 5. A trailing '&' stays.
std::u16string PopupMenu::displayText(const std::u16string& text, int* mnemonicIndex) {
  std::u16string shown;
  int mnemonic = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != u'&' && mnemonic < 0) mnemonic = static_cast<int>(shown.size());
    }
    shown.push_back(text[i]);
  }
  if (mnemonicIndex) *mnemonicIndex = mnemonic;
  return shown;
}

// Each call uses a fresh session, so nothing of one tracking carries into the next.
int PopupMenu::track(int screenX, int screenY) const {
  MenuSession session;
  return session.run(*this, screenX, screenY);
}

}  // namespace kelvo::ui
