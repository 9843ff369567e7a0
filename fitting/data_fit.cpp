#include "fitting/data_fit.hpp"

#include "fitting/end_check.hpp"
#include "solvers/fitting.hpp"
#include "solvers/qp.hpp"

#include <cstring>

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

void check_end_of_fit(const FrontEnd& fe, const FitEndCheck& check, const std::vector<double>& x,
                      const std::vector<double>& f)
{
    const auto n = static_cast<std::size_t>(fe.N);
    // Bit for bit: the check reads the gradients of this very point.
    if (x.size() != n || f.size() != static_cast<std::size_t>(fe.L + fe.M) ||
        std::memcmp(x.data(), fe.X, n * sizeof(double)) != 0)
        return;
    FitEnd end;
    end.norm = fe.norm;
    end.L = fe.L;
    end.N = fe.N;
    end.x = fe.X;
    end.xl = fe.XL;
    end.xu = fe.XU;
    end.f = f.data();
    end.J = fe.FJAC.ptr;
    end.ldj = fe.FJAC.ld;
    end.constraints = {fe.M, fe.ME, f.data() + fe.L, fe.M > 0 ? &fe.FJAC(fe.L + 1, 1) : nullptr, fe.FJAC.ld};
    end.data_objective = check.data_objective;
    end.ACC = fe.ACC;
    end.jacobian_accuracy = check.jacobian_accuracy;
    const int j = fit_still_falls(end);
    if (j > 0) fit_still_falls_warning(j, check.name ? check.name(j) : std::string(), fe.norm == 2 && !fe.many);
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
