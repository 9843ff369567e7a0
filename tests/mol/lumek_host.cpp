// Until the method of lines provides VELMOR's external function, the test
// binary supplies an empty one for the model language it links.
#include "lumek/lumek.hpp"

namespace tarvona {
void EXTFUN(int, const double*, int, double&, int*) {}
} // namespace tarvona
