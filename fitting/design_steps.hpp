// Steps that the experimental designs of both fitting programs take alike:
// the pseudo-inverse of the information matrix of the model parameters,
// with its rank and the parameter a singular one cannot determine, and what
// a design says when it ends so.
#pragma once

#include <string>

namespace tarvona {

// The return code of a design that cannot determine model parameter j is
// this plus j.
constexpr int DESIGN_UNDETERMINED_CODE = 2000;

// What the pseudo-inverse of an information matrix tells the design.
struct InformationInverse {
    double T = 0;         // trace of the pseudo-inverse
    int rank = 0;         // rank of the information matrix
    int undetermined = 0; // below full rank: the model parameter its null space favours
};

// A := J'J of the L x n Jacobian J (column-major) and B := its
// pseudo-inverse by DGELSS (relative tolerance 1E-12; S takes the n
// singular values, work 5n^2 entries; A is left holding the right singular
// vectors). False when DGELSS fails: then code is 1000 + its INFO, and with
// `print` the history has the line that says so.
bool information_pseudo_inverse(const double* J, int L, int n, double* A, double* B, double* S, double* work,
                                bool print, InformationInverse& inverse, int& code);

// Inside a guarded evaluation: abandons a trial point whose information
// matrix is singular, unless the design started singular (then the search
// goes by the pseudo-inverse). Its criterion is infinite: the
// pseudo-inverse's small trace would make it look good.
void require_regular_information(const InformationInverse& inverse, int n, bool singular_start);

// The end of a design whose information matrix is singular: the warning
// naming model parameter j (`name`, blanks at its end dropped) on the
// console and in the history. Returns the design's return code.
int undetermined_parameter_warning(int j, const std::string& name);

} // namespace tarvona
