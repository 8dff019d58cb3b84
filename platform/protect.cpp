// Sealing and opening stored secrets: libsodium secretbox over the per-user key file.
#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/paths.h"

namespace cv::protect {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Seals secrets into printable text and opens them again with a key kept in a per-user file.
// Protect and Unprotect both fetch the key through GetKey, but only Protect lets it create one,
// since a new key could not open an older value. The stored form is kProtectedPrefix followed by
// the base64 of nonce, authentication tag and ciphertext, and Unprotect takes it apart in that
// order. ProtectText and UnprotectText wrap the two for callers that need no error text.
bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

bool ReadKey(const std::filesystem::path& file, Key* key, std::string* error) {
  // O_NOFOLLOW refuses a symbolic link in place of the key file.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot open " + file.string() + ": " + std::strerror(errno));
  struct stat st {};
  // The mask 077 covers the group and other bits: 0640 leaves 040 and is refused, while 0600
  // leaves 0.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  if (!ok) {
    ::close(fd);
    return Fail(error, "the key file " + file.string() + " is not the user's own with mode 0600");
  }
  const ssize_t n = ::read(fd, key->data(), key->size());
  ::close(fd);
  if (n != static_cast<ssize_t>(key->size())) return Fail(error, "the key file " + file.string() + " is damaged");
  return true;
}

// The key, created when there is none yet. Two processes that race create it once: the loser
// of O_EXCL reads the winner's.
bool GetKey(Key* key, bool create, std::string* error) {
  // libsodium returns 1 when it is already initialised, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return Fail(error, "libsodium cannot start");
  const std::filesystem::path file = SecretKeyFile();
  if (ReadKey(file, key, nullptr)) return true;
  // Reads once more only to fill in the error, which the first try discarded because a missing
  // file is normal there.
  if (!create) return ReadKey(file, key, error);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Also reached when a key file was there all along but ReadKey refused it; the reason is then
    // reported and the file is not overwritten.
    if (errno == EEXIST) return ReadKey(file, key, error);
    return Fail(error, "cannot create " + file.string() + ": " + std::strerror(errno));
  }
  randombytes_buf(key->data(), key->size());
  // Synced before the key is used, so that a sealed value is not left behind by a power cut that
  // loses its key.
  const bool written = paths::WriteAllBytes(fd, key->data(), key->size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    // A partial key would fail each later read, and its presence would make O_EXCL refuse to
    // create a new one.
    std::filesystem::remove(file, ec);
    return Fail(error, "cannot write " + file.string());
  }
  return true;
}

}  // namespace

std::filesystem::path SecretKeyFile() { return paths::ConfigRoot() / "secret.key"; }

bool IsProtected(std::string_view stored) { return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix; }

bool Protect(std::string_view plain, std::string* out, std::string* error) {
  Key key{};
  if (!GetKey(&key, true, error)) return false;
  // Holds a 24-byte nonce, a 16-byte tag and the ciphertext, which is as long as the plain text: 5
  // bytes of secret make a box of 45.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  // A nonce must not repeat under one key, so each call draws a new one. Sealing the same text
  // twice therefore gives different results.
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key.data());
  sodium_memzero(key.data(), key.size());
  std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which is dropped here: 45 bytes need 61 characters
  // of room and leave 60.
  text.resize(std::strlen(text.c_str()));
  *out = std::string(kProtectedPrefix) + text;
  return true;
}

bool Unprotect(std::string_view stored, std::string* plain, std::string* error) {
  if (!IsProtected(stored)) return Fail(error, "not a protected value");
  const std::string text(stored.substr(kProtectedPrefix.size()));
  if (text.empty()) return Fail(error, "the protected value is damaged");
  // Base64 turns four characters into at most three bytes, so the length of the text is room
  // enough.
  std::vector<unsigned char> box(text.size());
  size_t length = 0;
  if (sodium_init() < 0 ||
      sodium_base642bin(box.data(), box.size(), text.c_str(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return Fail(error, "the protected value is damaged");
  Key key{};
  if (!GetKey(&key, false, error)) return false;
  // The minimum length checked above keeps this subtraction from wrapping. A box of exactly 40
  // bytes opens to an empty secret.
  std::string out(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                            box.data() + crypto_secretbox_NONCEBYTES,
                                            length - crypto_secretbox_NONCEBYTES, box.data(), key.data());
  sodium_memzero(key.data(), key.size());
  // A changed value and a different key both fail the tag check and cannot be told apart. Plain is
  // not touched on failure.
  if (rc != 0) return Fail(error, "the protected value does not open with this user's key");
  *plain = std::move(out);
  return true;
}

}  // namespace cv::protect

namespace cv::protect {

std::string ProtectText(std::string_view text) {
  std::string out;
  // An empty result can only mean failure, since even an empty text seals to a nonce and a tag.
  return Protect(text, &out) ? out : std::string();
}

bool UnprotectText(std::string_view value, std::string* text) {
  text->clear();
  // A value without the prefix is taken as plain text and handed back unchanged with true. When a
  // sealed value fails to open, text stays empty from the clear above.
  if (!IsProtected(value)) {
    text->assign(value);
    return true;
  }
  return Unprotect(value, text);
}

}  // namespace cv::protect
