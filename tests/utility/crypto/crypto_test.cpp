// SPDX-License-Identifier: MIT
// DES, MD5 and Base64 against known answers, an independent model of the cipher and openssl.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/utility.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two hex digits per byte. The loop needs i + 1 inside the string, so an odd trailing digit
// is dropped: "abc" gives the one byte 0xab. std::stoul throws on a pair that is not hex.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes lower-case digits, high nibble first, so byte 0x3F becomes "3f". This is the same form as
// the vectors, the model's output and the od pipeline, so they can be compared as plain strings.
std::string toHex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

// A seeded mt19937 draws the same bytes on every run, so a failing length can be repeated. Each
// draw keeps only its low 8 bits.
Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Runs a shell command and returns its standard output without the trailing newline.
std::string run(const std::string& command) {
  // The whole output is read before pclose, so the child never blocks on a full pipe. A failed
  // popen gives an empty string. A nonzero exit status fails the test but does not stop it.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A temporary file holding data, removed at the end of the scope.
class TempFile {
 public:
  // mkstemp replaces the XXXXXX in this writable local array with a unique name and opens the
  // file. The destructor unlinks it, so the file lives only as long as the object's scope.
  explicit TempFile(const Bytes& data) {
    char name[] = "/tmp/kelvo-crypto-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    // The byte count is checked in full. A short write fails the test, but the file still exists
    // and is still removed.
    EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Passes the mode, key and data as hex arguments to the Python model named by KELVO_DES_REFERENCE
// and returns its hex output. With classic set, the model uses the published bit order, so its
// result can be compared with openssl.
std::string referenceDes(const std::string& mode, const Bytes& key, const Bytes& data,
                         bool classic = false) {
  return run(std::string("/usr/bin/python3 ") + KELVO_DES_REFERENCE +
             (classic ? " --classic " : " ") + mode + " " + toHex(key) + " " + toHex(data));
}

// -nopad stops openssl from adding a padding block, so the output is as long as the input, which
// must be whole 8-byte blocks. od and tr turn the raw bytes into one unbroken lower-case hex
// string that matches toHex. The legacy provider is named for DES alongside the default one.
std::string opensslDesEcb(const Bytes& key, const Bytes& data) {
  TempFile in(data);
  return run("openssl enc -des-ecb -provider legacy -provider default -nopad -K " + toHex(key) +
             " -in " + in.path() + " | od -An -v -tx1 | tr -d ' \\n'");
}

// ---------------------------------------------------------------------------------------------
// DES

struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Computed by des_reference.py, the bit-level model written from the cipher's description.
const DesVector kDesVectors[] = {
    {"0000000000000000", "0000000000000000", "3165b297838dc4e5"},
    {"133457799bbcdff1", "0123456789abcdef", "a8b81a862144c61b"},
    {"ffffffffffffffff", "ffffffffffffffff", "ce9a4d687c723b1a"},
    {"0102040810204080", "4b656c766f204b6974206465732074657374212100000000",
     "06c3a351dc5da3b1ee9720d12672bb58f237b00dc74f3b89"},
};

// Encrypts in place and then decrypts the same buffer. The second check therefore proves the round
// trip as well as the known answer. The fourth vector spans three blocks.
TEST(Des, KnownAnswersEncryptAndDecrypt) {
  for (const auto& v : kDesVectors) {
    SCOPED_TRACE(v.plain);
    Bytes key = fromHex(v.key);
    Bytes data = fromHex(v.plain);
    ASSERT_EQ(uDESEncrypt(data.data(), uint32_t(data.size()), key.data()), 1);
    EXPECT_EQ(toHex(data), v.cipher);
    ASSERT_EQ(uDESDecrypt(data.data(), uint32_t(data.size()), key.data()), 1);
    EXPECT_EQ(toHex(data), v.plain);
  }
}

// The model must itself be right: switched to the published bit order and PC-2 it has to agree
// with openssl's DES, and in the kit's mode it has to agree with the library on random input.
TEST(Des, IndependentModelAgreesWithLibraryAndOpenssl) {
  // For seeds 1 to 3 the plaintexts are 24, 48 and 72 bytes, all whole blocks.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const Bytes key = randomBytes(8, seed);
    const Bytes plain = randomBytes(8 * seed * 3, seed + 100);
    // This is an ASSERT: if the model disagrees with openssl in classic mode, comparing the
    // library with the model would prove nothing.
    ASSERT_EQ(referenceDes("encrypt", key, plain, true), opensslDesEcb(key, plain));

    Bytes data = plain;
    ASSERT_EQ(uDESEncrypt(data.data(), uint32_t(data.size()), key.data()), 1);
    EXPECT_EQ(toHex(data), referenceDes("encrypt", key, plain));
    // The kit's variant is not the published cipher: its ciphertext reads differently.
    EXPECT_NE(toHex(data), opensslDesEcb(key, plain));

    ASSERT_EQ(uDESDecrypt(data.data(), uint32_t(data.size()), key.data()), 1);
    EXPECT_EQ(toHex(data), toHex(plain));
    // Decrypting arbitrary bytes matches the model too (the round keys run backwards).
    EXPECT_EQ(referenceDes("decrypt", key, plain), [&] {
      Bytes d = plain;
      uDESDecrypt(d.data(), uint32_t(d.size()), key.data());
      return toHex(d);
    }());
  }
}

TEST(Des, DecryptRestoresEveryLength) {
  // Every length is a multiple of 8, because other lengths are refused. 1048584 is 1 MiB plus one
  // block.
  for (size_t length : {8u, 16u, 24u, 64u, 1000u, 65536u, 1048584u}) {
    SCOPED_TRACE(length);
    const Bytes plain = randomBytes(length, uint32_t(length));
    const Bytes key = randomBytes(8, uint32_t(length) + 7);
    Bytes data = plain;
    ASSERT_EQ(uDESEncrypt(data.data(), uint32_t(length), key.data()), 1);
    EXPECT_NE(data, plain);
    ASSERT_EQ(uDESDecrypt(data.data(), uint32_t(length), key.data()), 1);
    EXPECT_EQ(data, plain);
  }
}

// Two equal plaintext blocks give two equal ciphertext blocks, each the same as the single-block
// vector, so no chaining carries between blocks.
TEST(Des, BlocksAreIndependent) {
  Bytes key = fromHex("133457799bbcdff1");
  Bytes data = fromHex("0123456789abcdef0123456789abcdef");
  ASSERT_EQ(uDESEncrypt(data.data(), 16, key.data()), 1);
  EXPECT_EQ(toHex(data), "a8b81a862144c61ba8b81a862144c61b");
}

TEST(Des, MostSignificantKeyBitsAreIgnored) {
  const Bytes plain = randomBytes(32, 9);
  const Bytes key = randomBytes(8, 10);
  Bytes expected = plain;
  uDESEncrypt(expected.data(), 32, key.data());
  // The mask picks which key bytes get bit 7 flipped. For example, 0x5A flips bytes 1, 3, 4 and 6,
  // and 0xFF flips all eight.
  for (unsigned mask : {0x01u, 0x80u, 0x5Au, 0xFFu}) {
    SCOPED_TRACE(mask);
    Bytes otherKey = key;
    for (int i = 0; i < 8; ++i) {
      if (mask & (1u << i)) otherKey[i] ^= 0x80;
    }
    Bytes data = plain;
    ASSERT_EQ(uDESEncrypt(data.data(), 32, otherKey.data()), 1);
    EXPECT_EQ(data, expected);
  }
  // Any lower bit does count.
  Bytes lowKey = key;
  // Flipping bit 0 of byte 3 must change the output, which shows the key is not ignored as a
  // whole.
  lowKey[3] ^= 0x01;
  Bytes data = plain;
  uDESEncrypt(data.data(), 32, lowKey.data());
  EXPECT_NE(data, expected);
}

TEST(Des, BadArgumentsLeaveTheBufferUntouched) {
  const Bytes key = randomBytes(8, 1);
  struct Case {
    bool nullBuffer;
    bool nullKey;
    uint32_t length;
  };
  // Lengths 0, 12 and 7 are not multiples of 8. The last two cases have a valid length but a null
  // buffer or a null key. Every case must return 0 from both calls.
  for (const Case& c : {Case{false, false, 0}, Case{false, false, 12}, Case{false, false, 7},
                        Case{true, false, 16}, Case{false, true, 16}}) {
    SCOPED_TRACE(c.length);
    const Bytes original = randomBytes(16, 2);
    Bytes data = original;
    unsigned char* buffer = c.nullBuffer ? nullptr : data.data();
    const unsigned char* k = c.nullKey ? nullptr : key.data();
    EXPECT_EQ(uDESEncrypt(buffer, c.length, k), 0);
    EXPECT_EQ(uDESDecrypt(buffer, c.length, k), 0);
    EXPECT_EQ(data, original);
  }
}

// ---------------------------------------------------------------------------------------------
// MD5

TEST(Md5, Rfc1321TestSuite) {
  // This is the RFC 1321 suite without its empty-string entry, because this library refuses a zero
  // length (see RefusesEmptyInputWithoutWriting).
  const std::pair<std::string, std::string> suite[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) {
    SCOPED_TRACE(text);
    unsigned char out[16];
    ASSERT_EQ(uMD5Encrypt(reinterpret_cast<const unsigned char*>(text.data()),
                          uint32_t(text.size()), out),
              1);
    EXPECT_EQ(toHex(out, 16), digest);
  }
}

// Lengths around the 56- and 64-byte padding boundaries and a large buffer.
TEST(Md5, MatchesOpensslOnRandomBuffers) {
  // 55 is the longest input whose padding fits in one 64-byte block; 56 needs a second block. 119
  // and 120 repeat that boundary one block later. 1000003 is large and not a multiple of 64.
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000003u}) {
    SCOPED_TRACE(length);
    const Bytes data = randomBytes(length, uint32_t(length) * 31);
    TempFile file(data);
    // openssl md5 -r prints the digest, a space and the file name; cut keeps only the digest.
    const std::string expected = run("openssl md5 -r " + file.path() + " | cut -d' ' -f1");
    unsigned char out[16];
    ASSERT_EQ(uMD5Encrypt(data.data(), uint32_t(length), out), 1);
    EXPECT_EQ(toHex(out, 16), expected);
  }
}

TEST(Md5, RefusesEmptyInputWithoutWriting) {
  unsigned char out[16];
  // The 0xAB fill shows any byte that a refused call might have written.
  std::memset(out, 0xAB, sizeof(out));
  const unsigned char data[] = "abc";
  EXPECT_EQ(uMD5Encrypt(data, 0, out), 0);
  EXPECT_EQ(uMD5Encrypt(nullptr, 3, out), 0);
  EXPECT_EQ(uMD5Encrypt(data, 3, nullptr), 0);
  for (unsigned char b : out) EXPECT_EQ(b, 0xAB);
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(Base64, EncodesRfc4648Vectors) {
  // The last vector's bytes split into the 6-bit values 62 and 63, so the two non-alphanumeric
  // characters are checked.
  const std::pair<std::string, std::string> vectors[] = {
      {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},          {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, text] : vectors) {
    SCOPED_TRACE(text);
    const auto* data = reinterpret_cast<const unsigned char*>(plain.data());
    const int length = int(plain.size());
    // A nullptr output asks only for the size. The call with a buffer must then return the same
    // size.
    ASSERT_EQ(uBase64Encode(data, length, nullptr), int(text.size()));
    // One spare byte after the text shows that no terminator is written.
    std::string out(text.size() + 1, '#');
    ASSERT_EQ(uBase64Encode(data, length, out.data()), int(text.size()));
    EXPECT_EQ(out, text + "#");

    // The decode size counts the padding. For "Zg==", it is 4 characters, three bytes per group,
    // minus two for the two '=', which gives 1.
    ASSERT_EQ(uBase64Decode(text.data(), int(text.size()), nullptr), length);
    Bytes decoded(plain.size() + 1, 0xEE);
    ASSERT_EQ(uBase64Decode(text.data(), int(text.size()), decoded.data()), length);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end() - 1), plain);
    EXPECT_EQ(decoded.back(), 0xEE);
  }
}

TEST(Base64, DecodingFollowsTheLastTwoCharacters) {
  struct Case {
    const char* text;
    int size;
    const char* bytesHex;
  };
  const Case cases[] = {
      {"TQ==", 1, "4d"},
      {"TWE=", 2, "4d61"},
      {"TWFu", 3, "4d616e"},
      // "=" in the third place only: three bytes, the padding read as value 0.
      {"TW=u", 3, "4d602e"},
      // Padding before the last group is not looked at: each group gives three bytes.
      {"TQ==TWFu", 6,
       "4d0000"
       "4d616e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int length = int(std::strlen(c.text));
    // The size comes from the text length and its last two characters only. "TQ==TWFu" is two
    // groups of three bytes with no trailing '=', so it gives 6.
    EXPECT_EQ(uBase64Decode(c.text, length, nullptr), c.size);
    Bytes out(size_t(c.size) + 1, 0xEE);
    ASSERT_EQ(uBase64Decode(c.text, length, out.data()), c.size);
    EXPECT_EQ(toHex(out.data(), size_t(c.size)), c.bytesHex);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

TEST(Base64, RefusesBadArguments) {
  const unsigned char data[] = {1, 2, 3};
  char text[8] = {};
  unsigned char bytes[8] = {};
  EXPECT_EQ(uBase64Encode(nullptr, 3, text), -1);
  EXPECT_EQ(uBase64Encode(data, 0, text), -1);
  EXPECT_EQ(uBase64Encode(data, -4, text), -1);
  EXPECT_EQ(uBase64Decode(nullptr, 4, bytes), -1);
  // A length of 5 is not a whole number of 4-character groups, so the call is refused.
  EXPECT_EQ(uBase64Decode("TWFuT", 5, bytes), -1);
  EXPECT_EQ(uBase64Decode("TWFu", 0, bytes), -1);
  EXPECT_EQ(uBase64Decode("TWFu", -4, bytes), -1);
  // The buffers are still zero, so no refused call wrote output.
  for (char c : text) EXPECT_EQ(c, 0);
  for (unsigned char b : bytes) EXPECT_EQ(b, 0);
  // A length whose text length an int cannot hold is refused, not wrapped to a negative size.
  EXPECT_EQ(uBase64Encode(data, 2147483647, nullptr), -1);
}

TEST(Base64, RoundTripMatchesOpenssl) {
  // 100001 bytes is 33333 groups of three plus 2 bytes, so the text ends with one '='. -A keeps
  // openssl's output on one line so it matches the library's unbroken text.
  const Bytes data = randomBytes(100001, 5);
  const int size = uBase64Encode(data.data(), int(data.size()), nullptr);
  std::string text(size_t(size), '\0');
  ASSERT_EQ(uBase64Encode(data.data(), int(data.size()), text.data()), size);
  TempFile file(data);
  EXPECT_EQ(text, run("openssl base64 -A -in " + file.path()));
  Bytes back(data.size());
  ASSERT_EQ(uBase64Decode(text.data(), size, back.data()), int(data.size()));
  EXPECT_EQ(back, data);
}

// ---------------------------------------------------------------------------------------------

TEST(Crypto, RunsOnSeveralThreadsAtOnce) {
  // 32768 bytes is 4096 blocks. The expected cipher and digest for each key are computed here on
  // one thread, before any worker starts.
  const Bytes plain = randomBytes(8 * 4096, 77);
  std::vector<Bytes> keys;
  std::vector<std::string> expectedCipher, expectedDigest;
  for (uint32_t t = 0; t < 4; ++t) {
    keys.push_back(randomBytes(8, 200 + t));
    Bytes c = plain;
    uDESEncrypt(c.data(), uint32_t(c.size()), keys.back().data());
    expectedCipher.push_back(toHex(c));
    unsigned char digest[16];
    uMD5Encrypt(c.data(), uint32_t(c.size()), digest);
    expectedDigest.push_back(toHex(digest, 16));
  }
  // Each thread writes only its own slot, so no lock is needed. The counts are read only after
  // every join.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, so each thread keeps its own index. Everything else is captured by
    // reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Bytes c = plain;
        uDESEncrypt(c.data(), uint32_t(c.size()), keys[t].data());
        unsigned char digest[16];
        uMD5Encrypt(c.data(), uint32_t(c.size()), digest);
        if (toHex(c) != expectedCipher[t] || toHex(digest, 16) != expectedDigest[t]) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
