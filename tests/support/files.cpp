/*
 * Makes self-removing temporary directories and scoped working-directory changes for tests, and
 * reads and splits text. TempDir's write, read and exists resolve names through file(), so they
 * act inside the directory it created.
 */
#include "tests/support/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvona::test_support {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the XXXXXX in place and
    // creates the directory.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvona_test_XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing; a missing .out file is simply
    // skipped.
    std::filesystem::remove_all(path_, ec);
    std::filesystem::remove(path_ + ".out", ec);
}

// previous_ is taken in the initializer list, before the body changes directory.
InDirectory::InDirectory(const std::string& path) : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

InDirectory::~InDirectory()
{
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const
{
    std::ofstream(file(name), std::ios::binary) << text;
}

std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

int TempDir::regular_files() const
{
    int files = 0;
    // Each entry adds its bool as 0 or 1; names starting with a dot are listed too.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) files += entry.is_regular_file();
    return files;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string source_file(const std::string& path) { return read_file(std::string(TARVONA_SOURCE_DIR) + "/" + path); }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    // Searching again from p + 1 lets matches overlap: "aa" occurs twice in "aaa".
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::vector<double> numbers(const std::string& line)
{
    std::vector<double> v;
    std::istringstream in(line);
    // Extraction stops at the first token that does not parse, so "1 2 x 3" gives {1, 2}.
    for (double x; in >> x;) v.push_back(x);
    return v;
}

} // namespace tarvona::test_support
