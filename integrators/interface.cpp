// The static dense-output stores and the option-slot helper shared by the integrators.
#include "integrators/integrators.hpp"

#include <algorithm>
#include <iterator>

namespace tarvona {

RadauDenseStore IMPCON;
DenseListStore EXPCON;
DenseListStore TVDCON;
ExplicitStepCounters EXPSTA;

void DenseListStore::reset()
{
    std::fill(std::begin(ICONT), std::end(ICONT), 0);
    std::fill(std::begin(RCONT), std::end(RCONT), 0.0);
}

void RadauDenseStore::reset()
{
    NCOMP = NCOMP2 = NCOMP3 = 0;
    XSTEP = HSTEP = C2OFF = C1OFF = 0.0;
    std::fill(std::begin(COEF), std::end(COEF), 0.0);
}

void reset_integrator_stores()
{
    IMPCON.reset();
    EXPCON.reset();
    TVDCON.reset();
    EXPSTA.reset();
}

void clear_integrator_options(int* IWORK, int LIWORK, double* WORK, int LWORK)
{
    std::fill_n(IWORK, std::clamp(LIWORK, 0, INTEGRATOR_OPTION_SLOTS), 0);
    std::fill_n(WORK, std::clamp(LWORK, 0, INTEGRATOR_OPTION_SLOTS), 0.0);
}

} // namespace tarvona
