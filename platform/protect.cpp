// Sealing and opening stored secrets with libsodium and a per-user key file.
#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/paths.h"

namespace cv::protect {

namespace {

constexpr std::string_view kPrefix = "cvp1:";

bool ReadKey(const std::filesystem::path& file, unsigned char* key) {
  std::string bytes;
  if (!paths::ReadFile(file, &bytes) || bytes.size() != crypto_secretbox_KEYBYTES) return false;
  std::copy(bytes.begin(), bytes.end(), key);
  return true;
}

// The user's key; created with O_EXCL so two programs starting together agree on one key.
bool LoadKey(unsigned char* key) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (sodium_init() < 0) return false;
  const std::filesystem::path folder = paths::ConfigRoot();
  const std::filesystem::path file = folder / "secret.key";
  if (ReadKey(file, key)) return true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ReadKey(file, key);
  crypto_secretbox_keygen(key);
  const bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool IsProtected(std::string_view value) { return value.substr(0, kPrefix.size()) == kPrefix; }

std::string ProtectText(std::string_view text) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key)) return {};
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), nonce, key);
  sodium_memzero(key, sizeof key);
  std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(std::char_traits<char>::length(encoded.c_str()));
  return std::string(kPrefix) + encoded;
}

bool UnprotectText(std::string_view value, std::string* text) {
  text->clear();
  if (!IsProtected(value)) {
    text->assign(value);
    return true;
  }
  if (sodium_init() < 0) return false;
  const std::string_view encoded = value.substr(kPrefix.size());
  std::vector<unsigned char> sealed(encoded.size());
  size_t length = 0;
  if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return false;
  }
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key)) return false;
  std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                             sealed.data() + crypto_secretbox_NONCEBYTES,
                                             length - crypto_secretbox_NONCEBYTES, sealed.data(), key) == 0;
  sodium_memzero(key, sizeof key);
  if (ok) *text = std::move(plain);
  return ok;
}

}  // namespace cv::protect
