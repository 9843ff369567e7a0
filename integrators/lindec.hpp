// LU decompositions by Gaussian elimination with partial pivoting and their
// solves, for real and complex matrices stored full, in Hessenberg form or in
// band form, and the reduction of a real matrix to upper-Hessenberg form.
//
// Conventions shared by the family:
// - Matrices are column-major with leading dimension ld and indexed from 1;
//   a complex matrix is two real arrays of one shape (real and imaginary
//   part), a complex vector two real vectors.
// - ip(k), k < n, is the row chosen as pivot at stage k (a row of the matrix,
//   not of the band array); ip(n) = (-1)^(interchanges), or 0 when the matrix
//   was found singular. The determinant is ip(n) times the product of pivots.
// - ier = 0 on success, k when the pivot of stage k is zero. The array then
//   holds a partial elimination and must not be solved with.
// - After a decomposition the array holds U in and above the diagonal and the
//   negated multipliers below it.
// - Band storage: element (i, j) lies in row i - j + ml + mu + 1 of column j;
//   rows 1..ml are room for the fill-in of pivoting, so ld >= 2 ml + mu + 1.
// - Hessenberg storage: full arrays of which only rows k..min(n, lb + k) of
//   column k take part in the elimination (lb = 1: upper Hessenberg).
#pragma once

namespace tarvona {

void DEC(int n, int ld, double* a, int* ip, int& ier);
void SOL(int n, int ld, const double* a, double* b, const int* ip);

void DECH(int n, int ld, double* a, int lb, int* ip, int& ier);
void SOLH(int n, int ld, const double* a, int lb, double* b, const int* ip);

void DECC(int n, int ld, double* ar, double* ai, int* ip, int& ier);
void SOLC(int n, int ld, const double* ar, const double* ai, double* br, double* bi, const int* ip);

void DECHC(int n, int ld, double* ar, double* ai, int lb, int* ip, int& ier);
void SOLHC(int n, int ld, const double* ar, const double* ai, int lb, double* br, double* bi, const int* ip);

void DECB(int n, int ld, double* a, int ml, int mu, int* ip, int& ier);
void SOLB(int n, int ld, const double* a, int ml, int mu, double* b, const int* ip);

void DECBC(int n, int ld, double* ar, double* ai, int ml, int mu, int* ip, int& ier);
void SOLBC(int n, int ld, const double* ar, const double* ai, int ml, int mu, double* br, double* bi,
           const int* ip);

// Reduces rows and columns low..igh of a (n x n, leading dimension ld) to
// upper-Hessenberg form by stabilised elementary similarity transformations.
// The multipliers of stage m stay below the subdiagonal in column m - 1 and
// intchg(m) records the row interchanged with row m.
void ELMHES(int ld, int n, int low, int igh, double* a, int* intchg);

} // namespace tarvona
