// Files that a user or another tool keeps beside a run's files under names
// like those of the run's own temporary files: editors' backups, a sync
// tool's ".<name>.XXXXXX", a second name of a file, a link, a directory,
// names that miss the run's mark by a character. No run may remove or
// change any of them.
#pragma once

#include "tests/support/files.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvona::test_support {

class LookAlikeFiles {
public:
    // Makes them in dir, for the files of the base name `base`.
    LookAlikeFiles(const TempDir& dir, const std::string& base);
    // One line for each that is not as it was made (gone, other contents,
    // another number of links, another kind); empty when all stand.
    std::string changed() const;
    // Their names, and those of the files they are second names of.
    std::vector<std::string> names() const;

private:
    enum class Kind { file, hard_link, symbolic_link, directory };
    struct Entry {
        std::string name;
        Kind kind;
        std::string target; // of a link: the name it is another name of
    };
    const TempDir& dir_;
    std::vector<Entry> entries_;
};

// A whole run of a program over temporary files of the base name `base` as
// killed runs leave them (one for each of `extensions`, files the run
// writes), marked ones of its model file `<base>.fun` (an input) and of
// another base name, and the look-alikes above. `run` runs the program in
// dir and gives its console, "" when it ended well. What went wrong ("" when
// nothing): a killed run's temporary file kept, another file removed or
// changed, or a hidden file of the run's own left behind.
std::string sweep_of_a_whole_run(const TempDir& dir, const std::string& base,
                                 const std::vector<std::string>& extensions,
                                 const std::function<std::string()>& run);

} // namespace tarvona::test_support
