// Marks reply records in a records file that is already on the disk: each
// mark rewrites the one flag byte of its record in place and is synced
// before the call returns, so that a reply, once marked, stays marked after
// a crash or a kill. The cost of a mark does not grow with the file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "records_file_map.h"

namespace mirte {

class RecordFlagWriter {
 public:
  RecordFlagWriter() = default;
  ~RecordFlagWriter();
  RecordFlagWriter(const RecordFlagWriter&) = delete;
  RecordFlagWriter& operator=(const RecordFlagWriter&) = delete;

  // Opens `path` for marking the records that `map` notes. A file that is
  // not the one noted (replaced since, on this or another file system) is
  // not touched. False (with the errno value in `error`) when it cannot be
  // opened. `map` must outlive the writer's use.
  bool Open(const std::string& path, const RecordsFileMap& map, int* error);

  // Writes `flags` as the flag byte of record `record` and syncs it to the
  // disk. False (with the errno value in `error`) when that fails.
  bool Mark(size_t record, uint8_t flags, int* error);

  void Close();

 private:
  int fd_ = -1;
  const RecordsFileMap* map_ = nullptr;
};

}  // namespace mirte
