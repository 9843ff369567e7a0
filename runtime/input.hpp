// Input as a Fortran formatted or list-directed READ does it.
//
// Fixed-column fields: columns count from 1; columns beyond the end of the
// record read as blanks. Blanks inside a numeric field are ignored and an
// all-blank field is zero. A real without a decimal point takes the field's
// implied decimals (12 in a field read with 4 implied decimals is 0.0012); an
// exponent may be written with E, D or Q, or as a signed number without a
// letter (1.5-3). Anything else is a conversion error, never a silent zero.
//
// List-directed input: values separated by blanks, tabs or commas; r*c is r
// copies of c, r* and an empty slot between commas are null values (the item
// keeps its value), a slash ends the statement (the remaining items keep
// their values). Each statement starts on a new record and continues on the
// following records until it has its values; what is left on its last record
// is discarded.
#pragma once

#include "runtime/units.hpp"

#include <string>
#include <string_view>

namespace tarvona {

// Each returns false (with a reason in *why) on a conversion error.
bool read_int_field(std::string_view rec, int col, int width, long long& value, std::string* why = nullptr);
bool read_int_field(std::string_view rec, int col, int width, int& value, std::string* why = nullptr);
bool read_real_field(std::string_view rec, int col, int width, int implied_decimals, double& value,
                     std::string* why = nullptr);
// Aw input: the w columns from col, padded with blanks to w characters.
std::string read_text_field(std::string_view rec, int col, int width);

// Converts one numeric token of list-directed input (no blanks inside).
bool parse_list_real(std::string_view token, double& value);
bool parse_list_int(std::string_view token, long long& value);

// One list-directed READ statement on a unit.
//   ListReader rd(5);
//   for (int i = 1; i <= n; ++i) if (rd.real(x(i)) != IoStatus::ok) ...
class ListReader {
public:
    explicit ListReader(int unit) : unit_(unit) {}

    IoStatus real(double& v);
    IoStatus integer(int& v);
    IoStatus integer(long long& v);
    IoStatus text(std::string& v);

    // Ends this statement and starts the next one on the next record, as a
    // new ListReader on the unit would, keeping the buffers (for loops that
    // read one statement per record of a large file).
    void restart();

    // Records read by this statement so far.
    int records() const { return records_; }
    // The record of this statement (counted as records() counts) on which
    // its first item stood, 0 before one: with records() it tells whether a
    // statement took its items from one record or ran on into the next.
    int first_item_record() const { return first_item_record_; }
    // Whether the last call took a null value (an empty place between two
    // commas, a comma first on the line, or r*): the item kept its value.
    bool took_null() const { return took_null_; }
    // Why the last call failed ("" after success or end of file).
    const std::string& error() const { return error_; }

private:
    enum class Tok { value, null, end, eof, error };
    Tok next(std::string& token);
    // The next item for real(), integer() or text(), noted as taken.
    Tok item(std::string& token);
    bool fill();

    int unit_;
    std::string line_;
    std::size_t pos_ = 0;
    bool have_line_ = false;
    bool ended_ = false;       // a slash was read
    bool after_value_ = false; // a value was taken since the last comma
    long long repeat_ = 0;     // copies of repeat_token_ still to hand out
    std::string repeat_token_;
    bool repeat_null_ = false;
    int records_ = 0;
    int first_item_record_ = 0;
    bool took_null_ = false;
    std::string error_;
};

} // namespace tarvona
