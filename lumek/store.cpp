// The compiled-model store: section offsets, appends and overwrites of
// one-word entries and records, reads, cutting back the code, and the
// pooling of literals and names.
#include "lumek/lumek.hpp"
#include "lumek/verified.hpp"

#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace tarvona {

namespace {

constexpr int literal_field_width = 40;

// Fields per record of the record kinds; 0 for the one-word kinds.
int record_width(int k)
{
    switch (k) {
    case kind::INDEX_SETS: return 5;
    case kind::INT_CONSTANTS: return 4;
    case kind::REAL_DATA: return 4;
    case kind::VARIABLES: return 3;
    case kind::FUNCTIONS: return 7;
    default: return 0;
    }
}

bool is_integer_word_kind(int k)
{
    return k == kind::SET_MEMBERS || k == kind::INT_POOL || k == kind::CODE || k == kind::CELLS;
}

bool is_real_word_kind(int k) { return k == kind::REAL_POOL || k == kind::X || k == kind::F; }

} // namespace

// The offsets as the header defines them, computed without overflow.
bool compute_section_offsets(const int* IWA, SECTION_OFFSETS& OFFS)
{
    long long h[16];
    for (int k = 1; k <= 15; ++k) {
        h[k] = IWA[k - 1];
        if (h[k] < 0) return false;
    }
    long long o[16] = {};
    o[1] = 15;
    o[2] = o[1] + 5 * h[1];
    o[3] = o[2] + h[2];
    o[4] = o[3] + 4 * h[3];
    o[5] = o[4] + h[4];
    o[7] = o[5] + 4 * h[5];
    o[9] = o[7] + 3 * h[7];
    o[14] = o[9] + 7 * h[9];
    o[15] = o[14] + h[14];
    o[6] = 0;
    o[8] = h[6];
    o[11] = o[8] + h[8];
    o[12] = o[11] + h[11];
    o[13] = o[12] + h[8] * h[12];
    if (o[15] + h[15] > INT_MAX || o[13] > INT_MAX) return false;
    for (int k = 1; k <= 15; ++k)
        if (k != kind::MODEL_FUNCTIONS) OFFS(k) = static_cast<int>(o[k]);
    return true;
}

namespace {

// Words first..last (1-based) of an array of `length` set to zero, cut to the
// array. The compile entry clears only the header: every word that a store
// takes into use beyond the used length is cleared here first, so that a
// compile costs what the model needs, not what the arrays hold, and a failed
// append leaves zeros behind as in a cleared array.
template <class T>
void clear_claimed(T* a, long long first, long long last, long long length)
{
    if (first < 1) first = 1;
    if (last > length) last = length;
    for (long long i = first; i <= last; ++i) a[i - 1] = T(0);
}

// Moves the words from..to of a 1-based array `by` places up (highest first).
template <class T>
void shift_up(T* a, long long from, long long to, int by)
{
    if (to < from) return;
    std::memmove(a + (from - 1) + by, a + (from - 1), static_cast<std::size_t>(to - from + 1) * sizeof(T));
}

// Appends or overwrites a record of `width` fields in record kind k.
void put_record(const int* REC, int width, int k, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS,
                int& IERR)
{
    verified::store_written();
    SECTION_OFFSETS o;
    if (!compute_section_offsets(IWA, o)) {
        IERR = 32;
        return;
    }
    const long long n = IWA[k - 1];
    const long long base = o(k);
    if (POS < 0 || POS > n) {
        IERR = 34;
        return;
    }
    if (POS > 0) {
        if (base + (width - 1) * n + POS > LIWA) {
            IERR = 32;
            return;
        }
        for (int f = 1; f <= width; ++f) IWA[base + (f - 1) * n + POS - 1] = REC[f - 1];
        OFFS = o;
        return;
    }

    const long long old_used = LIWAU;
    const long long n1 = n + 1;
    IWA[k - 1] = static_cast<int>(n1);
    LIWAU += width;
    clear_claimed(IWA, old_used + 1, LIWAU, LIWA);
    if (LIWAU > LIWA || base + width * n1 > LIWA) {
        IERR = 32;
        return;
    }
    shift_up(IWA, base + width * n + 1, old_used, width);
    if (n1 == 1) {
        for (int f = 1; f <= width; ++f) IWA[base + f - 1] = REC[f - 1];
    } else {
        // Re-lay the columns for n1 records from the last field down: each
        // column's new place lies above its old one, so nothing unmoved is hit.
        for (int f = width; f >= 1; --f) {
            IWA[base + f * n1 - 1] = REC[f - 1];
            for (long long r = n; r >= 1; --r) IWA[base + (f - 1) * n1 + r - 1] = IWA[base + (f - 1) * n + r - 1];
        }
    }
    section_offsets(IWA, OFFS);
}

void put_record_of_kind(const int* REC, int width, int KIND, bool accepted, int POS, int LIWA, int& LIWAU, int* IWA,
                        SECTION_OFFSETS& OFFS, int& IERR)
{
    if (!accepted) {
        IERR = 34;
        return;
    }
    put_record(REC, width, KIND, POS, LIWA, LIWAU, IWA, OFFS, IERR);
}

// A decimal integer as a Fortran READ of a 40-column I field reads it:
// blanks are ignored, an empty field is 0, the value must fit 32 bits.
bool read_integer_literal(const char* text, int len, int& value)
{
    if (len < 0 || len > literal_field_width) return false;
    long long v = 0;
    bool negative = false, sign_seen = false, digit_seen = false;
    for (int i = 0; i < len; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !sign_seen && !digit_seen) {
            sign_seen = true;
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            digit_seen = true;
            v = v * 10 + (c - '0');
            if (v > static_cast<long long>(INT_MAX) + 1) return false;
        } else {
            return false;
        }
    }
    if (sign_seen && !digit_seen) return false;
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// A decimal real as a Fortran READ of a 40-column F field with no implied
// decimals reads it: optional sign, digits with an optional point, an
// optional exponent (letter D or E, optional sign, at least one digit).
// A value beyond the double range is unreadable; one below it reads as 0.
bool read_real_literal(const char* text, int len, double& value)
{
    if (len < 0 || len > literal_field_width) return false;
    char buf[literal_field_width + 1];
    int m = 0;
    for (int i = 0; i < len; ++i)
        if (text[i] != ' ') buf[m++] = text[i];
    if (m == 0) {
        value = 0.0;
        return true;
    }
    int i = 0;
    bool negative = false;
    if (buf[i] == '+' || buf[i] == '-') negative = buf[i++] == '-';
    const int mantissa_start = i;
    int digits = 0, points = 0;
    while (i < m && ((buf[i] >= '0' && buf[i] <= '9') || buf[i] == '.')) {
        if (buf[i] == '.') ++points;
        else ++digits;
        ++i;
    }
    if (digits == 0 || points > 1) return false;
    bool negative_exponent = false;
    if (i < m) {
        if (buf[i] != 'D' && buf[i] != 'E' && buf[i] != 'd' && buf[i] != 'e') return false;
        buf[i++] = 'e';
        if (i < m && (buf[i] == '+' || buf[i] == '-')) negative_exponent = buf[i++] == '-';
        int exponent_digits = 0;
        while (i < m && buf[i] >= '0' && buf[i] <= '9') {
            ++exponent_digits;
            ++i;
        }
        if (exponent_digits == 0 || i != m) return false;
    }
    double v = 0.0;
    auto [end, ec] = std::from_chars(buf + mantissa_start, buf + m, v, std::chars_format::general);
    if (end != buf + m) return false;
    if (ec == std::errc::result_out_of_range) {
        // With at most 40 characters only a negative exponent can underflow.
        if (!negative_exponent) return false;
        v = 0.0;
    } else if (ec != std::errc() || !std::isfinite(v)) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

// Whether entry i of the integer pool (kind 4) or real pool (kind 6) holds an
// element of a vector, matrix, table or interpolation data. Declarations may
// overwrite such entries later (element lines, table lines, knots, spline
// coefficients), so no literal may share one: the code compiled with it
// would change its value.
bool holds_element_data(const int* IWA, const SECTION_OFFSETS& o, int pool, int i)
{
    const int rk = pool == kind::INT_POOL ? kind::INT_CONSTANTS : kind::REAL_DATA;
    const int n = IWA[rk - 1];
    const long long ld = n > 1 ? n : 1;
    for (int r = 1; r <= n; ++r) {
        auto field = [&](int f) { return IWA[o(rk) + (f - 1) * ld + r - 1]; };
        const int shape = field(1);
        if (shape < 1) continue; // scalars and parameters are never overwritten
        const long long size = shape == 2 ? static_cast<long long>(field(2)) * field(3) : field(2);
        if (i >= field(4) && i < field(4) + size) return true;
    }
    return false;
}

bool name_equals(const NameText& name, const char* text, int len)
{
    for (int i = 0; i < NAME_LENGTH; ++i) {
        char c = i < len ? text[i] : ' ';
        if (name[i] != c) return false;
    }
    return true;
}

} // namespace

void section_offsets(const int* IWA, SECTION_OFFSETS& OFFS)
{
    if (!compute_section_offsets(IWA, OFFS)) error_stop("SECTION OFFSETS: INTERNAL ERROR OF THE DYNAMIC PARSER.");
}

void PUT1(int IVAL, double RVAL, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA,
          SECTION_OFFSETS& OFFS, int& IERR)
{
    verified::store_written();
    const bool integer_kind = is_integer_word_kind(KIND);
    if (!integer_kind && !is_real_word_kind(KIND)) {
        IERR = 34;
        return;
    }
    SECTION_OFFSETS o;
    if (!compute_section_offsets(IWA, o)) {
        IERR = 32;
        return;
    }
    const long long n = IWA[KIND - 1];
    const long long base = o(KIND);
    const long long length = integer_kind ? LIWA : LWA;
    if (POS < 0 || POS > n) {
        IERR = 34;
        return;
    }
    if (POS > 0) {
        if (base + POS > length) {
            IERR = 32;
            return;
        }
        if (integer_kind) IWA[base + POS - 1] = IVAL;
        else WA[base + POS - 1] = RVAL;
        OFFS = o;
        return;
    }

    int& used = integer_kind ? LIWAU : LWAU;
    const long long old_used = used;
    IWA[KIND - 1] = static_cast<int>(n + 1);
    used += 1;
    if (integer_kind) clear_claimed(IWA, old_used + 1, used, length);
    else clear_claimed(WA, old_used + 1, used, length);
    if (used > length || base + n + 1 > length) {
        IERR = 32;
        return;
    }
    if (integer_kind) {
        shift_up(IWA, base + n + 1, old_used, 1);
        IWA[base + n] = IVAL;
    } else {
        shift_up(WA, base + n + 1, old_used, 1);
        WA[base + n] = RVAL;
    }
    section_offsets(IWA, OFFS);
}

void PUT3(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR)
{
    put_record_of_kind(REC, 3, KIND, KIND == kind::VARIABLES, POS, LIWA, LIWAU, IWA, OFFS, IERR);
}

void PUT4(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR)
{
    put_record_of_kind(REC, 4, KIND, KIND == kind::INT_CONSTANTS || KIND == kind::REAL_DATA, POS, LIWA, LIWAU, IWA,
                       OFFS, IERR);
}

void PUT5(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR)
{
    put_record_of_kind(REC, 5, KIND, KIND == kind::INDEX_SETS, POS, LIWA, LIWAU, IWA, OFFS, IERR);
}

void PUT7(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR)
{
    put_record_of_kind(REC, 7, KIND, KIND == kind::FUNCTIONS, POS, LIWA, LIWAU, IWA, OFFS, IERR);
}

int GETIWA(int KIND, int IREC, int IFIELD, const int* IWA, int LIWA, const SECTION_OFFSETS& OFFS)
{
    static constexpr const char* fault = "GETIWA: INTERNAL ERROR OF THE DYNAMIC PARSER.";
    long long address;
    if (record_width(KIND) > 0) {
        const long long n = IWA[KIND - 1];
        address = n > 1 ? OFFS(KIND) + (static_cast<long long>(IFIELD) - 1) * n + IREC : OFFS(KIND) + IFIELD;
    } else if (is_integer_word_kind(KIND)) {
        address = static_cast<long long>(OFFS(KIND)) + IREC;
    } else {
        error_stop(fault);
    }
    if (address < 1 || address > LIWA) error_stop(fault);
    return IWA[address - 1];
}

double GETWA(int KIND, int IREC, const double* WA, int LWA, const SECTION_OFFSETS& OFFS)
{
    static constexpr const char* fault = "GETWA: INTERNAL ERROR OF THE DYNAMIC PARSER.";
    if (!is_real_word_kind(KIND) && KIND != kind::GRADIENTS && KIND != kind::HESSIANS) error_stop(fault);
    const long long address = static_cast<long long>(OFFS(KIND)) + IREC;
    if (address < 1 || address > LWA) error_stop(fault);
    return WA[address - 1];
}

void UNVPF(int NCODE, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS)
{
    verified::store_written();
    SECTION_OFFSETS o;
    if (!compute_section_offsets(IWA, o) || NCODE < 0 || NCODE > IWA[kind::CODE - 1] ||
        o(kind::CELLS) + static_cast<long long>(IWA[kind::CELLS - 1]) > LIWA)
        error_stop("UNVPF: INTERNAL ERROR OF THE DYNAMIC PARSER.");
    const int cells = IWA[kind::CELLS - 1];
    const int old_start = o(kind::CELLS);
    const int new_start = o(kind::CODE) + NCODE;
    for (int i = 1; i <= cells; ++i) IWA[new_start + i - 1] = IWA[old_start + i - 1];
    for (int i = new_start + cells + 1; i <= old_start + cells; ++i) IWA[i - 1] = 0;
    IWA[kind::CODE - 1] = NCODE;
    section_offsets(IWA, OFFS);
    LIWAU = OFFS(kind::CELLS) + cells;
}

int INSERT(const char* TEXT, int LTEXT, int ITYPE, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA,
           SECTION_OFFSETS& OFFS, int MAXNAM, NameText* NAMES, int* NAMEKIND, int* NAMEREF, int& NNAMES, int& IERR)
{
    verified::store_written();
    SECTION_OFFSETS o;
    if ((ITYPE == tok::INUM || ITYPE == tok::RNUM) && !compute_section_offsets(IWA, o)) {
        IERR = 32;
        return 0;
    }
    switch (ITYPE) {
    case tok::INUM: {
        int value = 0;
        if (!read_integer_literal(TEXT, LTEXT, value)) {
            IERR = 22;
            return 0;
        }
        const int n = IWA[kind::INT_POOL - 1];
        for (int i = 1; i <= n; ++i)
            if (IWA[o(kind::INT_POOL) + i - 1] == value && !holds_element_data(IWA, o, kind::INT_POOL, i)) return i;
        PUT1(value, 0.0, kind::INT_POOL, 0, LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, IERR);
        return IERR == 0 ? IWA[kind::INT_POOL - 1] : 0;
    }
    case tok::RNUM: {
        double value = 0.0;
        if (!read_real_literal(TEXT, LTEXT, value)) {
            IERR = 23;
            return 0;
        }
        const int n = IWA[kind::REAL_POOL - 1];
        for (int i = 1; i <= n && i <= LWA; ++i)
            if (WA[o(kind::REAL_POOL) + i - 1] == value && !holds_element_data(IWA, o, kind::REAL_POOL, i)) return i;
        PUT1(0, value, kind::REAL_POOL, 0, LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, IERR);
        return IERR == 0 ? IWA[kind::REAL_POOL - 1] : 0;
    }
    case tok::ID: {
        if (LTEXT < 0 || LTEXT > NAME_LENGTH) {
            IERR = 27;
            return 0;
        }
        for (int i = 1; i <= NNAMES; ++i)
            if (name_equals(NAMES[i - 1], TEXT, LTEXT)) return i;
        if (NNAMES >= MAXNAM) {
            IERR = 32;
            return 0;
        }
        ++NNAMES;
        for (int i = 0; i < NAME_LENGTH; ++i) NAMES[NNAMES - 1][i] = i < LTEXT ? TEXT[i] : ' ';
        NAMEKIND[NNAMES - 1] = 0;
        NAMEREF[NNAMES - 1] = 0;
        return NNAMES;
    }
    default:
        IERR = 26;
        write_record(console_unit, ListRecord().text("INSERT (5787) : unknown type ").integer(ITYPE));
        return 0;
    }
}

long long needed_wa_length(const int* IWA, int MODE)
{
    const long long pool = IWA[kind::REAL_POOL - 1];
    const long long nv = IWA[kind::X - 1];
    const long long nf = IWA[kind::F - 1];
    switch (MODE) {
    case 0: return pool + nf + 11 * nv + 12;
    case 1: return pool + nf + nv * (nf + 11) + 11;
    case 2: return pool + nf + nv * (nf + nv * (nf + 10) + 11);
    default: return -1;
    }
}

void clear_words(double* WA, long long first, long long last, long long length)
{
    clear_claimed(WA, first, last, length);
}

bool dump_compiled_model(int IOUT, const int* IWA, int LIWA, int LIWAU, const double* WA, int LWA)
{
    long long last_int = static_cast<long long>(LIWAU) - (LIWA >= kind::CELLS ? IWA[kind::CELLS - 1] : 0);
    if (last_int > LIWA) last_int = LIWA;
    for (long long i = 1; i <= last_int; ++i)
        if (!write_record(IOUT, fmt_i(IWA[i - 1], 6))) return false;
    long long last_real = LIWA >= kind::REAL_POOL ? IWA[kind::REAL_POOL - 1] : 0;
    if (last_real > LWA) last_real = LWA;
    for (long long i = 1; i <= last_real; ++i)
        if (!write_record(IOUT, fmt_d(WA[i - 1], 24, 17))) return false;
    // A buffered write can fail only when it reaches the file.
    return flush_unit(IOUT);
}

} // namespace tarvona
