// SPDX-License-Identifier: MIT
// The kit's edit box: text typed through the input method, caret, selection, line breaks and a
// notification when it loses the keyboard focus.
#include "ui/edit_box.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "base/utf.h"
#include "ui/clipboard.h"
#include "ui/connection.h"
#include "ui/painter.h"
#include "ui/surface.h"
#include "ui/text_renderer.h"
#include "ui/window.h"

namespace kelvo::ui {

namespace {

constexpr int kMarginX = 3;
constexpr int kMarginY = 2;

// Text of a key without an input context: Latin-1 symbols and the Unicode symbol range.
std::u16string textOfKeysym(KeySym sym) {
  // Keysyms 0x20 to 0xff equal their Latin-1 code points, and keysyms with the 0x01000000 flag
  // carry a Unicode code point in the low 24 bits, so 0x01000416 gives U+0416. Any other keysym
  // yields empty text.
  char32_t code = 0;
  if (sym >= 0x20 && sym <= 0xff)
    code = static_cast<char32_t>(sym);
  else if ((sym & 0xff000000) == 0x01000000)
    code = static_cast<char32_t>(sym & 0x00ffffff);
  if (!code) return {};
  std::string utf8;
  char buffer[8];
  int n = g_unichar_to_utf8(static_cast<gunichar>(code), buffer);
  utf8.assign(buffer, static_cast<size_t>(n));
  return toUtf16(utf8);
}

}  // namespace

struct __attribute__((visibility("hidden"))) EditBox::Impl {
  Options options;
  std::unique_ptr<Window> window;
  std::shared_ptr<Connection> connection;
  XIC ic = nullptr;
  std::u16string text;
  // anchor and caret are UTF-16 indices into text. The selection lies between them in either
  // order, and a Shift move changes only caret.
  int anchor = 0;
  int caret = 0;
  bool dragging = false;
  // Pixels the layout is shifted up so the caret's line stays visible; paint keeps it at 0 for a
  // single-line box.
  int scrollY = 0;
  KelvoFont font = makeFont(u"微软雅黑", 18, 0, 400);
  Surface buffer;
  std::function<void()> onKillFocus;
  // The destructor clears this shared flag. A copy taken before a call that may handle other
  // events shows afterwards whether this Impl still exists.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Impl() {
    *alive = false;
    if (ic) XDestroyIC(ic);
  }
  int selStart() const { return std::min(anchor, caret); }
  int selEnd() const { return std::max(anchor, caret); }
  // Replaces the selection, or inserts at the caret when nothing is selected, then collapses both
  // ends after the insert: "abcd" with anchor 3, caret 1 and insert "X" becomes "aXd" with caret
  // 2.
  void replaceSelection(const std::u16string& insert) {
    int start = selStart();
    text.replace(static_cast<size_t>(start), static_cast<size_t>(selEnd() - start), insert);
    caret = anchor = start + static_cast<int>(insert.size());
  }
  // Pango indexes UTF-8 bytes, so a UTF-16 index becomes the byte length of its prefix: index 1 of
  // u"é1" is byte 2.
  static int byteOf(const std::u16string& s, int index) {
    return static_cast<int>(
        toUtf8(std::u16string_view(s).substr(0, static_cast<size_t>(index))).size());
  }
  int indexAt(int x, int y);
  void paint();
  void onEvent(const Event& e);
  void onKey(const Event& e);
  void moveCaret(int to, bool extend) {
    caret = std::clamp(to, 0, static_cast<int>(text.size()));
    if (!extend) anchor = caret;
  }
};

int EditBox::Impl::indexAt(int x, int y) {
  // Builds the same layout as paint, with the same wrap width, on a throwaway 1×1 surface, so
  // hit-testing agrees with what was drawn. x is divided by the renderer's horizontal scale
  // because paint multiplies by it.
  Surface probe(1, 1);
  Painter p(probe);
  int width = window->clientWidth() - 2 * kMarginX;
  TextRenderer layout(p.context(), font, text, options.multiLine ? width : -1,
                      options.centered ? static_cast<unsigned>(kTextCenter) : 0u);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout.layout(),
                           static_cast<int>((x - kMarginX) / layout.scaleX() * PANGO_SCALE),
                           (y - kMarginY + scrollY) * PANGO_SCALE, &index, &trailing);
  const std::string& utf8 = layout.utf8();
  const char* p8 = utf8.c_str() + index;
  // trailing counts characters past index when the point lies on a character's trailing half.
  // Stepping over them gives the insertion point, and that UTF-8 prefix is converted back to a
  // UTF-16 count.
  for (int i = 0; i < trailing && *p8; ++i) p8 = g_utf8_next_char(p8);
  return static_cast<int>(
      toUtf16(std::string_view(utf8.c_str(), static_cast<size_t>(p8 - utf8.c_str()))).size());
}

void EditBox::Impl::paint() {
  int w = window->clientWidth();
  int h = window->clientHeight();
  if (buffer.width() != w || buffer.height() != h) buffer = Surface(w, h);
  Painter p(buffer);
  p.fillRect({0, 0, w, h}, Color{255, 255, 255});
  TextRenderer layout(p.context(), font, text, options.multiLine ? w - 2 * kMarginX : -1,
                      options.centered ? static_cast<unsigned>(kTextCenter) : 0u);
  int start = byteOf(text, selStart());
  int end = byteOf(text, selEnd());
  // The selected byte range gets white text on a blue background. set_attributes keeps its own
  // reference to the list, so the local one is released.
  if (end > start) {
    PangoAttrList* attributes = pango_attr_list_new();
    PangoAttribute* back = pango_attr_background_new(0, 120 * 257, 215 * 257);
    back->start_index = static_cast<guint>(start);
    back->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attributes, back);
    PangoAttribute* fore = pango_attr_foreground_new(65535, 65535, 65535);
    fore->start_index = static_cast<guint>(start);
    fore->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attributes, fore);
    pango_layout_set_attributes(layout.layout(), attributes);
    pango_attr_list_unref(attributes);
  }
  // Keep the caret's line in view.
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout.layout(), byteOf(text, caret), &strong, nullptr);
  int caretTop = strong.y / PANGO_SCALE;
  int caretBottom = (strong.y + strong.height) / PANGO_SCALE;
  int visible = h - 2 * kMarginY;
  // Example: height 30 leaves 26 visible pixels, so a caret bottom at 40 with scrollY 0 scrolls to
  // 14. A caret top above scrollY scrolls back up to it.
  if (caretBottom - scrollY > visible) scrollY = caretBottom - visible;
  if (caretTop < scrollY) scrollY = caretTop;
  if (!options.multiLine) scrollY = 0;
  layout.draw(kMarginX, kMarginY - scrollY, Color{0, 0, 0});
  // A 1-pixel caret is drawn only while the window has the focus, at the strong cursor's x scaled
  // like the text.
  if (window->hasFocus()) {
    int x = kMarginX + static_cast<int>(strong.x / PANGO_SCALE * layout.scaleX());
    p.fillRect({x, kMarginY - scrollY + caretTop, x + 1, kMarginY - scrollY + caretBottom},
               Color{0, 0, 0});
  }
  if (options.border) {
    KelvoPoint frame[] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
    p.polyline(frame, 5, 1, Color{122, 122, 122});
  }
  window->present(buffer);
}

void EditBox::Impl::onKey(const Event& e) {
  const auto* xkey = static_cast<const XKeyEvent*>(e.native);
  bool shift = e.modifiers & kModShift;
  bool control = e.modifiers & kModControl;
  std::u16string typed;
  KeySym sym = e.key;
  if (xkey) {
    XKeyEvent copy = *xkey;
    // On XBufferOverflow, n is the size needed and the lookup repeats into a buffer that large.
    // sym is cleared unless a keysym came back, so committed input-method text never triggers the
    // editing keys below.
    if (ic) {
      char small[64];
      std::string bytes;
      Status status = 0;
      int n = Xutf8LookupString(ic, &copy, small, sizeof(small), &sym, &status);
      if (status == XBufferOverflow) {
        bytes.resize(static_cast<size_t>(n));
        n = Xutf8LookupString(ic, &copy, bytes.data(), n, &sym, &status);
      } else if (n > 0) {
        bytes.assign(small, static_cast<size_t>(n));
      }
      if ((status == XLookupChars || status == XLookupBoth) && n > 0) typed = toUtf16(bytes);
      if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
    } else {
      char small[16];
      XLookupString(&copy, small, sizeof(small), &sym, nullptr);
      typed = textOfKeysym(sym);
    }
  }
  int length = static_cast<int>(text.size());
  switch (sym) {
    case XK_BackSpace:
      // With no selection the anchor steps one UTF-16 unit left, so replaceSelection deletes that
      // unit; at the start an empty range is replaced.
      if (selEnd() == selStart() && caret > 0) anchor = caret - 1;
      replaceSelection(u"");
      return paint();
    case XK_Delete:
    case XK_KP_Delete:
      if (selEnd() == selStart() && caret < length) anchor = caret + 1;
      replaceSelection(u"");
      return paint();
    case XK_Left:
    case XK_KP_Left:
      // Without Shift, an existing selection collapses to its start instead of moving; moveCaret
      // clamps caret - 1 at 0.
      moveCaret(!shift && selEnd() != selStart() ? selStart() : caret - 1, shift);
      return paint();
    case XK_Right:
    case XK_KP_Right:
      moveCaret(!shift && selEnd() != selStart() ? selEnd() : caret + 1, shift);
      return paint();
    case XK_Home:
    case XK_KP_Home:
      moveCaret(0, shift);
      return paint();
    case XK_End:
    case XK_KP_End:
      moveCaret(length, shift);
      return paint();
    case XK_Return:
    case XK_KP_Enter:
      if (options.multiLine) {
        replaceSelection(u"\n");
        paint();
      }
      return;
    case XK_Tab:
    case XK_Escape:
      return;
    default:
      break;
  }
  // While Control is held only the clipboard shortcuts act; any other combination is dropped,
  // typed text included.
  if (control) {
    if (sym == XK_a || sym == XK_A) {
      anchor = 0;
      caret = length;
      paint();
    } else if ((sym == XK_c || sym == XK_C || sym == XK_x || sym == XK_X) &&
               selEnd() > selStart()) {
      connection->clipboard().setText(toUtf8(std::u16string_view(text).substr(
          static_cast<size_t>(selStart()), static_cast<size_t>(selEnd() - selStart()))));
      if (sym == XK_x || sym == XK_X) {
        replaceSelection(u"");
        paint();
      }
    } else if (sym == XK_v || sym == XK_V) {
      // Reading the clipboard may handle other events while the owner answers. Pasted text loses
      // control characters, and loses line breaks too in a single-line box.
      auto token = alive;
      std::u16string pasted = toUtf16(connection->clipboard().text());
      if (!*token) return;  // the box went while the owner answered
      std::u16string kept;
      for (char16_t c : pasted)
        if ((c >= 0x20 && c != 0x7f) || (c == u'\n' && options.multiLine)) kept.push_back(c);
      replaceSelection(kept);
      paint();
    }
    return;
  }
  // Control characters below 0x20 and 0x7f are dropped from typed text; nothing is repainted when
  // no characters remain.
  std::u16string printable;
  for (char16_t c : typed)
    if (c >= 0x20 && c != 0x7f) printable.push_back(c);
  if (!printable.empty()) {
    replaceSelection(printable);
    paint();
  }
}

void EditBox::Impl::onEvent(const Event& e) {
  switch (e.type) {
    case EventType::Paint:
    case EventType::Size:
      paint();
      break;
    case EventType::SetCursor:
      window->setCursor(PointerShape::Text);
      break;
    case EventType::FocusGained:
      if (ic) XSetICFocus(ic);
      paint();
      break;
    case EventType::FocusLost: {
      if (ic) XUnsetICFocus(ic);
      dragging = false;
      paint();
      auto token = alive;
      if (onKillFocus) {
        // The handler is copied before the call so it stays valid even if it replaces onKillFocus.
        auto handler = onKillFocus;
        handler();
      }
      (void)token;
      break;
    }
    case EventType::LeftDown:
    case EventType::LeftDoubleClick:
      if (!window->hasFocus()) window->setFocus();
      // A double click selects all the text. A single press moves the caret, extending with Shift,
      // and starts a drag that MouseMove follows until LeftUp or the loss of focus.
      if (e.type == EventType::LeftDoubleClick) {
        anchor = 0;
        caret = static_cast<int>(text.size());
      } else {
        moveCaret(indexAt(e.x, e.y), e.modifiers & kModShift);
        dragging = true;
      }
      paint();
      break;
    case EventType::MouseMove:
      if (dragging) {
        moveCaret(indexAt(e.x, e.y), true);
        paint();
      }
      break;
    case EventType::LeftUp:
      dragging = false;
      break;
    case EventType::KeyDown:
      onKey(e);
      break;
    default:
      break;
  }
}

EditBox::EditBox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EditBox::~EditBox() {
  // The input context is destroyed here and the pointer cleared, so Impl's destructor does not
  // destroy it again.
  if (impl_->ic) {
    XDestroyIC(impl_->ic);
    impl_->ic = nullptr;
  }
}

std::unique_ptr<EditBox> EditBox::create(KelvoWindow parent, const KelvoRect& rect,
                                         const Options& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  WindowOptions windowOptions;
  windowOptions.followParent = false;
  windowOptions.rect = rect;
  windowOptions.doubleClicks = true;
  windowOptions.visible = options.visible;
  Impl* raw = impl.get();
  // The callback holds the raw Impl pointer; the window is a member of that Impl and is destroyed
  // with it.
  impl->window =
      Window::create(parent, windowOptions, [raw](Window&, const Event& e) { raw->onEvent(e); });
  if (!impl->window) return nullptr;
  impl->connection = Connection::forThisThread();
  // Only styles where the box draws no preedit or status are accepted: Nothing/Nothing is
  // preferred and None/None is the fallback. With neither, no input context is made and keys are
  // looked up directly.
  if (XIM im = impl->connection->inputMethod()) {
    XIMStyles* styles = nullptr;
    XIMStyle style = 0;
    if (!XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) && styles) {
      for (int i = 0; i < styles->count_styles; ++i) {
        XIMStyle s = styles->supported_styles[i];
        if (s == (XIMPreeditNothing | XIMStatusNothing)) style = s;
        if (!style && s == (XIMPreeditNone | XIMStatusNone)) style = s;
      }
      XFree(styles);
    }
    if (style) {
      ::Window id = impl->window->id();
      impl->ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, id, XNFocusWindow, id, nullptr);
    }
  }
  impl->paint();
  return std::unique_ptr<EditBox>(new EditBox(std::move(impl)));
}

KelvoWindow EditBox::id() const { return impl_->window->id(); }
Window& EditBox::window() { return *impl_->window; }

void EditBox::setText(std::u16string text) {
  impl_->text = std::move(text);
  impl_->caret = impl_->anchor = static_cast<int>(impl_->text.size());
  impl_->scrollY = 0;
  impl_->paint();
}

const std::u16string& EditBox::text() const { return impl_->text; }

void EditBox::setFont(const KelvoFont& font) {
  impl_->font = font;
  impl_->paint();
}

void EditBox::setSelection(int start, int end) {
  int length = static_cast<int>(impl_->text.size());
  impl_->anchor = std::clamp(start, 0, length);
  // anchor is start and caret is end, each clamped to the text: for length 5, setSelection(2, -1)
  // selects 2 to 5, and setSelection(4, 1) leaves the caret at 1 and the anchor at 4.
  impl_->caret = end < 0 ? length : std::clamp(end, 0, length);
  impl_->paint();
}

int EditBox::selectionStart() const { return impl_->selStart(); }
int EditBox::selectionEnd() const { return impl_->selEnd(); }

void EditBox::move(const KelvoRect& rect) {
  impl_->window->move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void EditBox::setFocus() { impl_->window->setFocus(); }
bool EditBox::hasFocus() const { return impl_->window->hasFocus(); }
void EditBox::setKillFocusHandler(std::function<void()> handler) {
  impl_->onKillFocus = std::move(handler);
}

}  // namespace kelvo::ui
