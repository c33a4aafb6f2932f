// SPDX-License-Identifier: MIT
// File drops from a test drag source speaking XDND, and full screen and back.
#include <cstring>

#include "ui_fixture.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

// The source side of XDND on the test's own connection, as a file manager drags files.
class DragSource {
 public:
  // found is set before any message is sent; an early return leaves every later flag false, and
  // success needs finished, the target's success bit and a served text/uri-list request.
  struct Result {
    bool found = false;     // a drop target (or its proxy) was on the window under the point
    bool accepted = false;  // XdndStatus said it takes the drop
    bool finished = false;  // XdndFinished came
    bool success = false;   // XdndFinished said it used the data
  };

  // A 1x1 input-only window placed off screen gives the source an XID that can own XdndSelection
  // and receive the target's replies.
  explicit DragSource(XDriver& driver) : driver_(driver), d_(driver.display()) {
    source_ = XCreateWindow(d_, driver.root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                            nullptr);
  }
  // Destroying the owner window also gives up its ownership of XdndSelection.
  ~DragSource() { XDestroyWindow(d_, source_); }

  // Plays one drag in order: take XdndSelection, find the XDND-aware top-level window under the
  // root point, send Enter, Position and Drop, then answer requests for text/uri-list until
  // XdndFinished arrives or the wait runs out.
  Result drop(int rootX, int rootY, const std::string& uriList) {
    Result result;
    // The target fetches the dropped list by converting XdndSelection, so the source must own it
    // before any message goes out.
    XSetSelectionOwner(d_, atom("XdndSelection"), source_, CurrentTime);
    int x = 0;
    int y = 0;
    ::Window top = 0;
    // Translating from root to root puts the root's direct child under the point, the top-level
    // window, into top, or 0 when only the root is there.
    XTranslateCoordinates(d_, driver_.root(), driver_.root(), rootX, rootY, &x, &y, &top);
    // Without XdndAware the window takes no drops, so found stays false; windowProperty also gives
    // 0 when the property is missing or empty.
    if (!top || !windowProperty(top, "XdndAware")) return result;
    ::Window target = windowProperty(top, "XdndProxy");
    // A proxy counts only if its own XdndProxy names itself, as XDND requires; otherwise the
    // messages go to the top-level window.
    if (target && windowProperty(target, "XdndProxy") != target) target = 0;
    if (!target) target = top;
    result.found = true;

    // Version 5 sits in the top byte of data.l[1]; data.l[2] holds the single offered type and the
    // two other type slots stay empty.
    send(target, top, "XdndEnter", static_cast<long>(source_), 5L << 24,
         static_cast<long>(atom("text/uri-list")), 0, 0);
    // The point is packed as x in the high 16 bits and y in the low 16, so (150, 120) becomes 150
    // << 16 | 120; the requested action is a copy.
    send(target, top, "XdndPosition", static_cast<long>(source_), 0,
         (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
    XEvent reply;
    // Nothing more is sent until a status arrives, so a silent target leaves accepted and finished
    // false.
    if (!waitFor("XdndStatus", &reply)) return result;
    // Bit 0 of data.l[1] is the target's yes or no.
    result.accepted = reply.xclient.data.l[1] & 1;
    // Drop is sent even after a refusing status, so a refusing target still has to answer with
    // XdndFinished.
    send(target, top, "XdndDrop", static_cast<long>(source_), 0, CurrentTime, 0, 0);
    // Serve the data when asked, until the target says it has finished.
    bool served = false;
    XEvent finished;
    // Events other than XdndFinished reach this callback, so selection requests are served during
    // the wait; a request for any target but text/uri-list gets a notify with property None, which
    // refuses that conversion.
    result.finished = waitFor("XdndFinished", &finished, [&](XEvent& e) {
      if (e.type != SelectionRequest) return;
      XSelectionRequestEvent& request = e.xselectionrequest;
      XEvent notify{};
      notify.xselection.type = SelectionNotify;
      notify.xselection.requestor = request.requestor;
      notify.xselection.selection = request.selection;
      notify.xselection.target = request.target;
      notify.xselection.time = request.time;
      notify.xselection.property = None;
      if (request.target == atom("text/uri-list")) {
        // Format 8 stores the list as raw bytes in the property the requestor named, replacing
        // what was there.
        XChangeProperty(d_, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data()),
                        static_cast<int>(uriList.size()));
        notify.xselection.property = request.property;
        served = true;
      }
      // The notify is sent whether or not the conversion was served, so the requestor hears back
      // either way.
      XSendEvent(d_, request.requestor, False, NoEventMask, &notify);
      XFlush(d_);
    });
    // A target that reports success without having fetched the list does not count as a success.
    result.success = result.finished && (finished.xclient.data.l[1] & 1) && served;
    return result;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  ::Window windowProperty(::Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ::Window value = 0;
    // Asks for one item at offset 0 without deleting it; whatever Xlib returns in data is freed.
    if (XGetWindowProperty(d_, w, atom(name), 0, 1, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
      // Xlib returns 32-bit items as longs, so the window ID is read through a long.
      if (n == 1) value = static_cast<::Window>(*reinterpret_cast<long*>(data));
      XFree(data);
    }
    return value;
  }
  void send(::Window to, ::Window top, const char* type, long l0, long l1, long l2, long l3,
            long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    // XDND addresses each message to the top-level window even when it is delivered to a proxy, so
    // the window field carries top rather than to.
    e.xclient.window = top;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d_, to, False, NoEventMask, &e);
    XFlush(d_);
  }
  // Hands driver_.pump a limit of 2000 and a predicate that drains this connection's queue; it is
  // true on the first ClientMessage of the wanted type aimed at the source window, and every other
  // event goes to other when one is given and is otherwise dropped.
  bool waitFor(const char* type, XEvent* out, const std::function<void(XEvent&)>& other = {}) {
    Atom wanted = atom(type);
    return driver_.pump(2000, [&] {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ClientMessage && e.xclient.window == source_ &&
            e.xclient.message_type == wanted) {
          *out = e;
          return true;
        }
        if (other) other(e);
      }
      return false;
    });
  }

  XDriver& driver_;
  Display* d_;
  ::Window source_ = 0;
};

class DropTest : public UiFixture {};

// Of the five lines, only the two file URIs on this host become paths; the comment line, the http
// URL and the file URI naming another host are left out, and %20 and the percent-encoded name come
// back decoded.
TEST_F(DropTest, DroppedFilesArriveAsPaths) {
  window = make();
  ASSERT_TRUE(window->acceptDrops(true));
  settle();
  DragSource source(driver);
  const std::string list =
      "# dragged from a file manager\r\n"
      "file:///tmp/a%20b.jpg\r\n"
      "http://example.com/not-a-file.jpg\r\n"
      "file://localhost/tmp/%E4%B8%AD%E6%96%87.png\r\n"
      "file://elsewhere.example/remote.png\r\n";
  DragSource::Result r = source.drop(150, 120, list);
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.accepted);
  EXPECT_TRUE(r.success);
  // Pumps until exactly one DropFiles event has been counted, with a limit of 1000.
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::DropFiles) == 1; }));
  auto drops = only({EventType::DropFiles});
  EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/tmp/a b.jpg", "/tmp/中文.png"}));
}

// The point is 200, 150 inside the application window placed at 100, 80, but beyond the 100x100
// kit window at its corner, so a drop target is found yet the drop is refused and finished without
// success.
TEST_F(DropTest, DropBesideTheKitWindowIsRefused) {
  WindowOptions options;
  options.followParent = false;
  options.rect = {0, 0, 100, 100};
  window = make(options);
  ASSERT_TRUE(window->acceptDrops(true));
  settle();
  DragSource source(driver);
  DragSource::Result r = source.drop(100 + 200, 80 + 150, "file:///tmp/x.jpg\r\n");
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.accepted);
  EXPECT_TRUE(r.finished);
  EXPECT_FALSE(r.success);
  settle();
  EXPECT_EQ(count(EventType::DropFiles), 0);
}

// When the application window already carries XdndAware, acceptDrops declines and leaves no
// XdndProxy there; the application then passes paths in through deliverDroppedFiles, which still
// raises one DropFiles event.
TEST_F(DropTest, ApplicationThatTakesDropsKeepsThem) {
  long version = 5;
  Atom aware = XInternAtom(driver.display(), "XdndAware", False);
  XChangeProperty(driver.display(), app, aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  XSync(driver.display(), False);
  window = make();
  EXPECT_FALSE(window->acceptDrops(true));
  Atom proxy = XInternAtom(driver.display(), "XdndProxy", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // A property that is not there comes back with type None.
  XGetWindowProperty(driver.display(), app, proxy, 0, 1, False, AnyPropertyType, &type, &format, &n,
                     &after, &data);
  if (data) XFree(data);
  EXPECT_EQ(type, static_cast<Atom>(None)) << "the application's window is left alone";
  // The application hands the paths on itself.
  window->deliverDroppedFiles({"/tmp/x.jpg"});
  ASSERT_EQ(count(EventType::DropFiles), 1);
  EXPECT_EQ(only({EventType::DropFiles})[0].paths[0], "/tmp/x.jpg");
}

// found is false only when no XdndAware is left on the top-level window, so turning drops off has
// to clear the mark, not just ignore the messages.
TEST_F(DropTest, StoppingDropsRemovesTheMarks) {
  window = make();
  ASSERT_TRUE(window->acceptDrops(true));
  window->acceptDrops(false);
  settle();
  DragSource source(driver);
  EXPECT_FALSE(source.drop(150, 120, "file:///tmp/x.jpg\r\n").found);
}

using FullScreenTest = UiFixture;

// Each case pairs a placement mode with the rect passed to make.
struct PlaceCase {
  const char* name;
  bool follow;
  KelvoRect rect;
};

class FullScreenPlaceTest : public UiFixture, public ::testing::WithParamInterface<PlaceCase> {};

// Records the geometry after focusing, goes full screen and checks the screen is covered with the
// application window hidden, then comes back and checks the same rectangle, parent, visibility and
// reported width.
TEST_P(FullScreenPlaceTest, CoversTheScreenAndComesBackToTheSamePlace) {
  WindowOptions options;
  options.followParent = GetParam().follow;
  options.rect = GetParam().rect;
  window = make(options);
  settle();
  window->setFocus();
  settle();
  KelvoRect before = driver.geometry(window->id());
  int screenW = DisplayWidth(driver.display(), DefaultScreen(driver.display()));
  int screenH = DisplayHeight(driver.display(), DefaultScreen(driver.display()));

  ASSERT_TRUE(window->setFullScreen(true));
  // A second request for the state already set returns false.
  EXPECT_FALSE(window->setFullScreen(true));
  settle();
  KelvoRect full = driver.geometry(window->id());
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.top, 0);
  EXPECT_EQ(full.right, screenW);
  EXPECT_EQ(full.bottom, screenH);
  // The application window is unmapped while the kit window stays viewable, which is only possible
  // if the kit window is no longer its descendant.
  EXPECT_FALSE(driver.viewable(app));
  EXPECT_TRUE(driver.viewable(window->id()));
  EXPECT_EQ(driver.focus(), window->id()) << "Escape must reach the full-screen window";
  // The last Size event reports the full-screen width to the client.
  EXPECT_EQ(only({EventType::Size}).back().width, screenW);

  ASSERT_TRUE(window->setFullScreen(false));
  settle();
  KelvoRect after = driver.geometry(window->id());
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_TRUE(driver.viewable(app));
  EXPECT_TRUE(driver.viewable(window->id()));
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned n = 0;
  XQueryTree(driver.display(), window->id(), &root, &parent, &children, &n);
  if (children) XFree(children);
  // Coming back reparents the window into the application window.
  EXPECT_EQ(parent, app);
  EXPECT_EQ(only({EventType::Size}).back().width, before.right - before.left);
  // Following the parent works again.
  if (GetParam().follow) {
    // Only the following case resizes the parent; a width of 300 must then reach the client within
    // the pump limit.
    driver.resize(app, 300, 200);
    EXPECT_TRUE(driver.pump(1000, [&] { return window->clientWidth() == 300; }));
  }
}

// Each instance is named by its case's name.
INSTANTIATE_TEST_SUITE_P(Places, FullScreenPlaceTest,
                         ::testing::Values(PlaceCase{"FollowingTheParent", true, {0, 0, 1, 1}},
                                           PlaceCase{
                                               "PlacedInTheParent", false, {10, 20, 110, 90}}),
                         [](const auto& p) { return std::string(p.param.name); });

// Destroying the window while it is full screen must map the application window again.
TEST_F(FullScreenTest, ReleasedWhileFullScreenGivesTheParentBack) {
  window = make();
  settle();
  window->setFullScreen(true);
  settle();
  ASSERT_FALSE(driver.viewable(app));
  window.reset();
  settle();
  EXPECT_TRUE(driver.viewable(app));
}

}  // namespace
}  // namespace kelvo::ui::test
