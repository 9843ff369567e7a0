// The model-language compiler: preprocessor, character reader, lexer, LALR
// parser and compile entry, with the static state they share during one
// compilation. Programs call only SYMINP (declared in lumek.hpp); the rest is
// here for the actions and for tests.
#pragma once

#include <cstddef>

namespace tarvona {

// Fixed columns of a model-text line: label field 1-5 (column 1 also marks
// comments "C"/"c" and block headers "*"), continuation column 6, text 7-128.
constexpr int kLabelLength = 5;
constexpr int kTextLength = 122;
constexpr int kModelLineLength = 128;
constexpr int kNameLength = 20;   // significant characters of a name
constexpr int kWordLength = 40;   // lexer's word buffer
constexpr int kMaxNames = 2000;   // MAXNAM: capacity of the parser's name table

struct ModelLine {
    char label[kLabelLength];
    char col6;
    char text[kTextLength];
};

// Reads one record of a unit as a model line: blank-padded to 128 columns,
// anything beyond column 128 dropped (a CR before the line end is dropped by
// the unit layer). False at the end of the file.
bool read_model_line(int unit, ModelLine& ln);
// Writes a model line as one record of 128 characters.
void write_model_line(int unit, const ModelLine& ln);

// State of the character reader that the parser holds and the lexer and
// GETCHR share: the current line, the next text column to deliver `itext`
// (1..122, 123 when the line is used up), the next label column `ilabel`
// (2..5, 6 when used up), the line counter and the end-of-file flag.
struct ReaderState {
    int iunit = 0;
    int iline = 0;
    ModelLine line{};
    int itext = kTextLength + 1;
    int ilabel = kLabelLength + 1;
    int ieof = 0;
    // The parser's start: a blank line whose last text column is still to
    // come, so that the lexer skips five blanks and then reads line 1.
    void start(int unit)
    {
        *this = ReaderState{};
        iunit = unit;
        for (char& c : line.label) c = ' ';
        line.col6 = ' ';
        for (char& c : line.text) c = ' ';
        itext = kTextLength;
        ilabel = 2;
    }
};

// ---- Reader and preprocessor ------------------------------------------------

void YYPRE(int iin, int iscr, int& ierr, int& iline);
void GETCHR(char& ch, ReaderState& rs);
void UNGTC(int& icol, int& ierr);
void YYFMT(ModelLine& ln);
void UPCASE(char& ch);
bool KLEIN(char ch);
// In a 122-column text, from column `start`, the first identifier: `first`
// its column (0 if none) and `length` its number of characters.
void GETID(const char* text, int start, int& first, int& length);

struct Macro {
    char name[kNameLength];
    int first;   // position of its first body line in the macro line store
    int nlines;
    bool used;   // mentioned in the FUNCTION block being read
};

struct PreprocessorState {
    static constexpr int kMaxMacros = 50;
    static constexpr int kMaxMacroLines = 1000;
    static constexpr int kMaxFunctionLines = 1000;
    Macro macros[kMaxMacros];
    int nmacros = 0;
    ModelLine macro_lines[kMaxMacroLines];
    int nmacro_lines = 0;
    ModelLine function_lines[kMaxFunctionLines];
    int nfunction_lines = 0;
    void reset();
};

// One static state for the whole compiler: one compilation at a time.
struct Compiler {
    PreprocessorState pre;
    void reset() { pre.reset(); }
};

Compiler& compiler();

} // namespace tarvona
