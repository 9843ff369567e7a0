#include "fitting/data_fit.hpp"

#include "solvers/fitting.hpp"
#include "solvers/qp.hpp"

namespace tarvona {

bool trial_point_values(std::span<const StateSection> state, const double* F, int L, int M,
                        const std::function<void()>& evaluate)
{
    static TrialStateCopy copy;
    const Trial trial = trial_point([&] { copy.save(state); },
                                    [&] {
                                        evaluate();
                                        require_finite(F, L, "residual");
                                        require_finite(F + L, M, "constraint");
                                        return true;
                                    },
                                    [&] { copy.restore(state); });
    return trial == Trial::evaluated;
}

std::string_view front_end_label(int norm, bool many)
{
    if (norm == 1) return "(MORLA1) ......";
    if (norm == 3) return "(TEFRIN) ......";
    return many ? "(GOSTEX) ......" : "(LESKAR) ......";
}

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
