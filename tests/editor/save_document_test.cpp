// A save over a file that another program changed or removed since the
// Editor read or wrote it: asked first, and done as answered; a file as the
// Editor left it is saved without a question. Plain C++, no window: the
// question is a function the test answers.
#include "editor/save_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvona::editor {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::optional<std::string> read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's time of last writing moved by whole seconds (a change within
// one tick of the clock would leave it as it was).
void shift_time(const fs::path& p, long seconds)
{
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

const std::string kOld = "*     FUNCTION Y\n      Y = A*EXP(-K*T)\n";
const std::string kOurs = "*     FUNCTION Y\n      Y = A*EXP(-K*T) + B\n";

struct Meanwhile {
    const char* name;
    std::function<void(const fs::path&)> act; // what another program does to the file
    std::optional<DiskChange> asked;          // the question it brings, none when nothing
};

const Meanwhile kMeanwhile[] = {
    {"Nothing", [](const fs::path&) {}, std::nullopt},
    {"ALineAppended",
     [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "C  x\n"; }, DiskChange::Changed},
    {"RewrittenInPlaceAtTheSameSize",
     [](const fs::path& p) {
         write_file(p, std::string(kOld.size(), 'x'));
         shift_time(p, 1);
     },
     DiskChange::Changed},
    // Other bytes of the same size, the times set back as they were (or
    // written within the clock's tick): only the bytes tell.
    {"RewrittenInPlaceAtTheSameSizeAndTime",
     [](const fs::path& p) {
         struct stat st {};
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         const FileVersion before = file_version(p);
         write_file(p, std::string(kOld.size(), 'x'));
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         ASSERT_EQ(file_version(p), before) << "the same file, size and time";
     },
     DiskChange::Changed},
    // Another file put in its place (an editor that saves by renaming), of
    // the same size and time: only the inode tells.
    {"ReplacedByAFileOfTheSameSizeAndTime",
     [](const fs::path& p) {
         struct stat st {};
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         const fs::path other = p.string() + ".new";
         write_file(other, std::string(kOld.size(), 'y'));
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
         fs::rename(other, p);
     },
     DiskChange::Changed},
    {"Removed", [](const fs::path& p) { fs::remove(p); }, DiskChange::Removed},
    // The bytes the Editor read, whatever the times, the inode or the
    // permissions say.
    {"Touched", [](const fs::path& p) { shift_time(p, 1); }, std::nullopt},
    {"TheSameBytesWrittenAgain",
     [](const fs::path& p) {
         write_file(p, kOld);
         shift_time(p, 1);
     },
     std::nullopt},
    {"ReplacedByACopyOfTheSameBytes",
     [](const fs::path& p) {
         const fs::path other = p.string() + ".new";
         write_file(other, kOld);
         shift_time(other, 2);
         fs::rename(other, p);
     },
     std::nullopt},
    // Who may read it changes nothing of what it holds.
    {"PermissionsChanged",
     [](const fs::path& p) {
         fs::permissions(p, fs::perms::group_write, fs::perm_options::add);
     },
     std::nullopt},
};

struct Expected {
    ChangedFileAnswer answer;
    DocumentSave::Outcome changed; // outcome where the file changed
    DocumentSave::Outcome removed; // where it was removed
};

const Expected kAnswers[] = {
    {ChangedFileAnswer::WriteOver, DocumentSave::Outcome::Saved, DocumentSave::Outcome::Saved},
    {ChangedFileAnswer::Reload, DocumentSave::Outcome::Reload, DocumentSave::Outcome::NotSaved},
    {ChangedFileAnswer::LeaveUnsaved, DocumentSave::Outcome::NotSaved, DocumentSave::Outcome::NotSaved},
};

class SaveDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tarvona-save-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(SaveDocument, AsksWhereTheFileChangedAndDoesAsAnswered)
{
    for (const Meanwhile& m : kMeanwhile)
        for (const Expected& e : kAnswers) {
            SCOPED_TRACE(std::string(m.name) + ", answer " + std::to_string(static_cast<int>(e.answer)));
            const fs::path p = dir / "decay.fun";
            write_file(p, kOld);
            const FileVersion known = file_version(p); // as the Editor read it
            ASSERT_TRUE(known.exists);
            m.act(p);
            const std::optional<std::string> theirs = read_file(p);
            std::optional<DiskChange> asked;
            const DocumentSave s = save_document(p, kOurs, known, kOld, [&](DiskChange c) {
                EXPECT_FALSE(asked) << "asked twice";
                asked = c;
                return e.answer;
            });
            EXPECT_EQ(asked, m.asked);
            DocumentSave::Outcome outcome = DocumentSave::Outcome::Saved;
            if (m.asked == DiskChange::Changed) outcome = e.changed;
            if (m.asked == DiskChange::Removed) outcome = e.removed;
            EXPECT_EQ(s.outcome, outcome);
            if (outcome == DocumentSave::Outcome::Saved) {
                EXPECT_EQ(read_file(p), kOurs);
                // What the Editor knows now is the file it wrote.
                EXPECT_EQ(s.version, file_version(p));
                EXPECT_EQ(disk_change(s.version, file_version(p)), DiskChange::None);
            } else {
                EXPECT_EQ(read_file(p), theirs); // kept as the other program left it
                EXPECT_EQ(s.version, known);
            }
            fs::remove(p);
        }
}

// The Editor's own saves leave the file as it knows it: the next save asks
// nothing, however quickly it follows.
TEST_F(SaveDocument, SavesInARowAskNothing)
{
    const fs::path p = dir / "model.FOR";
    write_file(p, kOld);
    FileVersion known = file_version(p);
    auto never = [](DiskChange) {
        ADD_FAILURE() << "asked";
        return ChangedFileAnswer::LeaveUnsaved;
    };
    std::string knownBytes = kOld;
    for (const std::string& text : {kOurs, kOld, kOurs + "C\n", std::string()}) {
        const DocumentSave s = save_document(p, text, known, knownBytes, never);
        ASSERT_EQ(s.outcome, DocumentSave::Outcome::Saved);
        EXPECT_EQ(read_file(p), text);
        known = s.version;
        knownBytes = text;
    }
    // A name that names no file yet: written without a question.
    const fs::path fresh = dir / "new.FOR";
    const DocumentSave s = save_document(fresh, kOurs, file_version(fresh), std::nullopt, never);
    EXPECT_EQ(s.outcome, DocumentSave::Outcome::Saved);
    EXPECT_EQ(read_file(fresh), kOurs);
}

TEST_F(SaveDocument, AFileThatAppearedWhereThereWasNoneIsAChange)
{
    const fs::path p = dir / "new.fun";
    const FileVersion none = file_version(p);
    EXPECT_FALSE(none.exists);
    write_file(p, "theirs\n");
    std::optional<DiskChange> asked;
    const DocumentSave s = save_document(p, kOurs, none, std::nullopt, [&](DiskChange c) {
        asked = c;
        return ChangedFileAnswer::LeaveUnsaved;
    });
    EXPECT_EQ(asked, DiskChange::Changed);
    EXPECT_EQ(s.outcome, DocumentSave::Outcome::NotSaved);
    EXPECT_EQ(read_file(p), "theirs\n");
}

// A device (or a pipe) has no versions: its times move with every write.
// The same device is as the Editor left it; a file put in its place is not.
TEST_F(SaveDocument, ADeviceIsComparedByWhatItIs)
{
    if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
    const FileVersion null = file_version("/dev/null");
    FileVersion later = null;
    later.modifiedSeconds += 5;
    later.size = 7;
    EXPECT_EQ(disk_change(null, later), DiskChange::None);
    const fs::path p = dir / "plain";
    write_file(p, "x");
    EXPECT_EQ(disk_change(null, file_version(p)), DiskChange::Changed);
    EXPECT_EQ(disk_change(file_version(p), null), DiskChange::Changed);
    EXPECT_EQ(disk_change(FileVersion{}, FileVersion{}), DiskChange::None);
}

// A save that fails leaves what the Editor knows: the file as it was, or,
// where the file had changed, the change still to ask about.
TEST_F(SaveDocument, AFailedSaveKeepsWhatTheEditorKnows)
{
    const fs::path blocked = dir / "not-a-directory";
    write_file(blocked, "file");
    const fs::path p = blocked / "model.fun";
    const FileVersion known = file_version(p);
    const DocumentSave s = save_document(p, kOurs, known, std::nullopt, [](DiskChange) {
        ADD_FAILURE() << "asked";
        return ChangedFileAnswer::LeaveUnsaved;
    });
    EXPECT_EQ(s.outcome, DocumentSave::Outcome::Failed);
    EXPECT_EQ(s.reason, "Not a directory");
    EXPECT_EQ(s.version, known);
}

// Without the bytes the Editor read (a name new to it) only the version
// tells: a touch is a change to ask about. With them, the bytes decide.
TEST_F(SaveDocument, TheBytesDecideWhereTheVersionDiffers)
{
    struct Case {
        const char* name;
        std::optional<std::string> knownBytes;
        std::string onDisk;
        std::optional<DiskChange> asked;
    };
    const Case cases[] = {
        {"TouchedWithoutTheBytes", std::nullopt, kOld, DiskChange::Changed},
        {"TouchedWithTheBytes", kOld, kOld, std::nullopt},
        {"OneByteOtherAtTheSameSize", kOld, kOld.substr(0, kOld.size() - 2) + "Z\n", DiskChange::Changed},
        {"LongerByTheSameStart", kOld, kOld + "C\n", DiskChange::Changed},
        {"EmptyAndTouched", std::string(), std::string(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "model.fun";
        write_file(p, c.knownBytes.value_or(kOld));
        const FileVersion known = file_version(p);
        write_file(p, c.onDisk);
        shift_time(p, 1);
        std::optional<DiskChange> asked;
        const DocumentSave s = save_document(p, kOurs, known, c.knownBytes, [&](DiskChange change) {
            asked = change;
            return ChangedFileAnswer::LeaveUnsaved;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(read_file(p), c.asked ? c.onDisk : kOurs);
        EXPECT_EQ(s.outcome, c.asked ? DocumentSave::Outcome::NotSaved : DocumentSave::Outcome::Saved);
        fs::remove(p);
    }
}

// Another program acts again while the user is asked: the answer Write
// over was given for the file as he was told of it, so a file that
// changed, went or came meanwhile is asked about again; the second answer
// (Cancel here) decides. Where nothing moved, it is written at once.
TEST_F(SaveDocument, AChangeWhileAskedIsAskedAgain)
{
    struct Case {
        const char* name;
        bool removedFirst;                             // the file went before the save (else: other bytes)
        std::function<void(const fs::path&)> whileAsked; // what another program does while the user is asked
        std::optional<DiskChange> askedAgain;
    };
    const std::string theirs = std::string(kOld.size(), 't');
    const Case cases[] = {
        {"ChangedThenNothing", false, [](const fs::path&) {}, std::nullopt},
        {"ChangedThenTouched", false, [](const fs::path& p) { shift_time(p, 3); }, std::nullopt},
        {"ChangedAgainAtTheSameSizeAndTime", false,
         [](const fs::path& p) {
             struct stat st {};
             ASSERT_EQ(::stat(p.c_str(), &st), 0);
             write_file(p, std::string(kOld.size(), 'u'));
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         },
         DiskChange::Changed},
        {"ChangedThenRemoved", false, [](const fs::path& p) { fs::remove(p); }, DiskChange::Removed},
        {"RemovedThenNothing", true, [](const fs::path&) {}, std::nullopt},
        {"RemovedThenMadeAgain", true, [](const fs::path& p) { write_file(p, "new\n"); }, DiskChange::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "model.fun";
        write_file(p, kOld);
        const FileVersion known = file_version(p);
        if (c.removedFirst) fs::remove(p);
        else write_file(p, theirs);
        std::vector<DiskChange> asked;
        std::optional<std::string> told;
        const DocumentSave s = save_document(p, kOurs, known, kOld, [&](DiskChange change) {
            asked.push_back(change);
            if (asked.size() > 1) return ChangedFileAnswer::LeaveUnsaved;
            c.whileAsked(p);
            told = read_file(p);
            return ChangedFileAnswer::WriteOver;
        });
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0], c.removedFirst ? DiskChange::Removed : DiskChange::Changed);
        if (c.askedAgain) {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1], *c.askedAgain);
            EXPECT_EQ(s.outcome, DocumentSave::Outcome::NotSaved);
            EXPECT_EQ(read_file(p), told); // as the other program left it
            EXPECT_EQ(s.version, known);
        } else {
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_EQ(s.outcome, DocumentSave::Outcome::Saved);
            EXPECT_EQ(read_file(p), kOurs);
        }
        fs::remove(p);
    }
}

} // namespace
} // namespace tarvona::editor
