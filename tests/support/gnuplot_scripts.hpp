// What a gnuplot script of a run plots, read as gnuplot reads it: the data
// file of every element of every plot and splot command, so that a test can
// hold each name to the files the run wrote.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace tarvona::test_support {

// An element of a plot or splot command: its data file and the columns
// of its `using` (none: gnuplot's default).
struct PlottedElement {
    std::string file;
    bool splot = false;
    std::vector<int> columns;
};

struct PlottedFiles {
    std::vector<std::string> names; // every data file plotted, in script order
    std::vector<PlottedElement> elements;
    int commands = 0;               // plot and splot commands
    std::string errors;             // what the reader could not take as a plotted file
};

// The columns of its file that an element draws: those of its `using`, or
// gnuplot's default for a file (plot 1:2, splot 1:2:3).
inline std::vector<int> columns_drawn(const PlottedElement& e)
{
    if (!e.columns.empty()) return e.columns;
    return e.splot ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 2};
}

namespace gnuplot_detail {

// The string that starts at text[at] (a quote), its end past the closing
// quote in `end`. Between double quotes a backslash escapes " and \ (other
// escapes are none our scripts write); between single quotes a doubled
// quote stands for one.
inline bool read_string(const std::string& text, std::size_t at, std::string& value, std::size_t& end,
                        std::string& errors)
{
    const char quote = text[at];
    value.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '"' && c == '\\') {
            if (i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                value += text[++i];
                continue;
            }
            errors += "escape gnuplot would read otherwise: " + text + "\n";
            return false;
        }
        if (c == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                value += text[++i];
                continue;
            }
            end = i + 1;
            return true;
        }
        value += c;
    }
    errors += "string without its end: " + text + "\n";
    return false;
}

// The commands of one logical line: split at semicolons outside strings,
// up to a # outside strings (a comment).
inline std::vector<std::string> commands_of(const std::string& line, std::string& errors)
{
    std::vector<std::string> commands(1);
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '#') break;
        if (c == ';') {
            commands.emplace_back();
            ++i;
        } else if (c == '"' || c == '\'') {
            std::string value;
            std::size_t end = 0;
            if (!read_string(line, i, value, end, errors)) return {};
            commands.back() += line.substr(i, end - i);
            i = end;
        } else {
            commands.back() += c;
            ++i;
        }
    }
    return commands;
}

} // namespace gnuplot_detail

// A line that ends in a backslash goes on on the next one (a comment too).
inline std::vector<std::string> logical_lines(const std::string& script)
{
    std::vector<std::string> lines;
    std::string current;
    bool continued = false;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!continued) current.clear();
        continued = !line.empty() && line.back() == '\\';
        if (continued) line.pop_back();
        current += line;
        if (!continued) lines.push_back(current);
    }
    if (continued) lines.push_back(current);
    return lines;
}

// The data files of the plot and splot commands: each element of a command
// (up to a comma outside strings) must begin with its file as a string; an
// element that does not (a function, a range, the empty name that repeats
// the previous file) is an error, since the scripts of the runs plot files
// only.
inline PlottedFiles files_plotted(const std::string& script)
{
    using namespace gnuplot_detail;
    PlottedFiles plotted;
    for (const std::string& line : logical_lines(script)) {
        for (const std::string& command : commands_of(line, plotted.errors)) {
            std::size_t i = command.find_first_not_of(' ');
            if (i == std::string::npos) continue;
            const std::size_t word_end = command.find_first_of(" \"'", i);
            const std::string word =
                command.substr(i, word_end == std::string::npos ? std::string::npos : word_end - i);
            if (word != "plot" && word != "splot") continue;
            ++plotted.commands;
            i += word.size();
            for (;;) {
                i = command.find_first_not_of(' ', i);
                if (i == std::string::npos || (command[i] != '"' && command[i] != '\'')) {
                    plotted.errors += "element that is no file: " + command + "\n";
                    break;
                }
                std::string name;
                std::size_t end = 0;
                if (!read_string(command, i, name, end, plotted.errors)) break;
                if (name.empty()) plotted.errors += "the previous file again: " + command + "\n";
                else plotted.names.push_back(name);
                PlottedElement element{name, word == "splot", {}};
                // The rest of the element (columns, title, style) up to a comma outside strings.
                std::string rest;
                i = end;
                while (i < command.size() && command[i] != ',') {
                    if (command[i] == '"' || command[i] == '\'') {
                        std::string skipped;
                        if (!read_string(command, i, skipped, end, plotted.errors)) return plotted;
                        rest += ' ';
                        i = end;
                    } else {
                        rest += command[i++];
                    }
                }
                if (const std::size_t u = (" " + rest + " ").find(" using "); u != std::string::npos) {
                    std::size_t k = rest.find_first_not_of(' ', u + 5);
                    while (k != std::string::npos && k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k]))) {
                        std::size_t digits = 0;
                        element.columns.push_back(std::stoi(rest.substr(k), &digits));
                        k += digits;
                        if (k < rest.size() && rest[k] == ':') ++k;
                        else break;
                    }
                }
                if (!name.empty()) plotted.elements.push_back(element);
                if (i >= command.size()) break;
                ++i;
            }
        }
    }
    return plotted;
}

// How many pictures a LaTeX report inputs.
inline int pictures_input(const std::string& tex)
{
    int n = 0;
    for (std::size_t at = tex.find("\\input{"); at != std::string::npos; at = tex.find("\\input{", at + 1)) ++n;
    return n;
}

} // namespace tarvona::test_support
