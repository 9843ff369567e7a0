// Compile entry of the model language: preprocess the model text into a
// scratch file, parse it, then complete the compiled model with default
// entries and report its sizes.
#include "lumek/compiler.hpp"
#include "lumek/verified.hpp"

#include "runtime/units.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace tarvona {

Compiler& compiler()
{
    static Compiler state;
    return state;
}

namespace {
std::string scratch_failure;
} // namespace

const std::string& scratch_file_failure() { return scratch_failure; }

const ModelNotes& model_notes() { return compiler().notes; }

void NEXTID(int& IUNIT)
{
    IUNIT = 10;
    while (unit_is_open(IUNIT)) ++IUNIT;
}

namespace {

constexpr int kHeaderWords = 15;

// Appends one zero entry to every section (but 10, 12 and 13) that is still
// empty, so that evaluation finds each of them; false when one does not fit.
bool add_default_entries(double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, SECTION_OFFSETS& offs)
{
    static constexpr int zeros[7] = {0, 0, 0, 0, 0, 0, 0};
    constexpr int kinds[] = {kind::INDEX_SETS, kind::SET_MEMBERS, kind::INT_CONSTANTS, kind::INT_POOL,
                             kind::REAL_DATA,  kind::REAL_POOL,   kind::VARIABLES,     kind::X,
                             kind::FUNCTIONS,  kind::F,           kind::CODE,          kind::CELLS};
    for (int k : kinds) {
        if (IWA[k - 1] != 0) continue;
        int ierr = 0;
        switch (k) {
        case kind::INDEX_SETS: PUT5(zeros, k, 0, LIWA, LIWAU, IWA, offs, ierr); break;
        case kind::INT_CONSTANTS:
        case kind::REAL_DATA: PUT4(zeros, k, 0, LIWA, LIWAU, IWA, offs, ierr); break;
        case kind::VARIABLES: PUT3(zeros, k, 0, LIWA, LIWAU, IWA, offs, ierr); break;
        case kind::FUNCTIONS: PUT7(zeros, k, 0, LIWA, LIWAU, IWA, offs, ierr); break;
        default: PUT1(0, 0.0, k, 0, LIWA, LIWAU, IWA, LWA, LWAU, WA, offs, ierr); break;
        }
        // After a failed store the header no longer matches the arrays: stop
        // appending rather than build on it.
        if (ierr != 0) return false;
    }
    return true;
}

// Model function values: one per FUNCTION block, m for one indexed over m members.
int count_function_values(const int* IWA, int LIWA)
{
    int nfmod = IWA[kind::MODEL_FUNCTIONS - 1];
    SECTION_OFFSETS offs;
    section_offsets(IWA, offs);
    const int nrec = IWA[kind::FUNCTIONS - 1];
    // A model left inconsistent by a failed store may claim records beyond the array.
    if (static_cast<long long>(offs(kind::FUNCTIONS)) + 7LL * nrec > LIWA) return nfmod;
    for (int r = 1; r <= nrec; ++r)
        if (GETIWA(kind::FUNCTIONS, r, 1, IWA, LIWA, offs) == 1) nfmod += GETIWA(kind::FUNCTIONS, r, 3, IWA, LIWA, offs) - 1;
    return nfmod;
}

// The gradient and Hessian stores and the evaluator's work areas lie behind
// the real sections (6, 8, 11), which the store clears as it takes them into
// use; evaluation reads the stores of a function before its first store, so
// they must start at 0 too: WA(from + 1 .. the length the mode needs), from
// the end of the real sections (or the used length LWAU, if less).
void clear_behind_real_sections(double* WA, int LWA, const int* IWA, int LWAU, int MODE)
{
    const long long needed = needed_wa_length(IWA, MODE);
    if (needed < 0) return;
    const long long reals = static_cast<long long>(IWA[kind::REAL_POOL - 1]) + IWA[kind::X - 1] + IWA[kind::F - 1];
    clear_words(WA, std::min<long long>(LWAU, reals) + 1, needed, LWA);
}

std::string name_text(const NameText& name)
{
    std::string s(name, NAME_LENGTH);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The notes of a model compiled whole: its variables' names by position,
// and its FUNCTION blocks that assign their function nowhere with the lines
// of their headers in the model file.
void take_notes(const int* IWA, int LIWA, int NVAR)
{
    Compiler& c = compiler();
    ModelNotes& notes = c.notes;
    notes.variables.assign(static_cast<std::size_t>(std::max(NVAR, 0)), "");
    SECTION_OFFSETS offs;
    section_offsets(IWA, offs);
    const int nrec = IWA[kind::VARIABLES - 1];
    for (int n = 1; n <= c.cs.NNAMES && n <= MAXNAM; ++n) {
        if (c.cs.NAMEKIND[n - 1] != tok::VAR) continue;
        const int r = c.cs.NAMEREF[n - 1];
        if (r < 1 || r > nrec || GETIWA(kind::VARIABLES, r, 1, IWA, LIWA, offs) != 0) continue;
        const int pos = GETIWA(kind::VARIABLES, r, 3, IWA, LIWA, offs);
        if (pos >= 1 && pos <= NVAR) notes.variables[static_cast<std::size_t>(pos - 1)] = name_text(c.cs.NAMES[n - 1]);
    }
    const std::vector<int>& lines = c.pre.function_header_lines;
    for (const auto& [name, block] : c.cs.unassigned_blocks) {
        const int line =
            block >= 1 && block <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(block - 1)] : 0;
        if (name >= 1 && name <= MAXNAM) notes.unassigned.push_back({name_text(c.cs.NAMES[name - 1]), line});
    }
}

} // namespace

void SYMINP(int IIN, int IOUT, double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, int& IERR, int& ILINE,
            int MODE, int& NVAR, int& NFMOD, int ITUNIT, int ITLEVEL)
{
    // Every word of IWA may change, some of them without the store routines.
    verified::store_written();
    const struct WrittenAtEnd {
        ~WrittenAtEnd() { verified::store_written(); }
    } written_at_end;
    compiler().notes.reset();
    int iscr;
    NEXTID(iscr);
    LWAU = 0;
    LIWAU = kHeaderWords;
    NVAR = 0;
    NFMOD = 0;
    // Only the header: the store clears every word it takes into use, and
    // the derivative stores and work areas are cleared at the end, so that a
    // compile costs what the model needs, not the arrays' length.
    for (int i = 0; i < kHeaderWords && i < LIWA; ++i) IWA[i] = 0;
    ILINE = 0;
    // An integer array without room for the header cannot hold a model.
    if (LIWA < kHeaderWords || LWA < 0) {
        IERR = 32;
        return;
    }
    IERR = 1;
    scratch_failure.clear();

    if (!open_unit(iscr, "", "SCRATCH")) {
        scratch_failure = std::string("cannot make the model compiler's scratch file: ") + std::strerror(errno);
        return;
    }
    YYPRE(IIN, iscr, IERR, ILINE);
    // A text that did not reach the scratch file whole would be compiled
    // cut short, and a good model refused for a syntax error of its own.
    if (IERR == 0 && (!flush_unit(iscr) || !unit_error(iscr).empty())) {
        scratch_failure = "cannot write the model compiler's scratch file: " + unit_error(iscr);
        IERR = 1;
        ILINE = 0;
    }
    rewind_unit(iscr);
    if (IERR != 0) {
        close_unit(iscr);
        return;
    }
    YYPAR(iscr, WA, LWA, IWA, LIWA, LWAU, LIWAU, MODE, IERR, ILINE, ITUNIT, ITLEVEL);
    close_unit(iscr);
    if (IERR != 0) {
        // A model left by a failed compile reads as it would from cleared
        // arrays, should a caller evaluate it all the same.
        clear_behind_real_sections(WA, LWA, IWA, LWAU, MODE);
        return;
    }

    SECTION_OFFSETS offs;
    section_offsets(IWA, offs);
    if (!add_default_entries(WA, LWA, IWA, LIWA, LWAU, LIWAU, offs)) IERR = 32;

    NVAR = IWA[kind::X - 1];
    NFMOD = count_function_values(IWA, LIWA);

    clear_behind_real_sections(WA, LWA, IWA, LWAU, MODE);
    if (IOUT > 0 && !dump_compiled_model(IOUT, IWA, LIWA, LIWAU, WA, LWA)) {
        IERR = 26;
        return;
    }

    const long long needed = needed_wa_length(IWA, MODE);
    if (needed < 0) IERR = 60;
    else LWAU = needed > INT_MAX ? INT_MAX : static_cast<int>(needed);
    if (LWAU > LWA) IERR = 32;
    if (IERR == 0) take_notes(IWA, LIWA, NVAR);
}

} // namespace tarvona
