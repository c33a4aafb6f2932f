// SPDX-License-Identifier: MIT
// The exported d functions on virtual cameras: listing, hot-plug, states, frames, formats,
// controls.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/camera_folder.h"
#include "kelvo/base.h"
#include "kelvo/device.h"

// The records cross the interface with these layouts.
static_assert(sizeof(DeviceCustomInfo) == 56);
// vendorId follows the first 32 bytes and productId comes two bytes after it. The 56-byte record
// ends with 20 bytes from appDataTail at 36.
static_assert(offsetof(DeviceCustomInfo, vendorId) == 32);
static_assert(offsetof(DeviceCustomInfo, productId) == 34);
static_assert(offsetof(DeviceCustomInfo, appDataTail) == 36);
// frameRate starts at 16, so the 24-byte record gives it the last 8 bytes.
static_assert(sizeof(StreamInfo) == 24);
static_assert(offsetof(StreamInfo, width) == 4 && offsetof(StreamInfo, height) == 8);
static_assert(offsetof(StreamInfo, frameRate) == 16);
// Minimum and maximum rates sit at 16 and 24 of a 32-byte record.
static_assert(sizeof(StreamCaps) == 32);
static_assert(offsetof(StreamCaps, minFrameRate) == 16 && offsetof(StreamCaps, maxFrameRate) == 24);
// flags comes last in both property records: at 16 of 20 bytes, and after the value at 4 of 8.
static_assert(sizeof(PropertyRange) == 20 && offsetof(PropertyRange, flags) == 16);
static_assert(sizeof(PropertyValue) == 8 && offsetof(PropertyValue, flags) == 4);

namespace {

using kelvo::test::CameraFolder;
using namespace std::chrono_literals;

// Runs the thread's main context until done() or the timeout.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15000ms) {
  // done is checked before the clock, so a condition already met returns at once. Each round runs
  // the main context for up to 20 ms, which is where manager callbacks run.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    bProcessMessages(20);
  }
  return true;
}

// Copies up to the terminator, so name buffers can be compared as strings.
std::u16string str(const char16_t* s) { return s; }

// Holds each manager callback together with the count and friendly name that the manager reported
// during that call.
struct ManagerEvents {
  struct Event {
    int32_t index, event, countDuringCall;
    std::u16string nameDuringCall;
  };
  std::vector<Event> events;
  std::thread::id thread;
};

// Queries the manager from inside its own callback and records the answers and the calling thread.
// Tests use them to check reentrant queries and which thread delivers.
void KELVO_CALL onDevMgr(KelvoDevMgr* manager, int32_t index, int32_t event, void* user) {
  auto* e = static_cast<ManagerEvents*>(user);
  char16_t name[KELVO_FRIENDLY_NAME_SIZE];
  dGetDevFriendlyName(manager, index, name);
  e->events.push_back({index, event, dGetDevCount(manager), name});
  e->thread = std::this_thread::get_id();
}

// Frames and stills as a video object would receive them.
struct Frames {
  // Guards every field; the callbacks write from the streaming thread, and the test thread takes
  // and waits.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int32_t> indexes;
  int32_t width = 0, height = 0, stride = 0, bpp = 0;
  size_t stills = 0;
  double mean = 0;  // of the last frame's bytes
  std::thread::id thread;

  // Waits until at least count indexes have gathered since the last take.
  bool waitFor(size_t count, std::chrono::milliseconds timeout = 15000ms) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return indexes.size() >= count; });
  }
  bool waitForStills(size_t count, std::chrono::milliseconds timeout = 15000ms) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return stills >= count; });
  }
  // Returns the gathered indexes and empties the list, so the next wait counts from zero.
  std::vector<int32_t> take() {
    std::lock_guard lock(mutex);
    return std::exchange(indexes, {});
  }
};

// Sums the first byte of each 3-byte pixel in every row, using stride to reach each row, so a
// buffer shorter than the header promises would be read past. For 160×120 the mean is the sum over
// 19200 values.
void KELVO_CALL onFrame(KelvoDevice*, int32_t index, int32_t width, int32_t height, int32_t stride,
                        int32_t bpp, const unsigned char* data, void* user) {
  auto* f = static_cast<Frames*>(user);
  // Read the whole frame: it must be readable for the length the header promises.
  double sum = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * 3; x += 3) sum += data[size_t(y) * size_t(stride) + size_t(x)];
  std::lock_guard lock(f->mutex);
  f->indexes.push_back(index);
  f->mean = sum / (double(width) * height);
  f->width = width;
  f->height = height;
  f->stride = stride;
  f->bpp = bpp;
  f->thread = std::this_thread::get_id();
  f->cv.notify_all();
}

// Counts stills and wakes waitForStills.
void KELVO_CALL onStill(KelvoDevice*, void* user) {
  auto* f = static_cast<Frames*>(user);
  std::lock_guard lock(f->mutex);
  ++f->stills;
  f->cv.notify_all();
}

// Each test gets its own camera folder and releases in TearDown whatever it left open.
class DeviceApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listed cameras are exactly the files a test writes into folder_.
    setenv("KELVO_VIRTUAL_CAMERAS", folder_.path().c_str(), 1);
    setenv("KELVO_V4L2", "0", 1);  // the machine's own cameras would shift the indexes
  }
  void TearDown() override {
    // Devices are released before the manager, because releasing a manager with open devices
    // returns 0.
    for (KelvoDevice* d : devices_) dReleaseDev(d);
    if (manager_) {
      EXPECT_EQ(dReleaseDevMgr(manager_), 1);
    }
  }
  KelvoDevMgr* createManager() {
    // Cameras already present are reported through onDevMgr before dCreateDevMgr returns.
    manager_ = dCreateDevMgr(&onDevMgr, &events_);
    return manager_;
  }
  // Only handles the library gave out are kept for TearDown.
  KelvoDevice* open(int32_t index) {
    KelvoDevice* d = dCreateDev(manager_, index);
    if (d) devices_.push_back(d);
    return d;
  }
  // Removing the handle from devices_ keeps TearDown from releasing it a second time.
  void release(KelvoDevice* d) {
    EXPECT_EQ(dReleaseDev(d), 1);
    std::erase(devices_, d);
  }
  // One camera, opened.
  KelvoDevice* openCamera(const std::string& extra,
                          const std::string& formats = "YUY2 160x120@60;MJPG 320x240@5-60") {
    // Writes one camera file and opens index 0; it gives null unless exactly one camera is listed.
    folder_.add("cam.vcam", CameraFolder::camera("Desk", "1d6b", "0104", formats, extra));
    if (!createManager() || dGetDevCount(manager_) != 1) return nullptr;
    return open(0);
  }

  // folder_ is declared first, so it is destroyed last, after every other member.
  CameraFolder folder_;
  ManagerEvents events_;
  // Declared before the devices are released in TearDown: a test that stops early leaves its
  // streams delivering here until then.
  Frames frames;
  Frames frames2;
  KelvoDevMgr* manager_ = nullptr;
  std::vector<KelvoDevice*> devices_;
};

// Failures give -1 for counts, names and caps, 0 for yes/no calls, and null for dCreateDev.
TEST_F(DeviceApi, NullAndStaleHandlesGetTheFailureValues) {
  char16_t name[128];
  DeviceCustomInfo info;
  StreamCaps caps[KELVO_MAX_STREAM_CAPS];
  StreamInfo si{};
  PropertyRange range;
  PropertyValue value{0, 2};
  EXPECT_EQ(dReleaseDevMgr(nullptr), 0);
  EXPECT_EQ(dGetDevCount(nullptr), -1);
  EXPECT_EQ(dGetDevDisplayName(nullptr, 0, name), -1);
  EXPECT_EQ(dGetDevFriendlyName(nullptr, 0, name), -1);
  EXPECT_EQ(dGetDevCustomInfo(nullptr, 0, &info), 0);
  EXPECT_EQ(dCreateDev(nullptr, 0), nullptr);
  // A handle that never came from the library, and the null handle, behave alike.
  int stale = 0;
  // The second handle is the address of a local int that never came from the library; every call
  // must give the same failure value for it as for null.
  for (KelvoDevice* d :
       {static_cast<KelvoDevice*>(nullptr), reinterpret_cast<KelvoDevice*>(&stale)}) {
    EXPECT_EQ(dReleaseDev(d), 0);
    EXPECT_EQ(dGetIndex(d), -1);
    EXPECT_EQ(dGetState(d), -1);
    EXPECT_EQ(dGetDisplayName(d, name), -1);
    EXPECT_EQ(dGetFriendlyName(d, name), -1);
    EXPECT_EQ(dGetCustomInfo(d, &info), 0);
    EXPECT_EQ(dStartPreview(d, onFrame, nullptr, onStill, nullptr), 0);
    EXPECT_EQ(dStopPreview(d), 0);
    EXPECT_EQ(dPausePreview(d), 0);
    EXPECT_EQ(dResumePreview(d), 0);
    EXPECT_EQ(dGetStreamCaps(d, caps), -1);
    EXPECT_EQ(dGetStreamInfo(d, &si), 0);
    EXPECT_EQ(dSetStreamInfo(d, &si), 0);
    EXPECT_EQ(dGetVideoProcAmpCaps(d, 0, &range), 0);
    EXPECT_EQ(dGetVideoProcAmp(d, 0, &value), 0);
    EXPECT_EQ(dSetVideoProcAmp(d, 0, &value), 0);
    EXPECT_EQ(dGetCameraControlCaps(d, 0, &range), 0);
    EXPECT_EQ(dGetCameraControl(d, 0, &value), 0);
    EXPECT_EQ(dSetCameraControl(d, 0, &value), 0);
  }
  // The manager functions answer a handle that is not a manager the same way.
  EXPECT_EQ(dGetDevCount(reinterpret_cast<KelvoDevMgr*>(&stale)), -1);
}

// broken.vcam lacks ids and notes.txt lacks the .vcam ending, so only Alpha and Beta are listed.
TEST_F(DeviceApi, ListsCamerasBeforeCreateReturnsAndAnswersByIndex) {
  folder_.add("a.vcam", CameraFolder::camera("Alpha", "04F2", "b5a3"));
  folder_.add("b.vcam", CameraFolder::camera("Beta"));
  folder_.add("broken.vcam", "[Camera]\nName=No ids\n");
  folder_.add("notes.txt", CameraFolder::camera("Not a camera file"));
  ASSERT_NE(createManager(), nullptr);
  // Both arrivals were delivered on this thread before dCreateDevMgr returned.
  ASSERT_EQ(events_.events.size(), 2u);
  EXPECT_EQ(events_.events[0].index, 0);
  EXPECT_EQ(events_.events[0].event, KELVO_DEVICE_ARRIVAL);
  EXPECT_EQ(events_.events[0].nameDuringCall, u"Alpha");
  EXPECT_EQ(events_.events[1].index, 1);
  EXPECT_EQ(events_.thread, std::this_thread::get_id());
  ASSERT_EQ(dGetDevCount(manager_), 2);

  char16_t name[KELVO_DISPLAY_NAME_SIZE];
  int32_t n = dGetDevDisplayName(manager_, 0, name);
  // The count includes the terminator, so more than 37 means at least 37 characters, enough to
  // reach the product digits at 33–36.
  ASSERT_GT(n, 37);
  EXPECT_EQ(size_t(n), str(name).size() + 1);
  // Vendor digits at 24-27, product digits at 33-36, whatever their case in the file.
  EXPECT_EQ(str(name).substr(24, 4), u"04f2");
  EXPECT_EQ(str(name).substr(33, 4), u"b5a3");
  // "Beta" is 4 characters plus the terminator, 5.
  EXPECT_EQ(dGetDevFriendlyName(manager_, 1, name), 5);
  EXPECT_EQ(str(name), u"Beta");

  // A negative index, one equal to the count, and one far beyond it.
  for (int32_t bad : {-1, 2, 1000}) {
    EXPECT_EQ(dGetDevDisplayName(manager_, bad, name), -1);
    EXPECT_EQ(dGetDevFriendlyName(manager_, bad, name), -1);
    EXPECT_EQ(dCreateDev(manager_, bad), nullptr);
  }
  // A null buffer gets -1.
  EXPECT_EQ(dGetDevDisplayName(manager_, 0, nullptr), -1);
  // The accept-all filter file has no records.
  DeviceCustomInfo info;
  // 0 means no record for this camera.
  EXPECT_EQ(dGetDevCustomInfo(manager_, 0, &info), 0);
}

TEST_F(DeviceApi, NamesAreCutToTheCallersBuffers) {
  struct Case {
    size_t length;
    int32_t expected;
  };
  // Name length against result: 10 gives 11 (length plus terminator), 31 fills the buffer and
  // gives 32, and 32 or 40 are cut to 31 characters plus the terminator, also 32.
  const Case cases[] = {{10, 11}, {31, 32}, {32, 32}, {40, 32}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Case 0's name is all 'a', case 1's all 'b', and so on, so a cut name shows which camera it
    // came from.
    std::string name(cases[i].length, char('a' + i));
    folder_.add("cam" + std::to_string(i) + ".vcam", CameraFolder::camera(name));
  }
  // A file name long enough to take the display name past 127 characters.
  folder_.add(std::string(150, 'z') + ".vcam", CameraFolder::camera("Long"));
  ASSERT_NE(createManager(), nullptr);
  ASSERT_EQ(dGetDevCount(manager_), 5);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Eight spare units pre-filled with '#' catch any write past the 32 the call may use.
    char16_t buffer[KELVO_FRIENDLY_NAME_SIZE + 8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(dGetDevFriendlyName(manager_, int32_t(i), buffer), cases[i].expected) << i;
    // The result counts the terminator, so kept characters are one fewer.
    const size_t kept = size_t(cases[i].expected - 1);
    EXPECT_EQ(str(buffer), std::u16string(kept, char16_t(u'a' + i)));
    // The buffer's own 32 units are zeroed past the name; nothing beyond them is written.
    for (size_t k = kept; k < KELVO_FRIENDLY_NAME_SIZE; ++k) EXPECT_EQ(buffer[k], 0);
    EXPECT_EQ(buffer[KELVO_FRIENDLY_NAME_SIZE], u'#');
  }
  char16_t display[KELVO_DISPLAY_NAME_SIZE + 1];
  display[KELVO_DISPLAY_NAME_SIZE] = u'#';
  // Cut to 127 characters, and the result 128 counts the terminator.
  EXPECT_EQ(dGetDevDisplayName(manager_, 4, display), 128);
  EXPECT_EQ(str(display).size(), 127u);
  EXPECT_EQ(display[KELVO_DISPLAY_NAME_SIZE], u'#');
  KelvoDevice* d = open(4);
  ASSERT_NE(d, nullptr);
  // The opened device answers name queries as the manager does for its index.
  EXPECT_EQ(dGetDisplayName(d, display), 128);
  EXPECT_EQ(dGetFriendlyName(d, display), 5);
}

TEST_F(DeviceApi, ArrivalsAreReportedOnTheCreatingThreadAndListedOnce) {
  ASSERT_NE(createManager(), nullptr);
  // The folder is empty when the manager is created.
  EXPECT_EQ(dGetDevCount(manager_), 0);
  folder_.add("one.vcam", CameraFolder::camera("One"));
  // A camera that arrives later is reported only while this thread runs the main context.
  ASSERT_TRUE(pumpUntil([&] { return events_.events.size() == 1; }));
  EXPECT_EQ(events_.events[0].index, 0);
  EXPECT_EQ(events_.events[0].event, KELVO_DEVICE_ARRIVAL);
  EXPECT_EQ(events_.thread, std::this_thread::get_id());
  // The same camera reported again (its file written anew) stays listed once.
  folder_.add("one.vcam", CameraFolder::camera("One"));
  folder_.add("two.vcam", CameraFolder::camera("Two"));
  ASSERT_TRUE(pumpUntil([&] { return events_.events.size() >= 2; }));
  // Pumps another 300 ms so a second arrival for the rewritten one.vcam would have time to show up
  // before counting.
  pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(dGetDevCount(manager_), 2);
  // Two takes the next free index, 1.
  ASSERT_EQ(events_.events.back().index, 1);
  EXPECT_EQ(events_.events.back().nameDuringCall, u"Two");
}

TEST_F(DeviceApi, RemovalOfTheMiddleCameraMovesTheIndexesOfOpenDevices) {
  folder_.add("a.vcam", CameraFolder::camera("A"));
  folder_.add("b.vcam", CameraFolder::camera("B"));
  folder_.add("c.vcam", CameraFolder::camera("C"));
  ASSERT_NE(createManager(), nullptr);
  ASSERT_EQ(dGetDevCount(manager_), 3);
  KelvoDevice* b = open(1);
  KelvoDevice* c = open(2);
  ASSERT_TRUE(b && c);
  // Only events after the removal are counted.
  events_.events.clear();

  folder_.remove("b.vcam");
  ASSERT_TRUE(pumpUntil([&] { return !events_.events.empty(); }));
  ASSERT_EQ(events_.events.size(), 1u);
  // During the callback the camera is still listed at its index.
  EXPECT_EQ(events_.events[0].index, 1);
  EXPECT_EQ(events_.events[0].event, KELVO_DEVICE_REMOVAL);
  // The count is still 3 during the callback and falls to 2 only after it.
  EXPECT_EQ(events_.events[0].countDuringCall, 3);
  EXPECT_EQ(events_.events[0].nameDuringCall, u"B");

  EXPECT_EQ(dGetDevCount(manager_), 2);
  char16_t name[KELVO_FRIENDLY_NAME_SIZE];
  // C moved down from index 2 to 1; "C" plus the terminator gives 2.
  EXPECT_EQ(dGetDevFriendlyName(manager_, 1, name), 2);
  EXPECT_EQ(str(name), u"C");
  // The vanished device's index becomes -1, while the open device for C follows its camera to 1.
  EXPECT_EQ(dGetIndex(b), -1);
  EXPECT_EQ(dGetIndex(c), 1);

  // The vanished camera's object fails cleanly and can still be released.
  StreamCaps caps[KELVO_MAX_STREAM_CAPS];
  StreamInfo info{};
  EXPECT_EQ(dGetStreamCaps(b, caps), -1);
  EXPECT_EQ(dGetStreamInfo(b, &info), 0);
  // Starting a vanished camera is refused and its state stays Stopped.
  EXPECT_EQ(dStartPreview(b, onFrame, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dGetState(b), KELVO_STATE_STOPPED);
  // It still answers its own name, "B" plus the terminator.
  EXPECT_EQ(dGetFriendlyName(b, name), 2);
  release(b);
  // The surviving device is not affected.
  EXPECT_GT(dGetStreamCaps(c, caps), 0);
}

TEST_F(DeviceApi, CameraPulledOutWhileStreamingStopsDeliveringAndStillReleases) {
  KelvoDevice* d = openCamera("");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 1);
  ASSERT_TRUE(frames.waitFor(2));
  folder_.remove("cam.vcam");
  // The index turns -1 once the removal has been handled while this thread pumps.
  ASSERT_TRUE(pumpUntil([&] { return dGetIndex(d) == -1; }));
  // Frames delivered up to the removal are cleared; the next 150 ms must bring none.
  frames.take();
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(frames.take().empty());
  // Pausing a vanished camera is refused.
  EXPECT_EQ(dPausePreview(d), 0);
  release(d);
}

TEST_F(DeviceApi, ManagerRefusesReleaseWhileDevicesAreOpenOrFromAnotherThread) {
  folder_.add("a.vcam", CameraFolder::camera("A"));
  ASSERT_NE(createManager(), nullptr);
  KelvoDevice* d = open(0);
  ASSERT_NE(d, nullptr);
  // 0 while a device is open.
  EXPECT_EQ(dReleaseDevMgr(manager_), 0);
  release(d);
  int32_t fromWorker = -2;
  // fromWorker starts at -2, a value the call never returns, so an unrun call cannot pass. From
  // another thread the release is refused even with no device open.
  std::thread([&] { fromWorker = dReleaseDevMgr(manager_); }).join();
  EXPECT_EQ(fromWorker, 0);
  // Still fully usable.
  EXPECT_EQ(dGetDevCount(manager_), 1);
  // A refused release leaves the manager whole.
  d = open(0);
  ASSERT_NE(d, nullptr);
  release(d);
  // A device handle is gone once released.
  EXPECT_EQ(dReleaseDev(d), 0);
}

// Calls an application may make from inside the kit's own callbacks, which must not free the
// object that is calling it.
struct Reentrant {
  // -2 is never a result of these calls, so it marks a callback that has not run yet.
  std::atomic<int32_t> releaseResult{-2};
  std::atomic<int32_t> stopResult{-2};
  std::atomic<bool> tried{false};
};

// Runs during dCreateDevMgr's report of the camera already present.
void KELVO_CALL releaseManagerFromCallback(KelvoDevMgr* manager, int32_t, int32_t, void* user) {
  static_cast<Reentrant*>(user)->releaseResult = dReleaseDevMgr(manager);
}

void KELVO_CALL releaseDeviceFromFrame(KelvoDevice* device, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, const unsigned char*, void* user) {
  auto* r = static_cast<Reentrant*>(user);
  // Only the first frame makes the calls; later frames return at once.
  if (r->tried.exchange(true)) return;
  // The sum is 0 only if stop and pause are both refused.
  r->stopResult = dStopPreview(device) + dPausePreview(device);
  r->releaseResult = dReleaseDev(device);
}

TEST_F(DeviceApi, ReleasingFromInsideOwnCallbacksIsRefused) {
  folder_.add("a.vcam", CameraFolder::camera("A"));
  Reentrant fromManager;
  KelvoDevMgr* manager = dCreateDevMgr(&releaseManagerFromCallback, &fromManager);
  ASSERT_NE(manager, nullptr);
  // The release from inside the callback was refused and the manager still lists its camera.
  // Giving it to manager_ lets TearDown release it.
  EXPECT_EQ(fromManager.releaseResult, 0);
  EXPECT_EQ(dGetDevCount(manager), 1);
  manager_ = manager;

  KelvoDevice* d = open(0);
  ASSERT_NE(d, nullptr);
  Reentrant fromFrame;
  ASSERT_EQ(dStartPreview(d, releaseDeviceFromFrame, &fromFrame, nullptr, nullptr), 1);
  // Frames arrive on a streaming thread, so pumping here only waits for the first one to finish
  // its calls.
  ASSERT_TRUE(pumpUntil([&] { return fromFrame.releaseResult != -2; }));
  EXPECT_EQ(fromFrame.releaseResult, 0);
  EXPECT_EQ(fromFrame.stopResult, 0);
  // The refused calls left the device streaming.
  EXPECT_EQ(dGetState(d), KELVO_STATE_STREAMING);
  release(d);
}

TEST_F(DeviceApi, PreviewStateMachineAndRefusals) {
  // The camera's only format is YUY2 160x120 at 20 fps.
  KelvoDevice* d = openCamera("RealTime=true", "YUY2 160x120@20");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dGetState(d), KELVO_STATE_STOPPED);
  // Table of calls refused in Stopped.
  EXPECT_EQ(dStopPreview(d), 0);
  EXPECT_EQ(dPausePreview(d), 0);
  EXPECT_EQ(dResumePreview(d), 0);
  EXPECT_EQ(dGetState(d), KELVO_STATE_STOPPED);

  ASSERT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 1);
  const int32_t s = dGetState(d);
  // Right after a start the state is Previewing until the first frame arrives, then Streaming;
  // either may be seen here.
  EXPECT_TRUE(s == KELVO_STATE_PREVIEWING || s == KELVO_STATE_STREAMING);
  if (s == KELVO_STATE_PREVIEWING) {
    // Pause is refused until a frame has arrived.
    EXPECT_EQ(dPausePreview(d), 0);  // no frame yet
  }
  // A second start while running is refused.
  EXPECT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 0);
  ASSERT_TRUE(frames.waitFor(1));
  EXPECT_EQ(dGetState(d), KELVO_STATE_STREAMING);
  // Resume is refused while already streaming.
  EXPECT_EQ(dResumePreview(d), 0);
  EXPECT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 0);
  StreamInfo info{KELVO_FORMAT_YUY2, 160, 120, 20.0};
  EXPECT_EQ(dSetStreamInfo(d, &info), 0);  // refused while running

  ASSERT_EQ(dPausePreview(d), 1);
  EXPECT_EQ(dGetState(d), KELVO_STATE_PAUSED);
  // A buffer still on its way when the pause came does not turn it back into Streaming.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(dGetState(d), KELVO_STATE_PAUSED);
  // In Paused, another pause, a start and a format change are all refused.
  EXPECT_EQ(dPausePreview(d), 0);
  EXPECT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 0);
  EXPECT_EQ(dSetStreamInfo(d, &info), 0);
  // Resume returns from Paused to Streaming.
  ASSERT_EQ(dResumePreview(d), 1);
  EXPECT_EQ(dGetState(d), KELVO_STATE_STREAMING);

  ASSERT_EQ(dStopPreview(d), 1);
  EXPECT_EQ(dGetState(d), KELVO_STATE_STOPPED);
  // A second stop is refused.
  EXPECT_EQ(dStopPreview(d), 0);
  // Nothing arrives once stop has returned.
  frames.take();
  std::this_thread::sleep_for(120ms);
  EXPECT_TRUE(frames.take().empty());
  // A format change is accepted once stopped.
  EXPECT_EQ(dSetStreamInfo(d, &info), 1);
}

TEST_F(DeviceApi, FramesAreBgrBottomUpWithCountedIndexes) {
  KelvoDevice* d = openCamera("ShortFrames=3", "YUY2 162x120@60");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 1);
  ASSERT_TRUE(frames.waitFor(6));
  // ShortFrames=3 makes frame 3 one byte short, so six deliveries begin 0, 1, 2, 4, 5.
  std::vector<int32_t> first = frames.take();
  // Frame 3 came one byte short: dropped, its index used up.
  EXPECT_EQ(std::vector<int32_t>(first.begin(), first.begin() + 5),
            (std::vector<int32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(frames.width, 162);
  EXPECT_EQ(frames.height, 120);
  // 162 pixels × 3 bytes = 486, rounded up to 488.
  EXPECT_EQ(frames.stride, 488);  // 486 rounded up to a multiple of 4
  EXPECT_EQ(frames.bpp, 24);
  // Frames come on a thread other than the test's.
  EXPECT_NE(frames.thread, std::this_thread::get_id());

  // Pause and resume: the indexes go on.
  ASSERT_EQ(dPausePreview(d), 1);
  // Holds any frames that arrived before the pause took effect.
  std::vector<int32_t> beforePause = frames.take();
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(frames.take().empty());
  ASSERT_EQ(dResumePreview(d), 1);
  ASSERT_TRUE(frames.waitFor(2));
  std::vector<int32_t> afterResume = frames.take();
  // The last index seen before the pause; if none arrived after the first take, it is the last of
  // those.
  const int32_t last = beforePause.empty() ? first.back() : beforePause.back();
  // The first frame after resume carries the next index.
  EXPECT_EQ(afterResume.front(), last + 1);

  // Stop and start: the indexes begin again at 0 (and frame 3 is short again).
  ASSERT_EQ(dStopPreview(d), 1);
  frames.take();
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 1);
  ASSERT_TRUE(frames.waitFor(3));
  // After stop and start the count restarts at 0.
  EXPECT_EQ(frames.take().front(), 0);
}

TEST_F(DeviceApi, MjpegStreamDropsATruncatedFrame) {
  KelvoDevice* d = openCamera("ShortFrames=1", "MJPG 320x240@60");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, nullptr, nullptr), 1);
  ASSERT_TRUE(frames.waitFor(3));
  // ShortFrames=1 drops frame 1, so the second delivered index is 2.
  EXPECT_EQ(frames.take()[1], 2);
  // 320 × 3 = 960, already a multiple of 4.
  EXPECT_EQ(frames.stride, 960);
}

TEST_F(DeviceApi, StillEventsReachTheStillCallback) {
  KelvoDevice* d = openCamera("StillEvery=4");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 1);
  // At least two stills must arrive before stopping.
  ASSERT_TRUE(frames.waitForStills(2));
  ASSERT_EQ(dStopPreview(d), 1);
  // The count so far; the trigger below must add one more.
  const size_t stills = frames.stills;
  // The still button of a virtual camera: a trigger file beside its camera file.
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, onStill, &frames), 1);
  // The trigger file is named after the camera file with ".still" added.
  std::ofstream(folder_.file("cam.vcam.still")).put('\n');
  ASSERT_TRUE(frames.waitForStills(stills + 1));
}

TEST_F(DeviceApi, StartAndStopSuccessesAreLoggedAtLevelFive) {
  CameraFolder state;
  // A fresh state folder keeps this log apart, and level 5 lets the success lines through.
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  setenv("KELVO_LOG_LEVEL", "5", 1);
  KelvoDevice* d = openCamera("");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, nullptr, nullptr), 1);
  ASSERT_EQ(dStopPreview(d), 1);
  std::ifstream log(state.path() + "/kelvo/kelvo.log");
  std::stringstream text;
  text << log.rdbuf();
  char expected[64];
  // The expected line prints the device handle with %p, as the log's %p does.
  std::snprintf(expected, sizeof expected, "Device=%p StartPreview Success", static_cast<void*>(d));
  EXPECT_NE(text.str().find(expected), std::string::npos) << text.str();
  std::snprintf(expected, sizeof expected, "Device=%p StopPreview Success", static_cast<void*>(d));
  EXPECT_NE(text.str().find(expected), std::string::npos);
}

TEST_F(DeviceApi, StreamCapsAreDistinctAndAtMostForty) {
  // 45 distinct sizes, one exact duplicate, and a format the kit cannot stream.
  std::string formats = "NV12 640x480@30;YUY2 160x120@30;YUY2 160x120@30";
  // Widths run from 320 to 320 + 16 × 44 = 1024. With NV12 and YUY2 that makes 47 distinct
  // entries, cut to 40.
  for (int i = 0; i < 45; ++i) formats += ";MJPG " + std::to_string(320 + 16 * i) + "x240@5-30";
  KelvoDevice* d = openCamera("", formats);
  ASSERT_NE(d, nullptr);
  StreamCaps caps[KELVO_MAX_STREAM_CAPS + 4];
  // The 0xAB fill shows whether entry 40 was ever written.
  std::memset(caps, 0xAB, sizeof caps);
  ASSERT_EQ(dGetStreamCaps(d, caps), 40);
  EXPECT_EQ(caps[40].format, int32_t(0xABABABAB));  // nothing written past 40
  // The declared order is kept: NV12 comes first, reported as OTHER.
  EXPECT_EQ(caps[0].format, KELVO_FORMAT_OTHER);
  EXPECT_EQ(caps[1].format, KELVO_FORMAT_YUY2);
  EXPECT_EQ(caps[1].width, 160);
  // 30 fps becomes an interval of 333333 in 100-ns units, read back as 1e7 / 333333 ≈ 30.00003.
  EXPECT_DOUBLE_EQ(caps[1].maxFrameRate, 1e7 / 333333);
  EXPECT_EQ(caps[2].format, KELVO_FORMAT_MJPG);  // the duplicate is gone
  EXPECT_EQ(caps[2].width, 320);
  EXPECT_DOUBLE_EQ(caps[2].minFrameRate, 5.0);
  EXPECT_DOUBLE_EQ(caps[2].maxFrameRate, 1e7 / 333333);
  // A null array gets -1.
  EXPECT_EQ(dGetStreamCaps(d, nullptr), -1);

  // The first declared format is current, and a current NV12 format cannot be streamed.
  StreamInfo info{};
  // The first declared format, NV12, is current when the device opens.
  ASSERT_EQ(dGetStreamInfo(d, &info), 1);
  EXPECT_EQ(info.format, KELVO_FORMAT_OTHER);
  // An OTHER format cannot start, and the state stays Stopped.
  EXPECT_EQ(dStartPreview(d, onFrame, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dGetState(d), KELVO_STATE_STOPPED);
}

TEST_F(DeviceApi, SetStreamInfoChangesTheFormatOrRefusesAndKeepsIt) {
  KelvoDevice* d = openCamera("", "YUY2 160x120@30;MJPG 320x240@5-30;NV12 640x480@30");
  ASSERT_NE(d, nullptr);
  struct Case {
    StreamInfo wanted;
    int32_t result;
  };
  // Each case is either accepted with the wanted fields or refused with the current format
  // unchanged.
  const Case cases[] = {
      {{KELVO_FORMAT_MJPG, 320, 240, 30.0}, 1},
      {{KELVO_FORMAT_MJPG, 320, 240, 5.0}, 1},
      {{KELVO_FORMAT_YUY2, 160, 120, 30.0}, 1},
      {{KELVO_FORMAT_OTHER, 640, 480, 30.0}, 0},  // only codes 1 and 2
      {{3, 160, 120, 30.0}, 0},
      {{KELVO_FORMAT_YUY2, 320, 240, 30.0}, 0},  // a size the format does not have
      {{KELVO_FORMAT_MJPG, 320, 240, 60.0}, 0},  // a rate outside the range
      {{KELVO_FORMAT_MJPG, 320, 240, 0.0}, 0},
      {{KELVO_FORMAT_MJPG, 320, 240, -30.0}, 0},
      {{KELVO_FORMAT_MJPG, 320, 240, 1.0 / 0.0}, 0},
  };
  for (const Case& c : cases) {
    // Read each round, because accepted cases change the current format.
    StreamInfo before{};
    ASSERT_EQ(dGetStreamInfo(d, &before), 1);
    EXPECT_EQ(dSetStreamInfo(d, &c.wanted), c.result)
        << c.wanted.format << " " << c.wanted.frameRate;
    StreamInfo after{};
    ASSERT_EQ(dGetStreamInfo(d, &after), 1);
    const StreamInfo& expected = c.result ? c.wanted : before;
    EXPECT_EQ(after.format, expected.format);
    EXPECT_EQ(after.width, expected.width);
    EXPECT_EQ(after.height, expected.height);
    if (c.result) {
      // The rate goes through an interval truncated to 100 ns: 30.0 fps is 333333.
      EXPECT_DOUBLE_EQ(after.frameRate, 1e7 / double(int64_t(1e7 / c.wanted.frameRate)));
    }
  }
  // A null StreamInfo is refused.
  EXPECT_EQ(dSetStreamInfo(d, nullptr), 0);
  // The new format is the one streamed.
  StreamInfo mjpg{KELVO_FORMAT_MJPG, 320, 240, 30.0};
  ASSERT_EQ(dSetStreamInfo(d, &mjpg), 1);
  // The delivered frames have the size just set.
  ASSERT_EQ(dStartPreview(d, onFrame, &frames, nullptr, nullptr), 1);
  ASSERT_TRUE(frames.waitFor(1));
  EXPECT_EQ(frames.width, 320);
  EXPECT_EQ(frames.height, 240);
}

TEST_F(DeviceApi, CameraPropertiesRangesValuesAndModes) {
  // The extra text opens two control sections after [Camera]; only Focus has Auto=true.
  KelvoDevice* d = openCamera(
      "\n[Control Brightness]\nMin=-64\nMax=64\nStep=2\nDefault=0\n"
      "[Control Focus]\nMin=0\nMax=1023\nStep=1\nDefault=68\nAuto=true\n");
  ASSERT_NE(d, nullptr);
  PropertyRange range{};
  ASSERT_EQ(dGetVideoProcAmpCaps(d, VideoProcAmp_Brightness, &range), 1);
  EXPECT_EQ(range.minimum, -64);
  EXPECT_EQ(range.maximum, 64);
  EXPECT_EQ(range.step, 2);
  EXPECT_EQ(range.defaultValue, 0);
  // Brightness offers manual mode only; Focus offers both modes.
  EXPECT_EQ(range.flags, KELVO_PROPERTY_MANUAL);
  ASSERT_EQ(dGetCameraControlCaps(d, CameraControl_Focus, &range), 1);
  EXPECT_EQ(range.flags, KELVO_PROPERTY_AUTO | KELVO_PROPERTY_MANUAL);
  // A control without its own section is not offered and gets 0.
  EXPECT_EQ(dGetVideoProcAmpCaps(d, VideoProcAmp_Gamma, &range), 0);  // not offered
  EXPECT_EQ(dGetCameraControlCaps(d, CameraControl_Focus, nullptr), 0);

  struct Case {
    bool camera;
    int32_t property;
    PropertyValue value;
    int32_t result;
  };
  // With Step=2 from Min=-64, 10 is on a step (74 = 37 × 2) and 11 is not (75).
  const Case cases[] = {
      {false, VideoProcAmp_Brightness, {10, KELVO_PROPERTY_MANUAL}, 1},
      {false, VideoProcAmp_Brightness, {11, KELVO_PROPERTY_MANUAL}, 0},  // off the step
      {false, VideoProcAmp_Brightness, {66, KELVO_PROPERTY_MANUAL}, 0},  // out of range
      {false, VideoProcAmp_Brightness, {10, KELVO_PROPERTY_AUTO}, 0},    // no automatic mode
      {false, VideoProcAmp_Brightness, {12, 3}, 0},                      // flags 1 or 2 only
      {false, VideoProcAmp_Brightness, {12, 0}, 0},
      {false, VideoProcAmp_Contrast, {1, KELVO_PROPERTY_MANUAL}, 0},  // not offered
      {true, CameraControl_Focus, {300, KELVO_PROPERTY_MANUAL}, 1},
      {true, CameraControl_Focus, {0, KELVO_PROPERTY_AUTO}, 1},
      {true, CameraControl_Focus, {5, 4}, 0},
  };
  for (const Case& c : cases) {
    // Both families share one signature, so one loop serves both.
    auto get = c.camera ? dGetCameraControl : dGetVideoProcAmp;
    auto set = c.camera ? dSetCameraControl : dSetVideoProcAmp;
    PropertyValue before{}, after{};
    const int32_t had = get(d, c.property, &before);
    EXPECT_EQ(set(d, c.property, &c.value), c.result) << c.property << " " << c.value.value;
    // A set never changes whether get answers.
    EXPECT_EQ(get(d, c.property, &after), had);
    // An accepted manual set stores the value and MANUAL; an accepted auto set is checked only for
    // AUTO; a refused set leaves value and flags as they were.
    if (c.result && c.value.flags == KELVO_PROPERTY_MANUAL) {
      EXPECT_EQ(after.value, c.value.value);
      EXPECT_EQ(after.flags, KELVO_PROPERTY_MANUAL);
    } else if (c.result) {
      EXPECT_EQ(after.flags, KELVO_PROPERTY_AUTO);
    } else if (had) {
      EXPECT_EQ(after.value, before.value);
      EXPECT_EQ(after.flags, before.flags);
    }
  }
  // A null value is refused.
  EXPECT_EQ(dSetVideoProcAmp(d, VideoProcAmp_Brightness, nullptr), 0);
}

TEST_F(DeviceApi, BrightnessChangesThePicture) {
  // Noise=0 keeps the frames steady, so the means differ only by brightness.
  KelvoDevice* d = openCamera("Noise=0\n[Control Brightness]\nMin=-100\nMax=100\nDefault=0\n");
  ASSERT_NE(d, nullptr);
  double means[2];
  for (int32_t i = 0; i < 2; ++i) {
    // Brightness 0 on the first pass and 60 on the second.
    PropertyValue v{i * 60, KELVO_PROPERTY_MANUAL};
    ASSERT_EQ(dSetVideoProcAmp(d, VideoProcAmp_Brightness, &v), 1);
    frames.take();
    ASSERT_EQ(dStartPreview(d, onFrame, &frames, nullptr, nullptr), 1);
    ASSERT_TRUE(frames.waitFor(2));
    ASSERT_EQ(dStopPreview(d), 1);
    // The mean of the first byte of each pixel of the last frame.
    means[i] = frames.mean;
  }
  // Brightness 60 must raise that mean by more than 40.
  EXPECT_GT(means[1], means[0] + 40);
}

TEST_F(DeviceApi, OpeningTheSameIndexTwiceGivesTwoDevices) {
  KelvoDevice* a = openCamera("");
  KelvoDevice* b = open(0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  ASSERT_EQ(dStartPreview(a, onFrame, &frames, nullptr, nullptr), 1);
  // Each device delivers to its own Frames.
  ASSERT_EQ(dStartPreview(b, onFrame, &frames2, nullptr, nullptr), 1);
  ASSERT_TRUE(frames.waitFor(2));
  ASSERT_TRUE(frames2.waitFor(2));
  // Releasing a streaming device stops it first.
  release(a);
  // Releasing a, which is streaming, stops it without stopping b.
  EXPECT_EQ(dGetState(b), KELVO_STATE_STREAMING);
}

}  // namespace
