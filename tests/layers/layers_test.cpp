// The layers of the system: the libraries as CMake links them form a graph
// without cycles, every #include of a library's folder names only folders
// whose libraries it links (directly or through others), and the table of
// docs/notes/architecture.md says what CMake links. The graph comes from the
// build itself (layers.txt, written when CMake configures).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ROOT = TARVONA_SOURCE_DIR;

struct Library {
    std::string folder;
    std::vector<std::string> links; // libraries of the system linked directly
};

// target -> library, from "<target> <folder>: <target>..." lines.
std::map<std::string, Library> read_graph()
{
    std::map<std::string, Library> g;
    std::ifstream in(TARVONA_LAYERS_FILE);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream head(line.substr(0, colon)), deps(line.substr(colon + 1));
        std::string target, folder, d;
        head >> target >> folder;
        Library& lib = g[target];
        lib.folder = folder;
        while (deps >> d) lib.links.push_back(d);
    }
    return g;
}

// The folders whose libraries the folder's libraries link directly, itself left out.
std::map<std::string, std::set<std::string>> folder_links(const std::map<std::string, Library>& g)
{
    std::map<std::string, std::set<std::string>> r;
    for (const auto& [target, lib] : g) {
        auto& s = r[lib.folder];
        for (const auto& d : lib.links)
            if (g.at(d).folder != lib.folder) s.insert(g.at(d).folder);
    }
    return r;
}

TEST(Layers, TheBuildNamesEveryLibrary)
{
    const auto g = read_graph();
    ASSERT_FALSE(g.empty()) << "no graph in " << TARVONA_LAYERS_FILE;
    for (const char* t : {"runtime", "lumek", "solvers", "integrators", "fitting", "mol", "ristal", "velmor"})
        EXPECT_TRUE(g.count(t)) << t;
}

TEST(Layers, NoLibraryDependsOnItselfThroughOthers)
{
    const auto g = read_graph();
    std::map<std::string, int> state; // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& t) {
        state[t] = 1;
        path.push_back(t);
        for (const auto& d : g.at(t).links) {
            if (state[d] == 1) {
                std::string cycle;
                for (auto it = std::find(path.begin(), path.end(), d); it != path.end(); ++it) cycle += *it + " -> ";
                ADD_FAILURE() << "a cycle of libraries: " << cycle << d;
            } else if (state[d] == 0) {
                visit(d);
            }
        }
        path.pop_back();
        state[t] = 2;
    };
    for (const auto& [t, lib] : g)
        if (state[t] == 0) visit(t);
}

TEST(Layers, IncludesGoDownTheLayersOnly)
{
    const auto g = read_graph();
    const auto links = folder_links(g);
    // What each folder may include: itself and every folder below it.
    std::map<std::string, std::set<std::string>> below;
    std::function<const std::set<std::string>&(const std::string&)> reach = [&](const std::string& f)
        -> const std::set<std::string>& {
        if (auto it = below.find(f); it != below.end()) return it->second;
        below[f] = {f}; // a cycle (reported above) ends here
        std::set<std::string> s{f};
        for (const auto& d : links.at(f)) {
            const auto& r = reach(d);
            s.insert(r.begin(), r.end());
        }
        return below[f] = s;
    };
    const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/)");
    for (const auto& [folder, direct] : links) {
        const auto& allowed = reach(folder);
        for (const auto& entry : fs::recursive_directory_iterator(ROOT / folder)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                std::smatch m;
                if (std::regex_search(line, m, include) && !allowed.count(m[1]))
                    ADD_FAILURE() << fs::relative(entry.path(), ROOT).string() << ":" << n << " includes "
                                  << m[1] << "/, which " << folder
                                  << "/ does not link: a layer above it or beside it";
            }
        }
    }
}

// The table of docs/notes/architecture.md: a row per folder, its first cell
// the folder (`ristal/`), its last cell the folders it links (`fitting/` ...).
TEST(Layers, TheArchitectureNoteSaysWhatTheBuildLinks)
{
    const auto links = folder_links(read_graph());
    std::ifstream in(ROOT / "docs" / "notes" / "architecture.md");
    ASSERT_TRUE(in) << "docs/notes/architecture.md is missing";
    const std::regex row(R"(^\|\s*`([a-z_]+)/`\s*\|.*\|([^|]*)\|\s*$)");
    const std::regex folder(R"(`([a-z_]+)/`)");
    std::map<std::string, std::set<std::string>> documented;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row) || !links.count(m[1])) continue;
        const std::string cell = m[2];
        std::set<std::string>& s = documented[m[1]];
        for (std::sregex_iterator it(cell.begin(), cell.end(), folder), end; it != end; ++it) s.insert((*it)[1]);
    }
    for (const auto& [f, linked] : links) {
        ASSERT_TRUE(documented.count(f)) << "docs/notes/architecture.md has no row for " << f << "/";
        EXPECT_EQ(documented[f], linked) << "the row of " << f << "/ in docs/notes/architecture.md";
    }
}

} // namespace
