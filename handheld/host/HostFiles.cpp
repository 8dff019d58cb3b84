// The host's file ops: create, read, write, close, delete, folders, listing and the documents folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "handheld/host/RapiServer.h"
#include "platform/paths.h"
#include "platform/rapi/RapiSession.h"
#include "platform/rapi/TextCodec.h"

namespace cv::handheld {

namespace fs = std::filesystem;

// Serves the file requests of one connection: HandleFileOp reads the arguments from the frame in
// wire order, carries out the op under the device's folder and fills the Reply. Open files live in
// the ConnectionState as numbered handles: CreateFile adds one, reads and writes look it up
// through FileOf, and kCloseHandle removes it. A file being replaced is held as an AtomicFile,
// others as a plain descriptor, and each later op depends on which one it finds. Failed system
// calls pass through Win32FromErrno, so errno has to be read before another call can change it.
uint32_t Win32FromErrno(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case ENOSPC: return 112;
    default: return 1359;
  }
}

// Closes the descriptors of handles the client left open. A replacement still pending is not
// committed here; Commit runs only in kCloseHandle.
ConnectionState::~ConnectionState() {
  for (auto& [handle, file] : files)
    if (file.fd >= 0) ::close(file.fd);
}

namespace {

// The host path of a wire path, with the reason it was refused.
fs::path PathOf(const DeviceRoot& device, const std::u16string& path, Reply& out) {
  // Resolve answers an empty path for a name it refuses, so callers must test for empty before
  // they touch the disk.
  fs::path p = device.Resolve(rapi::Utf16ToUtf8(path));
  if (p.empty()) out.lastError = kErrorAccessDenied;
  return p;
}

// The handheld's registry file and its windows are the host's, not files of the handheld.
bool IsHostState(const std::string& name) { return name.rfind(".registry.db", 0) == 0 || name == ".windows"; }

void CreateFile(const DeviceRoot& device, rapi::FrameReader& in, ConnectionState& state, Reply& out) {
  out.result = rapi::kInvalidHandle;
  std::u16string wire;
  uint32_t access = 0, share = 0, disposition = 0, flags = 0;
  if (!in.Text(wire) || !in.U32(access) || !in.U32(share) || !in.U32(disposition) || !in.U32(flags)) {
    out.lastError = kErrorInvalidParameter;
    return;
  }
  // Checked before the path is looked at, so a connection at its limit creates or replaces
  // nothing.
  if (state.files.size() >= state.maxOpenFiles) {
    out.lastError = kErrorTooManyOpenFiles;
    return;
  }
  fs::path path = PathOf(device, wire, out);
  if (path.empty()) return;
  std::error_code ec;
  // A missing parent is told apart from a missing file: the first gives kErrorPathNotFound, the
  // second kErrorFileNotFound further down.
  if (!fs::is_directory(path.parent_path(), ec)) {
    out.lastError = kErrorPathNotFound;
    return;
  }
  if (fs::is_directory(path, ec)) {
    out.lastError = kErrorAccessDenied;
    return;
  }
  bool exists = fs::exists(path, ec);
  if (disposition == rapi::CREATE_NEW && exists) {
    out.lastError = kErrorFileExists;
    return;
  }
  if ((disposition == rapi::OPEN_EXISTING || disposition == rapi::TRUNCATE_EXISTING) && !exists) {
    out.lastError = kErrorFileNotFound;
    return;
  }
  // The dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so a range test
  // is enough.
  if (disposition < rapi::CREATE_NEW || disposition > rapi::TRUNCATE_EXISTING) {
    out.lastError = kErrorInvalidParameter;
    return;
  }
  ConnectionState::OpenFile file;
  const bool write = access & rapi::GENERIC_WRITE;
  // OPEN_ALWAYS is not among these: it keeps the old contents and writes into the file in place,
  // as OPEN_EXISTING does.
  const bool replace = disposition == rapi::CREATE_NEW || disposition == rapi::CREATE_ALWAYS ||
                       disposition == rapi::TRUNCATE_EXISTING;
  if (write && replace) {
    // A file written anew appears whole at close, so a library being replaced while the host
    // has it loaded keeps its old contents until then.
    file.atomic = std::make_unique<paths::AtomicFile>(path);
    // With an AtomicFile the entry gets no descriptor, so a later kReadFile on this handle is
    // refused even if GENERIC_READ was asked for.
    if (!file.atomic->IsOpen()) {
      out.lastError = kErrorAccessDenied;
      return;
    }
  } else {
    int mode = write ? ((access & rapi::GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Among the dispositions opened by descriptor, this one alone may make the file. It does so
    // without O_EXCL, so a file that appeared since the exists test is simply opened.
    if (disposition == rapi::OPEN_ALWAYS) mode |= O_CREAT;
    file.fd = ::open(path.c_str(), mode | O_CLOEXEC, 0644);
    if (file.fd < 0) {
      out.lastError = Win32FromErrno(errno);
      return;
    }
  }
  // Numbered only once the open has succeeded. Registry keys draw from the same counter, so a file
  // and a key of one connection do not share a number.
  uint32_t handle = state.nextHandle++;
  state.files[handle] = std::move(file);
  out.result = handle;
  // Success can carry an error code too: CREATE_ALWAYS or OPEN_ALWAYS on a file that was there
  // returns a valid handle with kErrorAlreadyExists, which tells the client it was not new.
  out.lastError = exists && (disposition == rapi::CREATE_ALWAYS || disposition == rapi::OPEN_ALWAYS) ? kErrorAlreadyExists : 0;
}

// Takes the handle off the frame, so the op's other arguments must be read after this call. The
// pointer leads into state.files and is good only until that handle is erased.
ConnectionState::OpenFile* FileOf(rapi::FrameReader& in, ConnectionState& state, Reply& out) {
  uint32_t handle = 0;
  if (!in.U32(handle) || !state.files.count(handle)) {
    out.lastError = kErrorInvalidHandle;
    return nullptr;
  }
  return &state.files[handle];
}

void ListFiles(const DeviceRoot& device, rapi::FrameReader& in, Reply& out) {
  std::u16string wire;
  uint32_t flags = 0;
  if (!in.Text(wire) || !in.U32(flags)) {
    out.lastError = kErrorInvalidParameter;
    return;
  }
  std::string pattern = rapi::Utf16ToUtf8(wire);
  // The last separator of either kind splits folder from name pattern: "\My Documents\*.txt" is
  // cut at index 13 into "\My Documents" and "*.txt". Both views point into pattern, which must
  // outlive them.
  size_t cut = pattern.find_last_of("\\/");
  std::string_view whole(pattern);
  std::string_view folderPart = cut == std::string::npos ? std::string_view() : whole.substr(0, cut);
  std::string_view namePart = cut == std::string::npos ? whole : whole.substr(cut + 1);
  if (namePart.empty()) namePart = "*";
  fs::path folder = device.Resolve(folderPart);
  if (folder.empty()) {
    out.lastError = kErrorAccessDenied;
    return;
  }
  // Host state and storage cards are looked for only directly in the handheld's folder; the same
  // names deeper down are ordinary entries.
  const bool atRoot = folder == device.Folder();
  std::vector<fs::path> found = paths::FindFiles(folder, namePart, true);
  if (!(flags & rapi::FAF_FOLDERS_ONLY)) {
    auto files = paths::FindFiles(folder, namePart, false);
    found.insert(found.end(), files.begin(), files.end());
    // Merges folders and files into one path order; without this all folders would come first.
    std::sort(found.begin(), found.end());
  }
  // The count precedes the entries on the wire but is known only after host state has been
  // skipped, so the entries are collected apart.
  rapi::FrameWriter entries;
  uint32_t count = 0;
  for (const fs::path& p : found) {
    std::string name = p.filename().string();
    if (atRoot && IsHostState(name)) continue;
    std::error_code ec;
    bool dir = fs::is_directory(p, ec);
    uint32_t attributes = dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (dir && atRoot && IsStorageCard(device, name)) attributes |= FILE_ATTRIBUTE_TEMPORARY;
    uint64_t size = dir ? 0 : fs::file_size(p, ec);
    // The size travels as high half, then low half: 5368709120 bytes go out as 1 and 1073741824.
    entries.U32(attributes).U32(uint32_t(size >> 32)).U32(uint32_t(size)).Text(rapi::Utf8ToUtf16(name));
    ++count;
  }
  out.result = 1;
  out.payload.U32(count).Raw(entries.Body());
}

}  // namespace

void HandleFileOp(const DeviceRoot& device, uint32_t op, rapi::FrameReader& in, ConnectionState& state, Reply& out) {
  switch (op) {
    case rapi::kCreateFile:
      CreateFile(device, in, state, out);
      return;
    case rapi::kReadFile: {
      uint32_t n = 0;
      ConnectionState::OpenFile* file = FileOf(in, state, out);
      if (!file) return;
      if (!in.U32(n) || n > rapi::kMaxIo || file->fd < 0) {
        // A handle without a descriptor belongs to a file being replaced, which cannot be read;
        // otherwise the count was missing or above kMaxIo.
        out.lastError = file->fd < 0 ? kErrorAccessDenied : kErrorInvalidParameter;
        return;
      }
      std::string data(n, '\0');
      ssize_t got = n ? ::read(file->fd, data.data(), n) : 0;
      if (got < 0) {
        out.lastError = Win32FromErrno(errno);
        return;
      }
      // A short read is a success. At the end of the file the client gets result 1 with no bytes.
      data.resize(size_t(got));
      out.result = 1;
      out.payload.Bytes(data);
      return;
    }
    case rapi::kWriteFile: {
      std::string data;
      ConnectionState::OpenFile* file = FileOf(in, state, out);
      if (!file) return;
      if (!in.Bytes(data, rapi::kMaxIo)) {
        out.lastError = kErrorInvalidParameter;
        return;
      }
      bool ok = false;
      if (file->atomic) {
        // Appended data stays out of sight under the file's own name until kCloseHandle commits
        // it.
        ok = file->atomic->Append(data);
      } else {
        ok = paths::WriteAllBytes(file->fd, data.data(), data.size());
      }
      if (!ok) {
        out.lastError = Win32FromErrno(errno);
        out.payload.U32(0);
        return;
      }
      out.result = 1;
      out.payload.U32(uint32_t(data.size()));
      return;
    }
    case rapi::kCloseHandle: {
      uint32_t handle = 0;
      if (!in.U32(handle) || !state.files.count(handle)) {
        out.lastError = kErrorInvalidHandle;
        return;
      }
      auto& file = state.files[handle];
      // For a replaced file this is where the new contents take their place, so the client must
      // check the result of the close as well as of its writes.
      bool ok = file.atomic ? file.atomic->Commit() : ::close(file.fd) == 0;
      file.fd = -1;
      // The handle is gone even if the commit or close failed; a second close answers
      // kErrorInvalidHandle.
      state.files.erase(handle);
      out.result = ok ? 1 : 0;
      if (!ok) out.lastError = 1359;
      return;
    }
    case rapi::kDeleteFile:
    case rapi::kCreateDirectory: {
      std::u16string wire;
      if (!in.Text(wire)) {
        out.lastError = kErrorInvalidParameter;
        return;
      }
      fs::path path = PathOf(device, wire, out);
      // The handheld's own folder can be neither deleted nor created.
      if (path.empty() || path == device.Folder()) {
        out.lastError = kErrorAccessDenied;
        return;
      }
      std::error_code ec;
      if (op == rapi::kDeleteFile) {
        if (fs::is_directory(path, ec)) {
          out.lastError = kErrorAccessDenied;
          return;
        }
        if (::unlink(path.c_str()) != 0) {
          out.lastError = Win32FromErrno(errno);
          return;
        }
      } else if (::mkdir(path.c_str(), 0755) != 0) {
        // For mkdir, ENOENT means the parent is missing, while the general mapping would report a
        // missing file.
        out.lastError = errno == ENOENT ? kErrorPathNotFound : Win32FromErrno(errno);
        return;
      }
      out.result = 1;
      return;
    }
    case rapi::kFindAllFiles:
      ListFiles(device, in, out);
      return;
    case rapi::kSpecialFolder: {
      uint32_t csidl = 0;
      // CSIDL_PERSONAL is the one folder known here. The answer is a path as the handheld names
      // it, not a host path, and nothing checks that it exists.
      if (!in.U32(csidl) || csidl != uint32_t(rapi::CSIDL_PERSONAL)) {
        out.lastError = kErrorInvalidParameter;
        return;
      }
      out.result = 1;
      out.payload.Text(u"\\My Documents");
      return;
    }
    default:
      out.lastError = kErrorInvalidParameter;
  }
}

}  // namespace cv::handheld
