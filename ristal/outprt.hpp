// The reports of a finished RISTAL run: the paged list report <name>.lis,
// the LaTeX report <name>.tex and the gnuplot script <name>.gnu.
#pragma once

#include <string>
#include <string_view>

namespace tarvona {

// Writes the three reports. The titles are 70-character texts, the labels
// 12 (second variable, measurements), the names 6. P0 holds the start
// values, P the final ones, XL and XU their bounds; COEF(1..NCOEF) are the
// coefficients of determination that SAVE returned, G the constraint values
// (the model's constraint r at NSHC + r). NOBS, RES and NRES are not read:
// the counts come from the global records.
void OUTPRT(const std::string* titles, std::string_view label1, std::string_view label2, int code, int NPAR,
            const double* P0, const double* P, const double* XL, const double* XU, const std::string* names,
            int NOBS, double RES, int NCOEF, const double* COEF, int NRES, const double* G);

// Starts a new page of the list report on `unit`: the form feed, the page
// number, four empty records; the line counter continues at 6.
void NEWPAG(int unit, int& page, int& lines);

} // namespace tarvona
