// SPDX-License-Identifier: MIT
// The ID card reader through its exports, against the simulated reader libraries.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/base.h"
#include "kelvo/image.h"
#include "kelvo/peripherals.h"
#include "tests/peripherals/card_files.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;
namespace fs = std::filesystem;

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using Image = std::unique_ptr<KelvoImage, ImageDeleter>;

// What a callback saw, with the card's images now owned by the test.
struct Delivery {
  // Thread that ran the callback, compared with the test's own thread.
  std::thread::id thread;
  IdCardReader* reader = nullptr;
  void* user = nullptr;
  std::u16string name, sex, nation, birth, address, idNumber, authority, validity;
  // These take over the record's images, so each Delivery frees them; reserved is only compared
  // with null.
  Image photo, front, back;
  KelvoImage* reserved = nullptr;
};

// placeCard appends extra lines after these keys; DeliversTheDecodedCardOnTheCreatingThread
// expects a repeated key's later value, such as a second name, to be the one delivered.
constexpr char kCard[] =
    "# a card as the reader stores it\n"
    "name=张三\n"
    "sex=1\n"
    "nation=01\n"
    "birth=19900510\n"
    "address=北京市东城区景山前街4号\n"
    "id=110101199005100011\n"
    "authority=北京市公安局东城分局\n"
    "validFrom=20100101\n"
    "validUntil=20200101\n";

class ReaderTest : public ::testing::Test {
 protected:
  // KELVO_VIRTUAL_IDCARDS tells the simulated reader which folder holds its cards; TMPDIR sends
  // temporary photo files to temp_, so tests can count what is left.
  void SetUp() override {
    setenv("KELVO_VIRTUAL_IDCARDS", cards_.path().c_str(), 1);
    setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  void TearDown() override {
    // Tests that release the reader themselves set reader_ to null so it is not released twice
    // here.
    if (reader_) {
      EXPECT_EQ(pReleaseIdCard(reader_), 1);
    }
    unsetenv("KELVO_VIRTUAL_IDCARDS");
    unsetenv("TMPDIR");
  }

  // Copies the text fields into owned strings, takes the images, then runs inCallback_ once the
  // delivery is already stored.
  static void KELVO_CALL onCard(IdCardReader* reader, IdCardRecord* record, void* user) {
    auto* self = static_cast<ReaderTest*>(user);
    Delivery d;
    d.thread = std::this_thread::get_id();
    d.reader = reader;
    d.user = user;
    d.name = record->name;
    d.sex = record->sex;
    d.nation = record->nation;
    // Birth month and day are joined with / so their dropped leading zeros show; validity below is
    // joined without separators, e.g. 20100101-20200101.
    d.birth =
        std::u16string(record->birthYear) + u"/" + record->birthMonth + u"/" + record->birthDay;
    d.address = record->address;
    d.idNumber = record->idNumber;
    d.authority = record->authority;
    d.validity = std::u16string(record->validFromYear) + record->validFromMonth +
                 record->validFromDay + u"-" + record->validUntilYear + record->validUntilMonth +
                 record->validUntilDay;
    d.photo.reset(record->photo);
    d.front.reset(record->front);
    d.back.reset(record->back);
    d.reserved = record->reserved;
    self->deliveries_.push_back(std::move(d));
    if (self->inCallback_) self->inCallback_(reader);
  }

  // this is passed as user data, which onCard casts back to the fixture.
  void start() {
    reader_ = pCreateIdCard(&ReaderTest::onCard, this);
    ASSERT_NE(reader_, nullptr);
  }

  // Cards land in cards_, the folder the simulated reader is pointed at.
  void placeCard(const std::string& file, const std::string& extra = "") {
    test::writeCard(cards_ / file, kCard + extra);
  }

  // Runs the main context until n cards have come or the time is up.
  bool waitForCards(size_t n, std::chrono::milliseconds limit = 3000ms) {
    // Deliveries come through bProcessMessages on this thread, so the loop keeps pumping until n
    // have arrived or the deadline passes; true means at least n arrived.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (deliveries_.size() < n && std::chrono::steady_clock::now() < end) bProcessMessages(20);
    return deliveries_.size() >= n;
  }
  // Pumps for the whole span whatever arrives, for checks that nothing is delivered.
  void pumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) bProcessMessages(20);
  }

  TempFolder cards_;
  TempFolder temp_;
  IdCardReader* reader_ = nullptr;
  std::vector<Delivery> deliveries_;
  std::function<void(IdCardReader*)> inCallback_;
};

TEST_F(ReaderTest, DeliversTheDecodedCardOnTheCreatingThread) {
  // The card names its photo file relative to the cards folder.
  test::writeBytes(cards_ / "zhang.wlt", sim::encodeWlt(test::portrait()));
  placeCard("zhang.card", "photo=zhang.wlt\n");
  start();
  ASSERT_TRUE(waitForCards(1));
  const Delivery& d = deliveries_[0];
  EXPECT_EQ(d.thread, std::this_thread::get_id());
  EXPECT_EQ(d.reader, reader_);
  EXPECT_EQ(d.user, this);
  EXPECT_EQ(d.name, u"张三");
  EXPECT_EQ(d.sex, u"男");
  EXPECT_EQ(d.nation, u"汉");
  EXPECT_EQ(d.birth, u"1990/5/10");
  EXPECT_EQ(d.address, u"北京市东城区景山前街4号");
  EXPECT_EQ(d.idNumber, u"110101199005100011");
  EXPECT_EQ(d.authority, u"北京市公安局东城分局");
  EXPECT_EQ(d.validity, u"20100101-20200101");
  ASSERT_TRUE(d.photo);
  EXPECT_EQ(iGetImageWidth(d.photo.get()), 102);
  EXPECT_EQ(iGetImageHeight(d.photo.get()), 126);
  // Both composed sides have the templates' card size, 484 by 305.
  for (const Image* side : {&d.front, &d.back}) {
    ASSERT_TRUE(*side);
    EXPECT_EQ(iGetImageWidth(side->get()), 484);
    EXPECT_EQ(iGetImageHeight(side->get()), 305);
  }
  EXPECT_EQ(d.reserved, nullptr);
  EXPECT_EQ(temp_.entries(), 0u) << "temporary photo files are removed";

  // The reader goes on polling: a second card arrives too.
  placeCard("li.card", "name=李四\nsex=2\n");
  ASSERT_TRUE(waitForCards(2));
  EXPECT_EQ(deliveries_[1].name, u"李四");
  EXPECT_EQ(deliveries_[1].sex, u"女");
}

// An empty file means no photo.wlt is written, which covers both a missing file and a card without
// a photo line.
struct PhotoCase {
  const char* what;
  std::string cardLine;
  std::vector<uint8_t> file;  // written as photo.wlt when not empty
  friend void PrintTo(const PhotoCase& c, std::ostream* os) { *os << c.what; }
};

class BadPhotoTest : public ReaderTest, public ::testing::WithParamInterface<PhotoCase> {};

TEST_P(BadPhotoTest, CardArrivesWithoutPhoto) {
  if (!GetParam().file.empty()) test::writeBytes(cards_ / "photo.wlt", GetParam().file);
  placeCard("card.card", GetParam().cardLine);
  start();
  ASSERT_TRUE(waitForCards(1));
  const Delivery& d = deliveries_[0];
  EXPECT_FALSE(d.photo);
  EXPECT_EQ(d.name, u"张三");
  EXPECT_TRUE(d.front);
  EXPECT_TRUE(d.back);
  EXPECT_EQ(temp_.entries(), 0u);
}

// resize keeps the 357 portrait cells and adds 357 gray ones to reach 34 x 21 = 714.
std::vector<uint8_t> oversizedPhoto() {
  sim::WltPhoto photo = test::portrait();
  photo.columns = 34;
  photo.rows = 21;
  photo.cells.resize(34 * 21, 0x808080);  // 1440 bytes: the reader hands over only 1024
  return sim::encodeWlt(photo);
}

INSTANTIATE_TEST_SUITE_P(Photos, BadPhotoTest,
                         ::testing::Values(PhotoCase{"foreign bytes", "photo=photo.wlt\n",
                                                     std::vector<uint8_t>(900, 0x42)},
                                           PhotoCase{"cut by the reader", "photo=photo.wlt\n",
                                                     oversizedPhoto()},
                                           PhotoCase{"file missing", "photo=missing.wlt\n", {}},
                                           PhotoCase{"no photo", "", {}}),
                         [](const ::testing::TestParamInfo<PhotoCase>& test) {
                           // Spaces become underscores because test names take only letters,
                           // digits and underscores.
                           std::string name = test.param.what;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

struct PortCase {
  int port;
  bool found;
  friend void PrintTo(const PortCase& c, std::ostream* os) {
    *os << "port " << c.port << (c.found ? " found" : " not asked");
  }
};

class PortTest : public ReaderTest, public ::testing::WithParamInterface<PortCase> {};

// Ports 1001 to 1016 give a card; 1000, 1017 and 1 give none within 600 ms of pumping.
TEST_P(PortTest, ReaderIsAskedOnPorts1001To1016) {
  placeCard("card.card", "port=" + std::to_string(GetParam().port) + "\n");
  start();
  if (GetParam().found) {
    EXPECT_TRUE(waitForCards(1));
  } else {
    pumpFor(600ms);
    EXPECT_TRUE(deliveries_.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, PortTest,
                         ::testing::Values(PortCase{1001, true}, PortCase{1008, true},
                                           PortCase{1016, true}, PortCase{1000, false},
                                           PortCase{1017, false}, PortCase{1, false}));

TEST_F(ReaderTest, ReleaseOnlyOnTheCreatingThreadAndOutsideTheCallback) {
  // A null callback makes creation fail; releasing null returns 0.
  EXPECT_EQ(pCreateIdCard(nullptr, this), nullptr);
  EXPECT_EQ(pReleaseIdCard(nullptr), 0);
  start();

  int fromOtherThread = -1;
  // The thread is joined before fromOtherThread is read, so its result is set; a release from a
  // foreign thread returns 0 and leaves the reader running.
  std::thread([&] { fromOtherThread = pReleaseIdCard(reader_); }).join();
  EXPECT_EQ(fromOtherThread, 0);

  int fromCallback = -1;
  // The hook runs inside onCard, so this release is attempted from within the callback.
  inCallback_ = [&](IdCardReader* reader) { fromCallback = pReleaseIdCard(reader); };
  placeCard("card.card");
  ASSERT_TRUE(waitForCards(1)) << "the refused releases left the reader working";
  EXPECT_EQ(fromCallback, 0);

  // Only this release, on the creating thread and outside any callback, returns 1; reader_ is
  // cleared so TearDown does not release again.
  EXPECT_EQ(pReleaseIdCard(reader_), 1);
  EXPECT_EQ(pReleaseIdCard(reader_), 0) << "a released reader is not released twice";
  reader_ = nullptr;
}

// While nothing pumps, the worker hands over one card and waits; b.card is removed before pumping,
// so only the card already handed over, a.card, arrives.
TEST_F(ReaderTest, OneCardInFlightAndReleaseDiscardsIt) {
  placeCard("a.card", "name=甲\n");
  placeCard("b.card", "name=乙\n");
  start();
  // Without the main loop running the worker hands over one card and waits for it.
  std::this_thread::sleep_for(800ms);
  fs::remove(cards_ / "b.card");
  pumpFor(600ms);
  ASSERT_EQ(deliveries_.size(), 1u);
  EXPECT_EQ(deliveries_[0].name, u"甲");

  // A card handed over but not yet delivered when the reader is released is dropped.
  placeCard("c.card", "name=丙\n");
  // c.card is handed over during this sleep but not delivered, since nothing pumps.
  std::this_thread::sleep_for(800ms);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(pReleaseIdCard(reader_), 1);
  // Release must not block for long on the worker.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  reader_ = nullptr;
  pumpFor(200ms);
  // The dropped card never reaches onCard.
  EXPECT_EQ(deliveries_.size(), 1u);
}

// A copy of the library in a folder of its own, with some of the reader libraries beside it.
struct FolderCase {
  // cardLibrary and photoLibrary say whether libsdtapi.so and libWltRS.so are copied beside the
  // library; created says whether creation should succeed.
  bool cardLibrary, photoLibrary, created;
  friend void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << (c.cardLibrary ? "sdtapi" : "no sdtapi") << ", "
        << (c.photoLibrary ? "WltRS" : "no WltRS");
  }
};

class LibraryFolderTest : public ::testing::TestWithParam<FolderCase> {};

// Loads the copied library by its path in a folder of its own; the test expects a reader only when
// both reader libraries are there too.
TEST_P(LibraryFolderTest, BothReaderLibrariesMustLieBesideTheLibrary) {
  TempFolder folder;
  fs::copy_file(KELVO_LIB_DIR "/libKelvoPeripherals.so", folder / "libKelvoPeripherals.so");
  if (GetParam().cardLibrary) fs::copy_file(KELVO_LIB_DIR "/libsdtapi.so", folder / "libsdtapi.so");
  if (GetParam().photoLibrary) fs::copy_file(KELVO_LIB_DIR "/libWltRS.so", folder / "libWltRS.so");
  void* library = dlopen((folder / "libKelvoPeripherals.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<decltype(&pCreateIdCard)>(dlsym(library, "pCreateIdCard"));
  auto release = reinterpret_cast<decltype(&pReleaseIdCard)>(dlsym(library, "pReleaseIdCard"));
  ASSERT_TRUE(create && release);
  // The callback does nothing; a created reader is released straight away.
  IdCardReader* reader = create([](IdCardReader*, IdCardRecord*, void*) {}, nullptr);
  EXPECT_EQ(reader != nullptr, GetParam().created);
  if (reader) {
    EXPECT_EQ(release(reader), 1);
  }
  // The library is closed only after the reader is released.
  dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Folders, LibraryFolderTest,
                         ::testing::Values(FolderCase{true, true, true},
                                           FolderCase{true, false, false},
                                           FolderCase{false, true, false},
                                           FolderCase{false, false, false}));

}  // namespace
}  // namespace kelvo
