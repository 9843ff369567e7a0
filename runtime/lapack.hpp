// The LAPACK routines the suite uses, column-major, on caller-owned work
// space (the LAPACKE *_work forms, which allocate nothing). Each returns
// LAPACK's INFO unchanged; callers turn a nonzero INFO into their own error.
#pragma once

namespace tarvona {

// Eigenvalues (and, for jobz 'V', eigenvectors) of a symmetric matrix in
// packed storage. work: 3n.
int lapack_dspev(char jobz, char uplo, int n, double* ap, double* w, double* z, int ldz, double* work);

// Minimum-norm least squares by the SVD. lwork >= 3 min(m,n) + max(2 min(m,n), max(m,n), nrhs);
// lwork = -1 returns the optimal size in work[0].
int lapack_dgelss(int m, int n, int nrhs, double* a, int lda, double* b, int ldb, double* s, double rcond,
                  int* rank, double* work, int lwork);

// Singular values s (min(m,n)) and, by jobu and jobvt ('A' all, 'S' the
// first min(m,n), 'O' over a, 'N' none), the singular vectors of a general
// matrix. lwork >= max(3 min(m,n) + max(m,n), 5 min(m,n)); lwork = -1
// returns the optimal size in work[0].
int lapack_dgesvd(char jobu, char jobvt, int m, int n, double* a, int lda, double* s, double* u, int ldu, double* vt,
                  int ldvt, double* work, int lwork);

// Eigenvalues and eigenvectors of a general matrix. lwork >= 4n with vectors.
int lapack_dgeev(char jobvl, char jobvr, int n, double* a, int lda, double* wr, double* wi, double* vl, int ldvl,
                 double* vr, int ldvr, double* work, int lwork);

// LU factorisation with partial pivoting and the inverse from it.
int lapack_dgetrf(int m, int n, double* a, int lda, int* ipiv);
int lapack_dgetri(int n, double* a, int lda, const int* ipiv, double* work, int lwork);

// Reciprocal condition number, in the 1-norm (norm '1') or the maximum norm
// ('I'), of a matrix from its LU factors and the norm anorm of the matrix
// itself. work: 4n, iwork: n.
int lapack_dgecon(char norm, int n, const double* a, int lda, double anorm, double* rcond, double* work, int* iwork);

} // namespace tarvona
