// Statistics of a finished least-squares fit: the Householder least-squares
// solver with pseudo-rank (GENINV), the statistical analysis of the fitted
// parameters (DFSTAD) and the significance analysis that ranks them by how
// well the data determine them (ANALYSIS).
//
// Arrays are 1-based views over caller-owned storage: a matrix view carries
// the leading dimension, a work-array view carries the declared length. None
// of these routines allocates or keeps state between calls.
#pragma once

#include "runtime/view.hpp"

#include <string>
#include <string_view>

namespace tarvona {

// ---------------------------------------------------------------------------
// Householder transformations and least squares with pseudo-rank
// ---------------------------------------------------------------------------

// Constructs (mode != 2) and applies, or only applies (mode 2), the Householder
// transformation that acts on the indices lp and l1..m of the vector u and
// zeroes u(l1..m). Element i of u is u[(i-1)*incu]; element i of vector v of
// c is c[(i-1)*incc + (v-1)*jstep]. lc is the caller's declared length of c
// and is not read. Returns at once when lp <= 0, lp >= l1 or l1 > m.
void HOUS12(int MODE, int LP, int L1, int M, double* U, int INCU, double& UP, double* C, int LC, int INCC,
            int JSTEP, int NVEC);

// Solves A x ~ b for NRHS right-hand sides by Householder triangularisation
// with column pivoting. The pseudo-rank IRANK counts the leading diagonal
// elements of the triangular factor above TOL in magnitude; the solutions
// (rows 1..N of B) have minimal length within that rank. A (M by N, A.ld is
// LDA, A.ncols the declared column count) is overwritten by the factors; B
// holds the right-hand sides in rows 1..M and needs B.ld >= max(M, N).
// RNRM(r) is the residual norm of right-hand side r. HV and GV (N) are
// Householder scalars, IPIV (N) the column interchanges.
void GENINV(Mat<double> A, int M, int N, Mat<double> B, int NRHS, double TOL, int& IRANK, Vec<double> RNRM,
            Vec<double> HV, Vec<double> GV, Vec<int> IPIV);

// ---------------------------------------------------------------------------
// Statistical analysis of a fit
// ---------------------------------------------------------------------------

// Two-sided Student-t quantile of the confidence intervals: significance
// level ialpha percent (0, 1, 2, 5, 10 or 20; 0 means 0.2 %), dof degrees of
// freedom, from 100 on the 100-degree entry. 0 for a level not in the table
// or dof < 1.
double student_t_quantile(int ialpha, int dof);

// Error variance, covariance and correlation matrix, standard deviations,
// Student-t confidence intervals and pseudo-rank of the M-observation,
// N-parameter least-squares fit with Jacobian FJ (M rows, FJ.ld = MDJ) at
// X. RES is the residual sum of squares on entry and the error variance on
// return. C (C.ld = MDC) gets the covariances on and below its diagonal and
// the correlations above it. IFAIL: 0 success, 1 overparameterized, 2 bad
// IALPHA or work arrays, 3 negative residual, 4 values beyond the double
// range (an overflow). IPRINT: 0 silent, 1 text on IOUT, 2 records on IOUT
// and text on the console, negative records only.
// RWA needs 2N^2 + 3N elements, KWA N.
void DFSTAD(int M, int N, Vec<double> X, Mat<double> FJ, Mat<double> C, Vec<double> SD, double& RES, int IALPHA,
            double& T, double EPSREL, int& RANK, int IOUT, int& IFAIL, int IPRINT, Vec<double> RWA, Vec<int> KWA);

// Significance analysis of the fitted parameters X of a least-squares fit
// with residuals F (NOBS), the sum of squares DATSSQ of the weighted measured
// values and Jacobian FJ (NOBS rows, FJ.ld = MDJ): ranks the
// parameters by eliminating, pass by pass, the one that dominates the worst
// determined direction (PRIO: 1 = eliminated first), writes its report on
// IOHIS and the console, status records on IOSTA and the one-record summary
// "<base name>.pfx" through the host's CONCT and PROBLEM_TEXTS. IFAIL ends
// as one of 1 to 4 (errors), 100 + INFO (eigenvalue failure), -1 (remaining
// parameters determined), -2 (remaining parameters uncorrelated) or -3 (no
// parameter left). KWA needs 2 NPAR elements, RWA
// NOBS NPAR + 5 NPAR^2 + 7 NPAR + 1.
void ANALYSIS(int NPAR, int NOBS, Vec<double> X, Vec<double> F, double DATSSQ, Mat<double> FJ, int IALPHA, double EPSREL,
              double EPSMACH, double CORTOL, int& IFAIL, int IPRINT, int IOSTA, int IOHIS, Vec<int> PRIO,
              double& RSDINI, double& RSDFIN, double& CORINI, double& CORFIN, double& RES, int& NELIM,
              Vec<int> KWA, Vec<double> RWA);

// Whether ANALYSIS takes the significance level IALPHA (1, 5 or 10 percent);
// at any other it ends with IFAIL 2 before it ranks a parameter, and so
// writes no summary.
bool analysis_takes_level(int IALPHA);

// ---------------------------------------------------------------------------
// Host services: each program (and each test binary that links ANALYSIS)
// defines these once.
// ---------------------------------------------------------------------------

// File name from the problem base name (80 columns, blank-padded) and a
// 4-character extension: result holds the base name up to its last non-blank
// column followed by the extension, and its first `length` columns are the
// file name.
void CONCT(std::string_view name, std::string_view extension, std::string& result, int& length);

// The two fields of the host's PROBLEM_TEXTS record that ANALYSIS reads.
struct ProblemTextsNames {
    std::string_view base_name;  // 80 characters, the first record of the problem file
    std::string_view identifier; // 8 characters
};
ProblemTextsNames PROBLEM_TEXTS();

} // namespace tarvona
