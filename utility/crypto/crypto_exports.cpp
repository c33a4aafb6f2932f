// SPDX-License-Identifier: MIT
// Exports of the DES, MD5 and Base64 functions: stateless, callable from any thread.
#include <climits>

#include "base/export_guard.h"
#include "crypto/base64_codec.h"
#include "crypto/des_cipher.h"
#include "crypto/md5_digest.h"
#include "kelvo/utility.h"

using kelvo::guarded;

namespace {

// DES works only on whole 8-byte blocks, and a zero length is refused, so a successful call
// transforms at least one block.
bool validDesArguments(const unsigned char* buffer, uint32_t length, const unsigned char* key) {
  return buffer != nullptr && key != nullptr && length != 0 &&
         length % kelvo::DesCipher::kBlockSize == 0;
}

}  // namespace

KELVO_API int KELVO_CALL uDESEncrypt(unsigned char* buffer, uint32_t length,
                                     const unsigned char* key) {
  // The fallback 0 passed here is the same value the lambda returns for bad arguments.
  return guarded(u"uDESEncrypt", 0, [&] {
    if (!validDesArguments(buffer, length, key)) return 0;
    // The temporary cipher derives its round keys from key and is destroyed at the end of the
    // statement, so its destructor zeroes them before the function returns.
    kelvo::DesCipher(key).encrypt(buffer, length);
    return 1;
  });
}

KELVO_API int KELVO_CALL uDESDecrypt(unsigned char* buffer, uint32_t length,
                                     const unsigned char* key) {
  return guarded(u"uDESDecrypt", 0, [&] {
    if (!validDesArguments(buffer, length, key)) return 0;
    kelvo::DesCipher(key).decrypt(buffer, length);
    return 1;
  });
}

KELVO_API int KELVO_CALL uMD5Encrypt(const unsigned char* data, uint32_t length,
                                     unsigned char* digest) {
  return guarded(u"uMD5Encrypt", 0, [&] {
    // A zero length returns 0 and leaves digest unwritten.
    if (data == nullptr || length == 0 || digest == nullptr) return 0;
    // digest must have room for Md5Digest::kDigestSize (16) bytes. finish clears the working
    // state.
    kelvo::Md5Digest md5;
    md5.update(data, length);
    md5.finish(digest);
    return 1;
  });
}

KELVO_API int KELVO_CALL uBase64Encode(const unsigned char* data, int length, char* output) {
  return guarded(u"uBase64Encode", -1, [&] {
    if (data == nullptr || length <= 0) return -1;
    // Inputs beyond 1.5 GiB would give a text length that an int cannot report.
    const uint64_t size = kelvo::base64EncodedSize(uint64_t(length));
    // For example, 1,610,612,736 bytes give 4 × 536,870,912 = 2,147,483,648, which is one more
    // than INT_MAX.
    if (size > uint64_t(INT_MAX)) return -1;
    // A null output turns the call into a size query. No terminator is written, so callers
    // allocate exactly the returned count.
    if (output != nullptr) kelvo::base64Encode(data, size_t(length), output);
    return int(size);
  });
}

KELVO_API int KELVO_CALL uBase64Decode(const char* text, int length, unsigned char* output) {
  return guarded(u"uBase64Decode", -1, [&] {
    // For example, "TQ==" (length 4) passes and "TQ=" is refused.
    if (text == nullptr || length <= 0 || length % 4 != 0) return -1;
    const uint64_t size = kelvo::base64DecodedSize(text, size_t(length));
    // A null output again returns only the size, so callers can allocate before decoding.
    if (output != nullptr) kelvo::base64Decode(text, size_t(length), output);
    // The decoded size is at most three quarters of length, so it always fits in an int.
    return int(size);
  });
}
