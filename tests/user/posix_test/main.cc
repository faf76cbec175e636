// Booted as the init program: the POSIX calls a started program has, each case
// reported as "posix-test: <case>: ok" or with what went wrong; ends with exit 3.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include "ipc/clients.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/invoke.h"
#include "sys/sys.h"

extern "C" char __qb_main_tls[], __qb_heap_end[];

namespace {

int failures;

void report(char const *name, bool ok, char const *why = "")
{
  if (ok)
    printf("posix-test: %s: ok\n", name);
  else
    {
      printf("posix-test: %s: FAILED %s\n", name, why);
      ++failures;
    }
}

long long now_ms(clockid_t id)
{
  timespec ts;
  if (clock_gettime(id, &ts))
    return -1;
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void args(int argc, char **argv)
{
  bool quoted = argc >= 3 && !strcmp(argv[1], "a b") && !strcmp(argv[2], "c");
  report("quoted arguments", quoted);
  bool big = argc >= 4 && strlen(argv[3]) == 5120;
  for (size_t i = 0; big && i < 5120; ++i)
    big = argv[3][i] == 'x';
  report("5 KiB argument", big);
}

void clocks()
{
  long long const before = now_ms(CLOCK_MONOTONIC);
  timespec const req{ 0, 100000000 };
  int const r = nanosleep(&req, nullptr);
  long long const slept = now_ms(CLOCK_MONOTONIC) - before;
  report("nanosleep(100 ms)", r == 0 && before >= 0 && slept >= 100 && slept < 1000);
  timespec ts;
  errno = 0;
  report("clock id 2 refused", clock_gettime(2, &ts) == -1 && errno == ENODEV);
  timespec const bad{ 0, 1000000000 };
  errno = 0;
  report("nanosleep refuses 1e9 ns", nanosleep(&bad, nullptr) == -1 && errno == EINVAL);
  errno = 0;
  report("nanosleep refuses no request", nanosleep(nullptr, nullptr) == -1 && errno == EFAULT);
  long long const t0 = now_ms(CLOCK_REALTIME);
  report("sleep(1)", sleep(1) == 0 && now_ms(CLOCK_REALTIME) - t0 >= 1000);
  time_t stamp = 0;
  report("time", time(&stamp) == stamp && stamp == time(nullptr));
  report("sched_yield", sched_yield() == 0);
}

// The first thread's TLS lies in start-up memory, not in the program image, and
// errno lives there.
void start_up()
{
  uintptr_t tp;
  asm volatile("mrc p15, 0, %0, c13, c0, 3" : "=r"(tp));
  uintptr_t const image_tls = reinterpret_cast<uintptr_t>(__qb_main_tls);
  bool const in_block = tp != image_tls && !(tp & 15);
  errno = 0;
  bool const errno_local = reinterpret_cast<uintptr_t>(&errno) > tp && reinterpret_cast<uintptr_t>(&errno) < tp + 4096;
  report("TLS in start-up memory", in_block && errno_local);
  report("getpid", getpid() == 2);
}

// A boot module as a file: its ELF header, its size by lseek and fstat, a refused write.
void rom_file()
{
  int const fd = open("rom/posix-test", O_RDONLY);
  char head[4] = {};
  report("open rom file", fd >= 3);
  report("read rom file", read(fd, head, 4) == 4 && !memcmp(head, "\177ELF", 4));
  off_t const end = lseek(fd, 0, SEEK_END);
  struct stat st;
  report("lseek(0, SEEK_END) is the size", end > 4 && fstat(fd, &st) == 0 && st.st_size == end && S_ISREG(st.st_mode));
  int left = -1;
  lseek(fd, 4, SEEK_SET);
  report("FIONREAD", ioctl(fd, FIONREAD, &left) == 0 && left == end - 4);
  lseek(fd, 0, SEEK_END);
  report("read at the end", read(fd, head, 4) == 0);
  errno = 0;
  report("write refused", write(fd, "x", 1) == -1 && errno == EROFS);
  report("close rom file", close(fd) == 0);
  errno = 0;
  report("closed descriptor", read(fd, head, 1) == -1 && errno == EBADF);
  errno = 0;
  report("missing rom file", open("rom/nosuch", O_RDONLY) == -1 && errno == ENOENT);
}

// The same through the C library's streams, as a script is read.
void rom_stream()
{
  FILE *f = fopen("rom/posix-test", "r");
  char head[4] = {};
  bool ok = f && fread(head, 1, 4, f) == 4 && !memcmp(head, "\177ELF", 4);
  report("fopen and fread a rom file", ok);
  ok = f && fseek(f, 0, SEEK_END) == 0 && ftell(f) > 4 && fgetc(f) == EOF && feof(f);
  report("fseek, ftell and EOF", ok);
  report("fclose", f && fclose(f) == 0);
  errno = 0;
  report("fopen of a missing file", !fopen("rom/nosuch", "r") && errno == ENOENT);
}

// The names of "rom" as a listing.
void rom_listing()
{
  int const fd = open("rom", O_RDONLY);
  bool tavo = false, self = false;
  char buf[512];
  int calls = 0;
  for (ssize_t n; (n = getdents64(fd, buf, sizeof(buf))) > 0 && calls < 100; ++calls)
    for (ssize_t at = 0; at < n;)
      {
        dirent64 const *d = reinterpret_cast<dirent64 const *>(buf + at);
        tavo |= !strcmp(d->d_name, "tavo");
        self |= !strcmp(d->d_name, "posix-test");
        at += d->d_reclen;
      }
  report("getdents of rom", fd >= 0 && tavo && self);
  close(fd);
}

// Descriptors: the lowest free one is taken, the console goes on through the others.
void descriptors()
{
  int const dup1 = dup(1);
  report("dup(1)", dup1 >= 3 && write(dup1, "", 0) == 0);
  report("fcntl F_GETFL on the console", fcntl(1, F_GETFL) == O_RDWR);
  errno = 0;
  report("close(50)", close(50) == -1 && errno == EBADF);
  fflush(stdout);
  close(1);
  int const fd = open("rom/tavo", O_RDONLY);
  dup2(dup1, 1);
  report("open after close(1) takes 1", fd == 1);
  close(fd == 1 ? dup1 : fd);
}

bool all_zero(char const *p, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (p[i])
      return false;
  return true;
}

// Anonymous memory and file mappings through the region map.
void memory()
{
  int const prot = PROT_READ | PROT_WRITE, anon = MAP_PRIVATE | MAP_ANONYMOUS;
  char *a = static_cast<char *>(mmap(nullptr, 1, prot, anon, -1, 0));
  bool ok = a != MAP_FAILED && !(uintptr_t(a) & 4095) && uintptr_t(a) >= 4096 && all_zero(a, 4096);
  if (ok)
    a[4095] = 1;
  report("mmap of one byte", ok);
  report("munmap", ok && munmap(a, 4096) == 0);
  char *b = static_cast<char *>(mmap(nullptr, 8192, prot, anon, -1, 0));
  ok = b != MAP_FAILED && all_zero(b, 8192);
  if (ok)
    b[8191] = 2;
  report("mmap after munmap", ok && b[8191] == 2);

  size_t const big = 40u << 20;
  char *c = static_cast<char *>(mmap(nullptr, big, prot, anon, -1, 0));
  ok = c != MAP_FAILED;
  if (ok)
    {
      c[0] = 3;
      c[big - 1] = 4;
      ok = c[0] == 3 && c[big - 1] == 4 && c[big / 2] == 0 && munmap(c, big) == 0;
    }
  report("40 MiB anonymous", ok);

  errno = 0;
  char *g = static_cast<char *>(mremap(b, 8192, 5 * 4096, MREMAP_MAYMOVE));
  char why[48];
  snprintf(why, sizeof(why), "at %p from %p, errno %d", static_cast<void *>(g), static_cast<void *>(b), errno);
  ok = g != MAP_FAILED && g[8191] == 2 && all_zero(g + 8192, 3 * 4096);
  if (ok)
    g[5 * 4096 - 1] = 5;
  report("mremap grows", ok && g[5 * 4096 - 1] == 5, why);
  report("mremap shrinks", ok && mremap(g, 5 * 4096, 4096, 0) == g);

  errno = 0;
  report("mmap offset 100 refused", mmap(nullptr, 4096, prot, anon, -1, 100) == MAP_FAILED && errno == EINVAL);
  errno = 0;
  report("mmap of descriptor 60 refused", mmap(nullptr, 4096, PROT_READ, MAP_SHARED, 60, 0) == MAP_FAILED && errno == EBADF);
  errno = 0;
  void *fixed = mmap(reinterpret_cast<void *>(0xb0000000u), 4096, prot, anon | MAP_FIXED, -1, 0);
  snprintf(why, sizeof(why), "at %p, errno %d", fixed, errno);
  report("MAP_FIXED at 0xb0000000 refused", fixed == MAP_FAILED && errno == EINVAL, why);
  errno = 0;
  report("munmap unaligned refused", munmap(reinterpret_cast<void *>(0x10000001u), 4096) == -1 && errno == EINVAL);
  void *r = mmap(nullptr, 65536, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  report("PROT_NONE reserves", r != MAP_FAILED && munmap(r, 65536) == 0);

  int const fd = open("rom/posix-test", O_RDONLY);
  char const *shared = static_cast<char const *>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  report("shared file mapping", shared != MAP_FAILED && !memcmp(shared, "\177ELF", 4));
  char *priv = static_cast<char *>(mmap(nullptr, 4096, prot, MAP_PRIVATE, fd, 0));
  ok = priv != MAP_FAILED && !memcmp(priv, "\177ELF", 4);
  if (ok)
    priv[0] = 'x';
  report("private file mapping", ok && priv[0] == 'x' && shared[0] == 0x7f);
  close(fd);
  report("mapping outlives its descriptor", shared != MAP_FAILED && shared[1] == 'E');
}

// A key typed on the console, read from descriptor 0.
void console_input()
{
  termios t{};
  report("tcgetattr", tcgetattr(0, &t) == 0 && t.c_cc[VINTR] == 3 && (t.c_lflag & ECHO) && (t.c_iflag & ICRNL));
  printf("posix-test: waiting for a key\n");
  fflush(stdout);
  char key = 0;
  ssize_t const n = read(0, &key, 1);
  char why[32];
  snprintf(why, sizeof(why), "got %d, %d", int(n), key);
  report("read(0) gets a typed key", n == 1 && key == 'k', why);
}

// Closing all three standard descriptors leaves the console to a saved copy.
void close_standard()
{
  fflush(stdout);
  int const saved = dup(1);
  bool closed = close(0) == 0 && close(1) == 0 && close(2) == 0;
  int const fd = open("rom/tavo", O_RDONLY);
  bool const lowest = fd == 0;
  closed &= write(1, "x", 1) == -1 && errno == EBADF;
  dup2(saved, 1);
  dup2(saved, 2);
  close(saved);
  report("close 0-2 and go on", closed && lowest && write(2, "", 0) == 0);
}

// The heap grows past the part the linker reserved, into the region map.
void heap()
{
  size_t const n = 4u << 20;
  char *p = static_cast<char *>(malloc(n));
  bool ok = p && p + n > __qb_heap_end;
  if (ok)
    {
      p[0] = 1;
      p[n - 1] = 2;
      ok = p[0] == 1 && p[n - 1] == 2;
    }
  free(p);
  report("heap grows past the image", ok);
}

// A fresh region map of the root task, made by the memory allocator.
int create_rm(qb_cap_sel_t slot)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = TAVO_PROTO_RM;
  u->buf_desc = 0;
  u->br[0] = (slot & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), Tavo::Mem_alloc_cap | QB_OP_CALL), u);
}

// The own capability src again at dst with only the read right.
int map_read_only(qb_cap_sel_t src, qb_cap_sel_t dst)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_MAP;
  u->mr[1] = dst | QB_MAP_ITEM_MAP;
  u->mr[2] = qb_fpage_obj(src, 0, QB_CAP_RIGHT_R).raw;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = qb_fpage_obj(Tavo::Task_cap, 0, 0x7).raw;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), Tavo::Task_cap | QB_OP_CALL), u);
}

// Requests a region map refuses, and the map still serving after them.
void region_map()
{
  auto &caps = Tavo::Util::cap_alloc();
  qb_cap_sel_t const rm = caps.alloc(), ro = caps.alloc(), ds = caps.alloc();
  if (create_rm(rm) < 0 || map_read_only(rm, ro) < 0 || Tavo::Mem_alloc::alloc(Tavo::Mem_alloc_cap, 0x2000, ds) < 0)
    {
      report("region map", false, "no map");
      return;
    }
  qb_cap_sel_t const d = ds | QB_CAP_RIGHTS_RWS;
  struct Case { char const *name; qb_cap_sel_t rm; qb_addr_t start; qb_umword_t size, flags; unsigned align; int want; };
  Case const cases[] = {
    { "attach aligned 2^40", rm, 0x10000000, 0x2000, 0x6, 40, -22 },
    { "attach wrapping", rm, 0xfffff000, 0x2000, 0x6, 12, -22 },
    { "attach of size 0", rm, 0x10000000, 0, 0x6, 12, -22 },
    { "attach as pager", rm, 0x10000000, 0x2000, 0x406, 12, -22 },
    { "attach through read-only", ro, 0x10000000, 0x2000, 0x6, 12, -13 },
    { "attach after refusals", rm, 0x10000000, 0x2000, 0x6, 12, 0 },
  };
  for (Case const &c : cases)
    {
      qb_addr_t start = c.start;
      int const r = Tavo::Rm::attach_named(c.rm, &start, c.size, c.flags, d, 0, c.align, QB_INVALID_CAP, "t", 0);
      char why[32];
      snprintf(why, sizeof(why), "got %d", r);
      report(c.name, c.want ? r == c.want : r >= 0 && start == c.start, why);
    }
}

// A DMA space of the root task, made by the memory allocator.
int create_dma_space(qb_cap_sel_t slot)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = TAVO_PROTO_DMA_SPACE;
  u->buf_desc = 0;
  u->br[0] = (slot & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), Tavo::Mem_alloc_cap | QB_OP_CALL), u);
}

int dma_set_space(qb_cap_sel_t dma, qb_umword_t attrs)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 2;
  u->mr[1] = attrs;
  return qb_reply_result(qb_invoke(qb_msg_tag(TAVO_PROTO_DMA_SPACE, 2, 0, 0), dma | QB_OP_CALL), u);
}

// Maps the first size bytes of ds; the bus address in *bus.
int dma_map(qb_cap_sel_t dma, qb_cap_sel_t ds, qb_umword_t size, qb_uint64_t *bus)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  u->mr[1] = 0;
  u->mr[2] = 0;
  u->mr[3] = 0;
  u->mr[4] = size;
  u->mr[5] = 0;
  u->mr[6] = 0;
  u->mr[7] = QB_MAP_ITEM_MAP;
  u->mr[8] = qb_fpage_obj(ds, 0, 0x7).raw;
  int r = qb_reply_result(qb_invoke(qb_msg_tag(TAVO_PROTO_DMA_SPACE, 7, 1, 0), dma | QB_OP_CALL), u);
  *bus = qb_uint64_t(u->mr[2]) | qb_uint64_t(u->mr[3]) << 32;
  return r;
}

// A physical DMA space gives a contiguous dataspace's physical address as its bus
// address, and refuses page-wise memory and changes without the write right.
void dma_space()
{
  auto &caps = Tavo::Util::cap_alloc();
  qb_cap_sel_t const dma = caps.alloc(), ro = caps.alloc(), cont = caps.alloc(), paged = caps.alloc();
  if (create_dma_space(dma) < 0 || map_read_only(dma, ro) < 0
      || Tavo::Mem_alloc::alloc(Tavo::Mem_alloc_cap, 0x3000, cont, 1) < 0
      || Tavo::Mem_alloc::alloc(Tavo::Mem_alloc_cap, 0x3000, paged) < 0)
    {
      report("DMA space", false, "not made");
      return;
    }
  report("DMA set_space without W refused", dma_set_space(ro, 0x2) == -1);
  report("DMA space bound to physical memory", dma_set_space(dma, 0x2) == 0);
  qb_uint64_t bus = 0;
  int r = dma_map(dma, cont, 0x3000, &bus);
  char why[48];
  snprintf(why, sizeof(why), "got %d, bus %llx", r, (unsigned long long)bus);
  report("DMA map of contiguous memory", r == 0 && bus >= 0x80000000u && bus < 0x100000000ull && !(bus & 0xfff), why);
  r = dma_map(dma, paged, 0x3000, &bus);
  snprintf(why, sizeof(why), "got %d", r);
  report("DMA map of page-wise memory refused", r == -22, why);
}

// The runtime's signal service: actions and masks are kept and read back, the
// signals that cannot be caught are refused.
void signals()
{
  struct sigaction ign{}, old{};
  ign.sa_handler = SIG_IGN;
  errno = 0;
  report("sigaction of SIGKILL refused", sigaction(SIGKILL, &ign, nullptr) == -1 && errno == EINVAL);
  bool ok = sigaction(SIGUSR1, &ign, nullptr) == 0 && sigaction(SIGUSR1, nullptr, &old) == 0
            && old.sa_handler == SIG_IGN;
  report("sigaction reads back the action", ok);
  sigset_t set, now;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  ok = sigprocmask(SIG_BLOCK, &set, nullptr) == 0 && sigprocmask(SIG_BLOCK, nullptr, &now) == 0
       && sigismember(&now, SIGUSR2) && sigprocmask(SIG_UNBLOCK, &set, nullptr) == 0
       && sigprocmask(SIG_BLOCK, nullptr, &now) == 0 && !sigismember(&now, SIGUSR2);
  report("sigprocmask blocks and unblocks", ok);
}

} // namespace

int main(int argc, char **argv)
{
  args(argc, argv);
  clocks();
  start_up();
  rom_file();
  rom_stream();
  rom_listing();
  descriptors();
  memory();
  heap();
  region_map();
  dma_space();
  signals();
  console_input();
  close_standard();
  printf("posix-test: done, %d failed\n", failures);
  fflush(stdout);
  return 3;
}
