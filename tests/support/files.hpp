// What the tests of several folders share about files: fresh temporary
// directories, whole files of the run or of the source tree, and the lines
// and numbers of a text.
#pragma once

#include <string>
#include <vector>

namespace tarvona::test_support {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at
// the end of scope, together with <path>.out, where the runs of
// run_program_in and run_function_in_child leave their console.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // How many plain files the directory holds (a temporary left behind counts).
    int regular_files() const;

private:
    std::string path_;
};

// Makes `path` the working directory until the end of scope, then
// restores the previous one.
class InDirectory {
public:
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string previous_;
};

// A TempDir that is the working directory while it lives; the previous
// working directory is restored before the directory is removed.
class WorkingDir : public TempDir {
public:
    WorkingDir() : here_(path()) {}

private:
    InDirectory here_;
};

// The whole of a file as it stands (empty when there is none).
std::string read_file(const std::string& path);
// A file of the source tree, by its path from the root (examples/heat/heat.fun).
std::string source_file(const std::string& path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// How often `what` stands in a text (overlapping places count).
int count_of(const std::string& text, const std::string& what);
// The numbers of a line in free format, up to the first that is not one.
std::vector<double> numbers(const std::string& line);

#ifdef TARVONA_TEST_DIR
// A file under golden/ of the test folder that is built.
inline std::string golden(const std::string& name)
{
    return read_file(std::string(TARVONA_TEST_DIR) + "/golden/" + name);
}
#endif

} // namespace tarvona::test_support
