/*
 * Passes each call straight to its LAPACKE *_work form with LAPACK_COL_MAJOR, so arrays are read
 * in column order with each leading dimension counting rows, and returns INFO as LAPACK gives it;
 * the work space comes from the caller.
 */
#include "runtime/lapack.hpp"

#include <lapacke.h>

namespace tarvona {

int lapack_dspev(char jobz, char uplo, int n, double* ap, double* w, double* z, int ldz, double* work)
{
    // LAPACK overwrites ap during the computation, so a caller that needs the packed matrix again
    // keeps a copy.
    return LAPACKE_dspev_work(LAPACK_COL_MAJOR, jobz, uplo, n, ap, w, z, ldz, work);
}

int lapack_dgelss(int m, int n, int nrhs, double* a, int lda, double* b, int ldb, double* s, double rcond,
                  int* rank, double* work, int lwork)
{
    // The rank is gathered in a lapack_int and copied out afterwards, since LAPACKE's integer type
    // need not be int; a null rank pointer just drops it.
    lapack_int r = 0;
    int info = LAPACKE_dgelss_work(LAPACK_COL_MAJOR, m, n, nrhs, a, lda, b, ldb, s, rcond, &r, work, lwork);
    if (rank) *rank = r;
    return info;
}

int lapack_dgesvd(char jobu, char jobvt, int m, int n, double* a, int lda, double* s, double* u, int ldu, double* vt,
                  int ldvt, double* work, int lwork)
{
    return LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork);
}

int lapack_dgeev(char jobvl, char jobvr, int n, double* a, int lda, double* wr, double* wi, double* vl, int ldvl,
                 double* vr, int ldvr, double* work, int lwork)
{
    return LAPACKE_dgeev_work(LAPACK_COL_MAJOR, jobvl, jobvr, n, a, lda, wr, wi, vl, ldvl, vr, ldvr, work, lwork);
}

int lapack_dgetrf(int m, int n, double* a, int lda, int* ipiv)
{
    return LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, m, n, a, lda, ipiv);
}

int lapack_dgetri(int n, double* a, int lda, const int* ipiv, double* work, int lwork)
{
    return LAPACKE_dgetri_work(LAPACK_COL_MAJOR, n, a, lda, ipiv, work, lwork);
}

int lapack_dgecon(char norm, int n, const double* a, int lda, double anorm, double* rcond, double* work, int* iwork)
{
    return LAPACKE_dgecon_work(LAPACK_COL_MAJOR, norm, n, a, lda, anorm, rcond, work, iwork);
}

} // namespace tarvona
