// The Editor's rules without windows: byte-exact text, saving, document
// kinds, build commands, filters, histories, the placement of the dialog
// and of the main window.
#include "editor/document_rules.hpp"
#include "editor/save_file.hpp"
#include "editor/text_file.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <pthread.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvona::editor;

namespace {

std::string round_trip(const std::string& bytes)
{
    const TextLines t = decode_text(bytes);
    const EncodedText e = encode_text(t.lines, t.ends, t.dominant);
    EXPECT_TRUE(e.ok);
    return e.bytes;
}

TEST(TextFile, EveryByteAndLineEndSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string cases[] = {
        "",
        "\n",
        "a",
        "a\r\nb\r\n",
        "a\nb\rc\r\nd",
        "\r\r\n\n\r",
        all,
        all + "\r\n" + all + "\n",
    };
    for (const std::string& c : cases) EXPECT_EQ(round_trip(c), c);
    // Each byte is one character, and the map is one to one.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(unicode_to_cp1252(cp1252_to_unicode(static_cast<unsigned char>(b))), b);
    EXPECT_EQ(cp1252_to_unicode(0x80), u'\u20AC');
    EXPECT_EQ(cp1252_to_unicode(0xE4), u'\u00E4');
    EXPECT_EQ(cp1252_to_unicode(0x81), u'\u0081');
}

TEST(TextFile, LinesEndsAndTheUsualEnd)
{
    const TextLines t = decode_text("a\r\nb\r\nc\nd");
    ASSERT_EQ(t.lines.size(), 4u);
    EXPECT_EQ(t.lines[3], u"d");
    EXPECT_EQ(t.ends, (std::vector<LineEnd>{LineEnd::CRLF, LineEnd::CRLF, LineEnd::LF, LineEnd::None}));
    EXPECT_EQ(t.dominant, LineEnd::CRLF);
    EXPECT_EQ(decode_text("x").dominant, LineEnd::LF);
    EXPECT_EQ(decode_text("x\ry\r").dominant, LineEnd::CR);
    EXPECT_EQ(decode_text("a\nb\r\nc").dominant, LineEnd::CRLF); // a tie
    // A new line without an end of its own takes the usual one.
    const EncodedText e = encode_text({u"a", u"b", u"c"}, {LineEnd::CR}, LineEnd::CRLF);
    EXPECT_EQ(e.bytes, "a\rb\r\nc");
}

TEST(TextFile, ACharacterWithoutACodeIsReportedNotDropped)
{
    const EncodedText e = encode_text({u"ok", u"x\u2192y"}, {LineEnd::LF, LineEnd::None}, LineEnd::LF);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.badLine, 1);
    EXPECT_EQ(e.badColumn, 1);
    EXPECT_TRUE(e.bytes.empty());
    EXPECT_EQ(e.badText, u"\u2192");
    EXPECT_TRUE(encode_text({u"\u20AC\u0178"}, {}, LineEnd::LF).ok);
    // A character outside the basic plane is named whole, not by half of
    // its pair of surrogates; half a pair stands alone.
    const EncodedText emoji = encode_text({u"y = \U0001F600;"}, {}, LineEnd::LF);
    EXPECT_EQ(emoji.badColumn, 4);
    EXPECT_EQ(emoji.badText, u"\U0001F600");
    EXPECT_EQ(encode_text({std::u16string{u'a', char16_t(0xD83D)}}, {}, LineEnd::LF).badText, std::u16string(1, char16_t(0xD83D)));
}

TEST(DocumentRules, KindByExtension)
{
    const std::pair<const char*, int> cases[] = {
        {"/w/model.for", kFortranModel}, {"/w/MODEL.FUN", kLumekModel}, {"run.his", kHistory},
        {"/w/notes.txt", kOtherFile},    {"/w/model", kOtherFile},      {"/w.for/model", kOtherFile},
        {"x.For", kFortranModel},        {"a.b.Fun", kLumekModel},      {".his", kHistory},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(document_kind(path), kind) << path;
    EXPECT_EQ(file_extension("/a.b/c.fun"), ".fun");
    EXPECT_EQ(file_extension("/a.b/c"), "");
}

TEST(DocumentRules, BuildCommandsStartTheirScriptWithSeparateArguments)
{
    struct Case {
        BuildCommand command;
        const char* path;
        const char* script;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {BuildCommand::LinkOde, "/w/MODEL.FOR", "LINKER.BAT", {"MODEL", "RIS"}},
        {BuildCommand::LinkPde, "/w/MODEL.FOR", "LINKER.BAT", {"MODEL", "PDE"}},
        {BuildCommand::Compile, "/w/A.FOR", "COMPILE.BAT", {"A"}},
        {BuildCommand::Parse, "/w/decay.fun", "PARSE.BAT", {"decay"}},
        // A name with a blank stays one argument; no shell splits it.
        {BuildCommand::Compile, "/w/my model; rm x.FOR", "COMPILE.BAT", {"my model; rm x"}},
        // Shorter than four characters: no base name.
        {BuildCommand::LinkOde, "/w/ABC", "LINKER.BAT", {"RIS"}},
        {BuildCommand::Compile, "/w/.FOR", "COMPILE.BAT", {}},
        {BuildCommand::Compile, "/w/\xC3\xA4\xC3\xB6.FOR", "COMPILE.BAT", {"\xC3\xA4\xC3\xB6"}},
    };
    for (const Case& c : cases) {
        const BuildStart s = build_start(c.command, c.path);
        EXPECT_EQ(s.script, c.script) << c.path;
        EXPECT_EQ(s.arguments, c.arguments) << c.path;
    }
    EXPECT_EQ(build_base_name("/w/\xC3\xA4" "bcde"), "\xC3\xA4");
}

TEST(DocumentRules, FileFiltersSplitIntoDescriptionsAndPatterns)
{
    const auto f = parse_file_filter("Tarvona files (*.FOR,*.FUN,*.HIS)|*.FOR;*.FUN;*.HIS|All files (*.*)|*.*");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].description, "Tarvona files (*.FOR,*.FUN,*.HIS)");
    EXPECT_EQ(f[0].patterns, (std::vector<std::string>{"*.FOR", "*.FUN", "*.HIS"}));
    EXPECT_EQ(f[1].patterns, (std::vector<std::string>{"*.*"}));
    EXPECT_TRUE(parse_file_filter("").empty());
}

TEST(DocumentRules, HistoryKeepsTheLatestFirstWithoutRepeats)
{
    std::vector<std::string> h;
    for (const char* t : {"a", "b", "c", "d", "e"}) add_to_history(h, t);
    EXPECT_EQ(h, (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    add_to_history(h, "a"); // fifth moves to the top
    EXPECT_EQ(h, (std::vector<std::string>{"a", "e", "d", "c", "b"}));
    add_to_history(h, "");
    EXPECT_EQ(h.size(), 5u);
}

TEST(DocumentRules, MulDivRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(mul_div(300, 2, 3), 200);
    EXPECT_EQ(mul_div(301, 2, 3), 201); // 200.67
    EXPECT_EQ(mul_div(302, 2, 3), 201); // 201.33
    EXPECT_EQ(mul_div(5, 1, 2), 3);
    EXPECT_EQ(mul_div(-5, 1, 2), -3);
    EXPECT_EQ(mul_div(7, 1, 0), -1);
}

TEST(DocumentRules, ConfirmationGoesBelowTheLineOrAboveItInTheLowerThird)
{
    const ScreenRect editor{100, 200, 700, 500}; // 600 x 300; lower third below y = 400
    const int w = 300, h = 100;
    // A match near the top: 4 pixels below its line, at its x.
    EXPECT_EQ(place_confirmation(editor, 150, 210, 225, w, h), (ScreenPoint{150, 229}));
    // At y2 = 400 the line is not yet in the lower third; one pixel lower it is.
    EXPECT_EQ(place_confirmation(editor, 150, 385, 400, w, h).y, 404);
    EXPECT_EQ(place_confirmation(editor, 150, 386, 401, w, h), (ScreenPoint{150, 386 - h - 4}));
    // Too far right: the dialog ends at the editor's right edge.
    EXPECT_EQ(place_confirmation(editor, 500, 210, 225, w, h).x, 700 - w);
    // Wider than the editor: centred over it, the half truncated.
    EXPECT_EQ(place_confirmation(editor, 500, 210, 225, 601, h).x, 100);
    EXPECT_EQ(place_confirmation(editor, 500, 210, 225, 603, h).x, 99);
}

TEST(DocumentRules, TiledWindowsFillTheArea)
{
    const ScreenRect area{0, 0, 400, 301};
    const auto h = tile_rectangles(area, 3, true);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].top, 0);
    EXPECT_EQ(h[2].bottom, 301);
    EXPECT_EQ(h[1].top, h[0].bottom);
    EXPECT_EQ(h[1].width(), 400);
    const auto v = tile_rectangles(area, 2, false);
    EXPECT_EQ(v[0].right, 200);
    EXPECT_EQ(v[1].left, 200);
    EXPECT_EQ(v[1].height(), 301);
    EXPECT_TRUE(tile_rectangles(area, 0, true).empty());
}

TEST(DocumentRules, AWindowOffEveryScreenComesBackOntoOne)
{
    // Two screens side by side, the second lower.
    const std::vector<ScreenRect> screens = {{0, 0, 1920, 1080}, {1920, 200, 3200, 1224}};
    struct Case {
        ScreenRect stored, opened;
    };
    const Case cases[] = {
        {{100, 100, 900, 700}, {100, 100, 900, 700}},         // on the first
        {{2000, 300, 2800, 900}, {2000, 300, 2800, 900}},     // on the second
        {{1800, 100, 2600, 700}, {1800, 100, 2600, 700}},     // title bar across the first
        {{1900, 100, 2700, 700}, {1920, 200, 2720, 800}},     // title bar only above the second
        {{100, -37, 900, 563}, {100, 0, 900, 600}},           // drifted above the top
        {{-5000, 40, -4200, 640}, {0, 40, 800, 640}},         // far off: the first screen
        {{3100, 150, 3900, 750}, {2400, 200, 3200, 800}},     // above the second, beside it
        {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}},             // larger, title bar on screen
        {{-3000, -100, 1000, 2900}, {0, 0, 1920, 1080}},      // off, and larger: fitted
    };
    for (const Case& c : cases) {
        const ScreenRect r = place_on_screen(c.stored, screens);
        EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom),
                  std::tie(c.opened.left, c.opened.top, c.opened.right, c.opened.bottom))
            << c.stored.left << ", " << c.stored.top;
    }
    const ScreenRect w{-100, -100, 0, 0};
    const ScreenRect r = place_on_screen(w, {});
    EXPECT_EQ(r.left, -100); // no screen known: as stored
}

// A saved file replaces the old one whole and stays what it was: its
// permissions, a link to it a link; what cannot be saved says why.
TEST(SaveFile, ReplacesTheFileWholeAndKeepsWhatItWas)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("editor-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string model = (dir / "model.fun").string();
    ASSERT_TRUE(save_whole_file(model, "first\n").ok);
    EXPECT_EQ(read(model), "first\n");
    ::chmod(model.c_str(), 0640);
    ASSERT_TRUE(save_whole_file(model, "second\r\n").ok);
    EXPECT_EQ(read(model), "second\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(model.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::filesystem::path link = dir / "sub" / "link.fun";
    std::filesystem::create_symlink(dir / "model.fun", link);
    ASSERT_TRUE(save_whole_file(link.string(), "third").ok);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read(model), "third");

    const SaveResult onDirectory = save_whole_file((dir / "sub").string(), "x");
    EXPECT_FALSE(onDirectory.ok);
    EXPECT_EQ(onDirectory.reason, "Is a directory");
    const SaveResult nowhere = save_whole_file((dir / "missing" / "m.fun").string(), "x");
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(nowhere.reason, "No such file or directory");
    // No file of the saves is left beside the ones saved.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.fun", "model.fun", "sub"}));
    std::filesystem::remove_all(dir);
}

// A directory that takes no new file: read-only for a user, immutable for
// root (where the file system allows). False when neither can be made.
bool refuse_new_files(const std::filesystem::path& dir, bool on);

// A symbolic link whose file went (or never was) stays a link: the file is
// made where the link names it, through a chain of links and relative to
// each link's folder. Where that cannot be (no such folder, a loop, a folder
// that takes no new file) the save says why and nothing changes.
TEST(SaveFile, ALinkWhoseFileWentStaysALink)
{
    namespace fs = std::filesystem;
    struct Link {
        const char* name;
        const char* to; // "@" stands for the scratch folder
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
        const char* saved;         // the link the document names
        const char* made;          // the file that gets the bytes, or null
        const char* reason;        // why it cannot, where it cannot (null: any reason)
        bool refuseNewFiles = false; // folder "d" takes no new file
    };
    const Case cases[] = {
        {"InTheSameFolder", {{"link.fun", "model.fun"}}, "link.fun", "model.fun", nullptr},
        {"ByItsFullName", {{"link.fun", "@/d/model.fun"}}, "link.fun", "d/model.fun", nullptr},
        {"RelativeToTheLinksFolder", {{"sub/link.fun", "../d/model.fun"}}, "sub/link.fun", "d/model.fun", nullptr},
        {"ThroughAChain", {{"a.fun", "sub/b.fun"}, {"sub/b.fun", "../d/model.fun"}}, "a.fun", "d/model.fun", nullptr},
        {"InAFolderThatIsNotThere", {{"link.fun", "gone/model.fun"}}, "link.fun", nullptr, "No such file or directory"},
        {"InALoop", {{"a.fun", "b.fun"}, {"b.fun", "a.fun"}}, "a.fun", nullptr, "Too many levels of symbolic links"},
        {"InAFolderThatTakesNoNewFile", {{"link.fun", "d/model.fun"}}, "link.fun", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarvona::test_support::TempDir dir;
        const fs::path root = dir.path();
        fs::create_directories(root / "d");
        fs::create_directories(root / "sub");
        for (const Link& l : c.links) {
            std::string to = l.to;
            if (to.front() == '@') to = root.string() + to.substr(1);
            fs::create_symlink(to, root / l.name);
        }
        if (c.refuseNewFiles && !refuse_new_files(root / "d", true)) continue; // nothing here can refuse
        const SaveResult s = save_whole_file((root / c.saved).string(), "new\r\n");
        if (c.refuseNewFiles) refuse_new_files(root / "d", false);
        EXPECT_EQ(s.ok, c.made != nullptr) << s.reason;
        if (c.reason) {
            EXPECT_EQ(s.reason, c.reason);
        }
        // The links as they were; the file made, and no other.
        for (const Link& l : c.links) {
            EXPECT_TRUE(fs::is_symlink(root / l.name)) << l.name;
            if (l.to[0] != '@') {
                EXPECT_EQ(fs::read_symlink(root / l.name), l.to);
            }
        }
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (fs::is_regular_file(e.symlink_status())) files.push_back(fs::relative(e.path(), root).string());
        EXPECT_EQ(files, c.made ? std::vector<std::string>{c.made} : std::vector<std::string>{});
        if (c.made) {
            EXPECT_EQ(dir.read(c.made), "new\r\n");
        }
    }
}

bool refuse_new_files(const std::filesystem::path& dir, bool on)
{
    if (::geteuid() != 0) return ::chmod(dir.c_str(), on ? 0555 : 0755) == 0;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// In a directory that takes no new file the save writes over the old file:
// a disk that fills half-way (here a file-size limit) must not leave it cut
// or half replaced.
TEST(SaveFile, WrittenInPlaceAFullDiskLeavesTheOldFile)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("editor-in-place-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string model = (dir / "model.fun").string();
    const std::string old(5000, 'o');
    ASSERT_TRUE(save_whole_file(model, old).ok);
    auto read = [&model] {
        std::ifstream in(model, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (!refuse_new_files(dir, true)) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no directory here can refuse new files";
    }
    rlimit usual {};
    ::getrlimit(RLIMIT_FSIZE, &usual);
    rlimit small = usual;
    small.rlim_cur = 8192;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const SaveResult tooLarge = save_whole_file(model, std::string(20000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &usual);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(tooLarge.ok);
    EXPECT_EQ(tooLarge.reason, "File too large");
    const std::string after = read();
    EXPECT_TRUE(after == old) << "the old file is now " << after.size() << " bytes, starting " << after.substr(0, 8);
    // What fits is written whole, longer or shorter than before.
    ASSERT_TRUE(save_whole_file(model, std::string(6000, 'l')).ok);
    EXPECT_EQ(read(), std::string(6000, 'l'));
    ASSERT_TRUE(save_whole_file(model, "short\n").ok);
    EXPECT_EQ(read(), "short\n");
    ASSERT_TRUE(save_whole_file(model, "").ok);
    EXPECT_EQ(read(), "");
    refuse_new_files(dir, false);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

// A save beyond the file-size limit of the process (ulimit -f) fails with
// "File too large" instead of ending the program: SIGXFSZ keeps its default
// disposition, which would end it. The old file stays, no temporary is left
// beside it, and the thread's signal mask is as it was. In a child process,
// which the signal would end: written anew beside the file, and in place
// (in a directory that takes no new file).
TEST(SaveFile, BeyondTheFileSizeLimitTheSaveFailsAndTheProgramGoesOn)
{
    using tarvona::test_support::TempDir;
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "written anew");
        const TempDir dir;
        const std::string model = dir.file("model.fun");
        const std::string old(5000, 'o');
        ASSERT_TRUE(save_whole_file(model, old).ok);
        if (inPlace && !refuse_new_files(dir.path(), true)) continue; // no directory here can refuse new files
        const auto run = tarvona::test_support::run_function_in_child(dir, [&model] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
            const SaveResult s = save_whole_file(model, std::string(20000, 'n'));
            sigset_t blocked, pending;
            ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
            ::sigpending(&pending);
            std::printf("%s: %s; held %d, pending %d\n", s.ok ? "saved" : "failed", s.reason.c_str(),
                        sigismember(&blocked, SIGXFSZ), sigismember(&pending, SIGXFSZ));
            std::fflush(stdout);
            _exit(0);
        });
        refuse_new_files(dir.path(), false);
        EXPECT_EQ(run.status, 0) << "the save ended the process (by a signal when -1)";
        EXPECT_EQ(run.console, "failed: File too large; held 0, pending 0\n");
        std::ifstream in(model, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == old) << "the old file changed";
        EXPECT_EQ(dir.regular_files(), 1) << "a temporary was left";
    }
}

} // namespace
