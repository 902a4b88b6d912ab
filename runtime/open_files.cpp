#include "runtime/open_files.h"

#include <cstdlib>

#include "runtime/record_file.h"

namespace runtime::open_files {
namespace {

struct Slot {
  RecordFile* file = nullptr;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Constant-initialised: the programs' files are made before main.
Slot g_slots[kMaxOpenRecordFiles] = {};
bool g_exit_write_out_added = false;

Slot* free_slot() {
  for (Slot& slot : g_slots) {
    if (slot.file == nullptr) return &slot;
  }
  return nullptr;
}

}  // namespace

bool full() { return free_slot() == nullptr; }

bool enter(RecordFile& file, std::uint64_t device, std::uint64_t inode) {
  Slot* slot = free_slot();
  if (slot == nullptr) return false;
  *slot = {&file, device, inode};
  // The program's stop point writes every open file out; this is for an
  // exit() from elsewhere (the terminal library's own).
  if (!g_exit_write_out_added) {
    g_exit_write_out_added = true;
    std::atexit(&RecordFile::write_out_open_files);
  }
  return true;
}

void leave(const RecordFile& file) {
  for (Slot& slot : g_slots) {
    if (slot.file == &file) slot = {};
  }
}

const RecordFile* find(std::uint64_t device, std::uint64_t inode) {
  for (const Slot& slot : g_slots) {
    if (slot.file != nullptr && slot.device == device && slot.inode == inode) return slot.file;
  }
  return nullptr;
}

void for_each(void (*each)(RecordFile& file)) {
  for (const Slot& slot : g_slots) {
    if (slot.file != nullptr) each(*slot.file);
  }
}

}  // namespace runtime::open_files
