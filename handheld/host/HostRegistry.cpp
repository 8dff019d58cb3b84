// The host's registry ops over the handheld registry file: keys by handle, DWORD, string and binary values.
#include "handheld/host/RapiServer.h"
#include "platform/rapi/RapiSession.h"
#include "platform/rapi/TextCodec.h"
#include "platform/registry.h"

namespace cv::handheld {

namespace {

// Serves the registry requests of one connection. A key handle stands for a root and a path kept
// in the ConnectionState, not for an open key: KeyOf turns the handle into that pair, and the ops
// on values and subkeys open the key afresh through reg::Key. The outcome goes into out.result as
// a Win32 code, 0 for success, and lastError is left alone. Text is UTF-16 on the wire and 8-bit
// in the registry file, so names and strings are converted on the way in and out.
constexpr uint32_t kLsInvalidHandle = 6;
constexpr uint32_t kLsNotFound = 2;
constexpr uint32_t kLsInvalidParameter = 87;
constexpr uint32_t kLsAccessDenied = 5;

// A key argument: a predefined root or a handle opened on this connection.
bool KeyOf(uint32_t key, const ConnectionState& state, ConnectionState::OpenKey& out) {
  // A predefined root needs no handle and stands for the empty path, which Join and kRegDeleteKey
  // treat as the top.
  if (key == rapi::HKEY_LOCAL_MACHINE || key == rapi::HKEY_CURRENT_USER) {
    out = {key, ""};
    return true;
  }
  auto it = state.keys.find(key);
  if (it == state.keys.end()) return false;
  out = it->second;
  return true;
}

reg::Root RootOf(uint32_t root) {
  // Whatever is not the current user counts as the local machine; this holds because KeyOf lets no
  // third root through.
  return root == rapi::HKEY_CURRENT_USER ? reg::Root::CurrentUser : reg::Root::LocalMachine;
}

std::string Join(const std::string& base, const std::u16string& sub) {
  std::string tail = rapi::Utf16ToUtf8(sub);
  while (!tail.empty() && (tail.front() == '\\' || tail.front() == '/')) tail.erase(0, 1);
  // Leading separators are already gone, so "Software" and "\Test" give "Software\Test", and an
  // empty sub names the base key itself.
  if (base.empty()) return tail;
  return tail.empty() ? base : base + "\\" + tail;
}

}  // namespace

void HandleRegistryOp(uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out) {
  uint32_t key = 0;
  ConnectionState::OpenKey at;
  if (!in.U32(key)) {
    out.result = kLsInvalidParameter;
    return;
  }
  // Handled before KeyOf because the erase is itself the lookup. Closing a predefined root
  // succeeds and changes nothing; closing a handle twice gives kLsInvalidHandle.
  if (op == rapi::kRegCloseKey) {
    out.result = state.keys.erase(key) || key == rapi::HKEY_LOCAL_MACHINE || key == rapi::HKEY_CURRENT_USER
                     ? 0
                     : kLsInvalidHandle;
    return;
  }
  if (!KeyOf(key, state, at)) {
    out.result = kLsInvalidHandle;
    return;
  }
  switch (op) {
    case rapi::kRegCreateKey: {
      std::u16string sub;
      if (!in.Text(sub)) {
        out.result = kLsInvalidParameter;
        return;
      }
      std::string path = Join(at.path, sub);
      bool created = false;
      // The key is created if missing. The opened object serves only to prove that this worked;
      // the handle keeps the path.
      auto opened = reg::Key::Open(RootOf(at.root), path, true, &created);
      if (!opened) {
        out.result = kLsAccessDenied;
        return;
      }
      uint32_t handle = state.nextHandle++;
      state.keys[handle] = {at.root, path};
      out.result = 0;
      // The second number is the disposition: 1 for a key just created, 2 for one that was there.
      out.payload.U32(handle).U32(created ? 1 : 2);
      return;
    }
    case rapi::kRegQueryValue: {
      std::u16string name;
      if (!in.Text(name)) {
        out.result = kLsInvalidParameter;
        return;
      }
      auto opened = reg::Key::Open(RootOf(at.root), at.path, false);
      // A key deleted since its handle was given out and a value that does not exist both end as
      // kLsNotFound.
      auto value = opened ? opened->Get(rapi::Utf16ToUtf8(name)) : std::nullopt;
      if (!value) {
        out.result = kLsNotFound;
        return;
      }
      std::string data = value->data;
      if (value->type == reg::ValueType::String) {
        // Stored as 8-bit text with its NUL; the wire carries UTF-16 with its terminator.
        std::string text = data.substr(0, data.find('\0'));
        // The terminator is counted in the data: "ab" leaves as three UTF-16 units, six bytes.
        data = rapi::Utf16Bytes(rapi::Utf8ToUtf16(text) + u'\0');
      }
      out.result = 0;
      out.payload.U32(uint32_t(value->type)).Bytes(data);
      return;
    }
    case rapi::kRegSetValue: {
      std::u16string name;
      uint32_t type = 0;
      std::string data;
      if (!in.Text(name) || !in.U32(type) || !in.Bytes(data)) {
        out.result = kLsInvalidParameter;
        return;
      }
      // Opened without creating, so setting a value through a handle whose key has been deleted
      // fails and does not bring the key back.
      auto opened = reg::Key::Open(RootOf(at.root), at.path, false);
      if (!opened) {
        out.result = kLsInvalidHandle;
        return;
      }
      std::string valueName = rapi::Utf16ToUtf8(name);
      bool ok = false;
      // A DWORD must be exactly four bytes; one of another length falls through to
      // kLsInvalidParameter. Binary data may have any length, even none.
      if (type == rapi::REG_SZ) {
        std::u16string text = rapi::Utf16FromBytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        // Cuts at the first NUL, so the client's terminator is not stored twice; text without one
        // is kept whole.
        text = text.substr(0, text.find(u'\0'));
        ok = opened->SetString(valueName, rapi::Utf16ToUtf8(text));
      } else if (type == rapi::REG_DWORD && data.size() == 4) {
        ok = opened->Set(valueName, {reg::ValueType::DWord, data});
      } else if (type == rapi::REG_BINARY) {
        ok = opened->Set(valueName, {reg::ValueType::Binary, data});
      } else {
        out.result = kLsInvalidParameter;
        return;
      }
      out.result = ok ? 0 : kLsAccessDenied;
      return;
    }
    case rapi::kRegDeleteKey: {
      std::u16string sub;
      if (!in.Text(sub)) {
        out.result = kLsInvalidParameter;
        return;
      }
      std::string path = Join(at.path, sub);
      // Deletion goes through the parent: "Software\Test\Old" opens "Software\Test" and removes
      // "Old", and a path without a backslash is removed from the root. An empty sub leaves the
      // handle's own path, so that key itself is deleted.
      size_t cut = path.rfind('\\');
      std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
      std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
      auto opened = reg::Key::Open(RootOf(at.root), parent, false);
      // The empty-leaf test stops a request for a root itself or for a path ending in a backslash.
      // All failures here share kLsNotFound.
      out.result = opened && !leaf.empty() && opened->DeleteSubKey(leaf) ? 0 : kLsNotFound;
      return;
    }
    default:
      out.result = kLsInvalidParameter;
  }
}

}  // namespace cv::handheld
