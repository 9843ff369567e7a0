#include "runtime/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tarvona {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string right_justify(const std::string& body, int w)
{
    if (static_cast<int>(body.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

// NaN and infinities as gfortran writes them: right-justified, "Infinity"
// when the field has room, else "Inf", asterisks when not even that fits.
std::string non_finite(double v, int w)
{
    if (std::isnan(v)) return w >= 3 ? right_justify("NaN", w) : stars(w);
    const bool neg = std::signbit(v);
    std::string word = neg ? "-Infinity" : "Infinity";
    if (static_cast<int>(word.size()) > w) word = neg ? "-Inf" : "Inf";
    return right_justify(word, w);
}

// What std::to_chars writes for x in form f with the given precision,
// handed to use(first, last); in a buffer on the stack unless `room` (at
// least its length) is beyond it.
template <class Use>
auto with_chars(double x, std::chars_format f, int precision, std::size_t room, Use use)
{
    char small[512];
    std::vector<char> large;
    char* buf = small;
    std::size_t size = sizeof small;
    if (room > size) {
        large.resize(room);
        buf = large.data();
        size = room;
    }
    const char* end = std::to_chars(buf, buf + size, x, f, precision).ptr;
    return use(static_cast<const char*>(buf), end);
}

// Correctly rounded decimal digits of |v| with nsig significant digits:
// digits holds exactly nsig characters, exp10 the exponent of the first
// digit (v ~ d.ddd * 10^exp10). Zero gives nsig zeros and exponent 0.
// (std::to_chars writes the digits printf's %.*e writes in the default
// rounding mode, the only one the programs use, at a fraction of its cost.)
void sig_digits(double v, int nsig, std::string& digits, int& exp10)
{
    with_chars(std::fabs(v), std::chars_format::scientific, nsig - 1, static_cast<std::size_t>(nsig) + 16,
               [&](const char* p, const char* end) {
                   digits.clear();
                   for (; p < end && *p != 'e'; ++p)
                       if (*p >= '0' && *p <= '9') digits.push_back(*p);
                   exp10 = 0;
                   if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp10);
               });
    if (v == 0.0) exp10 = 0;
}

// Two decimal digits of 0 <= n <= 99.
void two_digits(std::string& s, int n)
{
    s += static_cast<char>('0' + n / 10);
    s += static_cast<char>('0' + n % 10);
}

// G editing: whether |v| = m takes the fixed form, and then with how many
// digits s before the point. The boundaries 10^(s-1) (1 - 0.5 10^-d) are
// computed in double arithmetic, as gfortran does; an exact decimal
// comparison would differ for values such as 9.9995, which gfortran writes
// as 10.00 in G10.4.
bool g_fixed_form(double m, int d, int& s)
{
    double exp_d = 1.0;
    for (int k = 0; k < d; ++k) exp_d *= 10.0;
    const double rexp_d = 1.0 / exp_d;
    if (m < 0.1 - 0.1 * 0.5 * rexp_d || !(m < exp_d - 0.5)) return false;
    s = 0;
    double power = 0.1;
    for (int k = 1; k <= d; ++k) {
        const double next = (k == 1) ? 1.0 : power * 10.0;
        if (m < next * (1.0 - 0.5 * rexp_d)) break;
        s = k;
        power = next;
    }
    return true;
}

} // namespace

std::string fmt_i(long long v, int w, int m)
{
    unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string digits = (m == 0 && v == 0) ? std::string() : std::to_string(mag);
    if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    if (v < 0) digits.insert(0, 1, '-');
    return right_justify(digits, w);
}

std::string fmt_f(double v, int w, int d, int scale)
{
    if (!std::isfinite(v)) return non_finite(v, w);
    double x = std::fabs(v);
    if (scale != 0) x *= std::pow(10.0, scale);
    if (!std::isfinite(x)) return stars(w);
    // Up to 309 digits before the point.
    std::string body = with_chars(x, std::chars_format::fixed, d, static_cast<std::size_t>(d) + 400,
                                  [](const char* p, const char* end) { return std::string(p, end); });
    if (d == 0) body += '.';
    if (std::signbit(v)) body.insert(0, 1, '-');
    if (static_cast<int>(body.size()) > w) {
        // The zero before the decimal point of a fraction is optional.
        std::size_t z = std::signbit(v) ? 1 : 0;
        if (body.size() > z + 1 && body[z] == '0' && body[z + 1] == '.') body.erase(z, 1);
    }
    return right_justify(body, w);
}

std::string fmt_e(double v, int w, int d, int scale, int e, char letter)
{
    if (!std::isfinite(v)) return non_finite(v, w);
    int nsig;
    if (scale <= 0 && scale > -d) nsig = d + scale;
    else if (scale > 0 && scale < d + 2) nsig = d + 1;
    else return stars(w);

    std::string digits;
    int x;
    sig_digits(v, nsig, digits, x);

    std::string mant;
    bool optional_zero = false;
    if (scale <= 0) {
        mant = "0." + std::string(static_cast<std::size_t>(-scale), '0') + digits;
        optional_zero = true;
    } else {
        mant = digits.substr(0, static_cast<std::size_t>(scale)) + "." + digits.substr(static_cast<std::size_t>(scale));
    }

    const int expn = (v == 0.0) ? 0 : x + 1 - scale;
    const int aexp = std::abs(expn);
    std::string ex;
    const char esign = expn < 0 ? '-' : '+';
    if (e == 0) {
        if (aexp <= 99) {
            ex += letter;
            ex += esign;
            two_digits(ex, aexp);
        } else if (aexp <= 999) {
            ex += esign;
            ex += static_cast<char>('0' + aexp / 100);
            two_digits(ex, aexp % 100);
        } else {
            return stars(w);
        }
    } else {
        std::string ed = std::to_string(aexp);
        if (static_cast<int>(ed.size()) > e) return stars(w);
        ex = std::string(1, letter) + esign + std::string(static_cast<std::size_t>(e) - ed.size(), '0') + ed;
    }

    std::string body = (std::signbit(v) ? "-" : "") + mant + ex;
    if (static_cast<int>(body.size()) > w && optional_zero) {
        std::size_t z = std::signbit(v) ? 1 : 0;
        body.erase(z, 1);
    }
    return right_justify(body, w);
}

std::string fmt_d(double v, int w, int d, int scale) { return fmt_e(v, w, d, scale, 0, 'D'); }

std::string fmt_g(double v, int w, int d, int scale, int e)
{
    if (!std::isfinite(v)) return non_finite(v, w);
    const int n = e > 0 ? e + 2 : 4;
    if (d <= 0) return fmt_e(v, w, d, scale, e);
    if (v == 0.0) return fmt_f(v, w - n, d - 1, 0) + std::string(static_cast<std::size_t>(n), ' ');
    int s = 0;
    if (g_fixed_form(std::fabs(v), d, s))
        return fmt_f(v, w - n, d - s, 0) + std::string(static_cast<std::size_t>(n), ' ');
    return fmt_e(v, w, d, scale, e, 'E');
}

std::string fmt_a(std::string_view s, int w)
{
    if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w > 0 ? w : 0)));
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

std::string fmt_l(bool v, int w) { return fmt_a(v ? "T" : "F", w); }

void ListRecord::separate(bool is_char)
{
    if (!any_ || !(is_char && last_char_)) text_ += ' ';
    any_ = true;
    last_char_ = is_char;
}

ListRecord& ListRecord::text(std::string_view s)
{
    separate(true);
    text_ += s;
    return *this;
}

ListRecord& ListRecord::integer(long long v)
{
    separate(false);
    std::string s = std::to_string(v);
    text_ += fmt_i(v, s.size() < 11 ? 11 : static_cast<int>(s.size()));
    return *this;
}

ListRecord& ListRecord::real(double v)
{
    separate(false);
    // gfortran writes 17 significant digits: fixed form with five trailing
    // blanks for magnitudes in [0.1, 1e17), else 1PE25.16E3.
    constexpr int sig = 17, w = 25, trail = 5;
    if (!std::isfinite(v)) { text_ += non_finite(v, w); return *this; }
    if (v == 0.0) {
        text_ += fmt_f(v, w - trail, sig - 1) + std::string(trail, ' ');
        return *this;
    }
    int s = 0;
    if (g_fixed_form(std::fabs(v), sig, s)) text_ += fmt_f(v, w - trail, sig - s) + std::string(trail, ' ');
    else text_ += fmt_e(v, w, sig - 1, 1, 3, 'E');
    return *this;
}

ListRecord& ListRecord::logical(bool v)
{
    separate(false);
    text_ += v ? 'T' : 'F';
    return *this;
}

} // namespace tarvona
