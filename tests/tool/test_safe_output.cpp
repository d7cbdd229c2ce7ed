// Output files that replace others only once complete: where the new file is
// made and under which name, what a commit and an abandoned file leave, and
// the new files removed when a signal ends the process.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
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

} // namespace
