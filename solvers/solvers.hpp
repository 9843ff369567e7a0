// The solvers' public interface: optimisation, data fitting and the
// statistics of a fit.
#pragma once

#include "solvers/statistics.hpp"
