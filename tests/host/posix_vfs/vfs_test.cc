// The virtual file system over fake servers: the descriptor table, paths through the
// environment directory and name spaces, dataspace files, the console stream, the
// mount tree and registries, and the ".dirinfo" listing.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>
#include <vector>
#include "fake_servers.h"
#include "qb/protocols.h"
#include "vfs/file_kinds.h"

namespace Tavo {
namespace Vfs {
void *allocate(size_t size) { return malloc(size); }
void release(void *p) { free(p); }
} // namespace Vfs
} // namespace Tavo

namespace {

using namespace Tavo::Vfs;

enum : qb_cap_sel_t { Rom = 0x30000000, Hello = 0x30001000, Info = 0x30002000, Long_name = 0x30003000,
                      Sub = 0x30004000 };

// A program's world: "rom" with "hello" and a listing, a dataspace under a 16-character
// name, and the file system over it with descriptors 0-2 on the console.
struct Vfs_test : testing::Test
{
  Fake_servers srv;
  Ref<File> console;
  Vfs *vfs = nullptr;

  void SetUp() override
  {
    Fake_servers::Obj &rom = srv.add(Rom, TAVO_PROTO_NAMESPACE, "rom");
    rom.names["hello"] = Hello;
    rom.names[".dirinfo"] = Info;
    rom.names["sub"] = Sub;
    srv.add(Hello, TAVO_PROTO_DATASPACE).data = "Hello, file!";
    srv.add(Info, TAVO_PROTO_DATASPACE).data = "5:hello\n3:sub\r\n";
    srv.add(Sub, TAVO_PROTO_NAMESPACE);
    srv.add(Long_name, TAVO_PROTO_DATASPACE, "abcdefghijklmnop").data = "x";
    srv.add_initial("gone", QB_INVALID_CAP);
    console = Ref<File>(new Console_stream(Fake_servers::Log));
    vfs = new Vfs(&srv.env, console.get());
  }

  void TearDown() override { delete vfs; }

  int open(char const *path)
  {
    Ref<File> f;
    int r = vfs->path_op(path, At_fdcwd, 0, 0, &f);
    return r < 0 ? r : vfs->add_fd(f);
  }

  long read(int fd, char *buf, size_t n)
  {
    Io_piece const v{ buf, n };
    return vfs->file_of(fd)->readv(&v, 1);
  }

  // The names of a full listing of dir.
  std::vector<std::string> list(int fd, size_t bufsize = 512)
  {
    std::vector<std::string> names;
    std::vector<char> buf(bufsize);
    for (long n; (n = vfs->file_of(fd)->getdents(buf.data(), buf.size())) > 0;)
      for (long at = 0; at < n;)
        {
          uint16_t reclen;
          memcpy(&reclen, &buf[size_t(at) + 16], 2);
          EXPECT_EQ(reclen % 4, 0u);
          names.push_back(std::string(&buf[size_t(at) + Dirent_name_at]) + ":" + std::to_string(int(buf[size_t(at) + 18])));
          at += reclen;
        }
    return names;
  }
};

TEST_F(Vfs_test, DescriptorsZeroToTwoShareTheConsoleAndTheLowestFreeIsTaken)
{
  EXPECT_EQ(vfs->file_of(0).get(), console.get());
  EXPECT_EQ(vfs->file_of(2).get(), console.get());
  EXPECT_EQ(console->ref_count(), 4u);         // three descriptors and the test's
  EXPECT_EQ(vfs->close(1), 0);
  EXPECT_EQ(vfs->file_of(0).get(), console.get());
  EXPECT_EQ(open("rom/hello"), 1);
  EXPECT_EQ(open("rom/hello"), 3);
  for (int fd : { 50, -1, 1000 })
    EXPECT_EQ(vfs->close(fd), -9) << fd;
  EXPECT_EQ(vfs->close(3), 0);
  EXPECT_EQ(vfs->close(3), -9);
  // A full table, then one freed again.
  int last = 0;
  while ((last = vfs->dup(0)) >= 0)
    ;
  EXPECT_EQ(last, -24);
  EXPECT_EQ(vfs->close(17), 0);
  EXPECT_EQ(vfs->dup(0), 17);
}

TEST_F(Vfs_test, ThreadsWritingAtOnceKeepTheConsolesCount)
{
  unsigned const before = console->ref_count();
  auto writer = [this](int fd) {
    for (int i = 0; i < 200000; ++i)
      Ref<File> f = vfs->file_of(fd);
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  EXPECT_EQ(console->ref_count(), before);
}

// One thread opens and closes a descriptor whose file only the table holds while
// another looks it up: the lookup's reference is taken before the close can free the
// file (the sanitized build sees a use after free without the table's lock). The file
// makes no kernel calls: the fake kernel serves one thread.
TEST_F(Vfs_test, LookupsWhileAnotherThreadClosesKeepTheFileAlive)
{
  struct Plain_file : File_defaults
  {
  };
  std::atomic<bool> done{false};
  std::atomic<unsigned> seen{0};
  std::thread looker([&] {
    while (!done)
      if (Ref<File> f = vfs->file_of(5))
        seen += f->ref_count() >= 1;
  });
  int err = 0;
  for (int i = 0; i < 20000; ++i)
    {
      vfs->replace_fd(5, Ref<File>(new Plain_file), &err);
      vfs->remove_fd(5);
    }
  done = true;
  looker.join();
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(vfs->file_of(5));
}

TEST_F(Vfs_test, FcntlCommands)
{
  struct Case { int cmd; int want; };
  Case const cases[] = { { 3, 2 }, { 4, 0 }, { 1, 0 }, { 2, 0 }, { 9, 0 }, { 11, 0 }, { 5, -22 }, { 8, -22 },
                         { 10, -22 }, { 12, -22 }, { -1, -22 }, { 0, 3 }, { 1030, 4 } };
  for (Case const &c : cases)
    EXPECT_EQ(vfs->fcntl(1, c.cmd, 0), c.want) << c.cmd;
  EXPECT_EQ(vfs->fcntl(49, 3, 0), -9);
  EXPECT_EQ(vfs->dup2(0, 60), -9);
  EXPECT_EQ(vfs->dup2(0, 10), 10);
  EXPECT_EQ(vfs->file_of(10).get(), console.get());
}

TEST_F(Vfs_test, RomFileReadsSeeksAndRefusesWrites)
{
  int const fd = open("///rom/hello");
  ASSERT_GE(fd, 3);
  Ref<File> f = vfs->file_of(fd);
  EXPECT_STREQ(f->name(), "rom/hello");
  char buf[32] = {};
  EXPECT_EQ(read(fd, buf, 5), 5);
  EXPECT_STREQ(buf, "Hello");
  EXPECT_EQ(read(fd, buf, sizeof(buf)), 7);
  EXPECT_EQ(std::string(buf, 7), ", file!");
  EXPECT_EQ(read(fd, buf, sizeof(buf)), 0);
  EXPECT_EQ(f->lseek(0, 2), 12);
  EXPECT_EQ(f->lseek(-13, 1), -22);
  EXPECT_EQ(f->lseek(0, 3), -22);
  EXPECT_EQ(f->lseek(7, 0), 7);
  uint32_t left = 0;
  EXPECT_EQ(f->ioctl(0x541b, &left), 0);
  EXPECT_EQ(left, 5u);
  EXPECT_EQ(f->ioctl(0x5401, &left), -25);
  Io_piece const w{ buf, 1 };
  EXPECT_EQ(f->writev(&w, 1), -30);
  // Scattered: the second piece stops at the end.
  char a[4], b[8];
  Io_piece const v[] = { { a, 4 }, { b, 0 }, { b, 8 } };
  EXPECT_EQ(f->preadv(v, 3, 2), 10);
  EXPECT_EQ(std::string(a, 4), "llo,");
  Stat64 st;
  ASSERT_EQ(f->fstat(&st), 0);
  EXPECT_EQ(st.mode, 0100644u);
  EXPECT_EQ(st.size, 12);
  EXPECT_EQ(st.blocks, 4096u);
  EXPECT_EQ(st.blksize, 4096u);
  // Mapped once, however many reads; unmapped when the last reference goes.
  auto attaches = [&] { int n = 0; for (auto &c : srv.rm_calls) n += c.mr.at(0) == 0; return n; };
  EXPECT_EQ(attaches(), 1);
  EXPECT_EQ(srv.rm_calls.at(0).mr.at(3), 0x20004u);
  f.reset();
  EXPECT_EQ(vfs->close(fd), 0);
  EXPECT_EQ(srv.rm_calls.back().mr.at(0), 1u);
  EXPECT_EQ(srv.rm_calls.back().mr.at(3), 2u);      // the whole region
}

TEST_F(Vfs_test, PathsThatDoNotResolve)
{
  struct Case { char const *path; int want; };
  Case const cases[] = {
    { "rom/nosuch", -2 }, { "nosuch/hello", -2 }, { "gone", -2 }, { "gone/x", -2 },
    { "abcdefghijklmnop", 3 },     // the full 16 characters of an initial capability
    { "abcdefghijklmno", -2 },
  };
  for (Case const &c : cases)
    {
      int r = open(c.path);
      EXPECT_EQ(r, c.want) << c.path;
      if (r >= 0)
        vfs->close(r);
    }
  srv.objs[Hello & QB_CAP_MASK].meta_broken = true;
  EXPECT_EQ(open("rom/hello"), -92);
  srv.objs[Hello & QB_CAP_MASK] = Fake_servers::Obj{ 0x4444, "", {} };
  EXPECT_EQ(open("rom/hello"), -71);
}

TEST_F(Vfs_test, RootListingNamesInitialCapabilitiesWithTheirTypesTwice)
{
  int const fd = open("/");
  ASSERT_GE(fd, 3);
  std::vector<std::string> const want = { "rom:4", "abcdefghijklmnop:8", "gone:0" };
  EXPECT_EQ(list(fd), want);
  EXPECT_EQ(list(fd), want);
  // A buffer too small for the first record lists nothing and keeps the place.
  char small[8];
  EXPECT_EQ(vfs->file_of(fd)->getdents(small, sizeof(small)), 0);
  EXPECT_EQ(list(fd), want);
  Stat64 st;
  ASSERT_EQ(vfs->file_of(fd)->fstat(&st), 0);
  EXPECT_EQ(st.mode, 040700u);
  EXPECT_EQ(vfs->file_of(fd)->faccessat("rom/hello", 4, 0), 0);
  EXPECT_EQ(vfs->file_of(fd)->faccessat("rom/hello", 2, 0), -13);
  EXPECT_EQ(vfs->file_of(fd)->faccessat("rom/nosuch", 4, 0), -2);
}

TEST_F(Vfs_test, NameSpaceListingFromDirinfo)
{
  int const fd = open("rom");
  ASSERT_GE(fd, 3);
  std::vector<std::string> const want = { "hello:0", "sub:0" };
  EXPECT_EQ(list(fd), want);
  EXPECT_EQ(list(fd, 28), want);       // one record a call
  // Each listing maps the text and lets go of the whole mapping again.
  int attaches = 0, detaches = 0;
  for (auto const &c : srv.rm_calls)
    {
      attaches += c.mr.at(0) == 0;
      detaches += c.mr.at(0) == 1 && c.mr.at(3) == 2;
    }
  EXPECT_GT(attaches, 0);
  EXPECT_EQ(attaches, detaches);
  int const sub = open("rom/sub");
  EXPECT_GE(sub, 0);
  EXPECT_EQ(list(sub), std::vector<std::string>{});   // no listing: nothing
}

TEST(Dirinfo, Records)
{
  struct Case { char const *text; size_t bufsize; std::vector<std::string> names; size_t pos; };
  std::string const long_name(300, 'n');
  std::string const long_text = "300:" + long_name;
  Case const cases[] = {
    { "3:abc\n5:hello", 512, { "abc", "hello" }, 13 },
    { "0:abc\n", 512, {}, 0 },
    { "3abc\n", 512, {}, 0 },
    { "9:abc", 512, {}, 0 },                                 // the name runs past the end
    { "99999999999999999999:abc", 512, {}, 0 },              // a 20-digit length
    { "18446744073709551619:abc", 512, {}, 0 },              // 2^64 + 3 must not wrap to 3
    { "3:abc\r\n\r\n5:hello", 24, { "abc" }, 9 },            // the second does not fit
    { long_text.c_str(), 512, { long_name.substr(0, 255) }, long_text.size() },
  };
  for (Case const &c : cases)
    {
      std::vector<char> buf(c.bufsize);
      size_t pos = 0;
      long const n = dirinfo_records(c.text, strlen(c.text), &pos, buf.data(), buf.size());
      std::vector<std::string> names;
      for (long at = 0; at < n;)
        {
          uint16_t reclen;
          memcpy(&reclen, &buf[size_t(at) + 16], 2);
          names.push_back(&buf[size_t(at) + Dirent_name_at]);
          if (names.back().size() == 255)
            EXPECT_EQ(reclen, 276);
          at += reclen;
        }
      EXPECT_EQ(names, c.names) << c.text;
      EXPECT_EQ(pos, c.pos) << c.text;
    }
}

TEST_F(Vfs_test, ConsoleWritesInPiecesOf244AndKeepsTheMessageRegisters)
{
  std::string const text(600, 'a');
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0x1234;
  u->mr[40] = 0x5678;
  Io_piece const v[] = { { const_cast<char *>(text.data()), text.size() }, { nullptr, 0 } };
  EXPECT_EQ(vfs->file_of(1)->writev(v, 2), 600);
  std::vector<size_t> sizes;
  for (std::string const &w : srv.console_writes())
    sizes.push_back(w.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{ 244, 244, 112, 0 }));
  EXPECT_EQ(u->mr[0], 0x1234u);
  EXPECT_EQ(u->mr[40], 0x5678u);
  for (auto const &c : Fake_kernel::calls_to(Fake_servers::Log))
    if (c.proto() == QB_PROTO_LOG)
      {
        EXPECT_EQ(c.sel & QB_OP_MASK, QB_OP_SEND);
        EXPECT_TRUE(qb_msg_tag_flags(c.tag) & QB_MSG_TAG_NO_SWITCH);
      }
  EXPECT_EQ(vfs->file_of(1)->writev(v, -1), -22);
}

TEST_F(Vfs_test, ConsoleReadBindsOnceAndCountsOnlyWhatCame)
{
  int binds = 0;
  std::string keys = "k";
  Fake_kernel::answer = [&](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.proto() == QB_PROTO_ICU)
      return qb_msg_tag(++binds == 1 ? 0 : -38, 0, 0, 0);
    if (c.proto() == QB_PROTO_LOG && (c.mr.at(0) & 0xffff) == 1)
      {
        // Claims the whole chunk although one key came.
        u->mr[0] = qb_umword_t(keys.size());
        memcpy(&u->mr[1], keys.data(), keys.size());
        keys.clear();
        return qb_msg_tag(0, 0, 0, 0);
      }
    return qb_msg_tag(0, 0, 0, 0);
  };
  char buf[300];
  memset(buf, '-', sizeof(buf));
  Io_piece const v{ buf, sizeof(buf) };
  EXPECT_EQ(vfs->file_of(0)->readv(&v, 1), 1);
  EXPECT_EQ(buf[0], 'k');
  EXPECT_EQ(buf[1], '-');
  EXPECT_EQ(binds, 1);
  keys = "xy";
  EXPECT_EQ(vfs->file_of(0)->readv(&v, 1), 2);
  EXPECT_EQ(binds, 1);
  // A console that refuses the binding: EIO on the first read.
  Ref<File> other(new Console_stream(0x35000000));
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *) {
    return qb_msg_tag(c.proto() == QB_PROTO_ICU ? -38 : 0, 0, 0, 0);
  };
  EXPECT_EQ(other->readv(&v, 1), -5);
}

TEST_F(Vfs_test, ConsoleAttributes)
{
  Term_record t{};
  t.cc[7] = 99;
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-38, 0, 0, 0); };
  EXPECT_EQ(vfs->file_of(0)->ioctl(0x5401, &t), 0);
  EXPECT_EQ(t.iflag | t.oflag | t.lflag | t.cflag, 0u);
  unsigned char const cc[] = { 3, 0, 127, 21, 4, 0, 1, 99, 17, 19, 26, 0, 18, 15, 23, 22, 0 };
  EXPECT_EQ(memcmp(t.cc, cc, sizeof(cc)), 0);
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->mr[1] = 1, u->mr[2] = 2, u->mr[3] = 3;
    return qb_msg_tag(0, 4, 0, 0);
  };
  EXPECT_EQ(vfs->file_of(0)->ioctl(0x5401, &t), 0);
  EXPECT_EQ(t.iflag, 1u);
  EXPECT_EQ(t.lflag, 3u);
  EXPECT_EQ(vfs->file_of(0)->ioctl(0x5403, &t), 0);
  EXPECT_EQ(Fake_kernel::calls.back().mr, (std::vector<qb_umword_t>{ 2, 1, 2, 3 }));
  EXPECT_EQ(vfs->file_of(0)->ioctl(0x541b, &t), -25);
}

// A factory found by the interface name when the protocol number says nothing.
struct Named_factory : File_factory
{
  Named_factory() : File_factory(0, "abc") {}
  File *create(qb_cap_sel_t cap) override
  {
    ++made;
    File *f = new Dataspace_file(*vfs_of, cap, 1);
    f->add_ref();
    return f;
  }
  Vfs *vfs_of = nullptr;
  int made = 0;
};

TEST_F(Vfs_test, FactoryByInterfaceName)
{
  Ref<File_factory> f(new Named_factory);
  static_cast<Named_factory *>(f.get())->vfs_of = vfs;
  EXPECT_EQ(vfs->add_file_factory(f), 0);
  EXPECT_EQ(vfs->factory_for_name("abc"), f);
  for (int proto : { 0, 0x4444 })
    {
      srv.objs[Hello & QB_CAP_MASK].proto = proto;
      int const fd = open("rom/hello");
      EXPECT_GE(fd, 3) << proto;
      vfs->close(fd);
    }
  EXPECT_EQ(static_cast<Named_factory *>(f.get())->made, 2);
  EXPECT_EQ(vfs->add_file_factory(Ref<File_factory>()), -22);
}

// A directory that serves get_entry with its own name as the file.
struct Named_dir : File_defaults
{
  explicit Named_dir(int *made) : made(made) {}
  int get_entry(char const *path, int, unsigned, Ref<File> *out) override
  {
    ++*made;
    last_path = path;
    *out = Ref<File>(this);
    return 0;
  }
  int *made;
  std::string last_path;
};

TEST_F(Vfs_test, MountTreeAndRegistries)
{
  int made = 0;
  Ref<File> dir(new Named_dir(&made));
  EXPECT_EQ(vfs->mount("mnt/a", dir), 0);
  EXPECT_EQ(vfs->mount("mnt/a", dir), -22);
  EXPECT_EQ(vfs->mount("mnt", dir), -22);
  EXPECT_EQ(vfs->mount("/abs", dir), -17);
  Ref<File> f;
  EXPECT_EQ(vfs->path_op("mnt/a/x/y", At_fdcwd, 0, 0, &f), 0);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(static_cast<Named_dir *>(dir.get())->last_path, "x/y");
  EXPECT_EQ(vfs->path_op("./rom/hello", At_fdcwd, 0, 0, &f), 0);
  EXPECT_EQ(made, 1);

  File_system a, b, c;
  a.name = "fs";
  b.name = "fs";
  c.name = "other";
  EXPECT_EQ(vfs->add_file_system(&a), 0);
  EXPECT_EQ(vfs->add_file_system(&b), -17);
  EXPECT_EQ(vfs->add_file_system(nullptr), -22);
  EXPECT_EQ(vfs->find_file_system("fs"), &a);
  EXPECT_EQ(vfs->remove_file_system(&c), -2);
  EXPECT_EQ(vfs->remove_file_system(&a), 0);

  EXPECT_EQ(vfs->factory_for_protocol(QB_PROTO_LOG)->protocol(), QB_PROTO_LOG);
  EXPECT_FALSE(vfs->factory_for_name("abc"));
  Ref<File_factory> stray = vfs->factory_for_protocol(TAVO_PROTO_DATASPACE);
  EXPECT_EQ(vfs->remove_file_factory(stray), 0);
  EXPECT_EQ(vfs->remove_file_factory(stray), -2);
  EXPECT_EQ(open("rom/hello"), -71);
}

} // namespace
