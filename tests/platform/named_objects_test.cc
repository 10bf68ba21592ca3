/*
 * Checks events, mutexes and memory mappings that processes share by name. The second process is a
 * real child running the kHolder program, and StartHolder waits for its first line so that the
 * child has reached the wanted state before the test goes on. Children then end either in an
 * orderly way, through CloseInput and Wait, or abruptly through Kill, because the objects must
 * behave in both cases. Mappings are also checked from outside through ObjectFileExists, which
 * looks for the file behind a name.
 */
#include "platform/named_objects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/runtime_dir.h"
#include "wnd_test_child.h"

namespace {

using platform::FileMapping;
using platform::NamedEvent;
using platform::NamedMutex;
using wndtest::TestChild;

constexpr char kHolder[] = "platform_child_wnd_objects";
// 256 * 1024 bytes. The child's mapping has exactly this length, since opening it with one byte
// more fails.
constexpr size_t kSegment = 262144;

// Returns true only if the child started and its first line equals expect, so a child that reports
// something else counts as a failure. For "map-read" the expected line is the text found in the
// mapping.
bool StartHolder(TestChild& child, std::vector<std::string> args, const char* expect = "ready") {
  std::string line;
  return child.Start(kHolder, args) && child.ReadLine(&line) && line == expect;
}

TEST(NamedEvent, ExistsWhileAnyHolderLivesAlsoAfterAKill) {
  const std::u16string name = u"{51799B20-2102-4b13-BA0F-681BA45B8FCA}_exp_login_tolv";
  EXPECT_FALSE(NamedEvent::Exists(name));
  auto mine = NamedEvent::Create(name);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(NamedEvent::Exists(name));

  TestChild child;
  ASSERT_TRUE(
      StartHolder(child, {"event", "{51799B20-2102-4b13-BA0F-681BA45B8FCA}_exp_login_tolv"}));
  mine.reset();
  EXPECT_TRUE(NamedEvent::Exists(name));  // the child still holds it
  // A killed process runs no cleanup code, so the event has to vanish with the process itself and
  // not through an orderly release.
  child.Kill();
  EXPECT_FALSE(NamedEvent::Exists(name));

  // Created again after every holder went, and gone again when released.
  mine = NamedEvent::Create(name);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(NamedEvent::Exists(name));
  EXPECT_FALSE(NamedEvent::Exists(u"{51799B20-2102-4b13-BA0F-681BA45B8FCA}_exp_login_pel"));
  mine.reset();
  EXPECT_FALSE(NamedEvent::Exists(name));
}

TEST(NamedMutex, ExcludesASecondProcessAndIsFreedWhenItsHolderDies) {
  const std::u16string name = u"{AD4B7762-03A4-497c-BB2C-D12C59F58D40}_v3tolv";
  auto mine = NamedMutex::Open(name);
  ASSERT_NE(mine, nullptr);
  // A limit of 0 tries once and does not wait.
  ASSERT_TRUE(mine->Lock(0));
  EXPECT_TRUE(mine->Lock(0));  // held by this object already

  TestChild refused;
  ASSERT_TRUE(StartHolder(
      refused, {"mutex", "{AD4B7762-03A4-497c-BB2C-D12C59F58D40}_v3tolv", "100"}, "busy"));
  refused.CloseInput();
  EXPECT_EQ(refused.Wait(), 0);

  // A second object in this process is excluded too, for its time limit.
  auto other = NamedMutex::Open(name);
  ASSERT_NE(other, nullptr);
  auto start = std::chrono::steady_clock::now();
  // Ownership belongs to the NamedMutex object and not to the process, so a second object is
  // refused even on the same thread.
  EXPECT_FALSE(other->Lock(100));
  // Only the lower bound is checked, because a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  // One Unlock is enough although Lock succeeded twice: the child below gets the mutex. Takes are
  // not counted here, unlike in CCriLock.
  mine->Unlock();
  TestChild holder;
  ASSERT_TRUE(StartHolder(
      holder, {"mutex", "{AD4B7762-03A4-497c-BB2C-D12C59F58D40}_v3tolv", "5000"}, "locked"));
  EXPECT_FALSE(mine->Lock(0));
  holder.Kill();  // abandoned: the lock goes with the process
  EXPECT_TRUE(mine->Lock(5000));
}

TEST(NamedObjects, AForkedChildDroppingItsCopiesKeepsTheParentsHolds) {
  auto event = NamedEvent::Create(u"forked_event");
  auto mutex = NamedMutex::Open(u"forked_mutex");
  ASSERT_NE(event, nullptr);
  ASSERT_NE(mutex, nullptr);
  ASSERT_TRUE(mutex->Lock(0));
  // After the fork both processes have a copy of the two objects, and the child's resets run the
  // destructors on its copies. Those must neither unlock the mutex nor end the event for the
  // parent.
  const pid_t pid = fork();
  if (pid == 0) {
    event.reset();
    mutex.reset();
    // Leaves at once, so the copied test runner does not run its exit handlers or write its
    // buffered output a second time.
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_TRUE(NamedEvent::Exists(u"forked_event"));
  auto other = NamedMutex::Open(u"forked_mutex");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Lock(0));  // still held by the parent's object
  mutex->Unlock();
  EXPECT_TRUE(other->Lock(0));
}

TEST(FileMapping, BytesWrittenByOneProcessAreReadByAnother) {
  const std::u16string name = u"{A0196972-FCC8-46e9-B3E4-F900710AAD3D}_v3tolv";
  EXPECT_EQ(FileMapping::Open(name, kSegment), nullptr);  // not there yet

  TestChild writer;
  ASSERT_TRUE(StartHolder(writer, {"map-write", "{A0196972-FCC8-46e9-B3E4-F900710AAD3D}_v3tolv",
                                   "written by the child"}));
  auto mapping = FileMapping::Open(name, kSegment);
  ASSERT_NE(mapping, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(mapping->data()), "written by the child");
  // Open does not enlarge a mapping: 262145 bytes are asked for and 262144 are there, so it fails.
  // Create does enlarge one, as the end of this test shows.
  EXPECT_EQ(FileMapping::Open(name, kSegment + 1), nullptr);  // shorter than asked

  // Starts as true so that the false expected below must have been written by Create.
  bool created = true;
  auto joined = FileMapping::Create(name, kSegment, &created);
  ASSERT_NE(joined, nullptr);
  EXPECT_FALSE(created);
  // Written through one mapping and read through the other, which shows that both views in this
  // process share the same memory.
  std::strcpy(reinterpret_cast<char*>(joined->data()), "answered by the parent");
  EXPECT_STREQ(reinterpret_cast<const char*>(mapping->data()), "answered by the parent");
  // The writer may go now, because mapping and joined still hold the object for the reader started
  // next.
  writer.CloseInput();
  EXPECT_EQ(writer.Wait(), 0);

  TestChild reader;
  ASSERT_TRUE(StartHolder(reader, {"map-read", "{A0196972-FCC8-46e9-B3E4-F900710AAD3D}_v3tolv"},
                          "answered by the parent"));
  EXPECT_EQ(reader.Wait(), 0);

  // A mapping made with a smaller size grows to a later, larger request.
  auto small = FileMapping::Create(u"grows", 4096, &created);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(created);
  // Index 4095 is the last byte of the small mapping. It must survive the growth, while the added
  // bytes, up to index 262143, read as zero.
  small->data()[4095] = 0x7f;
  auto large = FileMapping::Create(u"grows", kSegment, &created);
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(large->data()[4095], 0x7f);
  EXPECT_EQ(large->data()[kSegment - 1], 0);
}

// Looks at the file behind a mapping directly, because opening the mapping would itself remove a
// stale file. It also returns false when the folder of the objects cannot be determined.
bool ObjectFileExists(const std::string& name) {
  std::string objects;
  struct stat st;
  return platform::RuntimeSubdir("objects", &objects) &&
         stat((objects + "/" + name).c_str(), &st) == 0;
}

TEST(FileMapping, GoesWithItsLastHolderAlsoWhenHoldersDie) {
  const std::string name = "{A0196972-FCC8-46e9-B3E4-F900710AAD3D}_v3tolv";
  const std::u16string wide = wndtest::Wide(name);

  // Closed by its last holder, in another process: gone, and made anew empty.
  TestChild writer;
  ASSERT_TRUE(StartHolder(writer, {"map-write", name, "old catalogue"}));
  auto mine = FileMapping::Open(wide, kSegment);
  ASSERT_NE(mine, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(mine->data()), "old catalogue");
  mine.reset();
  EXPECT_TRUE(ObjectFileExists(name));  // the writer still holds it
  // With its input closed the child ends by itself and is the last to let go of the mapping, so
  // the file must be gone once Wait returns.
  writer.CloseInput();
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_FALSE(ObjectFileExists(name));
  EXPECT_EQ(FileMapping::Open(wide, kSegment), nullptr);
  bool created = false;
  mine = FileMapping::Create(wide, kSegment, &created);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(mine->data()[0], 0);
  mine.reset();
  EXPECT_FALSE(ObjectFileExists(name));  // this process was its last holder

  // A holder killed without closing leaves the file; the next opener finds
  // no holder behind it and removes it instead of showing its bytes.
  TestChild killed;
  ASSERT_TRUE(StartHolder(killed, {"map-write", name, "stale catalogue"}));
  killed.Kill();
  EXPECT_TRUE(ObjectFileExists(name));
  EXPECT_EQ(FileMapping::Open(wide, kSegment), nullptr);
  EXPECT_FALSE(ObjectFileExists(name));
  // The same stale state again, this time met by Create, which must start over with zeroed bytes
  // instead of joining the old ones.
  ASSERT_TRUE(StartHolder(killed, {"map-write", name, "stale catalogue"}));
  killed.Kill();
  mine = FileMapping::Create(wide, kSegment, &created);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(mine->data()[0], 0);

  // A forked child dropping its copy leaves the parent's hold alone.
  std::strcpy(reinterpret_cast<char*>(mine->data()), "kept");
  const pid_t pid = fork();
  if (pid == 0) {
    mine.reset();
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  TestChild reader;
  // The child finds the text by name, so both the file and the parent's bytes outlived the forked
  // copy.
  ASSERT_TRUE(StartHolder(reader, {"map-read", name}, "kept"));
  EXPECT_EQ(reader.Wait(), 0);
}

TEST(FileMapping, HoldersComingAndGoingAtOnceShareOneFile) {
  const std::string name = "churn";
  auto live = FileMapping::Create(wndtest::Wide(name + "-live"), 4096);
  ASSERT_NE(live, nullptr);
  TestChild children[4];
  // All four are started before any result is awaited, so that they work on the same name at the
  // same time.
  for (TestChild& child : children) {
    ASSERT_TRUE(child.Start(kHolder, {"map-churn", name, "3000"}));
  }
  for (TestChild& child : children) {
    std::string line;
    EXPECT_TRUE(child.ReadLine(&line, 120000));
    EXPECT_EQ(line, "ok");
    EXPECT_EQ(child.Wait(), 0);
  }
  EXPECT_FALSE(ObjectFileExists(name));  // the last of them removed it
}

TEST(NamedObjects, RefuseNamesThatAreNotOneFileName) {
  // A name must be usable as a single file name of at most 255 bytes, counted in UTF-8 and not in
  // characters. The explicit length of 6 keeps the NUL inside its string, which would otherwise
  // end at "nul" and be a valid name.
  const std::u16string bad[] = {u"", u".", u"..", u"a/b", u"/abs", std::u16string(u"nul\0in", 6),
                                std::u16string(256, u'n'),
                                // 86 three-byte characters: 258 bytes of UTF-8
                                std::u16string(86, u'\u4e2d')};
  for (const std::u16string& name : bad) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(NamedEvent::Create(name), nullptr);
    EXPECT_FALSE(NamedEvent::Exists(name));
    EXPECT_EQ(NamedMutex::Open(name), nullptr);
    EXPECT_EQ(FileMapping::Create(name, 4096), nullptr);
    EXPECT_EQ(FileMapping::Open(name, 4096), nullptr);
  }
  EXPECT_NE(NamedEvent::Create(std::u16string(255, u'n')), nullptr);  // the longest allowed
  // A mapping of zero bytes is refused even though its name is valid.
  EXPECT_EQ(FileMapping::Create(u"empty", 0), nullptr);

  // A FIFO under an object's name: no event, no mapping, and no wait.
  std::string objects;
  ASSERT_TRUE(platform::RuntimeSubdir("objects", &objects));
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in one of
  // the calls below would hang the test.
  ASSERT_EQ(mkfifo((objects + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(NamedEvent::Exists(u"fifo"));
  EXPECT_EQ(FileMapping::Open(u"fifo", 4096), nullptr);
  EXPECT_EQ(FileMapping::Create(u"fifo", 4096), nullptr);
}

}  // namespace
