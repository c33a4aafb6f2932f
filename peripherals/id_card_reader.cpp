// SPDX-License-Identifier: MIT
// The ID card reader: polls the reader on a worker thread and hands each card to the
// application's callback on the creating thread, one card at a time.
#include "id_card_reader.h"

#include <cstring>

#include "card_composer.h"
#include "card_text.h"
#include "kelvo/base.h"
#include "photo_converter.h"

namespace kelvo {

namespace {

constexpr int kPauseMs = 100;

// Asks every port in turn, from the first, until one gives the success value.
template <class Call>
bool onAnyPort(int success, Call call) {
  for (int port = reader::kFirstPort; port <= reader::kLastPort; ++port)
    if (call(port) == success) return true;
  return false;
}

}  // namespace

IdCardReader::IdCardReader(std::unique_ptr<ReaderLibrary> library, IdCardCallback callback,
                           void* user)
    : library_(std::move(library)),
      callback_(callback),
      user_(user),
      notifier_([this](const Message& m) { deliver(m); },
                [](const Message& m) { discardRecord(static_cast<IdCardRecord*>(m.payload)); }) {
  worker_ = std::thread([this] { run(); });
}

IdCardReader::~IdCardReader() { stop(); }

void IdCardReader::stop() {
  if (!worker_.joinable()) return;
  // quit first: a worker woken by the event must find it set, or it would read another card
  // and wait for a delivery that the blocked creating thread can no longer make.
  quit_ = true;
  quitting_.set();
  delivered_.set();
  worker_.join();
  active_ = false;
  notifier_.close();  // a card sent just before is discarded with its images
  callback_ = nullptr;
  user_ = nullptr;
  library_.reset();
}

void IdCardReader::discardRecord(IdCardRecord* record) {
  if (record == nullptr) return;
  iReleaseImage(record->photo);
  iReleaseImage(record->front);
  iReleaseImage(record->back);
  iReleaseImage(record->reserved);
  delete record;
}

void IdCardReader::run() {
  const NotifierRef notifier = notifier_.ref();
  while (!quit_) {
    auto record = std::make_unique<IdCardRecord>();
    if (readCard(*record)) {
      IdCardRecord* card = record.release();
      Message message;
      message.id = kCardMessage;
      message.wparam = reinterpret_cast<uintptr_t>(handle());
      message.lparam = reinterpret_cast<intptr_t>(card);
      message.payload = card;
      // A failed send has already discarded the record through the notifier's disposer.
      if (notifier.send(message)) delivered_.wait();
    }
    quitting_.wait(kPauseMs);
  }
}

bool IdCardReader::readCard(IdCardRecord& record) {
  unsigned char manageInfo[reader::kManageInfoSize];
  unsigned char manageMsg[reader::kManageMsgSize];
  unsigned char text[reader::kTextBlockSize];
  unsigned char photo[reader::kPhotoBlockSize];
  unsigned int textLength = 0;
  unsigned int photoLength = 0;

  const auto find = library_->startFindIdCard();
  const auto select = library_->selectIdCard();
  const auto read = library_->readBaseMsg();
  if (!onAnyPort(reader::kFound,
                 [&](int port) { return find(port, manageInfo, reader::kOpenPort); }))
    return false;
  if (!onAnyPort(reader::kSelected,
                 [&](int port) { return select(port, manageMsg, reader::kOpenPort); }))
    return false;
  memset(text, 0, sizeof text);
  if (!onAnyPort(reader::kRead, [&](int port) {
        return read(port, text, &textLength, photo, &photoLength, reader::kOpenPort);
      }))
    return false;

  record = IdCardRecord{};
  decodeCardText(text, record);
  // The library reports the photo's length; more than the block holds cannot be right.
  const size_t length = photoLength <= sizeof photo ? photoLength : 0;
  record.photo = convertPhoto(library_->getBmp(), photo, length);
  record.front = composeFront(record);
  record.back = composeBack(record);
  record.reserved = nullptr;
  return true;
}

void IdCardReader::deliver(const Message& message) {
  auto* record = static_cast<IdCardRecord*>(message.payload);
  if (message.id != kCardMessage || record == nullptr) return;
  if (!active_) {
    discardRecord(record);
    return;
  }
  inCallback_ = true;
  struct AfterCallback {
    IdCardReader* reader;
    IdCardRecord* record;
    ~AfterCallback() {
      reader->inCallback_ = false;
      delete record;  // the images now belong to the application
      reader->delivered_.set();
    }
  } after{this, record};
  if (callback_ != nullptr) callback_(handle(), record, user_);
}

}  // namespace kelvo
