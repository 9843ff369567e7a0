/*
 * Reads input in two ways: fixed-column fields and list-directed values. For fixed fields,
 * field_text cuts the columns, without_blanks removes blanks, and parse_int or parse_real convert
 * the rest; an all-blank field reads as zero. ListReader pulls records from its unit through
 * read_record and splits them into values, nulls, repeat counts and the slash terminator. Its
 * typed readers leave the target unchanged on a null item or after the slash, and restart() resets
 * its position and counters.
 */
#include "runtime/input.hpp"

#include "runtime/guarded_evaluation.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tarvona {

namespace {

// Columns are 1-based; a field starting beyond the record gives an empty string, and one running
// past its end is cut short. For example, "12345" with col 4 and width 5 gives "45".
std::string field_text(std::string_view rec, int col, int width)
{
    std::string s;
    if (col < 1 || width <= 0) return s;
    const std::size_t from = static_cast<std::size_t>(col - 1);
    if (from < rec.size()) s = std::string(rec.substr(from, static_cast<std::size_t>(width)));
    return s;
}

// Embedded blanks go too, so a field "1 2" reads as 12.
std::string without_blanks(std::string_view s)
{
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\t') r.push_back(c);
    return r;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses [sign] digits [. digits] [exponent] where the exponent is a letter
// E/D/Q (any case) with an optional sign and digits, or a sign and digits.
// Without a decimal point the last `implied` digits are decimals.
bool parse_real(std::string_view s, int implied, double& value)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // strtod gets [-]digits e shift: no decimal point, which the locale of
    // a window program could read differently.
    std::string text;
    if (neg) text.push_back('-');
    // leading_zeros counts zero digits before the first nonzero one, across the point, so the
    // overflow estimate below uses significant digits only.
    long long ndigits = 0, leading_zeros = 0;
    long long frac = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (is_digit(c)) {
            text.push_back(c);
            if (leading_zeros == ndigits && c == '0') ++leading_zeros;
            ++ndigits;
            if (point) ++frac;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone sign, a lone point or text without digits fails.
    if (ndigits == 0) return false;
    long long expo = 0;
    if (i < s.size()) {
        char c = s[i];
        // A sign without a letter also starts an exponent, as in "1.5-3" for 1.5e-3.
        bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
        if (letter) ++i;
        else if (c != '+' && c != '-') return false;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        std::size_t start = i;
        for (; i < s.size() && is_digit(s[i]); ++i) {
            // Capping keeps very long exponents from overflowing; anything this large is already
            // far outside double range.
            if (expo < 100000) expo = expo * 10 + (s[i] - '0');
        }
        // The exponent needs digits and must end the field; trailing characters fail the parse.
        if (i == start || i != s.size()) return false;
        if (eneg) expo = -expo;
    }
    // Example: "1.25E2" gives digits 125, frac 2, expo 2, shift 0, so "125e0". "125" with implied
    // 2 gives "125e-2" = 1.25. An explicit point overrides implied.
    const long long shift = expo - (point ? frac : implied);
    char shift_text[24];
    text.push_back('e');
    text.append(shift_text, std::to_chars(shift_text, shift_text + sizeof shift_text, shift).ptr);
    // A number beyond the range of double precision is a conversion error;
    // strtod would raise the overflow trap before the result could be tested.
    // The value is below 10^(significant digits + shift): far inside the
    // range, no overflow can occur, and the conversion skips masking the
    // traps, which costs more than the conversion itself.
    const bool may_overflow = leading_zeros < ndigits && ndigits - leading_zeros + shift > 300;
    double v = 0;
    if (may_overflow) {
        FpTrapsMasked masked;
        v = std::strtod(text.c_str(), nullptr);
    } else {
        v = std::strtod(text.c_str(), nullptr);
    }
    // Only overflow fails; a value that underflows to zero or a subnormal is accepted.
    if (std::isinf(v)) return false;
    value = v;
    return true;
}

bool parse_int(std::string_view s, long long& value)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // A lone sign or an empty string fails.
    if (i == s.size()) return false;
    unsigned long long mag = 0;
    // Negative input may reach LLONG_MAX + 1, so "-9223372036854775808" is accepted and
    // "9223372036854775808" is not. The test below checks mag*10+d <= limit without overflowing.
    const unsigned long long limit = neg ? static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                                         : static_cast<unsigned long long>(LLONG_MAX);
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return false;
        unsigned d = static_cast<unsigned>(s[i] - '0');
        if (mag > (limit - d) / 10) return false;
        mag = mag * 10 + d;
    }
    // Negating in unsigned arithmetic lets LLONG_MIN convert without signed overflow.
    value = neg ? static_cast<long long>(0ULL - mag) : static_cast<long long>(mag);
    return true;
}

} // namespace

bool read_int_field(std::string_view rec, int col, int width, long long& value, std::string* why)
{
    std::string s = without_blanks(field_text(rec, col, width));
    // A blank field reads as zero, as Fortran reads blanks.
    if (s.empty()) {
        value = 0;
        return true;
    }
    if (!parse_int(s, value)) {
        // The message gives the field's columns, col through col+width-1.
        if (why) *why = "bad integer '" + s + "' in columns " + std::to_string(col) + "-" + std::to_string(col + width - 1);
        return false;
    }
    return true;
}

bool read_int_field(std::string_view rec, int col, int width, int& value, std::string* why)
{
    long long v = 0;
    if (!read_int_field(rec, col, width, v, why)) return false;
    // The value is first read as 64 bits, so a value too wide for int fails here rather than
    // wrapping.
    if (v < INT_MIN || v > INT_MAX) {
        if (why) *why = "integer out of range in columns " + std::to_string(col) + "-" + std::to_string(col + width - 1);
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

bool read_real_field(std::string_view rec, int col, int width, int implied_decimals, double& value, std::string* why)
{
    std::string s = without_blanks(field_text(rec, col, width));
    if (s.empty()) {
        value = 0.0;
        return true;
    }
    // implied_decimals applies only when the field has no decimal point.
    if (!parse_real(s, implied_decimals, value)) {
        if (why) *why = "bad real '" + s + "' in columns " + std::to_string(col) + "-" + std::to_string(col + width - 1);
        return false;
    }
    return true;
}

std::string read_text_field(std::string_view rec, int col, int width)
{
    std::string s = field_text(rec, col, width);
    // The result always has exactly width characters; a short record is padded with blanks.
    if (static_cast<int>(s.size()) < width) s.append(static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

// List-directed values have no implied decimals.
bool parse_list_real(std::string_view token, double& value) { return parse_real(token, 0, value); }
bool parse_list_int(std::string_view token, long long& value) { return parse_int(token, value); }

void ListReader::restart()
{
    // have_line_ false forces the next item to read a fresh record from the unit.
    pos_ = 0;
    have_line_ = false;
    ended_ = false;
    after_value_ = false;
    repeat_ = 0;
    repeat_null_ = false;
    records_ = 0;
    first_item_record_ = 0;
    took_null_ = false;
    error_.clear();
}

bool ListReader::fill()
{
    // On end of file error_ is left as it was; item() has cleared it, so next() tells eof from
    // error by whether error_ is empty.
    IoStatus st = read_record(unit_, line_);
    if (st != IoStatus::ok) {
        if (st == IoStatus::error) error_ = "read error on unit " + std::to_string(unit_);
        return false;
    }
    ++records_;
    pos_ = 0;
    have_line_ = true;
    return true;
}

ListReader::Tok ListReader::next(std::string& token)
{
    token.clear();
    // Pending repeats are served before anything else, even after a slash.
    if (repeat_ > 0) {
        --repeat_;
        if (repeat_null_) return Tok::null;
        token = repeat_token_;
        return Tok::value;
    }
    // After a slash every further item is end until restart().
    if (ended_) return Tok::end;
    while (true) {
        if (!have_line_) {
            if (!fill()) return error_.empty() ? Tok::eof : Tok::error;
        }
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
        if (pos_ >= line_.size()) {
            have_line_ = false; // the end of a record separates like a blank
            continue;
        }
        char c = line_[pos_];
        // A comma right after a value only separates; a comma with no value before it gives a
        // null. For example, "1,,2" gives 1, null, 2. A blank after a value keeps after_value_, so
        // "1 ,2" has no null.
        if (c == ',') {
            ++pos_;
            if (!after_value_) return Tok::null;
            after_value_ = false;
            continue;
        }
        // pos_ is not advanced; ended_ alone stops further reading.
        if (c == '/') {
            ended_ = true;
            return Tok::end;
        }
        if (c == '\'' || c == '"') {
            // A quoted string; a doubled quote stands for one quote.
            const char q = c;
            ++pos_;
            // A quoted string may continue into the next record, and the record break adds no
            // character. The file ending inside it gives eof or error.
            while (true) {
                if (pos_ >= line_.size()) {
                    if (!fill()) return error_.empty() ? Tok::eof : Tok::error;
                    continue;
                }
                char d = line_[pos_++];
                if (d == q) {
                    if (pos_ < line_.size() && line_[pos_] == q) {
                        token.push_back(q);
                        ++pos_;
                        continue;
                    }
                    break;
                }
                token.push_back(d);
            }
            after_value_ = true;
            return Tok::value;
        }
        // An unquoted token ends at a blank, tab, comma or slash, which is left for the next call.
        const std::size_t start = pos_;
        while (pos_ < line_.size()) {
            char d = line_[pos_];
            if (d == ' ' || d == '\t' || d == ',' || d == '/') break;
            ++pos_;
        }
        token.assign(line_, start, pos_ - start);
        after_value_ = true;
        // r*c and r*: repeat counts.
        std::size_t star = token.find('*');
        // "3*1.5" returns 1.5 now and twice more, and "2*" returns two nulls. The count must start
        // with a digit and be positive; otherwise, as in "0*5", the whole token is a value, which
        // the typed readers then reject.
        if (star != std::string::npos && star > 0) {
            long long r = 0;
            if (parse_int(std::string_view(token).substr(0, star), r) && r > 0 && is_digit(token[0])) {
                std::string rest = token.substr(star + 1);
                repeat_ = r - 1;
                repeat_null_ = rest.empty();
                repeat_token_ = rest;
                token = rest;
                return rest.empty() ? Tok::null : Tok::value;
            }
        }
        return Tok::value;
    }
}

ListReader::Tok ListReader::item(std::string& token)
{
    error_.clear();
    const Tok t = next(token);
    took_null_ = t == Tok::null;
    // Records the number of the record, counted since restart(), in which the first item was
    // found; eof and error do not set it.
    if (first_item_record_ == 0 && (t == Tok::value || t == Tok::null || t == Tok::end)) first_item_record_ = records_;
    return t;
}

IoStatus ListReader::real(double& v)
{
    std::string tok;
    const Tok t = item(tok);
    switch (t) {
    case Tok::value:
        // A null or the slash returns ok with v untouched, so it keeps its earlier value.
        if (parse_list_real(tok, v)) return IoStatus::ok;
        error_ = "bad real value '" + tok + "'";
        return IoStatus::error;
    case Tok::null:
    case Tok::end: return IoStatus::ok;
    case Tok::eof: return IoStatus::eof;
    case Tok::error: break;
    }
    return IoStatus::error;
}

IoStatus ListReader::integer(long long& v)
{
    std::string tok;
    const Tok t = item(tok);
    switch (t) {
    case Tok::value:
        if (parse_list_int(tok, v)) return IoStatus::ok;
        error_ = "bad integer value '" + tok + "'";
        return IoStatus::error;
    case Tok::null:
    case Tok::end: return IoStatus::ok;
    case Tok::eof: return IoStatus::eof;
    case Tok::error: break;
    }
    return IoStatus::error;
}

IoStatus ListReader::integer(int& v)
{
    // Starting from v means a null or the slash writes v back unchanged.
    long long w = v;
    IoStatus st = integer(w);
    if (st != IoStatus::ok) return st;
    if (w < INT_MIN || w > INT_MAX) {
        error_ = "integer value out of range";
        return IoStatus::error;
    }
    v = static_cast<int>(w);
    return IoStatus::ok;
}

IoStatus ListReader::text(std::string& v)
{
    std::string tok;
    const Tok t = item(tok);
    switch (t) {
    // The token is taken verbatim, quoted or not; no conversion is applied.
    case Tok::value: v = tok; return IoStatus::ok;
    case Tok::null:
    case Tok::end: return IoStatus::ok;
    case Tok::eof: return IoStatus::eof;
    case Tok::error: break;
    }
    return IoStatus::error;
}

} // namespace tarvona
