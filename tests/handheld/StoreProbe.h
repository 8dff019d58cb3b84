// Reads the handheld article database from outside the writer, as the reader would see it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/cedb/cedb.h"

namespace cv::test {

// One record: its identifier and properties by identifier.
struct ProbeRecord {
  // The default of 0 gives a fresh record a defined id before a read fills it in.
  cedb::CEOID oid = 0;
  std::map<cedb::CEPROPID, cedb::PropVal> props;
  bool Has(cedb::CEPROPID id) const { return props.count(id) != 0; }
  // Throws std::out_of_range when the record lacks the property, as Str does, so a missing value
  // cannot pass for 0. Ask Has() first where absence is allowed.
  uint32_t Num(cedb::CEPROPID id) const { return props.at(id).num; }
  const std::u16string& Str(cedb::CEPROPID id) const { return props.at(id).str; }
};

class StoreProbe {
 public:
  // The result of Mount is not kept. Ok() judges by the pointer, so ask it before Volume(), which
  // dereferences it.
  explicit StoreProbe(const std::filesystem::path& volumeFile) {
    cedb::Volume::Mount(volumeFile, cedb::OPEN_EXISTING, volume_);
  }
  bool Ok() const { return volume_ != nullptr; }
  cedb::Volume& Volume() { return *volume_; }

  // Every record of a database in its walk order.
  std::vector<ProbeRecord> Records(const char* database) {
    std::vector<ProbeRecord> out;
    std::unique_ptr<cedb::Database> db;
    // An unmounted volume, a database that does not open and an empty one give the same empty
    // list.
    if (!volume_ || cedb::Database::Open(*volume_, database, 0, cedb::CEDB_AUTOINCREMENT, db) != 0) return out;
    if (db->SeekFirst() != 0) return out;
    std::vector<cedb::PropVal> props;
    ProbeRecord r;
    while (db->Read(props, &r.oid) == 0) {
      // The record is reused from read to read, so properties of the previous one must go first.
      r.props.clear();
      for (auto& p : props) r.props[p.propid] = p;
      out.push_back(r);
    }
    return out;
  }

  // The pointer leads into cache_, and the next Find replaces that list, so copy what must outlast
  // it.
  const ProbeRecord* Find(const char* database, cedb::CEOID oid) {
    cache_ = Records(database);
    for (auto& r : cache_)
      if (r.oid == oid) return &r;
    return nullptr;
  }

  cedb::CEOID Add(const char* database, std::vector<cedb::PropVal> props) {
    std::unique_ptr<cedb::Database> db;
    cedb::CEOID oid = 0;
    // When the database does not open, oid keeps its 0 and the caller gets that.
    if (volume_ && cedb::Database::Open(*volume_, database, 0, 0, db) == 0) db->Write(0, props, &oid);
    return oid;
  }

 private:
  std::unique_ptr<cedb::Volume> volume_;
  std::vector<ProbeRecord> cache_;
};

}  // namespace cv::test
