// The static dense-output stores and the option-slot helper shared by the integrators.
#include "integrators/integrators.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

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

int DenseListStore::position(int i)
{
    const int nd = ICONT[0];
    int pos = 0;
    // A list longer than the store cannot come from an integrator; it is not read.
    if (nd > 0 && nd <= DENSE_STORE_MAX_COMPONENTS)
        for (int j = 1; j <= nd; ++j)
            if (ICONT[j] == i) pos = j;
    if (pos == 0) write_record(console_unit, ListRecord() << " NO DENSE OUTPUT AVAILABLE FOR COMP." << i);
    return pos;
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
