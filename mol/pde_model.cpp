#include "mol/pde_model.hpp"

namespace tarvona::velmor {

PdeModel PDE_MODEL{};

} // namespace tarvona::velmor
