// What the tests of both fitting programs hold the list of the files a run
// writes anew to: the files that a real run of the program leaves in a
// folder that held only its inputs. A name the list has and the run does
// not write is an earlier run's file that the run removes for nothing; a
// name the run writes and the list lacks is an earlier file that could
// pass for this run's.
#pragma once

#include "tests/support/files.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvona::test_support {

// Every name in dir (hidden ones too: a temporary left behind shows).
inline std::set<std::string> names_in(const TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// The names a run added to dir: those in it now but not in `before`,
// without the history `history` (which the run opens apart from the list).
inline std::set<std::string> names_added(const TempDir& dir, const std::set<std::string>& before,
                                         const std::string& history)
{
    std::set<std::string> added;
    for (const std::string& name : names_in(dir))
        if (!before.count(name) && name != history) added.insert(name);
    return added;
}

// "" when `listed` holds each name of `written` once and no other; else a
// line for each name that stands in one of them only, or twice in the list.
inline std::string listed_against_written(const std::vector<std::string>& listed,
                                          const std::set<std::string>& written)
{
    std::map<std::string, int> times;
    for (const std::string& name : listed) ++times[name];
    std::string differences;
    for (const auto& [name, n] : times) {
        if (!written.count(name)) differences += "listed, not written: " + name + "\n";
        if (n > 1) differences += "listed " + std::to_string(n) + " times: " + name + "\n";
    }
    for (const std::string& name : written)
        if (!times.count(name)) differences += "written, not listed: " + name + "\n";
    return differences;
}

} // namespace tarvona::test_support
