// Files that a user or another tool keeps beside a run's files under names
// like those of the run's own temporary files: editors' backups, a sync
// tool's ".<name>.XXXXXX", a second name of a file, a link, a directory,
// names that miss the run's mark by a character. No run may remove or
// change any of them.
#pragma once

#include "tests/support/files.hpp"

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

} // namespace tarvona::test_support
