// The anchor of the sync benchmark: the same files copied over a Unix socket into a fresh folder by another process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct CopiedFile {
  std::string folder;  // a sub-folder of the destination, such as "Images"
  std::string name;
  std::string bytes;
};

// Every regular file of the given sub-folders of root, read into memory.
std::vector<CopiedFile> CollectFiles(const std::filesystem::path& root, const std::vector<std::string>& folders);

enum class CopyDurability {
  None,          // written and closed, nothing flushed
  FilesAndFolder // each file flushed to the disk, and its folder after it
};

// Sends the files over a socket pair to a receiver process (the program self started with
// --receive-copy) that writes them under destination (which must not exist); returns the seconds
// from the first byte sent to the receiver's acknowledgement, or a negative number on failure.
double CopyOverSocket(const std::vector<CopiedFile>& files, const std::filesystem::path& destination,
                      CopyDurability durability, const std::filesystem::path& self);

// The receiver's side, run by the program when started with --receive-copy FD DESTINATION MODE.
int ReceiveCopy(int fd, const std::filesystem::path& destination, CopyDurability durability);

}  // namespace bench
