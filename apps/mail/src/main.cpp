// Mail: fills the launch configuration and hands the process to the toolkit.
#include <malloc.h>

#include "ui/shell/launch_config.h"

int main() {
  // NB: a large mailbox is read on one thread, listed on another and indexed
  // on a third. Left to itself the allocator gives each thread a heap of its
  // own and, once a large block has been handed back, serves later large
  // blocks from the heap too, where their memory stays after they are freed:
  // the window then holds far more than its mail needs. Two heaps, and large
  // blocks always given back to the system, keep it near what it holds.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  zarn_ui::launch::run_or_exit(mail::launch_config());
}
