// The model language's entries as ADMMOD calls them.
#include "ristal/model_interface.hpp"

#include "lumek/lumek.hpp"

namespace tarvona {

namespace {

// No dump and no trace of the compilation. The program writes its model
// arrays only through the model language from then on: sealed, they are not
// compared with the verified copy of the model at every evaluation.
void compile(int unit, double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, int& IERR, int& ILINE,
             int mode, int& NVAR, int& NFMOD)
{
    SYMINP(unit, 0, WA, LWA, IWA, LIWA, LWAU, LIWAU, IERR, ILINE, mode, NVAR, NFMOD, 0, 0);
    seal_model_store(IWA, true);
}

} // namespace

ModelLanguage lumek_model_language() { return {compile, SYMFUN, SYMGRA, model_notes}; }

} // namespace tarvona
