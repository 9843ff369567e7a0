#include "fitting/data_fit.hpp"

#include "solvers/fitting.hpp"
#include "solvers/qp.hpp"

namespace tarvona {

void call_front_end(const FrontEnd& fe, double& RES, int& IFAIL)
{
    switch (fe.norm) {
    case 1:
        MORLA1(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
               fe.ACCQP, fe.RESSIZ, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA, fe.LWA,
               fe.KWA, fe.LKWA, fe.ACT, fe.LACT, ZELQ);
        break;
    case 2:
        if (fe.many) {
            // GOSTEX clears its residual-size argument: it gets a copy.
            double ressiz = fe.RESSIZ;
            GOSTEX(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
                   fe.ACCQP, ressiz, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA,
                   fe.LWA, fe.KWA, fe.LKWA, fe.ACT, fe.LACT, ZELQ);
        } else {
            LESKAR(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
                   fe.ACCQP, fe.RESSIZ, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA,
                   fe.LWA, fe.KWA, fe.LKWA, fe.ACT, fe.LACT);
        }
        break;
    default:
        TEFRIN(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
               fe.ACCQP, fe.RESSIZ, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA, fe.LWA,
               fe.KWA, fe.LKWA, fe.ACT, fe.LACT);
        break;
    }
}

} // namespace tarvona
