/*
 * Plants files that resemble a run's own temporary and backup files, then checks after a run that
 * none was touched and that the run's stale temporaries were cleared. LookAlikeFiles must be built
 * before the run and asked changed() after it. It keeps a reference to the TempDir, which must
 * outlive it.
 */
#include "tests/support/look_alike_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>

namespace tarvona::test_support {

namespace {

// The contents of a file the user keeps: its own name, so that a swap shows.
std::string text_of(const std::string& name) { return "kept by the user: " + name + "\n"; }

} // namespace

LookAlikeFiles::LookAlikeFiles(const TempDir& dir, const std::string& base) : dir_(dir)
{
    const std::string b = "." + base;
    entries_ = {
        // Editors' backups and copies kept by hand.
        {b + ".res.before", Kind::file, ""},
        {b + ".his.backup", Kind::file, ""},
        {b + ".dat.orig12", Kind::file, ""},
        {b + ".txt.abc123", Kind::file, ""},
        {b + ".res.202401", Kind::file, ""},
        {b + ".res~", Kind::file, ""},
        {".#" + base + ".res", Kind::file, ""},
        {"#" + base + ".res#", Kind::file, ""},
        {b + ".res.swp", Kind::file, ""},
        // A file-sync tool's temporary file beside the file it copies.
        {b + ".res.AbC123", Kind::file, ""},
        // The run's mark, missed by a character.
        {b + ".res.tarvona-tmp-AbC12", Kind::file, ""},
        {b + ".res.tarvona-tmp-AbC1234", Kind::file, ""},
        {b + ".res.tarvona-tmp-Ab_123", Kind::file, ""},
        {b + ".res.tarvona-tmp-AbC123.bak", Kind::file, ""},
        {b + ".res.Tarvona-Tmp-AbC123", Kind::file, ""},
        {base + ".res.tarvona-tmp-AbC123", Kind::file, ""},
        {b + ".res.tarvona-old-AbC12", Kind::file, ""},
        {b + ".res.tarvona-Old-AbC123", Kind::file, ""},
        {b + ".res.tarvona-old-AbC123~", Kind::file, ""},
        {base + ".res.tarvona-old-AbC123", Kind::file, ""},
        // Second names of the user's files, the run's mark among them.
        {"keep.txt", Kind::file, ""},
        {"keep2.txt", Kind::file, ""},
        {b + ".r2.Hrd001", Kind::hard_link, "keep.txt"},
        {b + ".res.tarvona-tmp-Hrd002", Kind::hard_link, "keep2.txt"},
        {b + ".res.tarvona-tmp-Sym123", Kind::symbolic_link, "keep.txt"},
        {b + ".g1.tarvona-tmp-Dir123", Kind::directory, ""},
        {b + ".g2.tarvona-old-Dir123", Kind::directory, ""},
    };
    // Entries are made in list order, so keep.txt and keep2.txt exist before the hard links to
    // them. Any failure throws, such as a link or directory whose name already exists.
    for (const Entry& e : entries_) {
        const std::string path = dir.file(e.name);
        bool made = true;
        switch (e.kind) {
        case Kind::file: dir.write(e.name, text_of(e.name)); break;
        case Kind::hard_link: made = ::link(dir.file(e.target).c_str(), path.c_str()) == 0; break;
        case Kind::symbolic_link: made = ::symlink(e.target.c_str(), path.c_str()) == 0; break;
        case Kind::directory: made = ::mkdir(path.c_str(), 0755) == 0; break;
        }
        if (!made) throw std::runtime_error("cannot make " + path);
    }
}

std::string LookAlikeFiles::changed() const
{
    std::string report;
    for (const Entry& e : entries_) {
        struct stat st;
        // lstat examines a symbolic link itself rather than what it points at; a missing name is
        // reported and nothing more is checked for it.
        if (::lstat(dir_.file(e.name).c_str(), &st) != 0) {
            report += e.name + ": gone\n";
            continue;
        }
        const bool is_link = e.kind == Kind::symbolic_link;
        const bool is_dir = e.kind == Kind::directory;
        if (S_ISLNK(st.st_mode) != is_link || S_ISDIR(st.st_mode) != is_dir) {
            report += e.name + ": another kind of file\n";
            continue;
        }
        if (is_dir) continue;
        const std::string own = e.target.empty() ? e.name : e.target;
        // read follows links, so a link must show its target's text, and a name whose contents
        // were swapped for another's shows here.
        if (dir_.read(e.name) != text_of(own)) report += e.name + ": other contents\n";
        // keep.txt and keep2.txt have a second name each.
        const bool linked = e.kind == Kind::hard_link || e.name == "keep.txt" || e.name == "keep2.txt";
        // Each hard link and its target share one inode with two names, so removing the
        // .res.tarvona-tmp-Hrd002 name leaves keep2.txt reporting 1 links. A symbolic link's own
        // count is not checked.
        if (!is_link && st.st_nlink != (linked ? 2u : 1u))
            report += e.name + ": " + std::to_string(st.st_nlink) + " links\n";
    }
    return report;
}

std::vector<std::string> LookAlikeFiles::names() const
{
    std::vector<std::string> names;
    for (const Entry& e : entries_) names.push_back(e.name);
    return names;
}

std::string sweep_of_a_whole_run(const TempDir& dir, const std::string& base,
                                 const std::vector<std::string>& extensions,
                                 const std::function<std::string()>& run)
{
    const std::string left = "left behind\n";
    std::vector<std::string> stale;
    // With base "heat" and extension ".res", the planted file is ".heat.res.tarvona-tmp-k0K0k0",
    // which the run must remove.
    for (const std::string& ext : extensions) stale.push_back("." + base + ext + ".tarvona-tmp-k0K0k0");
    const std::vector<std::string> others = {"." + base + ".fun.tarvona-tmp-AbC123", ".other.res.tarvona-tmp-AbC123"};
    // These are written before the look-alikes are made, all with the same text, so a later read
    // shows any change.
    for (const auto& names : {stale, others})
        for (const std::string& name : names) dir.write(name, left);
    const LookAlikeFiles user_files(dir, base);
    const std::string failure = run();
    // A failed run skips every check below.
    if (!failure.empty()) return "the run failed:\n" + failure;
    std::string report;
    for (const std::string& name : stale)
        if (dir.exists(name)) report += name + ": a killed run's temporary file kept\n";
    for (const std::string& name : others)
        if (dir.read(name) != left) report += name + ": gone or changed\n";
    report += user_files.changed();
    std::set<std::string> expected(others.begin(), others.end());
    // keep.txt and keep2.txt stay out of this set, but only hidden names are checked below, so
    // they need no place in it.
    for (const std::string& name : user_files.names())
        if (name.starts_with(".")) expected.insert(name);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        // Any other hidden name in dir after the run is reported as left by the run, including a
        // planted stale name still present; visible files are not examined.
        if (name.starts_with(".") && !expected.count(name)) report += name + ": left by the run\n";
    }
    return report;
}

} // namespace tarvona::test_support
