// Per-test temporary data and config roots, so tests never touch a user's files.
#pragma once

#include <filesystem>
#include <string>

namespace cv::test {

// Creates a fresh temporary folder with "home" and "config" inside, points CORVANE_HOME and
// CORVANE_CONFIG at them (and the registry store at the new config folder), and removes it all
// on destruction.
class TempRoots {
 public:
  TempRoots();
  ~TempRoots();
  TempRoots(const TempRoots&) = delete;
  TempRoots& operator=(const TempRoots&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path Home() const { return dir_ / "home"; }
  std::filesystem::path Config() const { return dir_ / "config"; }

 private:
  std::filesystem::path dir_;
};

// A fresh empty temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

std::string ReadAll(const std::filesystem::path& file);
void WriteAll(const std::filesystem::path& file, const std::string& data);

}  // namespace cv::test
