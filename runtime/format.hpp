// Fortran edit descriptors for output: Iw, Fw.d, Ew.d, Dw.d, Gw.d, kP, Aw, nX,
// and gfortran's list-directed layout.
//
// Every field follows the Fortran rules at its edges, so that the files the
// programs write are identical to those of the original Fortran programs:
// a value too wide for its field gives w asterisks; mantissas are 0.ddd (or
// shifted by the scale factor); an exponent beyond 99 drops its letter
// (0.1500-299); the optional leading zero of a fraction is dropped when the
// field has no room for it; negative zero keeps its sign. Decimal rounding is
// the correctly rounded one of the C library (ties of exact binary values to
// even), which is what gfortran does.
#pragma once

#include <string>
#include <string_view>

namespace tarvona {

std::string fmt_i(long long v, int w, int m = -1);                 // Iw, Iw.m
std::string fmt_f(double v, int w, int d, int scale = 0);           // Fw.d under kP
std::string fmt_e(double v, int w, int d, int scale = 0, int e = 0, char letter = 'E'); // Ew.d[Ee]
std::string fmt_d(double v, int w, int d, int scale = 0);           // Dw.d
std::string fmt_g(double v, int w, int d, int scale = 0, int e = 0); // Gw.d[Ee]
std::string fmt_a(std::string_view s, int w);                       // Aw: right-justified, or leftmost w
std::string fmt_l(bool v, int w);                                   // Lw

// One formatted record under construction. Calls chain in the order of the
// format's descriptors; p(k) sets the scale factor for the descriptors that
// follow, as kP does inside one format.
//   write_record(40, Record().x(1).a("*** ERROR").i(code, 4).a(":"));
class Record {
public:
    Record& x(int n) { text_.append(static_cast<std::size_t>(n > 0 ? n : 0), ' '); return *this; }
    Record& a(std::string_view s) { text_.append(s); return *this; }
    Record& a(std::string_view s, int w) { text_ += fmt_a(s, w); return *this; }
    Record& i(long long v, int w, int m = -1) { text_ += fmt_i(v, w, m); return *this; }
    Record& f(double v, int w, int d) { text_ += fmt_f(v, w, d, scale_); return *this; }
    Record& e(double v, int w, int d, int ee = 0) { text_ += fmt_e(v, w, d, scale_, ee, 'E'); return *this; }
    Record& d(double v, int w, int dd) { text_ += fmt_d(v, w, dd, scale_); return *this; }
    Record& g(double v, int w, int d, int ee = 0) { text_ += fmt_g(v, w, d, scale_, ee); return *this; }
    Record& l(bool v, int w) { text_ += fmt_l(v, w); return *this; }
    Record& p(int k) { scale_ = k; return *this; }

    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }
    std::size_t size() const { return text_.size(); }

private:
    std::string text_;
    int scale_ = 0;
};

// gfortran's list-directed output: the record starts with one blank before
// its first item; every further item is preceded by one blank, except a
// character item that follows a character item. Integers take 11 columns,
// reals 1PG25.17E3, logicals one column. A record without items is empty.
class ListRecord {
public:
    ListRecord& text(std::string_view s);
    ListRecord& integer(long long v);
    ListRecord& real(double v);
    ListRecord& logical(bool v);
    ListRecord& operator<<(std::string_view s) { return text(s); }
    ListRecord& operator<<(const char* s) { return text(s); }
    ListRecord& operator<<(int v) { return integer(v); }
    ListRecord& operator<<(long v) { return integer(v); }
    ListRecord& operator<<(long long v) { return integer(v); }
    ListRecord& operator<<(double v) { return real(v); }
    ListRecord& operator<<(bool v) { return logical(v); }

    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }

private:
    void separate(bool is_char);
    std::string text_;
    bool any_ = false;
    bool last_char_ = false;
};

} // namespace tarvona
