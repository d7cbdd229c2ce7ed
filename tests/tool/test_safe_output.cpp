// Output files that replace others only once complete: where the new file is
// made and under which name, what a commit and an abandoned file leave, the
// checks before a rename, what is refused and carried over, and the new
// files removed when a signal ends the process; and the descriptor-relative
// opens of a folder walk, against a tree changed under them.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/safe_output.h"

namespace {

using kestrane::ReplacementFile;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in DIR, hidden ones too, sorted.
std::vector<std::string> Names(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *pDir = opendir(dir.c_str())) {
        while (const dirent *pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(pDir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsTemporaryName(const std::string &name)
{
    const std::string prefix = kestrane::kTemporaryPrefix;
    const std::string suffix = kestrane::kTemporarySuffix;
    return name.size() == prefix.size() + 6 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class SafeOutput : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "safe_output.XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        for (const std::string &sub : {std::string("/real"), std::string()}) {
            for (const std::string &name : Names(dir_ + sub)) {
                unlink((dir_ + sub + "/" + name).c_str());
            }
        }
        rmdir((dir_ + "/real").c_str());
        rmdir(dir_.c_str());
    }

    std::string dir_;
};

TEST_F(SafeOutput, NewFileIsHiddenBesideTheLinkedTargetAndCommitLeavesOnlyTheTarget)
{
    ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0700), 0);
    const std::string real = dir_ + "/real/cues.srt";
    WriteFile(real, "old");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/cues.srt", (dir_ + "/link.srt").c_str()), 0);

    ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.Create(dir_ + "/link.srt", &error)) << error;
    // Made in the folder of the file the link points to, so that the rename
    // stays within one file system.
    const std::vector<std::string> during = Names(dir_ + "/real");
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(IsTemporaryName(during[0])) << during[0];
    EXPECT_EQ(file.path(), dir_ + "/real/" + during[0]);
    ASSERT_TRUE(kestrane::WriteAll(file.fd(), "new"));
    ASSERT_TRUE(file.Commit(&error)) << error;

    EXPECT_EQ(Names(dir_ + "/real"), std::vector<std::string>{"cues.srt"});
    EXPECT_EQ(ReadFile(real), "new");
    struct stat st {};
    ASSERT_EQ(lstat((dir_ + "/link.srt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SafeOutput, AbandonedNewFileIsRemovedAndTheTargetKept)
{
    const std::string target = dir_ + "/cues.srt";
    WriteFile(target, "old");
    {
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.Create(target, &error)) << error;
        ASSERT_TRUE(kestrane::WriteAll(file.fd(), "half"));
    }
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"cues.srt"});
    EXPECT_EQ(ReadFile(target), "old");
}

// A commit that does not find the bytes meant in the new file keeps the
// target: fewer, more or other bytes than meant.
TEST_F(SafeOutput, CommitReadsTheNewFileBackAndKeepsTheTargetOnAnyDifference)
{
    const std::string target = dir_ + "/cues.srt";
    const struct {
        const char *written;
        const char *meant;
    } cases[] = {{"new", "new!"}, {"new!", "new"}, {"nEw", "new"}, {"", "x"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.written) + " for " + c.meant);
        WriteFile(target, "old");
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.Create(target, &error)) << error;
        ASSERT_TRUE(kestrane::WriteAll(file.fd(), c.written));
        EXPECT_FALSE(file.Commit(c.meant, &error));
        EXPECT_NE(error.find("read back"), std::string::npos) << error;
        EXPECT_EQ(Names(dir_), std::vector<std::string>{"cues.srt"});
        EXPECT_EQ(ReadFile(target), "old");
    }
    // And a file that holds them is committed, larger than one read.
    const std::string big(200000, 'b');
    ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.Create(target, &error)) << error;
    ASSERT_TRUE(kestrane::WriteAll(file.fd(), big));
    ASSERT_TRUE(file.Commit(big, &error)) << error;
    EXPECT_EQ(ReadFile(target), big);
}

// What another program may do to the target while the new file is being
// written; each change must survive the commit, which fails.
TEST_F(SafeOutput, CommitKeepsATargetChangedSinceItWasRead)
{
    const std::string target = dir_ + "/cues.srt";
    const struct {
        const char *what;
        std::function<void(const std::string &)> change;
        const char *left; // the target's bytes afterwards, or null for none
    } cases[] = {
        {"appended", [](const std::string &t) { std::ofstream(t, std::ios::binary | std::ios::app) << "+cue"; },
         "old+cue"},
        {"replaced",
         [](const std::string &t) {
             WriteFile(t + ".other", "odd");
             std::rename((t + ".other").c_str(), t.c_str());
         },
         "odd"},
        {"removed", [](const std::string &t) { unlink(t.c_str()); }, nullptr},
        // Same size, same inode: only the time tells.
        {"rewritten",
         [](const std::string &t) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             WriteFile(t, "ole");
             utimensat(AT_FDCWD, t.c_str(), times, 0);
         },
         "ole"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(target, "old");
        struct stat read {};
        ASSERT_EQ(stat(target.c_str(), &read), 0);
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.Create(target, &error)) << error;
        file.RequireUnchanged(read);
        ASSERT_TRUE(kestrane::WriteAll(file.fd(), "new"));
        c.change(target);
        EXPECT_FALSE(file.Commit("new", &error));
        EXPECT_FALSE(error.empty());
        if (c.left == nullptr) {
            EXPECT_TRUE(Names(dir_).empty());
        } else {
            EXPECT_EQ(Names(dir_), std::vector<std::string>{"cues.srt"});
            EXPECT_EQ(ReadFile(target), c.left);
        }
    }
    // Unchanged, it is replaced.
    WriteFile(target, "old");
    struct stat read {};
    ASSERT_EQ(stat(target.c_str(), &read), 0);
    std::string error;
    ASSERT_TRUE(kestrane::ReplaceWholeFile(target, "new", &read, nullptr, &error)) << error;
    EXPECT_EQ(ReadFile(target), "new");
}

// A rename would put a regular file in the place of each of these.
TEST_F(SafeOutput, CreateRefusesTargetsThatAreNotRegularFiles)
{
    ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("nowhere.srt", (dir_ + "/dangling.srt").c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0700), 0);
    for (const std::string &target :
         {dir_ + "/pipe", dir_ + "/dangling.srt", dir_ + "/real", std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        ReplacementFile file;
        std::string error;
        EXPECT_FALSE(file.Create(target, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dangling.srt", "pipe", "real"}));
    struct stat st {};
    ASSERT_EQ(lstat((dir_ + "/dangling.srt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir_ + "/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SafeOutput, ExtendedAttributesComeAlong)
{
    const std::string target = dir_ + "/cues.srt";
    WriteFile(target, "old");
    const std::string value("tagged\0by hand", 14);
    if (setxattr(target.c_str(), "user.kestrane.test", value.data(), value.size(), 0) != 0) {
        GTEST_SKIP() << "the test folder's file system takes no user attributes: " << std::strerror(errno);
    }
    ASSERT_EQ(setxattr(target.c_str(), "user.empty", "", 0, 0), 0);
    ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.Create(target, &error)) << error;
    ASSERT_TRUE(kestrane::WriteAll(file.fd(), "new"));
    ASSERT_TRUE(file.Commit("new", &error)) << error;
    EXPECT_EQ(file.warning(), "");
    char got[64];
    const ssize_t n = getxattr(target.c_str(), "user.kestrane.test", got, sizeof(got));
    ASSERT_GE(n, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)), value);
    EXPECT_EQ(getxattr(target.c_str(), "user.empty", got, sizeof(got)), 0);
}

// In a process of its own (the death test's), with the signals as a new
// process gets them: two files being written, then the signal.
[[noreturn]] void InterruptTwoNewFiles(const std::string &dir, int sig, bool ignored)
{
    if (ignored) {
        std::signal(sig, SIG_IGN);
    }
    ReplacementFile first;
    ReplacementFile second;
    std::string error;
    if (!first.Create(dir + "/a.srt", &error) || !second.Create(dir + "/b.srt", &error) ||
        !kestrane::WriteAll(first.fd(), "new a") || !kestrane::WriteAll(second.fd(), "new b")) {
        std::_Exit(2);
    }
    raise(sig);
    // Only an ignored signal comes back here, both new files still there.
    const std::vector<std::string> names = Names(dir);
    std::_Exit(std::count_if(names.begin(), names.end(), IsTemporaryName) == 2 ? 0 : 3);
}

// The death tests run in a new process (threadsafe style) that starts this
// test again, so that the handlers are set as a new process sets them: the
// folder must be the same in both, not one made up afresh.
std::string SignalFolder()
{
    const std::string dir = testing::TempDir() + "test_safe_output.signals";
    mkdir(dir.c_str(), 0700);
    for (const std::string &name : Names(dir)) {
        if (IsTemporaryName(name)) {
            unlink((dir + "/" + name).c_str());
        }
    }
    return dir;
}

TEST(SafeOutputSignals, SignalRemovesEveryNewFileAndEndsTheProcessByThatSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = SignalFolder();
    WriteFile(dir + "/a.srt", "old a");
    WriteFile(dir + "/b.srt", "old b");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(InterruptTwoNewFiles(dir, sig, false), testing::KilledBySignal(sig), "");
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.srt", "b.srt"}));
        EXPECT_EQ(ReadFile(dir + "/a.srt"), "old a");
    }
}

// nohup, and a shell's background jobs, ignore these signals: the tool must
// not start ending on them.
TEST(SafeOutputSignals, IgnoredSignalStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = SignalFolder();
    EXPECT_EXIT(InterruptTwoNewFiles(dir, SIGHUP, true), testing::ExitedWithCode(0), "");
}

// tree/ holds a.srt and sub/b.srt, outside/ the same names with other
// bytes: whatever the walk's opens and writes do to tree/, outside/ must
// keep its bytes however tree/ is changed under them.
class FolderWalk : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "folder_walk.XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        Lay();
    }
    void TearDown() override
    {
        Close();
        std::filesystem::remove_all(root_);
    }

    // The tree afresh, and tree/ open in tree_.
    void Lay()
    {
        Close();
        std::filesystem::remove_all(root_ + "/tree");
        std::filesystem::remove_all(root_ + "/outside");
        for (const char *sub : {"/tree", "/tree/sub", "/outside", "/outside/sub"}) {
            ASSERT_EQ(mkdir((root_ + sub).c_str(), 0700), 0);
        }
        WriteFile(root_ + "/tree/a.srt", "tree a");
        WriteFile(root_ + "/tree/sub/b.srt", "tree b");
        WriteFile(root_ + "/outside/a.srt", "outside a");
        WriteFile(root_ + "/outside/sub/b.srt", "outside b");
        std::string error;
        tree_ = kestrane::OpenFolder(root_ + "/tree", &error);
        ASSERT_GE(tree_, 0) << error;
    }
    void Close()
    {
        if (tree_ >= 0) {
            close(tree_);
            tree_ = -1;
        }
    }

    // What the listing of tree/ saw of NAME.
    struct stat Listed(const std::string &name) const
    {
        std::vector<kestrane::FolderEntry> entries;
        std::string error;
        EXPECT_TRUE(kestrane::ListFolder(tree_, &entries, &error)) << error;
        for (const kestrane::FolderEntry &entry : entries) {
            if (entry.name == name) {
                return entry.st;
            }
        }
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    void ExpectOutsideKept() const
    {
        EXPECT_EQ(ReadFile(root_ + "/outside/a.srt"), "outside a");
        EXPECT_EQ(ReadFile(root_ + "/outside/sub/b.srt"), "outside b");
        EXPECT_EQ(Names(root_ + "/outside"), (std::vector<std::string>{"a.srt", "sub"}));
        EXPECT_EQ(Names(root_ + "/outside/sub"), std::vector<std::string>{"b.srt"});
    }

    std::string root_;
    int tree_ = -1;
};

TEST_F(FolderWalk, ListingIsSortedByBytesAndTellsLinksWithoutFollowingThem)
{
    WriteFile(root_ + "/tree/B.srt", "upper");
    WriteFile(root_ + "/tree/.hidden", "");
    ASSERT_EQ(symlink("../outside", (root_ + "/tree/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root_ + "/tree/dangling").c_str()), 0);
    std::vector<kestrane::FolderEntry> entries;
    std::string error;
    ASSERT_TRUE(kestrane::ListFolder(tree_, &entries, &error)) << error;
    std::vector<std::string> names;
    for (const kestrane::FolderEntry &entry : entries) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B.srt", "a.srt", "dangling", "link", "sub"}));
    EXPECT_TRUE(S_ISLNK(entries[3].st.st_mode));
    EXPECT_TRUE(S_ISLNK(entries[4].st.st_mode));
    EXPECT_TRUE(S_ISDIR(entries[5].st.st_mode));
    EXPECT_TRUE(S_ISREG(entries[2].st.st_mode));
}

// Between the listing and the open, another program puts something else
// where the walk saw a file or a folder: each open is refused, telling why,
// and nothing outside the tree is opened.
TEST_F(FolderWalk, OpensRefuseWhatWasPutInThePlaceOfAListedName)
{
    const std::string tree = root_ + "/tree";
    const struct {
        const char *what;
        const char *name; // in tree/
        std::function<void()> change;
        const char *reason;
    } cases[] = {
        {"file to a link", "a.srt",
         [&] {
             unlink((tree + "/a.srt").c_str());
             EXPECT_EQ(symlink("../outside/a.srt", (tree + "/a.srt").c_str()), 0);
         },
         "became a symbolic link"},
        {"file renamed over", "a.srt",
         [&] {
             WriteFile(tree + "/other", "other");
             EXPECT_EQ(std::rename((tree + "/other").c_str(), (tree + "/a.srt").c_str()), 0);
         },
         "replaced"},
        // Opened as a FIFO would wait for a writer for ever.
        {"file to a pipe", "a.srt",
         [&] {
             unlink((tree + "/a.srt").c_str());
             EXPECT_EQ(mkfifo((tree + "/a.srt").c_str(), 0600), 0);
         },
         "replaced"},
        {"file removed", "a.srt", [&] { EXPECT_EQ(unlink((tree + "/a.srt").c_str()), 0); }, "removed"},
        {"folder to a link", "sub",
         [&] {
             EXPECT_EQ(std::rename((tree + "/sub").c_str(), (tree + "/moved").c_str()), 0);
             EXPECT_EQ(symlink("../outside/sub", (tree + "/sub").c_str()), 0);
         },
         "became a symbolic link"},
        {"folder to a file", "sub",
         [&] {
             std::filesystem::remove_all(tree + "/sub");
             WriteFile(tree + "/sub", "file");
         },
         "replaced"},
        {"folder renamed over", "sub",
         [&] {
             EXPECT_EQ(mkdir((tree + "/other").c_str(), 0700), 0);
             std::filesystem::remove_all(tree + "/sub");
             EXPECT_EQ(std::rename((tree + "/other").c_str(), (tree + "/sub").c_str()), 0);
         },
         "replaced"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Lay();
        const struct stat seen = Listed(c.name);
        c.change();
        std::string error;
        struct stat now {};
        const int fd = S_ISDIR(seen.st_mode) ? kestrane::OpenSeenFolder(tree_, c.name, seen, &error)
                                             : kestrane::OpenSeenFile(tree_, c.name, seen, &now, &error);
        EXPECT_EQ(fd, -1);
        if (fd >= 0) {
            close(fd);
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        ExpectOutsideKept();
    }
    // Left as they were listed, both open, the file for reading and blocking.
    Lay();
    std::string error;
    struct stat now {};
    const struct stat file = Listed("a.srt");
    const int fd = kestrane::OpenSeenFile(tree_, "a.srt", file, &now, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(now.st_ino, file.st_ino);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    char bytes[16];
    EXPECT_EQ(read(fd, bytes, sizeof(bytes)), 6);
    close(fd);
    const int sub = kestrane::OpenSeenFolder(tree_, "sub", Listed("sub"), &error);
    ASSERT_GE(sub, 0) << error;
    close(sub);
}

// The file read, then swapped for a link before its new bytes are written:
// they are not written through the link, checked against the read or not.
TEST_F(FolderWalk, ReplacementRefusesALinkPutInThePlaceOfTheFileRead)
{
    const std::string tree = root_ + "/tree";
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked against the read" : "unchecked");
        Lay();
        const struct stat seen = Listed("a.srt");
        unlink((tree + "/a.srt").c_str());
        ASSERT_EQ(symlink("../outside/a.srt", (tree + "/a.srt").c_str()), 0);
        std::string error;
        EXPECT_FALSE(kestrane::ReplaceWholeFileIn(tree_, "a.srt", tree + "/a.srt", "new", checked ? &seen : nullptr,
                                                  nullptr, &error));
        EXPECT_FALSE(error.empty());
        ExpectOutsideKept();
        EXPECT_EQ(Names(tree), (std::vector<std::string>{"a.srt", "sub"}));
        struct stat st {};
        ASSERT_EQ(lstat((tree + "/a.srt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// The folder opened, then moved away and a link to outside put at its name:
// its files are replaced in the folder itself, wherever it now is, and a
// name new to it is made there too.
TEST_F(FolderWalk, ReplacementStaysInTheOpenFolderWhenItsNameBecomesALink)
{
    const std::string tree = root_ + "/tree";
    std::string error;
    const int sub = kestrane::OpenSeenFolder(tree_, "sub", Listed("sub"), &error);
    ASSERT_GE(sub, 0) << error;
    struct stat read {};
    ASSERT_EQ(fstatat(sub, "b.srt", &read, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(std::rename((tree + "/sub").c_str(), (tree + "/moved").c_str()), 0);
    ASSERT_EQ(symlink("../outside/sub", (tree + "/sub").c_str()), 0);
    EXPECT_TRUE(kestrane::ReplaceWholeFileIn(sub, "b.srt", tree + "/sub/b.srt", "new b", &read, nullptr, &error))
        << error;
    EXPECT_TRUE(kestrane::ReplaceWholeFileIn(sub, "c.srt", tree + "/sub/c.srt", "new c", nullptr, nullptr, &error))
        << error;
    close(sub);
    EXPECT_EQ(ReadFile(tree + "/moved/b.srt"), "new b");
    EXPECT_EQ(ReadFile(tree + "/moved/c.srt"), "new c");
    EXPECT_EQ(Names(tree + "/moved"), (std::vector<std::string>{"b.srt", "c.srt"}));
    ExpectOutsideKept();
}

} // namespace
