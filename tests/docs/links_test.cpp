// The guides and notes point at each other, at examples and at pictures:
// every relative link of README.md and docs/ must name a file that exists
// and, with a #fragment into a Markdown file, one of its headings (as the
// anchor a Markdown viewer makes of it), so that a renamed file or heading
// cannot leave a reader at a dead end.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ROOT = TARVONA_SOURCE_DIR;

std::vector<std::string> lines_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool is_fence(const std::string& line)
{
    const auto first = line.find_first_not_of(' ');
    return first != std::string::npos && line.compare(first, 3, "```") == 0;
}

// The anchor of a heading: lower case, blanks to hyphens, punctuation
// dropped (letters, digits, hyphens and underscores stay); a repeated
// heading gets -1, -2, ...
std::string slug(const std::string& heading)
{
    std::string s;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) s += static_cast<char>(std::tolower(c));
        else if (c == ' ') s += '-';
    }
    return s;
}

std::set<std::string> anchors_of(const fs::path& p)
{
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool fenced = false;
    for (const std::string& line : lines_of(p)) {
        if (is_fence(line)) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        const auto text = line.find_first_not_of('#');
        if (text == std::string::npos || line[text] != ' ' || text > 6) continue;
        std::string a = slug(line.substr(text + 1));
        const int n = seen[a]++;
        if (n > 0) a += "-" + std::to_string(n);
        anchors.insert(a);
    }
    return anchors;
}

struct Link {
    fs::path file;
    int line;
    std::string target;
};

std::vector<Link> links_of(const fs::path& p)
{
    std::vector<Link> links;
    bool fenced = false;
    const auto lines = lines_of(p);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (is_fence(line)) fenced = !fenced;
        if (fenced) continue;
        for (auto at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
            const auto end = line.find(')', at + 2);
            if (end == std::string::npos) break;
            const std::string target = line.substr(at + 2, end - at - 2);
            if (target.empty() || target.find(' ') != std::string::npos || target.find("://") != std::string::npos ||
                target.rfind("mailto:", 0) == 0)
                continue;
            links.push_back({p, static_cast<int>(n + 1), target});
        }
    }
    return links;
}

std::vector<fs::path> documents()
{
    std::vector<fs::path> docs{ROOT / "README.md"};
    for (const auto& e : fs::recursive_directory_iterator(ROOT / "docs"))
        if (e.is_regular_file() && e.path().extension() == ".md") docs.push_back(e.path());
    return docs;
}

TEST(DocumentLinks, EveryRelativeLinkReachesItsFileAndHeading)
{
    std::map<fs::path, std::set<std::string>> anchors;
    std::string dead;
    int checked = 0;
    for (const fs::path& doc : documents()) {
        for (const Link& l : links_of(doc)) {
            ++checked;
            const auto hash = l.target.find('#');
            const std::string file = l.target.substr(0, hash);
            const fs::path target = file.empty() ? doc : fs::weakly_canonical(doc.parent_path() / file);
            const std::string where =
                fs::relative(doc, ROOT).string() + ":" + std::to_string(l.line) + ": (" + l.target + ") ";
            if (!fs::exists(target)) {
                dead += "\n  " + where + "names no file";
                continue;
            }
            if (hash == std::string::npos) continue;
            if (target.extension() != ".md") {
                dead += "\n  " + where + "has a fragment into a file that is not Markdown";
                continue;
            }
            if (!anchors.count(target)) anchors[target] = anchors_of(target);
            if (!anchors[target].count(l.target.substr(hash + 1)))
                dead += "\n  " + where + "names no heading of " + fs::relative(target, ROOT).string();
        }
    }
    EXPECT_TRUE(dead.empty()) << "Links of README.md and docs/ that lead nowhere:" << dead;
    // The documents link to each other in many places: a scan that finds
    // few links has stopped reading them.
    EXPECT_GE(checked, 100);
}

TEST(DocumentLinks, AnchorsFollowTheHeadings)
{
    EXPECT_EQ(slug("The result file `<name>.res`"), "the-result-file-nameres");
    EXPECT_EQ(slug("`RESSIZ`, the second optimisation tolerance"), "ressiz-the-second-optimisation-tolerance");
    EXPECT_EQ(slug("Model-language error codes"), "model-language-error-codes");
}

} // namespace
